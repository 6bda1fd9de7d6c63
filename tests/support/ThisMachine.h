#pragma once

// The platform's own word for the machine the game is built on, as the texts that speak of it
// use it: "this Mac" on macOS, "this computer" elsewhere.
#ifdef Q_OS_MACOS
#define ORV_THIS_MACHINE "Mac"
#else
#define ORV_THIS_MACHINE "computer"
#endif
