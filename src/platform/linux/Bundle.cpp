#include "platform/Bundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString executableFolder() {
    return QFileInfo(Bundle::executablePath()).absolutePath();
}

QString prefixFolder(const char* relative) {
    return QDir::cleanPath(executableFolder() + QStringLiteral("/../") + QLatin1String(relative));
}

// An XDG base folder: the variable when it holds an absolute path, else the fallback below home.
QString xdgFolder(const char* variable, const char* fallback) {
    const QString value = qEnvironmentVariable(variable);
    if (QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback);
}

} // namespace

namespace Bundle {

QString executablePath() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

// The kernel's link to the image this process runs: it stays valid when the file is replaced or
// removed, and in a child started from here it names the same image.
QString ownImage() {
    return QStringLiteral("/proc/self/exe");
}

QString resourcesFolder() {
    return prefixFolder(ORV_INSTALL_RESOURCES);
}

QString frameworksFolder() {
    return prefixFolder(ORV_INSTALL_FRAMEWORKS);
}

QString helpersFolder() {
    return prefixFolder(ORV_INSTALL_HELPERS);
}

QVariant infoValue(const QString& key) {
    QFile file(resourcesFolder() + QStringLiteral("/info.json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) return {};
    const QJsonObject info = document.object();
    if (!info.contains(key)) return {};
    return info.value(key).toVariant();
}

QString defaultHomeFolder() {
    return xdgFolder("XDG_DATA_HOME", ".local/share") + QStringLiteral("/Orvanta");
}

QString logsFolder() {
    return xdgFolder("XDG_STATE_HOME", ".local/state") + QStringLiteral("/Orvanta");
}

} // namespace Bundle
