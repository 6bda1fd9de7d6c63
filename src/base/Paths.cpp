#include "base/Paths.h"

#include "platform/Bundle.h"
#include "process/NativePath.h"

#include <sys/stat.h>

namespace {

// Appends a relative path to a folder as one literal, slashes included.
QString join(const QString& folder, const char* relative) {
    return folder + QLatin1Char('/') + QLatin1String(relative);
}

// ORV_HOME's bytes are kept exactly, whether or not they are UTF-8 (see NativePath).
QString computeHome() {
    const QString override = NativePath::decode(qgetenv("ORV_HOME"));
    if (!override.isEmpty()) return NativePath::absolute(override, NativePath::currentFolder());
    return Bundle::defaultHomeFolder();
}

} // namespace

namespace Paths {

// Function-local statics: computed once, and the language makes the first use thread-safe.
QString title() {
    return QStringLiteral("Orvanta");
}
QString home() {
    static const QString value = computeHome();
    return value;
}
QString game() {
    static const QString value = join(home(), "game");
    return value;
}
QString library() {
    static const QString value = join(home(), "build/host/liborv.dylib");
    return value;
}
QString firstLaunch() {
    static const QString value = join(home(), ".launched");
    return value;
}
QString logs() {
    static const QString value = Bundle::logsFolder();
    return value;
}
QString gameLog() {
    static const QString value = join(logs(), "orv.log");
    return value;
}
QString installLog() {
    static const QString value = join(logs(), "install.log");
    return value;
}
QString resources() {
    static const QString value = Bundle::resourcesFolder();
    return value;
}
QString python() {
    static const QString value = join(resources(), "toolchain/python/bin/python3");
    return value;
}
QString installer() {
    static const QString value = join(resources(), "source/orv/tools/install/install.py");
    return value;
}
QString xlift() {
    static const QString value = join(resources(), "source/xlift");
    return value;
}
QString frameworks() {
    static const QString value = Bundle::frameworksFolder();
    return value;
}
QString guard() {
    static const QString value = join(Bundle::helpersFolder(), "orvanta-guard");
    return value;
}

bool exists(const QString& path) {
    struct stat info;
    return ::stat(NativePath::encode(path).constData(), &info) == 0;
}

} // namespace Paths
