#include "Probes.h"
#include "ProcessProbe.h"
#include "process/ChildRun.h"
#include "process/ExitWatch.h"
#include "process/OutputPump.h"
#include "process/Pipe.h"
#include "process/Spawn.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef ORV_KQUEUE_STANDIN
#include <sys/event.h>
#endif

namespace {

constexpr int timeoutMs = 30'000;

// A process group of its own that lives until it is signalled: one sleeper.
pid_t startSleeperGroup() {
    Spawn spawn;
    spawn.newProcessGroup();
    return spawn.start(QStringLiteral("/bin/sleep"), {QStringLiteral("300")}, Spawn::environment());
}

} // namespace

// The child-process toolkit against real children: the exit watch, the output pump and the short
// child runner. Built twice on Linux: over the platform's own exit event (a pidfd), and over the
// kqueue of the macOS side with a stand-in for the kernel, in each order in which the end of a
// child can reach the watch.
class TestChildProcess : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase_data();
    void init();
    void childEndIsReportedOnce_data();
    void childEndIsReportedOnce();
    void stoppedChildHasNotEnded();
    void childThatCannotBeWatchedIsEndedAndSaidSo();
    void pumpTakesWhatTheChildLeftAndEnds_data();
    void pumpTakesWhatTheChildLeftAndEnds();
    void shortChildKeepsWithinItsLimits_data();
    void shortChildKeepsWithinItsLimits();
};

void TestChildProcess::initTestCase_data() {
    QTest::addColumn<bool>("xnuOrder");
#ifdef ORV_KQUEUE_STANDIN
    QTest::newRow("kqueue, end event after the child is waitable") << false;
    QTest::newRow("kqueue, end event before the child is waitable (XNU)") << true;
#else
    QTest::newRow("the platform's own exit event") << false;
#endif
}

void TestChildProcess::init() {
#ifdef ORV_KQUEUE_STANDIN
    QFETCH_GLOBAL(bool, xnuOrder);
    KqueueStandIn::setOrder(xnuOrder ? KqueueStandIn::Order::BeforeWaitable
                                     : KqueueStandIn::Order::AfterWaitable);
#endif
}

void TestChildProcess::childEndIsReportedOnce_data() {
    QTest::addColumn<QString>("script"); // the child's, after its go; $1 is its index
    QTest::addColumn<int>("children");
    QTest::addColumn<bool>("endsBeforeWatch");
    QTest::addColumn<int>("exitCode"); // of the first child: child i exits with exitCode + i
    QTest::addColumn<int>("signal");   // what ends the children instead, when not 0

    QTest::newRow("exits with 0") << "exit $1" << 1 << false << 0 << 0;
    QTest::newRow("exits with 7") << "exit $((7 + $1))" << 1 << false << 7 << 0;
    QTest::newRow("exits with 255") << "exit $((255 + $1))" << 1 << false << 255 << 0;
    QTest::newRow("killed") << "kill -KILL $$" << 1 << false << 0 << int(SIGKILL);
    QTest::newRow("terminated") << "kill -TERM $$" << 1 << false << 0 << int(SIGTERM);
    QTest::newRow("crashes") << "ulimit -c 0; kill -SEGV $$" << 1 << false << 0 << int(SIGSEGV);
    QTest::newRow("exited before the watch") << "exit $((3 + $1))" << 1 << true << 3 << 0;
    QTest::newRow("killed before the watch") << "kill -KILL $$" << 1 << true << 0 << int(SIGKILL);
    QTest::newRow("64 exit at once") << "exit $((10 + $1))" << 64 << false << 10 << 0;
    QTest::newRow("64 killed at once") << "kill -KILL $$" << 64 << false << 0 << int(SIGKILL);
    QTest::newRow("64 exited before their watches") << "exit $((10 + $1))" << 64 << true << 10 << 0;
}

// Each watch reports its own child's end, once, with the child's status, and reaps it; nothing
// while the child runs; and the watches leave no descriptor behind.
void TestChildProcess::childEndIsReportedOnce() {
    QFETCH(QString, script);
    QFETCH(int, children);
    QFETCH(bool, endsBeforeWatch);
    QFETCH(int, exitCode);
    QFETCH(int, signal);
    const int descriptors = ProcessProbe::openDescriptors();
    std::vector<pid_t> pids;
    std::vector<std::unique_ptr<ExitWatch>> watches;
    std::vector<std::unique_ptr<QSignalSpy>> ended;
    const auto watchAll = [&] {
        for (pid_t pid : pids) {
            watches.push_back(std::make_unique<ExitWatch>(pid));
            ended.push_back(std::make_unique<QSignalSpy>(watches.back().get(), &ExitWatch::ended));
        }
    };
    // A failure leaves no child behind for the cases that follow.
    const auto leaveNone = qScopeGuard([&] {
        for (size_t i = 0; i < pids.size(); ++i) {
            if (i < watches.size() && watches[i]->hasEnded()) continue;
            ::kill(pids[i], SIGKILL);
            ::waitpid(pids[i], nullptr, 0);
        }
    });
    {
        // Each child blocks reading it until its end, so that all of them end at once.
        Pipe go;
        ::fcntl(go.readEnd(), F_SETFL, 0);
        for (int i = 0; i < children; ++i) {
            Spawn spawn;
            spawn.redirect(STDIN_FILENO, go.readEnd());
            pids.push_back(spawn.start(QStringLiteral("/bin/sh"),
                                       {QStringLiteral("-c"), QStringLiteral("read go; ") + script,
                                        QStringLiteral("sh"), QString::number(i)},
                                       Spawn::environment()));
        }
        if (!endsBeforeWatch) {
            watchAll();
            QCoreApplication::processEvents();
            for (const auto& watch : watches)
                QVERIFY(!watch->hasEnded());
        }
        go.closeWriteEnd();
    }
    if (endsBeforeWatch) {
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(pids.begin(), pids.end(),
                                             [](pid_t pid) {
                                                 return ProcessProbe::stateOf(pid) ==
                                                        ProcessProbe::State::Zombie;
                                             }),
                                 timeoutMs);
        watchAll();
    }
    const auto allReported = [&] {
        return std::all_of(ended.begin(), ended.end(),
                           [](const auto& spy) { return !spy->isEmpty(); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(allReported(), timeoutMs);
    QCoreApplication::processEvents(); // a second report would have come with the first ones

    for (int i = 0; i < children; ++i) {
        QCOMPARE(ended[i]->count(), 1);
        const int status = ended[i]->first().first().toInt();
        if (signal) {
            QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == signal,
                     qPrintable(QString::number(status)));
        } else {
            QVERIFY2(WIFEXITED(status), qPrintable(QString::number(status)));
            QCOMPARE(WEXITSTATUS(status), (exitCode + i) & 0xff);
        }
        QVERIFY(watches[i]->hasEnded());
        QCOMPARE(watches[i]->status(), status);
        QVERIFY(!ProcessProbe::exists(pids[i])); // reaped
    }
    ended.clear();
    watches.clear();
    QCOMPARE(ProcessProbe::openDescriptors(), descriptors);
}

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
    if (Probes::sanitized)
        QSKIP("With no descriptor left the sanitizers' own checks fail: they read memory through a "
              "pipe");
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

QTEST_GUILESS_MAIN(TestChildProcess)
#include "tst_childprocess.moc"
