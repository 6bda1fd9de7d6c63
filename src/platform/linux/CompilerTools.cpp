#include "platform/CompilerTools.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// The longest a compile of one line may take before the check gives up.
constexpr int checkTimeoutMs = 60'000;
// The user confirms the installation in between, so the call may take long.
constexpr int installTimeoutMs = 24 * 3600 * 1000;

bool compiles(QProcess& compiler) {
    compiler.start();
    if (!compiler.waitForStarted(-1)) return false;
    compiler.write("int main(void) { return 0; }\n");
    compiler.closeWriteChannel();
    if (!compiler.waitForFinished(checkTimeoutMs)) {
        compiler.kill();
        compiler.waitForFinished(-1);
        return false;
    }
    return compiler.exitStatus() == QProcess::NormalExit && compiler.exitCode() == 0;
}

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
bool present() {
    const QTemporaryDir scratch;
    if (!scratch.isValid()) return false;
    QProcess compiler;
    compiler.setProgram(QStringLiteral("/usr/bin/cc"));
    compiler.setArguments({QStringLiteral("-x"), QStringLiteral("c"), QStringLiteral("-"),
                           QStringLiteral("-o"), scratch.filePath(QStringLiteral("check"))});
    compiler.setStandardOutputFile(QProcess::nullDevice());
    compiler.setStandardErrorFile(QProcess::nullDevice());
    return compiles(compiler);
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
