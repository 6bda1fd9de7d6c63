#include "platform/Bundle.h"

#include "process/NativePath.h"

#include <CoreFoundation/CoreFoundation.h>
#include <mach-o/dyld.h>

#include <QDir>

#include <climits>
#include <cstdlib>
#include <vector>

namespace {

QString pathOf(CFURLRef url) {
    if (!url) return {};
    char path[PATH_MAX];
    const bool ok =
        CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), sizeof path);
    CFRelease(url);
    return ok ? NativePath::decode(path) : QString();
}

QVariant toVariant(CFTypeRef value) {
    if (!value) return {};
    if (CFGetTypeID(value) == CFStringGetTypeID())
        return QString::fromCFString(static_cast<CFStringRef>(value));
    if (CFGetTypeID(value) == CFBooleanGetTypeID())
        return CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0;
    // Any other type still counts as an entry.
    return QVariant(true);
}

} // namespace

namespace Bundle {

QString executablePath() {
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> path(size);
    if (_NSGetExecutablePath(path.data(), &size) != 0) return {};
    // Resolved on the bytes: a file name that is not UTF-8 stays the same file.
    char resolved[PATH_MAX];
    if (!realpath(path.data(), resolved)) return {};
    return NativePath::decode(resolved);
}

// macOS has no name for the running image once its file is gone, and posix_spawn takes only a
// path. An upgrade replaces the whole bundle, so the path then names the new version's
// executable, which starts (and uses the new bundle's resources); a bundle removed or moved
// while the program runs leaves nothing to start.
QString ownImage() {
    return executablePath();
}

QString resourcesFolder() {
    return pathOf(CFBundleCopyResourcesDirectoryURL(CFBundleGetMainBundle()));
}

QString frameworksFolder() {
    return pathOf(CFBundleCopyPrivateFrameworksURL(CFBundleGetMainBundle()));
}

// Contents/MacOS, where a bundle's auxiliary executables go.
QString helpersFolder() {
    const QString executable = executablePath();
    return executable.left(executable.lastIndexOf(QLatin1Char('/')));
}

QVariant infoValue(const QString& key) {
    const CFStringRef cfKey = key.toCFString();
    const QVariant value =
        toVariant(CFBundleGetValueForInfoDictionaryKey(CFBundleGetMainBundle(), cfKey));
    CFRelease(cfKey);
    return value;
}

QString defaultHomeFolder() {
    return QDir::homePath() + QStringLiteral("/Library/Application Support/Orvanta");
}

QString logsFolder() {
    return QDir::homePath() + QStringLiteral("/Library/Logs/Orvanta");
}

} // namespace Bundle
