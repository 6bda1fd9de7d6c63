#pragma once

#include <QString>

// Signs of a build that reach the player outside the application's window.
// Linux: on the session bus, the progress on the application's taskbar entry (the signal
// com.canonical.Unity.LauncherEntry.Update, which KDE's task manager, Dash to Dock and others
// read) and desktop notifications (org.freedesktop.Notifications); nothing happens where there is
// no session bus or no such service, and nothing is waited for. macOS: nothing.
namespace DesktopSignals {

// Shows `fraction` (0 to 1) as the progress of the application's taskbar entry.
void showProgress(double fraction);

// Takes the progress off the taskbar entry.
void hideProgress();

// Posts a desktop notification with a one-line `summary` and a `body` (may be empty).
void notify(const QString& summary, const QString& body);

} // namespace DesktopSignals
