#pragma once

// Whether the application shows itself in the Dock and the menu bar. macOS: the application's
// activation policy; Linux has no Dock and no global menu bar, so there is nothing to switch and
// windows are raised by the window system on their own.
namespace Activation {

// No Dock icon and no menu bar: the application waits in the background (while the game runs).
void becomeAccessory();

// A Dock icon and the menu bar: the application has a window or an alert to show.
void becomeRegular();

// The same for a process that has no application object and must not make one: play mode, before
// it loads the game. The game's own toolkit makes its application object, with its menus, only
// where there is none yet.
void becomeRegularProcess();

// Brings the application in front of other applications' windows.
void activate();

// Hides the whole application (its windows and menu bar) where the platform can; false where it
// cannot, and the caller minimises its window instead.
bool hideApplication();

} // namespace Activation
