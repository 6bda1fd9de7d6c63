#pragma once

#include <QCoreApplication>
#include <QString>

// The sentences that speak of the machine the game is built on, in the platform's own word for
// it: "this Mac" on macOS, "this computer" elsewhere. Whole sentences rather than a spliced
// word, so that each translation can inflect the word as its language needs. The tools pane's
// sentences are here too, as the compiler tools are the platform's own: Apple's Command Line
// Tools on macOS, a C compiler and its basic build tools elsewhere.
class MachineWording {
    Q_DECLARE_TR_FUNCTIONS(MachineWording)

  public:
    // The header's subtitle while the game has never been built.
    static QString builtOnce();
    // The download pane's explanation of what the download route costs.
    static QString downloadCost();
    // The working pane's line under the build.
    static QString freeMeanwhile();
    // The alert's text when the built game could not be loaded.
    static QString unloadable();
    // The tools pane's explanation of what the build needs.
    static QString toolsNeeded();
    // The tools pane's line while the tools install.
    static QString waitingForTools();
    // The tools pane's button that asks for them.
    static QString installToolsButton();
};
