#include "ProcessProbe.h"
#include "TestEnvironment.h"
#include "base/Paths.h"
#include "setup/BuildRun.h"
#include "setup/Installer.h"
#include "setup/ToolsWatch.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr int timeoutMs = 30'000;

const QString stoppedMessage("The build stopped (exit %1). Its log has the details.");

bool alive(qint64 pid) {
    return ProcessProbe::isAlive(pid_t(pid));
}

int runs(const Installer& installer) {
    return int(installer.findChildren<BuildRun*>().size());
}

// Starts a build and waits until the compiler tools check has let it begin (or not).
bool start(Installer& installer) {
    QSignalSpy checked(installer.tools(), &ToolsWatch::checked);
    installer.start();
    return checked.wait(timeoutMs);
}

// The build's whole life is over once its run object is gone: its lines and its exit were
// delivered before it is released.
bool ended(const Installer& installer) {
    return runs(installer) == 0;
}

} // namespace

// Builds through fixture interpreters: shell or Python scripts at Paths::python() that stand in
// for the install script.
class TestBuildRun : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void deliversOutputSplitAnywhere();
    void exitStatusDecides_data();
    void exitStatusDecides();
    void passesArgumentsAndEnvironment_data();
    void passesArgumentsAndEnvironment();
    void scriptStartsWithNothingInherited();
    void cancelStopsTheScriptAndItsChildren_data();
    void cancelStopsTheScriptAndItsChildren();
    void cancelRightAfterStartStopsTheScript();
    void scriptLeadsItsOwnGroupFromTheStart();
    void cancelWithoutRunningBuildDoesNothing();
    void finishesWhileAChildHoldsTheOutputOpen();
    void endingScriptTakesItsLeftoversAlong_data();
    void endingScriptTakesItsLeftoversAlong();
    void scriptThatCannotStartFails_data();
    void scriptThatCannotStartFails();
    void missingToolsLeaveTheEarlierLogAlone();
    void retryIgnoresTheEarlierRun();
    void overlongLineIsCutButLoggedWhole();
    void onlyALongLinesFirstPieceIsProtocol_data();
    void onlyALongLinesFirstPieceIsProtocol();
    void chunkReachesTheLogInOneBatch();
    void lastStepThatTakesEffectDecides_data();
    void lastStepThatTakesEffectDecides();
    void burstIsShownToItsEnd_data();
    void burstIsShownToItsEnd();
    void thousandStartsAndCancelsLeaveNothingBehind();

  private:
    QString scratch(const QString& name) const {
        return m_environment->root() + "/scratch/" + name;
    }
    static void shellFixture(const QByteArray& body) {
        TestEnvironment::writeExecutable(Paths::python(), "#!/bin/sh\n" + body);
    }
    static void pythonFixture(const QByteArray& body) {
        TestEnvironment::writeExecutable(Paths::python(),
                                         "#!/usr/bin/python3\nimport os, sys, time\n" + body);
    }
    void killRecorded(const QString& name);

    std::unique_ptr<TestEnvironment> m_environment;
    Installer::Settings m_settings;
};

void TestBuildRun::initTestCase() {
    m_environment = std::make_unique<TestEnvironment>();
}

void TestBuildRun::init() {
    m_settings = {{"/usr/bin/true", {}, {}}};
    QDir(scratch("")).removeRecursively();
    QDir().mkpath(scratch(""));
    qputenv("ORV_TEST_SCRATCH", QFile::encodeName(scratch("")));
}

void TestBuildRun::cleanup() {
    for (const char* name : {"child", "script", "grandchild"})
        killRecorded(name);
}

void TestBuildRun::killRecorded(const QString& name) {
    const qint64 pid = TestEnvironment::readFile(scratch(name)).trimmed().toLongLong();
    if (pid > 0 && alive(pid)) ::kill(pid_t(pid), SIGKILL);
}

// The fixture writes one byte at a time, so chunks end inside lines and inside characters.
void TestBuildRun::deliversOutputSplitAnywhere() {
    const QByteArray output = "first line\n"
                              "caf\xc3\xa9 \xf0\x9f\x98\x80 wide\n"
                              "@step 2 5 Linking  the game\n"
                              "bad \xff\xfe bytes\r\n"
                              "cut \xe2\x82short \xf0\x9f\x98\n"
                              "[3/4] compiling\n"
                              "no line feed at the end";
    TestEnvironment::writeFile(scratch("output"), output);
    pythonFixture("data = open(os.environ['ORV_TEST_SCRATCH'] + '/output', 'rb').read()\n"
                  "for byte in data:\n"
                  "    sys.stdout.buffer.write(bytes([byte]))\n"
                  "    sys.stdout.buffer.flush()\n"
                  "    time.sleep(0.002)\n");
    Installer installer(m_settings);
    int doneCalls = 0;
    installer.setOnDone([&] { ++doneCalls; });
    QStringList logWhenReady;
    connect(&installer, &Installer::phaseChanged, this, [&] {
        if (installer.phase() == Phase::ready()) logWhenReady = installer.log()->lines();
    });
    QVERIFY(start(installer));
    QCOMPARE(installer.phase(), Phase::working());
    QCOMPARE(installer.step(), "Starting");
    QTRY_VERIFY_WITH_TIMEOUT(ended(installer), timeoutMs);

    const QStringList expected{"first line", QString::fromUtf8("caf\u00e9 \U0001F600 wide"),
                               QString::fromUtf8("bad \uFFFD\uFFFD bytes\r"),
                               QString::fromUtf8("cut \uFFFDshort \uFFFD"), "[3/4] compiling"};
    QCOMPARE(installer.log()->lines(), expected);
    QCOMPARE(logWhenReady, expected); // every line arrived before the exit was handled
    QCOMPARE(installer.lastLine(), "[3/4] compiling");
    QCOMPARE(installer.step(), "Linking  the game");
    QCOMPARE(installer.stepIndex(), 2);
    QCOMPARE(installer.stepCount(), 5);
    QCOMPARE(installer.fraction(), std::optional(0.75));
    QCOMPARE(installer.phase(), Phase::ready());
    QCOMPARE(installer.needsDisc(), false);
    QCOMPARE(doneCalls, 1);
    QCOMPARE(TestEnvironment::readFile(Paths::installLog()), output);
}

void TestBuildRun::exitStatusDecides_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<int>("doneCalls");

    QTest::newRow("success") << QByteArray("echo '@step 1 1 Build'\nexit 0\n") << Phase::ready()
                             << 1;
    QTest::newRow("exit 0 after an error line")
        << QByteArray("echo '@error Broken'\nexit 0\n") << Phase::ready() << 1;
    QTest::newRow("non-zero exit after the done line")
        << QByteArray("echo '@done'\nexit 3\n") << Phase::failed(stoppedMessage.arg(3)) << 0;
    QTest::newRow("the script's own message stays")
        << QByteArray("echo '@error The patch archive is damaged.'\nexit 1\n")
        << Phase::failed("The patch archive is damaged.") << 0;
    QTest::newRow("killed by a signal")
        << QByteArray("echo working\nkill -KILL $$\n") << Phase::failed(stoppedMessage.arg(9)) << 0;
    QTest::newRow("terminated by a signal")
        << QByteArray("kill -TERM $$\n") << Phase::failed(stoppedMessage.arg(15)) << 0;
    QTest::newRow("closes its output and goes on")
        << QByteArray("exec >&- 2>&-\nsleep 0.3\nexit 4\n") << Phase::failed(stoppedMessage.arg(4))
        << 0;
}

void TestBuildRun::exitStatusDecides() {
    QFETCH(QByteArray, script);
    QFETCH(Phase, phase);
    shellFixture(script);
    Installer installer(m_settings);
    int doneCalls = 0;
    installer.setOnDone([&] { ++doneCalls; });
    QVERIFY(start(installer));
    QTRY_VERIFY_WITH_TIMEOUT(ended(installer), timeoutMs);
    QCOMPARE(installer.phase(), phase);
    QCOMPARE(installer.phase().message(), phase.message());
    QTEST(doneCalls, "doneCalls");
    QCOMPARE(installer.needsDisc(), phase != Phase::ready());
}

void TestBuildRun::passesArgumentsAndEnvironment_data() {
    QTest::addColumn<bool>("ownFiles");
    QTest::addColumn<QString>("iso");
    QTest::addColumn<QString>("patch");
    QTest::addColumn<QStringList>("mode");

    QTest::newRow("own files") << true << "/discs/ORV DISC.ISO"
                               << "/dl/orvanta20patch.zip"
                               << QStringList{"--iso", "/discs/ORV DISC.ISO", "--patch",
                                              "/dl/orvanta20patch.zip"};
    QTest::newRow("own files without patch") << true << "/discs/ORVDISC.ISO"
                                             << "" << QStringList{"--download"};
    QTest::newRow("own files without disc")
        << true << ""
        << "/dl/orvanta20patch.zip" << QStringList{"--download"};
    QTest::newRow("download") << false << "/discs/ORVDISC.ISO"
                              << "/dl/orvanta20patch.zip" << QStringList{"--download"};
}

void TestBuildRun::passesArgumentsAndEnvironment() {
    QFETCH(bool, ownFiles);
    QFETCH(QString, iso);
    QFETCH(QString, patch);
    QFETCH(QStringList, mode);
    shellFixture(
        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$ORV_TEST_SCRATCH/arguments\"\n"
        "printf '%s\\n' \"$ORV_PGROUP\" \"$PYTHONUNBUFFERED\" \"$ORV_TEST_KEPT\" > "
        "\"$ORV_TEST_SCRATCH/environment\"\n");
    qputenv("ORV_PGROUP", "0");
    qputenv("ORV_TEST_KEPT", "kept");
    Installer installer(m_settings);
    installer.setOwnFiles(ownFiles);
    if (!iso.isEmpty()) installer.setIso(QUrl::fromLocalFile(iso));
    if (!patch.isEmpty()) installer.setPatch(QUrl::fromLocalFile(patch));
    QVERIFY(start(installer));
    qunsetenv("ORV_PGROUP");
    qunsetenv("ORV_TEST_KEPT");
    QTRY_VERIFY_WITH_TIMEOUT(ended(installer), timeoutMs);

    const QStringList fixed{"-I",      Paths::installer(), "--dest",           Paths::home(),
                            "--xlift", Paths::xlift(),     "--sdl-frameworks", Paths::frameworks()};
    QCOMPARE(
        QString::fromUtf8(TestEnvironment::readFile(scratch("arguments"))).chopped(1).split('\n'),
        fixed + mode);
    QCOMPARE(TestEnvironment::readFile(scratch("environment")), QByteArray("1\n1\nkept\n"));
}

// Whatever the application has open or has done to its signals does not reach the script: an
// inherited ignored or blocked SIGTERM would make cancelling the build do nothing.
void TestBuildRun::scriptStartsWithNothingInherited() {
    pythonFixture("import signal\n"
                  "def is_open(fd):\n"
                  "    try:\n"
                  "        os.fstat(fd)\n"
                  "    except OSError:\n"
                  "        return False\n"
                  "    return True\n"
                  "fds = [fd for fd in range(1024) if is_open(fd)]\n"
                  "ignored = signal.getsignal(signal.SIGTERM) == signal.SIG_IGN\n"
                  "blocked = signal.SIGTERM in signal.pthread_sigmask(signal.SIG_BLOCK, [])\n"
                  "open(os.environ['ORV_TEST_SCRATCH'] + '/inherited', 'w').write(\n"
                  "    '%s %s %s' % (','.join(map(str, fds)), ignored, blocked))\n");
    const int stray = ::open("/dev/null", O_RDONLY); // no close-on-exec
    QVERIFY(stray > 2);
    sigset_t terminate, previousMask;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &terminate, &previousMask);
    const auto previousAction = std::signal(SIGTERM, SIG_IGN);
    {
        Installer installer(
            m_settings); // its run's threads start with SIGTERM blocked, like this one
        QVERIFY(start(installer));
        std::signal(SIGTERM, previousAction);
        ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
        ::close(stray);
        QTRY_VERIFY_WITH_TIMEOUT(ended(installer), timeoutMs);
    }
    const QList<QByteArray> seen = TestEnvironment::readFile(scratch("inherited")).split(' ');
    QCOMPARE(seen.size(), 3);
    QVERIFY2(!seen[0].split(',').contains(QByteArray::number(stray)), seen[0].constData());
    QCOMPARE(seen[1], QByteArray("False"));
    QCOMPARE(seen[2], QByteArray("False"));
}

void TestBuildRun::cancelStopsTheScriptAndItsChildren_data() {
    QTest::addColumn<bool>("needsDisc");
    QTest::addColumn<Phase>("phase");
    QTest::newRow("needs the disc") << true << Phase::choose();
    QTest::newRow("downloads") << false << Phase::failed("The build was cancelled.");
}

void TestBuildRun::cancelStopsTheScriptAndItsChildren() {
    QFETCH(bool, needsDisc);
    shellFixture("sleep 300 &\n"
                 "echo $! > \"$ORV_TEST_SCRATCH/child\"\n"
                 "echo $$ > \"$ORV_TEST_SCRATCH/script\"\n"
                 "echo '@step 1 2 Waiting'\n"
                 "wait\n"
                 "exit 0\n");
    Installer installer(m_settings);
    installer.setNeedsDisc(needsDisc);
    QVERIFY(start(installer));
    QTRY_COMPARE_WITH_TIMEOUT(installer.step(), QString("Waiting"), timeoutMs);
    const qint64 script = TestEnvironment::readFile(scratch("script")).trimmed().toLongLong();
    const qint64 child = TestEnvironment::readFile(scratch("child")).trimmed().toLongLong();
    QVERIFY(alive(script) && alive(child));

    installer.cancel();
    QTRY_VERIFY_WITH_TIMEOUT(ended(installer), timeoutMs);
    QTEST(installer.phase(), "phase");
    QCOMPARE(installer.needsDisc(), needsDisc);
    QTRY_VERIFY_WITH_TIMEOUT(!alive(script) && !alive(child), timeoutMs);
}

// The script has had no time to do anything, certainly not to make itself a group leader.
void TestBuildRun::cancelRightAfterStartStopsTheScript() {
    shellFixture("echo $$ > \"$ORV_TEST_SCRATCH/script\"\nexec sleep 300\n");
    Installer installer(m_settings);
    QVERIFY(start(installer));
    installer.cancel();
    QTRY_VERIFY_WITH_TIMEOUT(ended(installer), timeoutMs);
    QCOMPARE(installer.phase(), Phase::choose());
}

void TestBuildRun::scriptLeadsItsOwnGroupFromTheStart() {
    pythonFixture("open(os.environ['ORV_TEST_SCRATCH'] + '/group', 'w').write('%d %d' % "
                  "(os.getpid(), os.getpgid(0)))\n");
    Installer installer(m_settings);
    QVERIFY(start(installer));
    QTRY_VERIFY_WITH_TIMEOUT(ended(installer), timeoutMs);
    const QList<QByteArray> ids = TestEnvironment::readFile(scratch("group")).split(' ');
    QCOMPARE(ids.size(), 2);
    QCOMPARE(ids[1], ids[0]);
    QVERIFY(ids[0].toLongLong() != ::getpgid(0));
}

void TestBuildRun::cancelWithoutRunningBuildDoesNothing() {
    shellFixture("exit 0\n");
    Installer installer(m_settings);
    QSignalSpy phases(&installer, &Installer::phaseChanged);
    installer.cancel();
    QCOMPARE(phases.count(), 0);
    QVERIFY(start(installer));
    QTRY_VERIFY_WITH_TIMEOUT(ended(installer), timeoutMs);
    QCOMPARE(installer.phase(), Phase::ready());
    phases.clear();
    installer.cancel();
    QCOMPARE(phases.count(), 0);
    QCOMPARE(installer.phase(), Phase::ready());
}

// A process that the script started (one that shrugs off SIGTERM) keeps the output pipe open
// after the script has ended; the build ends with the script, not with the pipe.
void TestBuildRun::finishesWhileAChildHoldsTheOutputOpen() {
    shellFixture("trap '' TERM\n"
                 "sleep 300 &\n"
                 "echo $! > \"$ORV_TEST_SCRATCH/grandchild\"\n"
                 "echo 'last words'\n"
                 "exit 5\n");
    Installer installer(m_settings);
    QVERIFY(start(installer));
    QTRY_VERIFY_WITH_TIMEOUT(ended(installer), timeoutMs);
    QCOMPARE(installer.phase(), Phase::failed(stoppedMessage.arg(5)));
    QCOMPARE(installer.log()->lines(), QStringList{"last words"});
    const qint64 grandchild =
        TestEnvironment::readFile(scratch("grandchild")).trimmed().toLongLong();
    QVERIFY(alive(grandchild));
    ::kill(static_cast<pid_t>(grandchild), SIGKILL);
}

// What the script leaves running in its group when it ends, well or not, is stopped with it.
void TestBuildRun::endingScriptTakesItsLeftoversAlong_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("success") << 0;
    QTest::newRow("failure") << 1;
}

void TestBuildRun::endingScriptTakesItsLeftoversAlong() {
    QFETCH(int, status);
    shellFixture(QStringLiteral("sleep 300 &\n"
                                "echo $! > \"$ORV_TEST_SCRATCH/left\"\n"
                                "(sleep 300 > /dev/null 2>&1 &\n"
                                " echo $! > \"$ORV_TEST_SCRATCH/detached\")\n"
                                "exit %1\n")
                     .arg(status)
                     .toUtf8());
    Installer installer(m_settings);
    QVERIFY(start(installer));
    QTRY_VERIFY_WITH_TIMEOUT(ended(installer), timeoutMs);
    for (const char* name : {"left", "detached"}) {
        const qint64 pid = TestEnvironment::readFile(scratch(name)).trimmed().toLongLong();
        QVERIFY(pid > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!alive(pid), timeoutMs);
    }
}

void TestBuildRun::scriptThatCannotStartFails_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("message");
    QTest::newRow("not executable") << true << "The build could not start: Permission denied";
    QTest::newRow("missing") << false << "The build could not start: No such file or directory";
}

void TestBuildRun::scriptThatCannotStartFails() {
    QFETCH(bool, present);
    QFETCH(QString, message);
    QFile::remove(Paths::python());
    if (present) TestEnvironment::writeFile(Paths::python(), "#!/bin/sh\nexit 0\n");
    Installer installer(m_settings);
    QVERIFY(start(installer));
    QTRY_COMPARE_WITH_TIMEOUT(installer.phase(), Phase::failed(message), timeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(runs(installer), 0, timeoutMs);
    installer.cancel();
    QCOMPARE(installer.phase(), Phase::failed(message));
}

void TestBuildRun::missingToolsLeaveTheEarlierLogAlone() {
    shellFixture("touch \"$ORV_TEST_SCRATCH/ran\"\n");
    TestEnvironment::writeFile(Paths::installLog(), "the earlier build's log\n");
    m_settings.compilerCheck.program = "/usr/bin/false";
    Installer installer(m_settings);
    installer.setStep("Before");
    QVERIFY(start(installer));
    QCOMPARE(installer.phase(), Phase::needTools());
    QCOMPARE(installer.step(), "Before");
    QCOMPARE(runs(installer), 0);
    QVERIFY(!QFile::exists(scratch("ran")));
    QCOMPARE(TestEnvironment::readFile(Paths::installLog()),
             QByteArray("the earlier build's log\n"));
}

// After an error line the failed pane offers a retry at once, while the failed script still
// runs. Its late output and exit must leave the new build alone.
void TestBuildRun::retryIgnoresTheEarlierRun() {
    shellFixture("if [ \"$ORV_TEST_RUN\" = 1 ]; then\n"
                 "  echo '@error First failed'\n"
                 "  while [ ! -e \"$ORV_TEST_SCRATCH/release\" ]; do sleep 0.02; done\n"
                 "  echo 'late line'\n"
                 "  echo '@step 9 9 Late'\n"
                 "  echo '@done'\n"
                 "  exit 7\n"
                 "fi\n"
                 "echo '@step 1 2 Second'\n"
                 "echo 'second build'\n"
                 "exec sleep 300\n");
    Installer installer(m_settings);
    qputenv("ORV_TEST_RUN", "1");
    QVERIFY(start(installer));
    QTRY_COMPARE_WITH_TIMEOUT(installer.phase(), Phase::failed("First failed"), timeoutMs);

    qputenv("ORV_TEST_RUN", "2");
    QVERIFY(start(installer));
    qunsetenv("ORV_TEST_RUN");
    QTRY_COMPARE_WITH_TIMEOUT(installer.step(), QString("Second"), timeoutMs);
    QCOMPARE(runs(installer), 2);

    TestEnvironment::writeFile(scratch("release"), "");
    QTRY_COMPARE_WITH_TIMEOUT(runs(installer), 1, timeoutMs); // the first run's exit was delivered
    QCOMPARE(installer.phase(), Phase::working());
    QCOMPARE(installer.step(), "Second");
    QCOMPARE(installer.stepIndex(), 1);
    QCOMPARE(installer.log()->lines(), QStringList{"second build"});
    QVERIFY(!TestEnvironment::readFile(Paths::installLog()).contains("late line"));

    installer.cancel(); // reaches the second build, which is the one still running
    QTRY_VERIFY_WITH_TIMEOUT(ended(installer), timeoutMs);
    QCOMPARE(installer.phase(), Phase::choose());
}

void TestBuildRun::overlongLineIsCutButLoggedWhole() {
    const qsizetype length = 3 * OutputSplitter::maxLine + 5;
    pythonFixture("out = sys.stdout.buffer\n"
                  "for _ in range(" +
                  QByteArray::number(length / 4096) +
                  "):\n"
                  "    out.write(b'x' * 4096)\n"
                  "out.write(b'x' * " +
                  QByteArray::number(length % 4096) + " + b'\\nend\\n')\n");
    Installer installer(m_settings);
    QVERIFY(start(installer));
    QTRY_VERIFY_WITH_TIMEOUT(ended(installer), timeoutMs);
    QCOMPARE(installer.phase(), Phase::ready());
    const QStringList lines = installer.log()->lines();
    QList<qsizetype> sizes;
    for (const QString& line : lines)
        sizes.append(line.size());
    const qsizetype piece = OutputSplitter::maxLine;
    QCOMPARE(sizes, (QList<qsizetype>{piece, piece, piece, 5, 3}));
    QCOMPARE(lines.last(), "end");
    QCOMPARE(TestEnvironment::readFile(Paths::installLog()), QByteArray(length, 'x') + "\nend\n");
}

// The script writes `output` in parts and exits with status 3, which keeps an error line's
// message and replaces the phase that a done line would have set.
void TestBuildRun::onlyALongLinesFirstPieceIsProtocol_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("log");

    const QByteArray text(OutputSplitter::maxLine, 'x');
    QTest::newRow("done after a piece of text") << "@error first\n" + text + "@done\n"
                                                << "first" << QStringList{text, "@done"};
    QTest::newRow("error after a piece of text")
        << text + "@error second\n"
        << stoppedMessage.arg(3) << QStringList{text, "@error second"};
    // "@error " and 2044 two-byte characters fill 4095 bytes: the next character does not fit.
    const QString wide(5000, QChar(0xe9));
    QTest::newRow("error message longer than a piece") << "@error " + wide.toUtf8() + "\nafter\n"
                                                       << wide.left(2044) << QStringList{"after"};
    QTest::newRow("output line longer than a piece")
        << "[1/2] " + wide.toUtf8() + "\n"
        << stoppedMessage.arg(3)
        << QStringList{"[1/2] " + wide.left(2045), wide.mid(2045, 2048), wide.mid(4093)};
}

void TestBuildRun::onlyALongLinesFirstPieceIsProtocol() {
    QFETCH(QByteArray, output);
    TestEnvironment::writeFile(scratch("output"), output);
    pythonFixture("data = open(os.environ['ORV_TEST_SCRATCH'] + '/output', 'rb').read()\n"
                  "for at in range(0, len(data), 4097):\n" // chunks that end inside pieces
                  "    sys.stdout.buffer.write(data[at:at + 4097])\n"
                  "    sys.stdout.buffer.flush()\n"
                  "    time.sleep(0.02)\n"
                  "sys.exit(3)\n");
    Installer installer(m_settings);
    QVERIFY(start(installer));
    QTRY_VERIFY_WITH_TIMEOUT(ended(installer), timeoutMs);
    QCOMPARE(installer.phase().kind(), Phase::Failed);
    QTEST(installer.phase().message(), "message");
    QTEST(installer.log()->lines(), "log");
    QCOMPARE(TestEnvironment::readFile(Paths::installLog()), output);
}

void TestBuildRun::chunkReachesTheLogInOneBatch() {
    pythonFixture("sys.stdout.buffer.write(b''.join(b'line %d\\n' % i for i in range(3000)))\n");
    Installer installer(m_settings);
    QVERIFY(start(installer));
    QSignalSpy inserts(installer.log(), &QAbstractItemModel::rowsInserted);
    QTRY_VERIFY_WITH_TIMEOUT(ended(installer), timeoutMs);
    QCOMPARE(installer.log()->count(), 3000);
    QCOMPARE(installer.log()->lines().last(), "line 2999");
    QVERIFY2(inserts.count() <= 10, qPrintable(QString::number(inserts.count())));
}

// A burst of output far faster than the installer publishes it, then silence (the script
// still runs) or "@done": what the burst's end changed is published, with every change
// published in order, and a phase that the burst sets comes after the whole log.
void TestBuildRun::burstIsShownToItsEnd_data() {
    QTest::addColumn<QByteArray>("end");
    QTest::addColumn<bool>("done");
    QTest::newRow("silence") << QByteArray() << false;
    QTest::newRow("@done") << QByteArray("\\n@done") << true;
}

void TestBuildRun::burstIsShownToItsEnd() {
    QFETCH(QByteArray, end);
    QFETCH(bool, done);
    pythonFixture("for part in range(1, 201):\n"
                  "    print(f'@step {part} 200 Part {part}')\n"
                  "    for line in range(50):\n"
                  "        print(f'part {part} line {line}')\n"
                  "    print(f'@progress {part / 200}')\n"
                  "    sys.stdout.flush()\n"
                  "print('the last line" + end + "', flush=True)\n"
                  "time.sleep(60)\n");
    Installer installer(m_settings);
    struct Published {
        qint64 stepIndex;
        QString lastLine;
        int rows;
    };
    QList<Published> published;
    connect(&installer, &Installer::progressChanged, this, [&] {
        published.append({installer.stepIndex(), installer.lastLine(), installer.log()->count()});
    });
    QStringList logAtTheEnd;
    connect(&installer, &Installer::phaseChanged, this, [&] {
        if (installer.phase() == Phase::ready()) logAtTheEnd = installer.log()->lines();
    });
    QVERIFY(start(installer));
    published.clear();
    QTRY_VERIFY_WITH_TIMEOUT(!published.isEmpty() && published.last().lastLine == "the last line",
                             timeoutMs);
    QCOMPARE(published.last().stepIndex, 200);
    QCOMPARE(installer.fraction(), std::optional(1.0));
    for (qsizetype at = 1; at < published.size(); ++at) {
        QVERIFY(published[at].stepIndex >= published[at - 1].stepIndex);
        QVERIFY(published[at].rows >= published[at - 1].rows);
    }
    QCOMPARE(installer.log()->count(), LogModel::limit);
    if (done) {
        QTRY_COMPARE(installer.phase(), Phase::ready());
        QCOMPARE(logAtTheEnd.size(), LogModel::limit);
        QCOMPARE(logAtTheEnd.last(), "the last line");
        QCOMPARE(logAtTheEnd.first(), QString("part 121 line 1"));
    } else {
        QCOMPARE(installer.phase(), Phase::working());
    }
    installer.cancel();
    QTRY_VERIFY_WITH_TIMEOUT(ended(installer), timeoutMs);
}

// One write, so that the lines normally arrive as one batch; in more batches the final values
// are the same.
void TestBuildRun::lastStepThatTakesEffectDecides_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("step");
    QTest::addColumn<qint64>("stepIndex");
    QTest::addColumn<std::optional<double>>("fraction");
    QTest::addColumn<QStringList>("log");

    QTest::newRow("a step line without a title after the last one that counts")
        << QByteArray("@step 1 3 First\n@progress 0.5\n@step 2 3 Second\n[1/4] a\n"
                      "@step 3 3\nplain\n")
        << "Second" << qint64(2) << std::optional(0.25) << QStringList{"[1/4] a", "plain"};
    QTest::newRow("progress before the step that counts")
        << QByteArray("@progress 0.5\n[3/4] b\n@step 2 3 Second\n@step\n") << "Second" << qint64(2)
        << std::optional<double>() << QStringList{"[3/4] b", "@step"};
    QTest::newRow("no step line that counts")
        << QByteArray("@step 2 3\n@progress 0.5\n@step x\n") << "Starting" << qint64(0)
        << std::optional(0.5) << QStringList{};
}

void TestBuildRun::lastStepThatTakesEffectDecides() {
    QFETCH(QByteArray, output);
    TestEnvironment::writeFile(scratch("output"), output);
    pythonFixture("sys.stdout.buffer.write(open(os.environ['ORV_TEST_SCRATCH'] + '/output', "
                  "'rb').read())\n");
    Installer installer(m_settings);
    QVERIFY(start(installer));
    QTRY_VERIFY_WITH_TIMEOUT(ended(installer), timeoutMs);
    QTEST(installer.step(), "step");
    QTEST(installer.stepIndex(), "stepIndex");
    QTEST(installer.fraction(), "fraction");
    QTEST(installer.log()->lines(), "log");
}

void TestBuildRun::thousandStartsAndCancelsLeaveNothingBehind() {
    shellFixture("exec sleep 300\n");
    Installer installer(m_settings);
    const auto cycle = [&](int i) {
        if (!start(installer)) return false;
        if (i % 2) QTest::qWait(0);
        installer.cancel();
        return QTest::qWaitFor([&] { return ended(installer); }, timeoutMs);
    };
    QVERIFY(cycle(1)); // the first start opens what the process machinery keeps for good
    const int descriptors = ProcessProbe::openDescriptors();
    for (int i = 0; i < 1000; ++i)
        QVERIFY2(cycle(i), qPrintable(QString("cycle %1").arg(i)));
    QCOMPARE(installer.phase(), Phase::choose());
    QCOMPARE(ProcessProbe::openDescriptors(), descriptors);
    QTRY_COMPARE_WITH_TIMEOUT(ProcessProbe::childrenOf(::getpid()), QList<pid_t>(), timeoutMs);
}

QTEST_GUILESS_MAIN(TestBuildRun)
#include "tst_buildrun.moc"
