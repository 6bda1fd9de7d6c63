#pragma once

#include <QString>

// What the shell asks of the desktop around it: a modal alert and ending the application. One
// seam, so that the play flow can be followed without a person to press the alert's buttons.
class Desktop {
  public:
    enum class Choice { Ok, ShowLog };

    virtual ~Desktop() = default;

    // Shows a modal alert with "OK" (the default) and, when `offerLog`, "Show Log"; returns the
    // button pressed. Works while the application has no window.
    virtual Choice runAlert(const QString& message, const QString& informative, bool offerLog) = 0;

    // Asks the application to end (as Quit does).
    virtual void terminate() = 0;

    // Whether the application's standard error is a terminal (then the game writes there and
    // not into its log).
    virtual bool errorsGoToTerminal() const = 0;
};
