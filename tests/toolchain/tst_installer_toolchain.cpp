// The setup driver against the shipped toolchain: the application's own Installer asks the real
// install script for the status, builds the sample game by download and cancels a build.
#include "ProcessProbe.h"
#include "StagedApplication.h"
#include "TestEnvironment.h"

#include "base/Paths.h"
#include "setup/Installer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <csignal>

class TestInstallerToolchain : public QObject {
    Q_OBJECT

  public:
    TestInstallerToolchain() {
        // This program's resources are its own copy of the staged application folder.
        m_staged = StagedApplication::copyTo(QCoreApplication::applicationDirPath() +
                                             QStringLiteral("/.."));
        qputenv("ORV_HOME", QFile::encodeName(m_environment.root() + QStringLiteral("/orvanta")));
        // The script speaks the application's language: English here, whatever the machine's.
        for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            qunsetenv(variable);
        qputenv("LANG", "C.UTF-8");
    }

  private slots:
    void initTestCase();
    void downloadBuildEndsReadyAndStatusAgrees();
    void cancelStopsTheScriptAndItsGroup();

  private:
    TestEnvironment m_environment;
    bool m_staged = false;
    // The compiler tools are there; the build itself finds the real compiler.
    const Installer::Settings m_settings{{QStringLiteral("/usr/bin/true"), {}, {}}};
};

void TestInstallerToolchain::initTestCase() {
#ifdef Q_OS_MACOS
    QSKIP("This program finds the toolchain beside itself as <prefix>/share/orvanta; on macOS "
          "only a bundle has a resources folder");
#endif
    QVERIFY(m_staged);
    QVERIFY(Paths::exists(Paths::installer()));
}

void TestInstallerToolchain::downloadBuildEndsReadyAndStatusAgrees() {
    QDir(Paths::home()).removeRecursively();
    const std::optional<Status> before = Installer(m_settings).status();
    QVERIFY(before);
    QVERIFY(!before->ready);
    QVERIFY(before->needs_disc);

    Installer installer(m_settings);
    bool done = false;
    installer.setOnDone([&done] { done = true; });
    installer.start();
    QTRY_VERIFY_WITH_TIMEOUT(done, 120000);
    QCOMPARE(installer.phase().name(), QStringLiteral("ready"));
    QCOMPARE(installer.stepIndex(), 7);
    QCOMPARE(installer.stepCount(), 7);
    // The step line may still be on its way to the main thread when the compiler is seen.
    QTRY_COMPARE_WITH_TIMEOUT(installer.step(), QStringLiteral("Compiling the game"), 10000);
    QCOMPARE(installer.fraction(), std::optional<double>(1.0)); // from the last bracket line
    QCOMPARE(installer.lastLine(), QStringLiteral("Built ") + Paths::library());
    QVERIFY(Paths::exists(Paths::library()));
    QVERIFY(Paths::exists(Paths::game()));

    const std::optional<Status> after = installer.status();
    QVERIFY(after);
    QVERIFY(after->ready);
    QVERIFY(after->stale.isEmpty());
    QVERIFY(!after->needs_disc);
}

void TestInstallerToolchain::cancelStopsTheScriptAndItsGroup() {
    QDir(Paths::home()).removeRecursively();
    const QString tools = m_environment.root() + QStringLiteral("/slow-tools");
    TestEnvironment::writeExecutable(tools + QStringLiteral("/cc"),
                                     "#!/bin/sh\nsleep 120 &\nwait\n");
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(tools) + ':' + path);
    const auto restorePath = qScopeGuard([path] { qputenv("PATH", path); });

    Installer installer(m_settings);
    installer.setOwnFiles(true);
    installer.setIso(
        QUrl::fromLocalFile(Paths::resources() + QStringLiteral("/samples/ORVDISC.ISO")));
    installer.setPatch(
        QUrl::fromLocalFile(Paths::resources() + QStringLiteral("/samples/orvanta20patch.zip")));
    installer.start();

    // The script leads a group of its own and has the home it builds into among its arguments.
    const auto scriptGroups = [] {
        QList<pid_t> found;
        for (pid_t pid : ProcessProbe::groupLeaders())
            if (ProcessProbe::arguments(pid).contains(QFile::encodeName(Paths::home())))
                found.append(pid);
        return found;
    };
    QList<pid_t> leaders;
    QTRY_VERIFY_WITH_TIMEOUT((leaders = scriptGroups()).size() == 1, 60000);
    const pid_t group = leaders.first();
    const auto stopLeftovers = qScopeGuard([group] {
        if (QTest::currentTestFailed()) ::kill(-group, SIGKILL);
    });
    QTRY_VERIFY_WITH_TIMEOUT(ProcessProbe::anyRuns(ProcessProbe::aliveInGroup(group), "sleep"),
                             60000);
    // The step line may still be on its way to the main thread when the compiler is seen.
    QTRY_COMPARE_WITH_TIMEOUT(installer.step(), QStringLiteral("Compiling the game"), 10000);

    installer.cancel();
    QTRY_COMPARE_WITH_TIMEOUT(installer.phase().name(), QStringLiteral("choose"),
                              10000); // needsDisc is true
    QTRY_VERIFY_WITH_TIMEOUT(ProcessProbe::aliveInGroup(group).isEmpty(), 10000);
    QVERIFY(!Paths::exists(Paths::library()));
    const std::optional<Status> after = installer.status();
    QVERIFY(after);
    QVERIFY(!after->ready);
}

QTEST_GUILESS_MAIN(TestInstallerToolchain)
#include "tst_installer_toolchain.moc"
