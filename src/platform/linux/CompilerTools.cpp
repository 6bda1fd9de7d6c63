#include "platform/CompilerTools.h"

#include "platform/linux/ScriptCompiler.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QTimer>

namespace {

// The user confirms the installation in between, so the call may take long.
constexpr int installTimeoutMs = 24 * 3600 * 1000;

// Every package backend knows which package holds a file, while package names differ from one
// distribution to the next: the request names the compiler's usual file.
const QStringList compilerFiles{QStringLiteral("/usr/bin/cc")};

} // namespace

namespace CompilerTools {

// Compiling and linking a program read from standard input also catches a compiler that lacks
// the C library's headers and start files.
ChildRun::Command check(const QString& scratch) {
    // The compiler the install script will use: the first cc on PATH. None found leaves the
    // program empty, which cannot start and so counts as missing tools.
    return {ScriptCompiler::find(),
            {QStringLiteral("-x"), QStringLiteral("c"), QStringLiteral("-"), QStringLiteral("-o"),
             scratch + QStringLiteral("/check")},
            QByteArrayLiteral("int main(void) { return 0; }\n")};
}

// No session bus, no package service, one without this interface, a refusal or a failed
// installation: the player is then told how to install the tools by hand, and the watch still
// notices when they come.
void requestInstall(std::function<void()> unavailable) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QTimer::singleShot(0, std::move(unavailable));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.PackageKit"), QStringLiteral("/org/freedesktop/PackageKit"),
        QStringLiteral("org.freedesktop.PackageKit.Modify2"),
        QStringLiteral("InstallProvideFiles"));
    call << compilerFiles << QString() << QStringLiteral("io.orvanta.Orvanta") << QVariantMap();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, installTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [unavailable = std::move(unavailable)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         if (finished->isError()) unavailable();
                     });
}

} // namespace CompilerTools
