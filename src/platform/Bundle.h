#pragma once

#include <QString>
#include <QVariant>

// Where the application's own files and the user's folders are on this platform.
// macOS: the bundle's Resources and private Frameworks folders, its Info.plist, and the
// user's Library folders. Linux: a relocatable folder laid out as <prefix>/bin/orvanta,
// <prefix>/share/orvanta, <prefix>/lib/orvanta, <prefix>/libexec/orvanta, and the XDG data and
// state folders.
namespace Bundle {

// Absolute path of the running executable.
QString executablePath();

// The file to start for another copy of this program. Where the platform can name the running
// image itself, it does, so that the copy still starts after the file at executablePath() was
// replaced (an upgrade while the program runs), moved or removed; elsewhere executablePath().
QString ownImage();

// Root of the shipped toolchain.
QString resourcesFolder();

// Folder of the shipped private libraries.
QString frameworksFolder();

// Folder of the application's own helper programs (macOS: beside the executable).
QString helpersFolder();

// The value stored under `key` in the information dictionary; an invalid QVariant when the
// key is absent or the dictionary is missing or unreadable.
QVariant infoValue(const QString& key);

// Default per-user folder for the built game (used when ORV_HOME does not say otherwise).
QString defaultHomeFolder();

// Per-user folder for the application's logs.
QString logsFolder();

} // namespace Bundle
