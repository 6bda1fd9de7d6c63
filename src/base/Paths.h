#pragma once

#include <QString>

// Every fixed file location of the application. Each value is an absolute path without a
// trailing separator, computed on first use and then fixed for the life of the process
// (a later change of ORV_HOME has no effect). Safe to call from any thread. Folders named in
// bytes that are not UTF-8 are held as NativePath decodes them: hand them to the system through
// NativePath::encode, not QFile::encodeName.
namespace Paths {

QString title();       // the product's display name
QString home();        // per-user folder of the built game: ORV_HOME when set and not empty
QString game();        // the game's data folder
QString library();     // the built game library
QString firstLaunch(); // marker whose absence means the game never started from this home
QString logs();        // the log folder; never follows ORV_HOME
QString gameLog();     // the running game's output
QString installLog();  // the latest build's output
QString resources();   // root of the shipped toolchain
QString python();      // the shipped interpreter
QString installer();   // the install script
QString xlift();       // the recompiler's sources
QString frameworks();  // the shipped private libraries
QString guard();       // the program that stops a build this process leaves behind

// True when anything exists at `path`, following symbolic links (a dangling link is false).
bool exists(const QString& path);

} // namespace Paths
