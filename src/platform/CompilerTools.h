#pragma once

#include "process/ChildRun.h"

#include <QList>
#include <QString>

#include <functional>

// The platform's command-line compiler tools, which builds of the game need.
// macOS: the developer tools ("/usr/bin/xcrun", "/usr/bin/xcode-select").
// Linux: the C compiler "cc" that the install script finds on PATH, installed through PackageKit
// as whatever package provides "/usr/bin/cc".
namespace CompilerTools {

// The commands whose exit statuses 0, all of them, say that the tools are installed and work.
// They run side by side and may write into `scratch`, an empty folder that is there until they
// have ended.
QList<ChildRun::Command> check(const QString& scratch);

// Asks the platform to offer the tools' installation to the user and returns at once.
// `unavailable` runs later on the calling thread's event loop when the platform cannot be asked
// at all (then the user has to install the tools by hand); declining the offer reports nothing
// on macOS, while on Linux a refused or failed request runs `unavailable` too.
void requestInstall(std::function<void()> unavailable);

} // namespace CompilerTools
