#include "StagedApplication.h"

#include <QDir>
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
    // A file already there (the guard's link every test folder has) gives way to the stage's.
    return QProcess::execute(QStringLiteral("/bin/cp"),
                             {QStringLiteral("-a"), QStringLiteral("--remove-destination"),
                              QStringLiteral(ORV_STAGE "/."), target}) == 0;
}

} // namespace StagedApplication
