#include "TestEnvironment.h"
#include "base/Paths.h"
#include "setup/BuildRun.h"
#include "setup/Installer.h"
#include "setup/ToolsWatch.h"

#include <QtTest>

namespace {

constexpr int timeoutMs = 30'000;

int runs(const Installer& installer) {
    return int(installer.findChildren<BuildRun*>().size());
}

} // namespace

// The compiler tools watch, with a fixture check that finds the tools from its n-th call on.
class TestToolsWatch : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void presentAtOnce();
    void appearOnTheThirdCheck_data();
    void appearOnTheThirdCheck();
    void watchLeavesAMovedOnSetupAlone();
    void platformCheckCompilesAProgram();

  private:
    void toolsFromCheck(int call);
    int checks() const { return TestEnvironment::readFile(m_checks).trimmed().toInt(); }

    std::unique_ptr<TestEnvironment> m_environment;
    QString m_checks;
    Installer::Settings m_settings;
};

void TestToolsWatch::initTestCase() {
    m_environment = std::make_unique<TestEnvironment>();
    // No session bus: the request for the tools cannot be made.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    m_checks = m_environment->root() + "/checks";
    TestEnvironment::writeExecutable(m_environment->root() + "/check",
                                     "#!/bin/sh\n"
                                     "n=$(( $(cat \"$1\" 2>/dev/null || echo 0) + 1 ))\n"
                                     "echo $n > \"$1\"\n"
                                     "[ $n -ge $2 ]\n");
    TestEnvironment::writeExecutable(Paths::python(),
                                     "#!/bin/sh\necho '@step 1 1 Building'\nexit 0\n");
}

void TestToolsWatch::init() {
    QFile::remove(m_checks);
    QFile::remove(Paths::installLog());
    m_settings = {};
    m_settings.toolsWatchIntervalMs = 20;
}

void TestToolsWatch::toolsFromCheck(int call) {
    m_settings.compilerCheck = {
        m_environment->root() + "/check", {m_checks, QString::number(call)}, {}};
}

void TestToolsWatch::presentAtOnce() {
    toolsFromCheck(1);
    m_settings.toolsWatchIntervalMs = 10 * timeoutMs; // a second check would come too late
    Installer installer(m_settings);
    installer.setPhase(Phase::needTools());
    installer.installTools();
    QTRY_COMPARE_WITH_TIMEOUT(installer.phase(), Phase::choose(), timeoutMs);
    QCOMPARE(checks(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(installer.toolsRequestUnavailable(), timeoutMs);
}

void TestToolsWatch::appearOnTheThirdCheck_data() {
    QTest::addColumn<bool>("needsDisc");
    QTest::addColumn<QStringList>("phases");
    QTest::addColumn<QString>("step");
    QTest::newRow("needs the disc: the user chooses") << true << QStringList{"choose"} << QString();
    QTest::newRow("downloads: the build starts")
        << false << QStringList{"working", "working", "ready"} << QString("Building");
}

void TestToolsWatch::appearOnTheThirdCheck() {
    QFETCH(bool, needsDisc);
    QFETCH(QStringList, phases);
    toolsFromCheck(3);
    Installer installer(m_settings);
    installer.setPhase(Phase::needTools());
    installer.setNeedsDisc(needsDisc);
    QStringList seen;
    int checksWhenFound = 0;
    connect(&installer, &Installer::phaseChanged, this, [&] {
        if (seen.isEmpty()) checksWhenFound = checks();
        seen.append(installer.phase().name());
    });
    installer.installTools();
    QCOMPARE(installer.phase(), Phase::needTools()); // returns before the first check
    QTRY_COMPARE_WITH_TIMEOUT(seen, phases, timeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(runs(installer) == 0, timeoutMs);
    QCOMPARE(checksWhenFound, 3);
    QTEST(installer.step(), "step");
    QCOMPARE(QFile::exists(Paths::installLog()), !needsDisc);
}

// A watch that finds the tools only after the setup has left the tools pane starts nothing.
void TestToolsWatch::watchLeavesAMovedOnSetupAlone() {
    toolsFromCheck(2);
    // Long enough for the setup to move on between the first check and the second.
    m_settings.toolsWatchIntervalMs = 1000;
    Installer installer(m_settings);
    installer.setPhase(Phase::needTools());
    installer.setNeedsDisc(false);
    installer.installTools();
    QTRY_COMPARE_WITH_TIMEOUT(checks(), 1, timeoutMs);
    installer.setPhase(Phase::failed("Elsewhere"));
    QTRY_COMPARE_WITH_TIMEOUT(checks(), 2, timeoutMs);
    QCOMPARE(installer.phase(), Phase::failed("Elsewhere"));
    QCOMPARE(runs(installer), 0);
}

// The platform's own check: the system compiler checks a program from standard input and links
// the shipped object.
void TestToolsWatch::platformCheckCompilesAProgram() {
    if (!QFile::exists("/usr/bin/cc")) QSKIP("no system compiler on this machine");
    ToolsWatch tools({}, timeoutMs);
    QSignalSpy checked(&tools, &ToolsWatch::checked);
    tools.check();
    QVERIFY(checked.isEmpty()); // the compiler runs on the event loop
    QVERIFY(checked.wait(timeoutMs));
    QCOMPARE(checked.size(), 1);
    QCOMPARE(checked.first().first().toBool(), true);
}

QTEST_GUILESS_MAIN(TestToolsWatch)
#include "tst_toolswatch.moc"
