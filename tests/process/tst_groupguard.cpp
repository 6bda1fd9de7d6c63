#include "ProcessProbe.h"
#include "base/Paths.h"
#include "process/GroupGuard.h"
#include "process/Spawn.h"

#include <QtTest>

#include <csignal>
#include <memory>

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

// The build's guard, started as a build starts it, against a real process group.
class TestGroupGuard : public QObject {
    Q_OBJECT

  private slots:
    void guardStandsApartFromThisProcess();
    void guardThatCannotStartLeavesTheGroupUnguarded_data();
    void guardThatCannotStartLeavesTheGroupUnguarded();
};

// The guard program found where the application looks for it holds nothing of this process but
// its socket (an inherited pipe end would keep a reader of this process's output waiting after
// its death), is nobody's child here, stands in a session of its own, shrugs off a terminal's
// signals, and stops the group when this process drops it without a word.
void TestGroupGuard::guardStandsApartFromThisProcess() {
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

void TestGroupGuard::guardThatCannotStartLeavesTheGroupUnguarded_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("no such program") << QStringLiteral("/nonexistent/orvanta-guard");
    QTest::newRow("a program that fails") << QStringLiteral("/usr/bin/false");
}

// The group stays as it is, and a warning says the build runs without its guard.
void TestGroupGuard::guardThatCannotStartLeavesTheGroupUnguarded() {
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

QTEST_GUILESS_MAIN(TestGroupGuard)
#include "tst_groupguard.moc"
