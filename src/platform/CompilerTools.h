#pragma once

#include "process/ChildRun.h"

#include <QString>

#include <functional>

// The platform's command-line compiler tools, which builds of the game need.
// macOS: the developer tools ("/usr/bin/xcrun", "/usr/bin/xcode-select").
// Linux: the C compiler "cc" that the install script finds on PATH, installed through PackageKit
// as whatever package provides "/usr/bin/cc".
namespace CompilerTools {

// The command whose exit status 0 says that the tools are installed and work. It may write
// into `scratch`, an empty folder that is there until it has ended.
ChildRun::Command check(const QString& scratch);

// Asks the platform to offer the tools' installation to the user and returns at once.
// `unavailable` runs later on the calling thread's event loop when the platform cannot be asked
// at all (then the user has to install the tools by hand); declining the offer reports nothing
// on macOS, while on Linux a refused or failed request runs `unavailable` too.
void requestInstall(std::function<void()> unavailable);

} // namespace CompilerTools
