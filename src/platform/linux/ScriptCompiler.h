#pragma once

#include <QByteArray>
#include <QString>

// The C compiler that the install script builds the game with: the first executable "cc" in the
// search path, found as Python's `shutil.which("cc")` finds it, so that the tools check tests
// the very compiler the build will run.
namespace ScriptCompiler {

// The compiler's path for the search path `searchPath` (the value of PATH; a null array when
// PATH is not set, which searches the C library's default path). Empty when there is none.
QString find(const QByteArray& searchPath);

// The compiler for this process's PATH.
QString find();

} // namespace ScriptCompiler
