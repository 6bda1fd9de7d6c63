#include "platform/Bundle.h"

#include <CoreFoundation/CoreFoundation.h>
#include <mach-o/dyld.h>

#include <QDir>
#include <QFileInfo>

#include <vector>

namespace {

QString toQString(CFStringRef text)
{
    if (!text) return {};
    const CFIndex length = CFStringGetLength(text);
    std::vector<UniChar> buffer(static_cast<size_t>(length));
    CFStringGetCharacters(text, CFRangeMake(0, length), buffer.data());
    return QString(reinterpret_cast<const QChar*>(buffer.data()), static_cast<qsizetype>(length));
}

QString pathOf(CFURLRef url)
{
    if (!url) return {};
    char path[PATH_MAX];
    const bool ok = CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), sizeof path);
    CFRelease(url);
    return ok ? QFile::decodeName(path) : QString();
}

QVariant toVariant(CFTypeRef value)
{
    if (!value) return {};
    if (CFGetTypeID(value) == CFStringGetTypeID()) return toQString(static_cast<CFStringRef>(value));
    if (CFGetTypeID(value) == CFBooleanGetTypeID()) return CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0;
    // Any other type still counts as an entry.
    return QVariant(true);
}

} // namespace

namespace Bundle {

QString executablePath()
{
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> path(size);
    if (_NSGetExecutablePath(path.data(), &size) != 0) return {};
    return QFileInfo(QFile::decodeName(path.data())).canonicalFilePath();
}

QString resourcesFolder() { return pathOf(CFBundleCopyResourcesDirectoryURL(CFBundleGetMainBundle())); }

QString frameworksFolder() { return pathOf(CFBundleCopyPrivateFrameworksURL(CFBundleGetMainBundle())); }

QVariant infoValue(const QString& key)
{
    CFStringRef cfKey = CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(key.utf16()), key.size());
    const QVariant value = toVariant(CFBundleGetValueForInfoDictionaryKey(CFBundleGetMainBundle(), cfKey));
    CFRelease(cfKey);
    return value;
}

QString defaultHomeFolder() { return QDir::homePath() + QStringLiteral("/Library/Application Support/Orvanta"); }

QString logsFolder() { return QDir::homePath() + QStringLiteral("/Library/Logs/Orvanta"); }

} // namespace Bundle
