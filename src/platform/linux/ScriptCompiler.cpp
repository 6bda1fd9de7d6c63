#include "platform/linux/ScriptCompiler.h"

#include "process/NativePath.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What Python takes when PATH is not set: the C library's default search path (CS_PATH).
constexpr char defaultSearchPath[] = "/bin:/usr/bin";

bool isExecutableFile(const QByteArray& path) {
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && !S_ISDIR(info.st_mode) &&
           ::access(path.constData(), X_OK) == 0;
}

} // namespace

namespace ScriptCompiler {

// An empty entry names the current folder, as it does for Python.
QString find(const QByteArray& searchPath) {
    const QByteArray path = searchPath.isNull() ? QByteArray(defaultSearchPath) : searchPath;
    if (path.isEmpty()) return {};
    for (const QByteArray& folder : path.split(':')) {
        const QByteArray candidate =
            (folder.isEmpty() ? NativePath::encode(NativePath::currentFolder()) : folder) + "/cc";
        if (isExecutableFile(candidate)) return NativePath::decode(candidate);
    }
    return {};
}

QString find() {
    return find(qgetenv("PATH"));
}

} // namespace ScriptCompiler
