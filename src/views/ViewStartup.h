#pragma once

// What start-up does for the setup window's views.
namespace ViewStartup {

// Prepares the application object for the views: the application's icon and the pace of frames
// on platforms that draw them on a timer. Call once, right after the application object exists
// and before any window is shown.
void prepareApplication();

// Loads what the text of the views' first frame needs from the platform's fonts: the catalogue,
// and the faces, glyphs and shaping of the header's title and the body text. Worth calling while
// the views' types load on the loader's thread: this thread waits for them then, and would load
// the fonts after.
void loadFonts();

} // namespace ViewStartup
