#pragma once

#include <QString>

// What the shell asks of the desktop around it: a modal alert, opening a file in the
// application the user's system associates with it, and ending the application. One seam, so
// that the play flow can be followed without a person to press the alert's buttons.
class Desktop {
  public:
    enum class Choice { Ok, ShowLog };

    virtual ~Desktop() = default;

    // Shows a modal alert with "OK" (the default) and, when `offerLog`, "Show Log"; returns the
    // button pressed. Works while the application has no window.
    virtual Choice runAlert(const QString& message, const QString& informative, bool offerLog) = 0;

    // Opens `path` with the user's default application. False when no application could be
    // started for it (no opener on this system); whether the application then shows the file is
    // not reported.
    virtual bool openFile(const QString& path) = 0;

    // Asks the application to end (as Quit does).
    virtual void terminate() = 0;

    // Whether the application's standard error is a terminal (then the game writes there and
    // not into its log).
    virtual bool errorsGoToTerminal() const = 0;
};
