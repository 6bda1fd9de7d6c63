#pragma once

#include <QProcessEnvironment>

// The program's three run modes, chosen once from the environment at start (main.cpp).
enum class RunMode {
    Play,        // ORV_PLAY present: the built game in this process, and nothing else
    Snapshot,    // ORV_SNAPSHOT present: the setup window's panes rendered into its folder
    Application, // neither: the desktop application
};

// A variable counts when present, whatever its value (an empty one too); ORV_PLAY comes first.
RunMode runModeOf(const QProcessEnvironment& environment);

// Whether the process makes itself a regular application (a Dock icon, the menu bar, a place in
// the application switcher) before anything else. Only to play: the game, a child copy of this
// executable, is an application of its own. The bundle starts every process of it as an
// accessory (LSUIElement, see docs/macos.md): the launcher shows no Dock icon until it has a
// window or an alert to show (AppDelegate then turns it regular), and a snapshot run none.
bool startsRegular(RunMode mode);
