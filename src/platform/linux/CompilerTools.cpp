#include "platform/CompilerTools.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QTimer>

namespace {

// The user confirms the installation in between, so the call may take long.
constexpr int installTimeoutMs = 24 * 3600 * 1000;

// No package service, or one without this interface. Any other error (the user declined, the
// installation failed) leaves the watch to notice whether the tools came.
bool cannotAsk(const QDBusError& error) {
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
        return true;
    default:
        return false;
    }
}

} // namespace

namespace CompilerTools {

// Compiling and linking a program read from standard input also catches a compiler that lacks
// the C library's headers and start files.
ChildRun::Command check(const QString& scratch) {
    return {QStringLiteral("/usr/bin/cc"),
            {QStringLiteral("-x"), QStringLiteral("c"), QStringLiteral("-"), QStringLiteral("-o"),
             scratch + QStringLiteral("/check")},
            QByteArrayLiteral("int main(void) { return 0; }\n")};
}

void requestInstall(std::function<void()> unavailable) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QTimer::singleShot(0, std::move(unavailable));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.PackageKit"), QStringLiteral("/org/freedesktop/PackageKit"),
        QStringLiteral("org.freedesktop.PackageKit.Modify2"),
        QStringLiteral("InstallPackageNames"));
    call << QStringList{QStringLiteral("build-essential")} << QString() << QStringLiteral("orvanta")
         << QVariantMap();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, installTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [unavailable = std::move(unavailable)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         if (cannotAsk(finished->error())) unavailable();
                     });
}

} // namespace CompilerTools
