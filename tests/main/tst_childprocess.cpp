#include "process/ChildRun.h"
#include "process/ExitWatch.h"
#include "process/Spawn.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>

#include <sys/wait.h>

namespace {

constexpr int timeoutMs = 30'000;

// The state letter of /proc/<pid>/stat: R, S, T (stopped), Z (zombie), ...
char stateOf(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return '?';
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() ? text[close + 2] : '?';
}

bool exists(pid_t pid) {
    return QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

} // namespace

// The child-process toolkit against real children: the exit watch and the short child runner.
class TestChildProcess : public QObject {
    Q_OBJECT

  private slots:
    void stoppedChildHasNotEnded();
    void shortChildKeepsWithinItsLimits_data();
    void shortChildKeepsWithinItsLimits();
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
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(pid), 'T', timeoutMs);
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
    QVERIFY(!exists(pid)); // reaped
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
