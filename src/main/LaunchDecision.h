#pragma once

#include "setup/Status.h"

#include <QProcessEnvironment>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// What the application does at launch, decided from facts alone so that every way a launch can
// go can be checked without a window, an install script or a compiler.
struct LaunchFacts {
    std::optional<Status> status;      // the install script's answer, none when it gave none
    bool libraryExists = false;        // the built game library is there
    bool gameFolderExists = false;     // the game's data folder is there
    QProcessEnvironment environment;   // names and values as NativePath decodes them
    QStringList arguments;             // the command line after the program's name
    std::function<bool()> hasCompiler; // asked at most once, and only when the game is not ready
    QString currentFolder; // relative preset files are resolved against it (NativePath::absolute)
};

struct LaunchPlan {
    enum class Action {
        Wait,      // the window shows its pane and waits for the player
        Play,      // start the game at once
        NeedTools, // ask for the compiler tools
        Build,     // start a build at once
    };

    // The disc image and patch named by ORV_ISO and ORV_PATCH, set only when both are.
    std::optional<QUrl> iso;
    std::optional<QUrl> patch;
    bool ready = false;    // the game is built and no new setup was asked for
    bool needsDisc = true; // a build needs the disc image and the patch
    Action action = Action::Wait;
    bool playAfterBuild = false; // a build that ends well starts the game (ORV_PLAY_NOW)
};

namespace LaunchDecision {

LaunchPlan decide(const LaunchFacts& facts);

} // namespace LaunchDecision
