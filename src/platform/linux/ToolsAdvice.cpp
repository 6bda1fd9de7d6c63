#include "platform/ToolsAdvice.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>

#include <array>

namespace {

struct Distribution {
    QString id;
    QString command;
};

// Distributions by their os-release ID; their derivatives name them in ID_LIKE.
const std::array<Distribution, 6> distributions{{
    {QStringLiteral("debian"), QStringLiteral("sudo apt install build-essential")},
    {QStringLiteral("ubuntu"), QStringLiteral("sudo apt install build-essential")},
    {QStringLiteral("fedora"), QStringLiteral("sudo dnf install gcc")},
    {QStringLiteral("arch"), QStringLiteral("sudo pacman -S --needed base-devel")},
    {QStringLiteral("opensuse"), QStringLiteral("sudo zypper install gcc")},
    {QStringLiteral("suse"), QStringLiteral("sudo zypper install gcc")},
}};

// A value as the shell would read it: quotes removed, backslash escapes inside double quotes.
QString unquote(QStringView value) {
    if (value.size() >= 2 && value.front() == u'\'' && value.back() == u'\'')
        return value.sliced(1, value.size() - 2).toString();
    if (value.size() < 2 || value.front() != u'"' || value.back() != u'"') return value.toString();
    QString text;
    const QStringView inner = value.sliced(1, value.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner[i] == u'\\' && i + 1 < inner.size()) ++i;
        text.append(inner[i]);
    }
    return text;
}

QHash<QString, QString> readOsRelease(const QString& path) {
    QHash<QString, QString> fields;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return fields;
    const QString text = QString::fromUtf8(file.readAll());
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        const qsizetype equals = line.indexOf(u'=');
        if (line.startsWith(u'#') || equals <= 0) continue;
        fields.insert(line.left(equals).toString(), unquote(line.sliced(equals + 1).trimmed()));
    }
    return fields;
}

// "opensuse-tumbleweed" and "opensuse-leap" are openSUSE as much as "opensuse" is.
QString commandFor(const QString& id) {
    for (const Distribution& distribution : distributions) {
        if (id == distribution.id || id.startsWith(distribution.id + u'-'))
            return distribution.command;
    }
    return {};
}

QString installCommand(const QHash<QString, QString>& osRelease) {
    QStringList ids{osRelease.value(QStringLiteral("ID")).toLower()};
    ids += osRelease.value(QStringLiteral("ID_LIKE")).toLower().split(u' ', Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        const QString command = commandFor(id);
        if (!command.isEmpty()) return command;
    }
    return {};
}

} // namespace

namespace ToolsAdvice {

QString sentence() {
    const QString etc = QStringLiteral("/etc/os-release");
    return sentenceFor(QFile::exists(etc) ? etc : QStringLiteral("/usr/lib/os-release"));
}

QString sentenceFor(const QString& osReleasePath) {
    const QString command = installCommand(readOsRelease(osReleasePath));
    if (command.isEmpty())
        return QCoreApplication::translate("ToolsAdvice",
                                           "Install a C compiler and its basic build tools with "
                                           "your distribution's package manager.");
    return QCoreApplication::translate(
               "ToolsAdvice", "Install them with your package manager, for example “%1” in a "
                              "terminal.")
        .arg(command);
}

} // namespace ToolsAdvice
