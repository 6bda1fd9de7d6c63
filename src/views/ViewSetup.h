#pragma once

// Prepares the application object for the setup window's views: the application's icon.
// Call once, right after the application object exists and before any view is loaded.
namespace ViewSetup {

void apply();

} // namespace ViewSetup
