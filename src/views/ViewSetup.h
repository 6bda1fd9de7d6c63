#pragma once

// Prepares the application object for the setup window's views: the application's icon and the
// pace of frames on platforms that draw them on a timer. Call once, right after the application
// object exists and before any window is shown.
namespace ViewSetup {

void apply();

} // namespace ViewSetup
