#pragma once

#include "process/ChildRun.h"

#include <QString>

#include <optional>

// The desktop's own way to open a file in the application the user associates with it: a short
// program, found on PATH, whose exit status 0 says that it did. Linux: "xdg-open" (some of its
// ways to open a file keep it running until the viewer closes); macOS: "open" (/usr/bin/open).
namespace FileOpener {

// The command that opens `path`; none where this system has no opener.
std::optional<ChildRun::Command> command(const QString& path);

} // namespace FileOpener
