#include "ProcessProbe.h"
#include "base/Paths.h"
#include "process/ChildRun.h"
#include "process/ExitWatch.h"
#include "process/GroupGuard.h"
#include "process/OutputPump.h"
#include "process/Spawn.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <system_error>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int timeoutMs = 30'000;

// The process, other than `besides`, that leads its own group and has `argument` among its
// arguments; 0 if none.
pid_t leaderWithArgument(const QByteArray& argument, pid_t besides) {
    for (pid_t pid : ProcessProbe::groupLeaders())
        if (pid != besides && ProcessProbe::arguments(pid).contains(argument)) return pid;
    return 0;
}

// A process group of its own that lives until it is signalled: one sleeper.
pid_t startSleeperGroup() {
    Spawn spawn;
    spawn.newProcessGroup();
    return spawn.start(QStringLiteral("/bin/sleep"), {QStringLiteral("300")}, Spawn::environment());
}

} // namespace

// The child-process toolkit against real children: the exit watch, the output pump and the short
// child runner.
class TestChildProcess : public QObject {
    Q_OBJECT

  private slots:
    void stoppedChildHasNotEnded();
    void childThatCannotBeWatchedIsEndedAndSaidSo();
    void pumpTakesWhatTheChildLeftAndEnds_data();
    void pumpTakesWhatTheChildLeftAndEnds();
    void shortChildKeepsWithinItsLimits_data();
    void shortChildKeepsWithinItsLimits();
    void guardStandsApartFromThisProcess();
    void guardThatCannotStartLeavesTheGroupUnguarded_data();
    void guardThatCannotStartLeavesTheGroupUnguarded();
};

// A child stopped by a signal (as a terminal or a debugger stops it) is still running: the
// watch reports nothing and signals still reach it; once continued, its end is reported.
void TestChildProcess::stoppedChildHasNotEnded() {
    Spawn spawn;
    const pid_t pid = spawn.start(QStringLiteral("/bin/sh"),
                                  {QStringLiteral("-c"), QStringLiteral("kill -STOP $$; exit 7")},
                                  Spawn::environment());
    ExitWatch watch(pid);
    QSignalSpy ended(&watch, &ExitWatch::ended);
    QTRY_COMPARE_WITH_TIMEOUT(ProcessProbe::stateOf(pid), ProcessProbe::State::Stopped, timeoutMs);
    QCoreApplication::processEvents();
    QVERIFY(!watch.reapIfEnded());
    QVERIFY(!watch.hasEnded());
    QCOMPARE(ended.count(), 0);

    watch.signal(SIGCONT);
    QVERIFY(ended.wait(timeoutMs));
    QCOMPARE(ended.count(), 1);
    const int status = ended.first().first().toInt();
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 7);
    QCOMPARE(watch.status(), status);
    QVERIFY(!ProcessProbe::exists(pid)); // reaped
}

// With no descriptor left to watch it by, the watch ends the child, reaps it and throws: a
// caller that went on would wait for an end that is never reported.
void TestChildProcess::childThatCannotBeWatchedIsEndedAndSaidSo() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("The sanitizers need descriptors of their own to check memory and to report.");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    QSKIP("The sanitizers need descriptors of their own to check memory and to report.");
#endif
#endif
    const pid_t pid = startSleeperGroup();
    rlimit limits{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limits), 0);
    const int lowestFree = ::dup(STDIN_FILENO);
    QVERIFY(lowestFree >= 0);
    ::close(lowestFree);
    rlimit none = limits;
    none.rlim_cur = rlim_t(lowestFree); // every descriptor below is taken: no new one fits
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &none), 0);
    bool threw = false;
    try {
        ExitWatch watch(pid);
    } catch (const std::system_error&) {
        threw = true;
    }
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limits), 0);
    QVERIFY(threw);
    QVERIFY(!ProcessProbe::exists(pid)); // killed and reaped
}

void TestChildProcess::pumpTakesWhatTheChildLeftAndEnds_data() {
    QTest::addColumn<bool>("blocking");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("more"); // a grandchild may add to `output`
    QByteArray numbered;
    for (int i = 0; i < 200; ++i)
        numbered += QByteArray::number(i).rightJustified(9, '0') + '\n';
    for (const bool blocking : {false, true}) {
        const char* const mode = blocking ? "blocking" : "event loop";
        QTest::addRow("%s: many chunks", mode)
            << blocking
            << "i=0; while [ $i -lt 200 ]; do printf '%09d\\n' $i; i=$((i+1)); done; exit 3"
            << numbered << false;
        QTest::addRow("%s: a grandchild holds the output open", mode)
            << blocking << "sleep 300 & echo $! > \"$ORV_TEST_PID\"; printf held; exit 3"
            << QByteArray("held") << false;
        QTest::addRow("%s: a grandchild goes on writing", mode)
            << blocking
            << "printf 'first\\n'; (printf 'y\\n'; : > \"$ORV_TEST_PID.on\"; exec yes) &\n"
               "echo $! > \"$ORV_TEST_PID\"\n"
               "while [ ! -e \"$ORV_TEST_PID.on\" ]; do sleep 0.01; done; exit 3"
            << QByteArray("first\ny\n") << true;
    }
}

// Everything the child wrote is handed on and copied before its end is reported, which neither a
// grandchild holding the output open nor one that keeps writing holds back. On the event loop the
// end is noticed here before any output was read: all of it waits in the pipe.
void TestChildProcess::pumpTakesWhatTheChildLeftAndEnds() {
    QFETCH(bool, blocking);
    QFETCH(QString, script);
    QFETCH(QByteArray, output);
    QFETCH(bool, more);
    const QTemporaryDir folder;
    const QString grandchild = folder.filePath(QStringLiteral("grandchild"));
    const auto killGrandchild = qScopeGuard([&] {
        QFile file(grandchild);
        const pid_t pid = file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().toInt()) : 0;
        if (pid > 0) ::kill(pid, SIGKILL);
    });
    QFile copy(folder.filePath(QStringLiteral("copy")));
    QVERIFY(copy.open(QIODevice::WriteOnly | QIODevice::Unbuffered));

    OutputPump pump({.chunkSize = 100});
    QByteArray handedOn;
    pump.setSink([&](QByteArrayView chunk) { handedOn += chunk; });
    pump.copyTo(&copy);
    QSignalSpy ended(&pump, &OutputPump::ended);
    Spawn spawn;
    const pid_t pid = pump.start(
        spawn, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script},
        Spawn::environment({{"ORV_TEST_PID", QFile::encodeName(grandchild).toStdString()}}));
    if (blocking) {
        QVERIFY(pump.pumpUntilEnded(QDeadlineTimer(timeoutMs)));
    } else {
        siginfo_t info{};
        QCOMPARE(::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT), 0);
        QVERIFY(pump.exitWatch()->reapIfEnded());
    }
    QCOMPARE(ended.count(), 1);
    const int status = ended.first().first().toInt();
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 3);
    QCOMPARE(more ? handedOn.left(output.size()) : handedOn, output);
    // On the event loop all of it was taken at the end: at most what a full pipe holds (64 KiB)
    // and one more chunk, whatever a grandchild writes on.
    if (!blocking)
        QVERIFY2(handedOn.size() <= (64 << 10) + 100, qPrintable(QString::number(handedOn.size())));
    copy.close();
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), handedOn);
}

void TestChildProcess::shortChildKeepsWithinItsLimits_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("ends within its limits")
        << "read line; printf '%s!' \"$line\"; exit 3" << timeoutMs << true << QByteArray("in!");
    QTest::newRow("writes beyond the cap")
        << "head -c 1025 /dev/zero; exec sleep 300" << timeoutMs << false << QByteArray();
    QTest::newRow("runs beyond the time limit")
        << "echo started; exec sleep 300" << 200 << false << QByteArray();
}

// The same rules on the event loop and blocking; a child stopped for going too far is reaped.
void TestChildProcess::shortChildKeepsWithinItsLimits() {
    QFETCH(QString, script);
    QFETCH(int, timeoutMs);
    QFETCH(bool, answered);
    QFETCH(QByteArray, output);
    const ChildRun::Command command{
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, QByteArrayLiteral("in\n")};
    const ChildRun::Limits limits{timeoutMs, 1024};

    ChildRun run(command, limits);
    QSignalSpy finished(&run, &ChildRun::finished);
    run.start();
    QCOMPARE(finished.count(), 0); // never from within start
    QVERIFY(finished.wait(::timeoutMs));
    const auto result = finished.first().first().value<std::optional<ChildRun::Result>>();

    const std::optional<ChildRun::Result> blocking = ChildRun::runToEnd(command, limits);
    for (const auto& outcome : {result, blocking}) {
        QCOMPARE(outcome.has_value(), answered);
        if (!outcome) continue;
        QCOMPARE(outcome->output, output);
        QVERIFY(WIFEXITED(outcome->status));
        QCOMPARE(WEXITSTATUS(outcome->status), 3);
    }
    // No child is left, running or waiting to be reaped.
    siginfo_t info{};
    QTRY_VERIFY_WITH_TIMEOUT(
        ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD, ::timeoutMs);
}

// The guard program found where the application looks for it holds nothing of this process but
// its socket (an inherited pipe end would keep a reader of this process's output waiting after
// its death), is nobody's child here, stands in a session of its own, shrugs off a terminal's
// signals, and stops the group when this process drops it without a word.
void TestChildProcess::guardStandsApartFromThisProcess() {
    const pid_t group = startSleeperGroup();
    int pipeEnds[2];
    QCOMPARE(::pipe(pipeEnds), 0); // a descriptor without close-on-exec
    auto guard = std::make_unique<GroupGuard>(group, Paths::guard());
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    QVERIFY(guard->isActive());

    pid_t guardPid = 0;
    QTRY_VERIFY_WITH_TIMEOUT((guardPid = leaderWithArgument(QByteArray::number(group), group)),
                             timeoutMs);
    QCOMPARE(ProcessProbe::descriptorsOf(guardPid),
             QStringList({QStringLiteral("0 socket"), QStringLiteral("1 /dev/null"),
                          QStringLiteral("2 /dev/null")}));
    QCOMPARE(::getsid(guardPid), guardPid);
    QVERIFY(::waitpid(guardPid, nullptr, WNOHANG) < 0 && errno == ECHILD);
    for (int signal : {SIGINT, SIGHUP, SIGQUIT, SIGTSTP})
        QCOMPARE(::kill(-guardPid, signal), 0);

    guard.reset();
    int status = 0;
    bool ended = false;
    QTRY_VERIFY_WITH_TIMEOUT(ended || (ended = ::waitpid(group, &status, WNOHANG) == group),
                             timeoutMs);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGTERM);
}

void TestChildProcess::guardThatCannotStartLeavesTheGroupUnguarded_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("no such program") << QStringLiteral("/nonexistent/orvanta-guard");
    QTest::newRow("a program that fails") << QStringLiteral("/bin/false");
}

// The group stays as it is, and a warning says the build runs without its guard.
void TestChildProcess::guardThatCannotStartLeavesTheGroupUnguarded() {
    QFETCH(QString, program);
    const pid_t group = startSleeperGroup();
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^The build runs without its guard")));
    {
        GroupGuard guard(group, program);
        QVERIFY(!guard.isActive());
    }
    QCOMPARE(::waitpid(group, nullptr, WNOHANG), 0);
    ::kill(-group, SIGKILL);
    QCOMPARE(::waitpid(group, nullptr, 0), group);
}

QTEST_GUILESS_MAIN(TestChildProcess)
#include "tst_childprocess.moc"
