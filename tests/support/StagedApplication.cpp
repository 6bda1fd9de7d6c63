#include "StagedApplication.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace StagedApplication {

QString executableIn(const QString& application) {
#ifdef Q_OS_MACOS
    return application + QStringLiteral("/Orvanta.app/Contents/MacOS/Orvanta");
#else
    return application + QStringLiteral("/bin/orvanta");
#endif
}

QString resourcesIn(const QString& application) {
#ifdef Q_OS_MACOS
    return application + QStringLiteral("/Orvanta.app/Contents/Resources");
#else
    return application + QStringLiteral("/share/orvanta");
#endif
}

bool copyTo(const QString& target) {
    QDir().mkpath(target);
    // A file already there (the guard's link every test folder has) gives way to the stage's:
    // cp would write through a link, and only GNU's cp has an option to remove it first.
    const QDir stage(QStringLiteral(ORV_STAGE));
    QDirIterator entries(stage.path(),
                         QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        const QFileInfo there(target + QLatin1Char('/') + stage.relativeFilePath(entry.filePath()));
        if (entry.isDir() && !entry.isSymLink()) continue;
        if (there.isSymLink() || (there.exists() && !there.isDir()))
            QFile::remove(there.filePath());
    }
    return QProcess::execute(QStringLiteral("/bin/cp"),
                             {QStringLiteral("-R"), QStringLiteral("-P"), QStringLiteral("-p"),
                              QStringLiteral(ORV_STAGE "/."), target}) == 0;
}

} // namespace StagedApplication
