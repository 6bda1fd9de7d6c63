// The real application (a copy of the staged folder whose interpreter is the hostile fixture
// script) while a build runs: SIGTERM, SIGINT and SIGHUP make it quit as Quit does, cancelling
// the build so that nothing of it stays alive, after a grace for the script's own cleanup; killed,
// it takes the build with it; a second launch building at the same time leaves the first one's
// log alone; the build folder and preset input files named in the environment reach the script
// as single arguments, byte for byte.
#include "Probes.h"
#include "ProcessProbe.h"
#include "StagedApplication.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <optional>

#include <sys/resource.h>

namespace {

constexpr int patience = 120000; // ms

} // namespace

class FaultsApp : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void quitSignalsEndTheBuild_data();
    void quitSignalsEndTheBuild();
    void quitGivesTheBuildAGrace_data();
    void quitGivesTheBuildAGrace();
    void killedApplicationTakesTheBuild_data();
    void killedApplicationTakesTheBuild();
    void killedGuardIsReplaced();
    void concurrentBuildLeavesTheLogAlone();
    void presetsReachTheScript_data();
    void presetsReachTheScript();
    void fullLogSurvives();

  private:
    QString record(const char* name) const {
        return m_record + QLatin1Char('/') + QLatin1String(name);
    }
    QString home() const { return m_environment->root() + QStringLiteral("/home%1").arg(m_case); }
    // Starts the application with this process's environment, which the case has prepared.
    bool startApplication() { return startApplication(m_process); }
    bool startApplication(QProcess& process);
    // Starts the application and waits until its build has recorded `count` process ids.
    std::optional<QList<pid_t>> startBuildOf(const QByteArray& fault, int count);
    bool quitApplication(int signal);

    std::optional<TestEnvironment> m_environment;
    QString m_application;
    QString m_record;
    int m_case = 0;
    QProcess m_process;
};

void FaultsApp::initTestCase() {
    m_environment.emplace();
    m_application = m_environment->root() + QStringLiteral("/application");
    QVERIFY(StagedApplication::copyTo(m_application));
    const QString python = StagedApplication::resourcesIn(m_application) +
                           QStringLiteral("/toolchain/python/bin/python3");
    TestEnvironment::writeExecutable(
        python, TestEnvironment::readFile(QStringLiteral(ORV_FIXTURES "/hostile_install.py")));
    QVERIFY(QFileInfo(python).isExecutable() && !QFileInfo(python).isSymLink());
}

void FaultsApp::init() {
    m_record = m_environment->root() + QStringLiteral("/record%1").arg(++m_case);
    QVERIFY(QDir().mkpath(m_record));
    qputenv("ORV_FAULT_DIR", QFile::encodeName(m_record));
    qputenv("ORV_HOME", QFile::encodeName(home()));
}

void FaultsApp::cleanup() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(patience);
    }
    for (pid_t pid : Probes::readPids(record("pids")))
        ::kill(pid, SIGKILL);
    for (const char* name : {"ORV_FAULT", "ORV_HOME", "ORV_ISO", "ORV_PATCH"})
        qunsetenv(name);
}

bool FaultsApp::startApplication(QProcess& process) {
    process.setProgram(StagedApplication::executableIn(m_application));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start();
    return process.waitForStarted(patience);
}

std::optional<QList<pid_t>> FaultsApp::startBuildOf(const QByteArray& fault, int count) {
    qputenv("ORV_FAULT", fault);
    // The status run reports a game that needs no disc, so the build starts at launch.
    if (!startApplication() ||
        !QTest::qWaitFor([&] { return Probes::readPids(record("pids")).size() == count; },
                         patience))
        return std::nullopt;
    return Probes::readPids(record("pids"));
}

// Sends `signal` to the application and waits for it to end normally.
bool FaultsApp::quitApplication(int signal) {
    ::kill(pid_t(m_process.processId()), signal);
    return m_process.waitForFinished(patience) && m_process.exitStatus() == QProcess::NormalExit;
}

void FaultsApp::quitSignalsEndTheBuild_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM (logout)") << SIGTERM;
    QTest::newRow("SIGINT (Ctrl-C)") << SIGINT;
    QTest::newRow("SIGHUP (terminal closed)") << SIGHUP;
}

void FaultsApp::quitSignalsEndTheBuild() {
    QFETCH(int, signal);
    qputenv("ORV_FAULT", "tree");
    QVERIFY(startApplication());
    // The status run reports a game that needs no disc, so the build starts at launch.
    QTRY_COMPARE_WITH_TIMEOUT(Probes::readPids(record("pids")).size(), 10, patience);
    const QList<pid_t> pids = Probes::readPids(record("pids"));
    QCOMPARE(ProcessProbe::alive(pids), pids);

    QVERIFY2(quitApplication(signal), "the application did not quit");
    QCOMPARE(m_process.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(ProcessProbe::alive(pids), QList<pid_t>(), patience);
}

void FaultsApp::quitGivesTheBuildAGrace_data() {
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<int>("processes");
    QTest::addColumn<bool>("cleansUp");
    QTest::newRow("cleans up for half a second") << QByteArray("term-cleanup") << 1 << true;
    QTest::newRow("ignores SIGTERM, as its child does") << QByteArray("term-ignored") << 2 << false;
}

// Quit sends SIGTERM to the build's group once and lets it clean up before anything is killed;
// what ignores SIGTERM is killed after the grace, also with the application gone.
void FaultsApp::quitGivesTheBuildAGrace() {
    QFETCH(QByteArray, fault);
    QFETCH(int, processes);
    QFETCH(bool, cleansUp);
    const std::optional<QList<pid_t>> pids = startBuildOf(fault, processes);
    QVERIFY(pids);
    QCOMPARE(ProcessProbe::alive(*pids), *pids);

    QVERIFY2(quitApplication(SIGTERM), "the application did not quit");
    QCOMPARE(m_process.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(ProcessProbe::alive(*pids), QList<pid_t>(), patience);
    QCOMPARE(QFile::exists(record("cleaned")), cleansUp);
    // One SIGTERM: a second one would cut the script's cleanup short.
    if (cleansUp) QCOMPARE(TestEnvironment::readFile(record("terms")), QByteArray("SIGTERM\n"));
}

void FaultsApp::killedApplicationTakesTheBuild_data() {
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<int>("processes");
    QTest::newRow("a tree of sleepers") << QByteArray("tree") << 10;
    QTest::newRow("deaf to SIGTERM") << QByteArray("term-ignored") << 2;
}

// SIGKILL stands for every death without a word (a crash, the session's end): the build's group
// goes with the application, whether or not it heeds SIGTERM, and frees the build lock, so the
// next launch builds at once.
void FaultsApp::killedApplicationTakesTheBuild() {
    QFETCH(QByteArray, fault);
    QFETCH(int, processes);
    QVERIFY(QDir().mkpath(home())); // where the script takes its build lock
    const std::optional<QList<pid_t>> pids = startBuildOf(fault, processes);
    QVERIFY(pids);
    QCOMPARE(ProcessProbe::alive(*pids), *pids);

    m_process.kill();
    QVERIFY(m_process.waitForFinished(patience));
    // A bound on correctness, not speed: the build must not outlive its application for long.
    QTRY_COMPARE_WITH_TIMEOUT(ProcessProbe::alive(*pids), QList<pid_t>(), 2000);

    qputenv("ORV_FAULT", "args");
    QVERIFY(startApplication());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record("argv")) || QFile::exists(record("locked-out")),
                             patience);
    QVERIFY2(!QFile::exists(record("locked-out")), "the killed build still held the build lock");
    QVERIFY(quitApplication(SIGTERM));
}

// `pkill -9 orvanta` reaches the guard too, which may die first: the application notices and
// starts a new guard, so that its own death a moment later still takes the build with it.
void FaultsApp::killedGuardIsReplaced() {
    const std::optional<QList<pid_t>> pids = startBuildOf("tree", 10);
    QVERIFY(pids);
    const pid_t script = pids->first(); // it leads the build's group
    const auto guardOf = [script](pid_t besides) -> pid_t {
        for (pid_t pid : ProcessProbe::groupLeaders())
            if (pid != besides && ProcessProbe::command(pid) == "orvanta-guard" &&
                ProcessProbe::arguments(pid).contains(QByteArray::number(script)))
                return pid;
        return 0;
    };
    pid_t guard = 0;
    QTRY_VERIFY_WITH_TIMEOUT((guard = guardOf(0)) != 0, patience);

    QCOMPARE(::kill(guard, SIGKILL), 0);
    // A bound on correctness: the application must not go long without a guard.
    QTRY_VERIFY_WITH_TIMEOUT(guardOf(guard) != 0, 30'000);
    m_process.kill();
    QVERIFY(m_process.waitForFinished(patience));
    QTRY_COMPARE_WITH_TIMEOUT(ProcessProbe::alive(*pids), QList<pid_t>(), patience);
}

// Two launches for two homes build at once and share the log folder: the second build writes
// its log beside the running build's, which keeps all it wrote.
void FaultsApp::concurrentBuildLeavesTheLogAlone() {
    const QString log = m_environment->logs() + QStringLiteral("/install.log");
    qputenv("ORV_FAULT", "sleep");
    QVERIFY(startApplication());
    QTRY_COMPARE_WITH_TIMEOUT(TestEnvironment::readFile(log), QByteArray("sleeping\n"), patience);

    qputenv("ORV_FAULT", "args");
    qputenv("ORV_HOME", QFile::encodeName(home() + QStringLiteral("-second")));
    QProcess second;
    QVERIFY(startApplication(second));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record("argv")), patience);
    QTRY_COMPARE_WITH_TIMEOUT(
        TestEnvironment::readFile(m_environment->logs() + QStringLiteral("/install.2.log")),
        QByteArray("@done\n"), patience);
    QCOMPARE(TestEnvironment::readFile(log), QByteArray("sleeping\n"));

    ::kill(pid_t(second.processId()), SIGTERM);
    QVERIFY(second.waitForFinished(patience));
    QVERIFY(quitApplication(SIGTERM));
}

void FaultsApp::presetsReachTheScript_data() {
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QByteArray>("iso");
    QTest::addColumn<QByteArray>("patch");

    const QByteArray root = QFile::encodeName(QDir::tempPath());
    QTest::newRow("spaces and quotes")
        << root + "/game 'home' \"x\"" << root + "/my disc $(x) `y`.iso"
        << root + "/patch; rm -rf ~ &.zip";
    QTest::newRow("newlines") << root + "/home\nline" << root + "/disc\n.iso"
                              << root + "/patch\r\n.zip";
    QTest::newRow("leading dashes")
        << root + "/-home" << root + "/--download" << root + "/-rf --patch";
    QTest::newRow("very long") << root + '/' + QByteArray(250, 'h') + '/' + QByteArray(250, 'o')
                               << root + '/' + QByteArray(255, 'i') + '/' + QByteArray(255, 's')
                               << root + '/' + QByteArray(255, 'p');
    QTest::newRow("non-UTF-8") << root + "/home \xff" << root + "/disc \xe9.iso"
                               << root + "/patch \xfe.zip";
}

void FaultsApp::presetsReachTheScript() {
    QFETCH(QByteArray, home);
    QFETCH(QByteArray, iso);
    QFETCH(QByteArray, patch);
    qputenv("ORV_FAULT", "args");
    qputenv("ORV_HOME", home);
    qputenv("ORV_ISO", iso);
    qputenv("ORV_PATCH", patch);
    QVERIFY(startApplication());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record("argv")), patience);
    QVERIFY(quitApplication(SIGTERM));

    QList<QByteArray> received = TestEnvironment::readFile(record("argv")).split('\0');
    received.removeLast(); // after the last argument's NUL
    const auto after = [&](const QByteArray& option) {
        const qsizetype at = received.indexOf(option);
        return at >= 0 && at + 1 < received.size() ? received.at(at + 1) : QByteArray("(missing)");
    };
    QCOMPARE(after("--dest"), home);
    QCOMPARE(after("--iso"), iso);
    QCOMPARE(after("--patch"), patch);
    QCOMPARE(received.count("--iso"), 1);
    QVERIFY(!received.contains("--download"));
}

// A file size limit stands in for a full disk: the install log stops growing, the application
// does not die of it (SIGXFSZ) and the build still ends.
void FaultsApp::fullLogSurvives() {
    qputenv("ORV_FAULT", "flood-lines:1");
    rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    rlimit tiny = limit;
    tiny.rlim_cur = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    const bool started = startApplication();
    ::setrlimit(RLIMIT_FSIZE, &limit);
    QVERIFY(started);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record("written")), patience);
    const QString log = m_environment->logs() + QStringLiteral("/install.log");
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(log).size(), 64 * 1024, patience);
    const bool died =
        QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, 1000);
    QVERIFY2(!died, "the application died of a full install log");
    QVERIFY(quitApplication(SIGTERM));
    QCOMPARE(m_process.exitCode(), 0);
}

QTEST_GUILESS_MAIN(FaultsApp)

#include "tst_faults_app.moc"
