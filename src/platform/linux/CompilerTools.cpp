#include "platform/CompilerTools.h"

#include "platform/linux/ScriptCompiler.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QTimer>

namespace {

// The user confirms the installation in between, so the call may take long.
constexpr int installTimeoutMs = 24 * 3600 * 1000;

// Every package backend knows which package holds a file, while package names differ from one
// distribution to the next: the request names the compiler's usual file.
const QStringList compilerFiles{QStringLiteral("/usr/bin/cc")};

} // namespace

namespace CompilerTools {

// A program from standard input goes through the compiler proper (a syntax check: no code is
// generated, a third less work), and, at the same time, the same program's object, built with
// this application and shipped inside it, is linked: the second catches a compiler that lacks the
// C library's start files or the linker, whose package also holds the assembler. Side by side
// they take about half the time of one compile and link, which a build started at launch waits
// for.
QList<ChildRun::Command> check(const QString& scratch) {
    // The compiler the install script will use: the first cc on PATH. None found leaves the
    // program empty, which cannot start and so counts as missing tools.
    const QString compiler = ScriptCompiler::find();
    const QString object = scratch + QStringLiteral("/main.o");
    // Should the copy fail, the link fails, and the check with it.
    QFile::copy(QStringLiteral(":/compiler-check/main.o"), object);
    return {{compiler,
             {QStringLiteral("-x"), QStringLiteral("c"), QStringLiteral("-fsyntax-only"),
              QStringLiteral("-")},
             QByteArrayLiteral("int main(void) { return 0; }\n")},
            {compiler, {object, QStringLiteral("-o"), scratch + QStringLiteral("/check")}, {}}};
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
