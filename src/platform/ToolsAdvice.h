#pragma once

#include <QString>

// The sentence that tells the player how to install the compiler tools by hand, for when the
// platform cannot be asked to install them. Linux: the command of the player's distribution, read
// from os-release. macOS: the system's own offer is always there, so there is no sentence (empty).
namespace ToolsAdvice {

// The sentence for the distribution this runs on ("/etc/os-release", or "/usr/lib/os-release"
// without it).
QString sentence();

// The sentence for the distribution that the os-release file at `osReleasePath` names by its ID
// or, failing that, by one of its ID_LIKE entries; a general sentence when the file is missing
// or names no distribution known here.
QString sentenceFor(const QString& osReleasePath);

} // namespace ToolsAdvice
