// The build runner facing a hostile install script: the real core (Installer and its build
// run) with a fixture interpreter that floods, forks, crashes, holds its output open, and with
// log files that cannot be written.
#include "Probes.h"
#include "ProcessProbe.h"
#include "TestEnvironment.h"
#include "base/Paths.h"
#include "setup/Installer.h"
#include "setup/ToolsWatch.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <optional>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int patience = 120000; // ms: generous, the suite may run under sanitizers in parallel

QByteArray fileDigest(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) return {};
    return hash.result().toHex() + ' ' + QByteArray::number(file.size());
}

} // namespace

// How QCOMPARE shows a phase.
char* toString(const Phase& phase) {
    return QTest::toString(phase.name() + QStringLiteral(" \"") + phase.message() +
                           QLatin1Char('"'));
}

class FaultsBuild : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void scriptEnds_data();
    void scriptEnds();
    void stoppingLeavesNoProcess_data();
    void stoppingLeavesNoProcess();
    void quitLeavesTheGraceToTheGuard();
    void quitSignalsTheBuildOnce_data();
    void quitSignalsTheBuildOnce();
    void startCancelCyclesLeakNothing();
    void floods_data();
    void floods();
    void unwritableLog_data();
    void unwritableLog();
    void hostileFileNamesReachTheScript_data();
    void hostileFileNamesReachTheScript();

  private:
    void useFault(const QByteArray& fault);
    QString record(const char* name) const {
        return m_record + QLatin1Char('/') + QLatin1String(name);
    }
    bool waitWhileWorking(Installer& installer);
    static bool start(Installer& installer);
    // The compiler tools are there.
    const Installer::Settings m_settings{{QStringLiteral("/usr/bin/true"), {}, {}}};
    static bool waitForNoChild();

    std::optional<TestEnvironment> m_environment;
    QString m_home;
    QString m_record;
    int m_case = 0;
};

void FaultsBuild::initTestCase() {
    m_environment.emplace();
    // The build folder itself has a hostile name: it reaches the script as one argument.
    m_home = m_environment->root() + QStringLiteral("/-home with 'quotes' and\nnewline");
    qputenv("ORV_HOME", QFile::encodeName(m_home));
    QCOMPARE(Paths::home(), m_home);
    TestEnvironment::writeExecutable(Paths::python(), TestEnvironment::readFile(QStringLiteral(
                                                          ORV_FIXTURES "/hostile_install.py")));
    QVERIFY(QFileInfo(Paths::python()).isExecutable());
}

void FaultsBuild::init() {
    m_record = m_environment->root() + QStringLiteral("/record%1").arg(++m_case);
    QVERIFY(QDir().mkpath(m_record));
    qputenv("ORV_FAULT_DIR", QFile::encodeName(m_record));
}

void FaultsBuild::cleanup() {
    // Whatever a failed case left running goes now.
    for (pid_t pid : Probes::readPids(record("pids")))
        ::kill(pid, SIGKILL);
    qunsetenv("ORV_FAULT");
}

void FaultsBuild::useFault(const QByteArray& fault) {
    qputenv("ORV_FAULT", fault);
}

// Starts a build and waits until the compiler tools check has let it begin.
bool FaultsBuild::start(Installer& installer) {
    QSignalSpy checked(installer.tools(), &ToolsWatch::checked);
    installer.start();
    return checked.wait(patience);
}

bool FaultsBuild::waitWhileWorking(Installer& installer) {
    return QTest::qWaitFor([&] { return installer.phase().kind() != Phase::Working; }, patience);
}

// The script has ended and been reaped: no child of this process is left, zombies included.
bool FaultsBuild::waitForNoChild() {
    return QTest::qWaitFor([] { return ProcessProbe::childrenOf(::getpid()).isEmpty(); }, patience);
}

void FaultsBuild::scriptEnds_data() {
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<Phase>("phase");
    const auto stopped = [](int status) {
        return Phase::failed(
            QStringLiteral("The build stopped (exit %1). Its log has the details.").arg(status));
    };
    const Phase unreadable = Phase::failed(QStringLiteral("Disc image unreadable"));

    QTest::newRow("SIGKILL") << QByteArray("signal:9") << stopped(9);
    QTest::newRow("SIGSEGV") << QByteArray("signal:11") << stopped(11);
    QTest::newRow("SIGTERM") << QByteArray("signal:15") << stopped(15);
    QTest::newRow("exit 0 without @done") << QByteArray("exit:0") << Phase::ready();
    QTest::newRow("exit 7") << QByteArray("exit:7") << stopped(7);
    QTest::newRow("@error, then exit 0") << QByteArray("error:0") << Phase::ready();
    QTest::newRow("@error, then exit 1") << QByteArray("error:1") << unreadable;
    QTest::newRow("@error, then SIGKILL") << QByteArray("error-signal:9") << unreadable;
    QTest::newRow("closes its output, exits 4 later") << QByteArray("close:4") << stopped(4);
    QTest::newRow("a child keeps the output open, exit 3") << QByteArray("orphan:3") << stopped(3);
    QTest::newRow("a child keeps the output open, exit 0")
        << QByteArray("orphan:0") << Phase::ready();
}

// However the script ends, the phase ends as the exit status says, once the script is gone,
// even while something else still holds its output open.
void FaultsBuild::scriptEnds() {
    QFETCH(QByteArray, fault);
    QFETCH(Phase, phase);
    useFault(fault);
    Installer installer(m_settings);
    installer.setNeedsDisc(false);
    QVERIFY(start(installer));
    QCOMPARE(installer.phase().kind(), Phase::Working);
    QVERIFY(waitForNoChild());
    QVERIFY2(waitWhileWorking(installer), "the phase stayed working after the script had ended");
    QTRY_COMPARE(installer.phase(), phase);
    QCOMPARE(installer.phase().message(), phase.message());
    QTRY_VERIFY(!TestEnvironment::readFile(Paths::installLog()).isEmpty());
}

void FaultsBuild::stoppingLeavesNoProcess_data() {
    QTest::addColumn<bool>("destroy"); // the application quits: its Installer goes away
    QTest::newRow("cancel") << false;
    QTest::newRow("quit") << true;
}

// The script's children and grandchildren all sleep; stopping the build ends every one of them.
void FaultsBuild::stoppingLeavesNoProcess() {
    QFETCH(bool, destroy);
    useFault("tree");
    auto installer = std::make_unique<Installer>(m_settings);
    installer->setNeedsDisc(true);
    QVERIFY(start(*installer));
    QTRY_COMPARE_WITH_TIMEOUT(Probes::readPids(record("pids")).size(), 10, patience);
    QTRY_COMPARE_WITH_TIMEOUT(installer->step(), QStringLiteral("Sleeping with children"),
                              patience);
    const QList<pid_t> pids = Probes::readPids(record("pids"));
    QCOMPARE(ProcessProbe::alive(pids), pids);

    if (destroy) {
        installer.reset();
    } else {
        installer->cancel();
        QVERIFY(waitWhileWorking(*installer));
        QCOMPARE(installer->phase(), Phase::choose());
    }
    QTRY_COMPARE_WITH_TIMEOUT(ProcessProbe::alive(pids), QList<pid_t>(), patience);
}

// Quitting (the Installer goes) while the build ignores SIGTERM: the quit neither waits for the
// grace nor kills at once; the build is killed after the grace all the same.
void FaultsBuild::quitLeavesTheGraceToTheGuard() {
    useFault("term-ignored");
    auto installer = std::make_unique<Installer>(m_settings);
    QVERIFY(start(*installer));
    QTRY_COMPARE_WITH_TIMEOUT(Probes::readPids(record("pids")).size(), 2, patience);
    QTRY_COMPARE_WITH_TIMEOUT(installer->step(), QStringLiteral("Deaf to SIGTERM"), patience);
    const QList<pid_t> pids = Probes::readPids(record("pids"));

    installer->cancel();
    installer.reset();
    QCOMPARE(ProcessProbe::alive(pids), pids);
    QTRY_COMPARE_WITH_TIMEOUT(ProcessProbe::alive(pids), QList<pid_t>(), patience);
    QVERIFY(waitForNoChild());
}

void FaultsBuild::quitSignalsTheBuildOnce_data() {
    QTest::addColumn<bool>("cancelFirst"); // as the application's quit does
    QTest::newRow("cancel, then quit") << true;
    QTest::newRow("quit alone") << false;
}

// The script gets one SIGTERM however the quit comes about, and its cleanup runs to its end.
void FaultsBuild::quitSignalsTheBuildOnce() {
    QFETCH(bool, cancelFirst);
    useFault("term-cleanup");
    auto installer = std::make_unique<Installer>(m_settings);
    QVERIFY(start(*installer));
    QTRY_COMPARE_WITH_TIMEOUT(installer->step(), QStringLiteral("Working, cleanup pending"),
                              patience);
    const QList<pid_t> pids = Probes::readPids(record("pids"));

    if (cancelFirst) {
        installer->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record("terms")), patience);
    }
    installer.reset();
    QTRY_COMPARE_WITH_TIMEOUT(ProcessProbe::alive(pids), QList<pid_t>(), patience);
    QVERIFY(waitForNoChild());
    QVERIFY2(QFile::exists(record("cleaned")), "the script's cleanup was cut short");
    QCOMPARE(TestEnvironment::readFile(record("terms")), QByteArray("SIGTERM\n"));
}

// Starting and cancelling a thousand builds in one process: no descriptor stays open, no child
// stays unreaped and every build ends.
void FaultsBuild::startCancelCyclesLeakNothing() {
    useFault("sleep");
    Installer installer(m_settings);
    installer.setNeedsDisc(false);
    // One cycle first, so that what Qt opens once per process is open before counting.
    QVERIFY(start(installer));
    installer.cancel();
    QVERIFY(waitWhileWorking(installer));
    QTRY_COMPARE(ProcessProbe::childrenOf(::getpid()), QList<pid_t>());
    const int descriptors = ProcessProbe::openDescriptors();

    const int cycles = Probes::sanitized ? 250 : 1000;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        QVERIFY(start(installer));
        QCOMPARE(installer.phase().kind(), Phase::Working);
        // Every other build is cancelled before it had a chance to say anything.
        if (cycle % 2)
            QTRY_COMPARE_WITH_TIMEOUT(installer.lastLine(), QStringLiteral("sleeping"), patience);
        installer.cancel();
        QVERIFY2(waitWhileWorking(installer), qPrintable(QStringLiteral("cycle %1").arg(cycle)));
        QCOMPARE(installer.phase(), Phase::failed(QStringLiteral("The build was cancelled.")));
    }
    QTRY_COMPARE_WITH_TIMEOUT(ProcessProbe::childrenOf(::getpid()), QList<pid_t>(), patience);
    QTRY_COMPARE_WITH_TIMEOUT(ProcessProbe::openDescriptors(), descriptors, patience);
}

void FaultsBuild::floods_data() {
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QString>("lastLine"); // in the log once the build has ended
    // 64 MiB each, 128 MiB once decoded: output kept anywhere on the way, in the reader, in the
    // batches queued for the main thread or in the log's lines, would show in the peak. What the
    // log may hold, 4000 lines of at most the splitter's line limit, stays below the bound.
    QTest::newRow("lines") << QByteArray("flood-lines:64")
                           << QStringLiteral("last line of the flood");
    QTest::newRow("one line without line feed")
        << QByteArray("flood-line:64") << QStringLiteral("after the long line");
    QTest::newRow("carriage-return progress bar") << QByteArray("progress-bar:64") << QString();
}

// A flood of output: the main thread keeps its pulse, memory stays bounded, the install log
// receives every byte.
void FaultsBuild::floods() {
    QFETCH(QByteArray, fault);
    QFETCH(QString, lastLine);
    useFault(fault);
    Installer installer(m_settings);
    installer.setNeedsDisc(false);
    StallWatch pulse;
    Probes::resetPeakMemory();
    const qint64 before = Probes::peakMemoryKiB();

    QVERIFY(start(installer));
    QVERIFY(waitForNoChild());
    QTRY_COMPARE(installer.phase(), Phase::ready());

    const qint64 growthMiB = (Probes::peakMemoryKiB() - before) / 1024;
    qInfo("peak memory growth %lld MiB, longest stall of the main thread %lld ms", growthMiB,
          pulse.longestStallMs());
    if (!Probes::sanitized)
        QVERIFY2(growthMiB < 48, qPrintable(QStringLiteral("%1 MiB").arg(growthMiB)));
    QVERIFY2(pulse.longestStallMs() < (Probes::sanitized ? 10000 : 2000), "the main thread froze");
    const QByteArray written = TestEnvironment::readFile(record("written")).trimmed();
    QVERIFY(!written.isEmpty());
    QTRY_COMPARE(fileDigest(Paths::installLog()), written);
    if (!lastLine.isEmpty()) QCOMPARE(installer.lastLine(), lastLine);
    QVERIFY(installer.log()->rowCount() <= 4000);
}

void FaultsBuild::unwritableLog_data() {
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("a file where the log folder belongs") << QStringLiteral("folder-is-file");
    QTest::newRow("a folder where install.log belongs") << QStringLiteral("log-is-folder");
    QTest::newRow("a read-only log folder") << QStringLiteral("read-only");
    QTest::newRow("file size limit (a full disk)") << QStringLiteral("size-limit");
}

// The build runs and reports its outcome, whatever stops its log from being written.
void FaultsBuild::unwritableLog() {
    QFETCH(QString, obstacle);
    QProcess::execute(QStringLiteral("/bin/rm"), {QStringLiteral("-rf"), Paths::logs()});
    QDir().mkpath(QFileInfo(Paths::logs()).absolutePath());
    std::optional<rlimit> limit;
    if (obstacle == QLatin1String("folder-is-file")) {
        TestEnvironment::writeFile(Paths::logs(), "not a folder");
    } else if (obstacle == QLatin1String("log-is-folder")) {
        QDir().mkpath(Paths::installLog() + QStringLiteral("/inside"));
    } else if (obstacle == QLatin1String("read-only")) {
        if (::geteuid() == 0)
            QSKIP("permissions do not stop the superuser; the other obstacles cover it");
        QDir().mkpath(Paths::logs());
        QFile::setPermissions(Paths::logs(), QFile::ReadOwner | QFile::ExeOwner);
    } else {
        // The application ignores SIGXFSZ, so a write past the limit fails with EFBIG instead.
        std::signal(SIGXFSZ, SIG_IGN);
        limit.emplace();
        ::getrlimit(RLIMIT_FSIZE, &*limit);
        rlimit tiny = *limit;
        tiny.rlim_cur = 64 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &tiny);
    }
    useFault("flood-lines:1");
    Installer installer(m_settings);
    installer.setNeedsDisc(false);
    QVERIFY(start(installer));
    // The limit holds until the last byte has gone to the log, which is before the build ends.
    const bool ended = waitWhileWorking(installer) && waitForNoChild();
    if (limit) ::setrlimit(RLIMIT_FSIZE, &*limit);
    QFile::setPermissions(Paths::logs(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(ended);
    QTRY_COMPARE(installer.phase(), Phase::ready());
    QCOMPARE(installer.lastLine(), QStringLiteral("last line of the flood"));
    if (limit) QCOMPARE(QFileInfo(Paths::installLog()).size(), 64 * 1024);
}

void FaultsBuild::hostileFileNamesReachTheScript_data() {
    QTest::addColumn<QString>("iso");
    QTest::addColumn<QString>("patch");
    const QString folder = QDir::tempPath();
    QTest::newRow("spaces and quotes") << folder + QStringLiteral("/my disc 'image' \"2\".iso")
                                       << folder + QStringLiteral("/patch $(rm -rf ~) `x`.zip");
    QTest::newRow("newlines") << folder + QStringLiteral("/disc\nimage.iso")
                              << folder + QStringLiteral("/patch\r\n.zip");
    QTest::newRow("leading dashes") << QStringLiteral("--download") << QStringLiteral("-rf");
    QTest::newRow("very long") << folder + QLatin1Char('/') + QString(3000, QLatin1Char('i'))
                               << folder + QLatin1Char('/') + QString(100000, QLatin1Char('p'));
    QTest::newRow("URL syntax") << folder + QStringLiteral("/disc #1 ?x=%41.iso")
                                << folder + QStringLiteral("/file:patch%2F..%00.zip");
    QTest::newRow("not Latin") << folder + QStringLiteral("/диск 🎮.iso")
                               << folder + QStringLiteral("/パッチ.zip");
}

// The chosen files' paths reach the script unchanged, each as one argument of its own.
void FaultsBuild::hostileFileNamesReachTheScript() {
    QFETCH(QString, iso);
    QFETCH(QString, patch);
    useFault("args");
    Installer installer(m_settings);
    installer.setOwnFiles(true);
    installer.setIso(QUrl::fromLocalFile(iso));
    installer.setPatch(QUrl::fromLocalFile(patch));
    QVERIFY(start(installer));
    QVERIFY(waitForNoChild());
    QTRY_COMPARE(installer.phase(), Phase::ready());

    QList<QByteArray> received = TestEnvironment::readFile(record("argv")).split('\0');
    QCOMPARE(received.takeLast(), QByteArray()); // after the last argument's NUL
    QStringList expected =
        Installer::arguments({QStringLiteral("--iso"), QDir::cleanPath(iso),
                              QStringLiteral("--patch"), QDir::cleanPath(patch)});
    QList<QByteArray> expectedBytes;
    for (const QString& argument : expected)
        expectedBytes.append(QFile::encodeName(argument));
    QCOMPARE(received, expectedBytes);
    QVERIFY(expected.contains(QStringLiteral("--dest")));
    QCOMPARE(received.at(expected.indexOf(QStringLiteral("--dest")) + 1),
             QFile::encodeName(m_home));
}

QTEST_GUILESS_MAIN(FaultsBuild)

#include "tst_faults_build.moc"
