#pragma once

// The name under which the application looks up the desktop's file opener on PATH, for tests
// that put a stand-in there (tests/fixtures/fake_opener.sh).
#ifdef Q_OS_MACOS
#define ORV_FILE_OPENER "open"
#else
#define ORV_FILE_OPENER "xdg-open"
#endif
