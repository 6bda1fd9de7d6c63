#include "PrivateSessionBus.h"
#include "ProcessGroup.h"
#include "ProcessProbe.h"
#include "StagedApplication.h"
#include "TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int timeoutMs = 30'000;
// The first launch has acted on its decision: from then on it acknowledges a later launch at once.
constexpr char launched[] = "launch sequence done";

// One launch of the staged application, its standard error in a file of its own.
class Launch {
  public:
    Launch(const QString& program, const QProcessEnvironment& environment, const QString& errors,
           const QStringList& arguments = {}, const QString& folder = {})
        : m_errors(errors) {
        QFile::remove(errors);
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(folder);
        m_process.setStandardErrorFile(errors);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(program, arguments);
    }

    ~Launch() {
        if (m_process.state() == QProcess::NotRunning) return;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(timeoutMs)) m_process.kill();
    }

    QProcess& process() { return m_process; }
    QByteArray errors() const { return TestEnvironment::readFile(m_errors); }
    bool said(const char* line) const { return errors().contains(line); }

    // Ended by itself with exit status 0.
    bool endedWell() {
        return m_process.waitForFinished(timeoutMs) &&
               m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

  private:
    QProcess m_process;
    QString m_errors;
};

// Where a launch for `home` finds the running application when `runtime` is its folder.
QString socketIn(const QString& runtime, const QString& home) {
    const QByteArray key =
        QCryptographicHash::hash(QFile::encodeName(home), QCryptographicHash::Sha256).toHex();
    return runtime + "/io.orvanta.Orvanta-" + QString::fromLatin1(key.left(32)) + ".socket";
}

sockaddr_un addressOf(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    std::memcpy(address.sun_path, bytes.constData(),
                std::min(size_t(bytes.size()), sizeof address.sun_path - 1));
    return address;
}

// A user other than this one, made for the tests where it is missing; none where this process
// may not make one.
std::optional<std::pair<uid_t, gid_t>> otherUser() {
    const char* name = "orvanta-tester";
    if (!::getpwnam(name) && ::geteuid() == 0)
        QProcess::execute("useradd",
                          {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name});
    const passwd* user = ::getpwnam(name);
    if (!user || user->pw_uid == ::getuid()) return std::nullopt;
    return std::make_pair(user->pw_uid, user->pw_gid);
}

// A process of another user listening at a path, as an attacker would: it tells through a pipe
// when it listens ('l', or 'e' when it could not) and each time a caller sends it anything
// ('b'). After fork only system calls: the test process has threads.
class ForeignListener {
  public:
    // `bindFirst`: bound as this user, then listening as the other one (a socket in a folder
    // the other user cannot write to).
    ForeignListener(const QString& path, uid_t uid, gid_t gid, bool bindFirst) {
        if (::pipe2(m_pipe, O_CLOEXEC) != 0) return;
        const sockaddr_un address = addressOf(path);
        m_pid = ::fork();
        if (m_pid != 0) {
            ::close(m_pipe[1]);
            return;
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const auto bound = [&] {
            return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        };
        bool ok = fd >= 0 && (!bindFirst || bound());
        ok = ok && ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
             ::setresuid(uid, uid, uid) == 0;
        ok = ok && (bindFirst || bound()) && ::listen(fd, 16) == 0;
        tell(ok ? 'l' : 'e');
        if (!ok) ::_exit(1);
        for (;;) {
            const int caller = ::accept(fd, nullptr, nullptr);
            char byte = 0;
            if (caller >= 0 && ::read(caller, &byte, 1) == 1) tell('b');
            if (caller >= 0) ::close(caller);
        }
    }
    ~ForeignListener() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_pipe[0]);
    }

    bool listens() {
        pollfd readable{m_pipe[0], POLLIN, 0};
        char word = 0;
        return m_pid > 0 && ::poll(&readable, 1, timeoutMs) == 1 &&
               ::read(m_pipe[0], &word, 1) == 1 && word == 'l';
    }
    // Whether any caller has sent it anything so far.
    bool received() {
        pollfd readable{m_pipe[0], POLLIN, 0};
        return ::poll(&readable, 1, 0) == 1;
    }

  private:
    void tell(char word) {
        while (::write(m_pipe[1], &word, 1) < 0 && errno == EINTR) {
        }
    }

    int m_pipe[2] = {-1, -1};
    pid_t m_pid = -1;
};

// The processor time `pid` has used, in ms.
qint64 processorMs(pid_t pid) {
    const QByteArray stat = TestEnvironment::readFile(QString("/proc/%1/stat").arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    const qint64 ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

} // namespace

// Two real launches of the staged application for one home folder, with a session bus and
// without one: the second passes its command line to the first and ends.
class TestOneInstance : public QObject {
    Q_OBJECT

    TestEnvironment m_env;
    PrivateSessionBus m_bus;
    QString m_app;
    QString m_bin;

    QString file(const QString& name) const { return m_env.root() + "/" + name; }
    QString home(const char* name) const { return file(QString("home ") + name); }
    QString program() const { return m_app + "/bin/orvanta"; }
    QString secondFolder() const { return file("second's folder"); }
    QByteArray calls() const { return TestEnvironment::readFile(file("calls")); }

    QProcessEnvironment environment(const QString& home, const QStringList& presets = {}) const {
        QFETCH(bool, sessionBus);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("QT_LOGGING_RULES", "orvanta.instance.debug=true");
        environment.insert("ORV_HOME", home);
        environment.insert("ORV_FIXTURE_GAME", ORV_FIXTURE_GAME);
        environment.insert("FIXTURE_CALLS", file("calls"));
        environment.insert("FIXTURE_PIDS", file("pids"));
        environment.insert("PATH", m_bin + ":" + environment.value("PATH"));
        environment.remove("DISPLAY");
        environment.insert("DBUS_SESSION_BUS_ADDRESS", sessionBus
                                                           ? QString::fromUtf8(m_bus.address())
                                                           : "unix:path=" + file("no bus here"));
        for (const QString& preset : presets) {
            const qsizetype equals = preset.indexOf('=');
            environment.insert(preset.left(equals), preset.mid(equals + 1));
        }
        return environment;
    }

    // The undefined-behaviour sanitizer's dynamic type check probes memory through a pipe: in
    // a launch left without a descriptor to spare, it reports every object it has not met yet as
    // one of the wrong type, and halts.
    QProcessEnvironment withoutDescriptorHungryChecks(QProcessEnvironment environment) const {
        const QString options = environment.value("UBSAN_OPTIONS");
        if (options.isEmpty()) return environment;
        const QString suppressions = file("dynamic-type-checks-off");
        TestEnvironment::writeFile(suppressions, "vptr:*\n");
        environment.insert("UBSAN_OPTIONS", options + ":suppressions=\"" + suppressions + '"');
        return environment;
    }

    void placeBuiltGame(const QString& home) {
        QVERIFY(QDir().mkpath(home + "/build/host"));
        QVERIFY(QFile::copy(ORV_FIXTURE_GAME, home + "/build/host/liborv.dylib"));
        TestEnvironment::writeFile(home + "/.launched", {});
    }

    static void addBusRows() {
        QTest::addColumn<bool>("sessionBus");
        QTest::newRow("session bus") << true;
        QTest::newRow("no session bus") << false;
    }

    // The game the first launch runs, once it has stopped itself: its process id from the game's
    // log.
    pid_t stoppedGame() const {
        const QString log = m_env.logs() + "/orv.log";
        const QByteArray mark = "fixture game on stdout, pid ";
        if (!QTest::qWaitFor([&] { return TestEnvironment::readFile(log).contains('\n'); },
                             timeoutMs))
            return 0;
        const QByteArray text = TestEnvironment::readFile(log);
        const qsizetype start = text.indexOf(mark) + mark.size();
        const pid_t pid = pid_t(text.mid(start, text.indexOf('\n', start) - start).toInt());
        if (!QTest::qWaitFor([&] { return processState(pid) == 'T'; }, timeoutMs)) return 0;
        return pid;
    }

    // The state letter of process `pid` (R, S, T for stopped, ...); 0 when there is none.
    static char processState(pid_t pid) {
        const QByteArray stat = TestEnvironment::readFile(QString("/proc/%1/stat").arg(pid));
        const qsizetype end = stat.lastIndexOf(')');
        return end < 0 || end + 2 >= stat.size() ? 0 : stat.at(end + 2);
    }

    static int count(const QByteArray& text, const QByteArray& part) {
        return int(text.count(part));
    }

  private slots:
    void initTestCase() {
        QVERIFY2(m_bus.isRunning(), "dbus-daemon did not start");
        m_app = file("Orvanta app");
        m_bin = file("bin");
        QVERIFY(StagedApplication::copyTo(m_app));
        TestEnvironment::writeExecutable(
            m_app + "/share/orvanta/toolchain/python/bin/python3",
            TestEnvironment::readFile(ORV_FIXTURES "/fake_interpreter.py"));
        // The compiler tools are there: the check finds this "cc" on PATH.
        TestEnvironment::writeExecutable(m_bin + "/cc", "#!/bin/sh\nexit 0\n");
    }

    void init() {
        for (const char* name : {"first", "second"})
            QDir(home(name)).removeRecursively();
        QFile::remove(file("calls"));
        QFile::remove(file("pids"));
        QDir(m_env.logs()).removeRecursively();
    }

    // The second launch ends at once; the first brings its window to the front, and with
    // "--setup" sets a built game up again (a fresh status, then a rebuild from the data on disk).
    void secondLaunchGoesToTheFirst_data() { addBusRows(); }
    void secondLaunchGoesToTheFirst() {
        placeBuiltGame(home("first"));
        Launch first(program(), environment(home("first")), file("first errors"));
        QTRY_VERIFY_WITH_TIMEOUT(first.said(launched), timeoutMs);

        Launch second(program(), environment(home("first")), file("second errors"));
        QVERIFY2(second.endedWell(), second.errors());
        QVERIFY2(second.said("passed on to the running application"), second.errors());
        QTRY_VERIFY_WITH_TIMEOUT(first.said("relaunched: window in front"), timeoutMs);
        QVERIFY2(!first.said("setting up again"), first.errors());
        QCOMPARE(count(calls(), "--status"), 1);

        Launch setup(program(), environment(home("first")), file("setup errors"), {"--setup"});
        QVERIFY2(setup.endedWell(), setup.errors());
        QTRY_VERIFY_WITH_TIMEOUT(first.said("relaunched with --setup: setting up again"),
                                 timeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(calls().contains("--download"), timeoutMs);
        QCOMPARE(count(calls(), "--status"), 2);
        QCOMPARE(first.process().state(), QProcess::Running);
    }

    // While a build runs, "--setup" only brings the window to the front.
    void setupWaitsForARunningBuild_data() { addBusRows(); }
    void setupWaitsForARunningBuild() {
        Launch first(program(),
                     environment(home("first"), {"ORV_BUILD_NOW=", "FIXTURE_BUILD=hang"}),
                     file("first errors"));
        QTRY_VERIFY_WITH_TIMEOUT(notedPids(file("pids")).size() == 2, timeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(first.said(launched), timeoutMs);

        Launch setup(program(), environment(home("first")), file("setup errors"), {"--setup"});
        QVERIFY2(setup.endedWell(), setup.errors());
        QTRY_VERIFY_WITH_TIMEOUT(first.said("relaunched: window in front"), timeoutMs);
        QVERIFY2(!first.said("setting up again"), first.errors());
        QCOMPARE(count(calls(), "--download"), 1);
    }

    // A frozen application (here: stopped outright; a hung window does the same) acknowledges
    // nothing: the later launch says so in one sentence and ends with a failure, instead of
    // ending as if it had been taken.
    void frozenInstanceIsReported_data() { addBusRows(); }
    void frozenInstanceIsReported() {
        placeBuiltGame(home("first"));
        Launch first(program(), environment(home("first")), file("first errors"));
        QTRY_VERIFY_WITH_TIMEOUT(first.said(launched), timeoutMs);
        const pid_t firstPid = pid_t(first.process().processId());

        QCOMPARE(::kill(firstPid, SIGSTOP), 0);
        const auto letItGo = qScopeGuard([firstPid] { ::kill(firstPid, SIGCONT); });
        Launch second(program(), environment(home("first")), file("second errors"));
        QVERIFY2(second.process().waitForFinished(timeoutMs), second.errors());
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 1);
        QVERIFY2(second.said("Orvanta is already running but does not respond, so this launch "
                             "ends: try again once it responds, or end the running Orvanta "
                             "first.\n"),
                 second.errors());
        QVERIFY2(!second.said("owns its home"), second.errors());
    }

    // The home has one name whether or not a launch sees the session bus: a launch that sees
    // it and one that does not are one application.
    void oneNameWhateverTheBus_data() {
        QTest::addColumn<bool>("sessionBus"); // for the first launch
        QTest::addColumn<bool>("secondSeesTheBus");
        QTest::newRow("first with the bus, second without") << true << false;
        QTest::newRow("first without the bus, second with it") << false << true;
    }
    void oneNameWhateverTheBus() {
        QFETCH(bool, secondSeesTheBus);
        placeBuiltGame(home("first"));
        Launch first(program(), environment(home("first")), file("first errors"));
        QTRY_VERIFY_WITH_TIMEOUT(first.said(launched), timeoutMs);

        QProcessEnvironment secondEnvironment = environment(home("first"));
        secondEnvironment.insert("DBUS_SESSION_BUS_ADDRESS",
                                 secondSeesTheBus ? QString::fromUtf8(m_bus.address())
                                                  : "unix:path=" + file("no bus here"));
        Launch second(program(), secondEnvironment, file("second errors"));
        QVERIFY2(second.endedWell(), second.errors());
        QVERIFY2(second.said("passed on to the running application"), second.errors());
        QTRY_VERIFY_WITH_TIMEOUT(first.said("relaunched: window in front"), timeoutMs);
    }

    // Another user who listens at the socket's name first gets nothing of a launch: not in a
    // runtime folder that others may write to, nor in one that is not the player's, nor in the
    // player's own private one (where only root could have put it). The launch runs instead.
    void foreignListenerGetsNothing_data() {
        QTest::addColumn<bool>("sessionBus");
        QTest::addColumn<QString>("folder"); // the launch's XDG_RUNTIME_DIR
        QTest::newRow("a shared runtime folder (1777)") << false << "shared";
        QTest::newRow("another user's runtime folder") << false << "theirs";
        QTest::newRow("the player's own runtime folder") << false << "own";
    }
    void foreignListenerGetsNothing() {
        QFETCH(QString, folder);
        const auto other = otherUser();
        if (!other) QSKIP("No other user: this process cannot make one (useradd needs root).");
        QTemporaryDir place(QDir::tempPath() + "/orv-runtime-XXXXXX");
        QVERIFY(place.isValid());
        QCOMPARE(::chmod(QFile::encodeName(place.path()).constData(), 0755), 0);
        QString runtime = place.path() + "/runtime";
        QVERIFY(QDir().mkpath(runtime));
        const QByteArray runtimeBytes = QFile::encodeName(runtime);
        if (folder == "shared") QCOMPARE(::chmod(runtimeBytes.constData(), 01777), 0);
        if (folder == "theirs")
            QCOMPARE(::chown(runtimeBytes.constData(), other->first, other->second), 0);
        if (folder == "own") QCOMPARE(::chmod(runtimeBytes.constData(), 0700), 0);

        ForeignListener listener(socketIn(runtime, home("first")), other->first, other->second,
                                 folder == "own");
        QVERIFY(listener.listens());
        placeBuiltGame(home("first"));
        Launch launch(program(), environment(home("first"), {"XDG_RUNTIME_DIR=" + runtime}),
                      file("launch errors"));
        QTRY_VERIFY_WITH_TIMEOUT(launch.said("owns its home") || launch.said("passed on"),
                                 timeoutMs);
        QVERIFY2(launch.said("owns its home"), launch.errors());
        QCOMPARE(launch.process().state(), QProcess::Running);
        QVERIFY(!listener.received());
    }

    // Callers that connect and never send are hung up after a short deadline, however many
    // come, also when the running application has run out of descriptors (it rests instead of
    // spinning on the failing accept), and once they are gone it takes a genuine launch.
    void silentCallersAreDropped_data() {
        QTest::addColumn<bool>("sessionBus");
        QTest::newRow("no session bus") << false;
    }
    void silentCallersAreDropped() {
        placeBuiltGame(home("first"));
        Launch first(program(), withoutDescriptorHungryChecks(environment(home("first"))),
                     file("first errors"));
        QTRY_VERIFY_WITH_TIMEOUT(first.said(launched), timeoutMs);
        const pid_t firstPid = pid_t(first.process().processId());
        // Room for a few descriptors more than it has open, while the silent callers come; only
        // the soft limit, so that the room can be given back.
        int highest = 0;
        for (const QString& descriptor : ProcessProbe::descriptorsOf(firstPid))
            highest = std::max(highest, descriptor.section(' ', 0, 0).toInt());
        rlimit usual{};
        QCOMPARE(::prlimit(firstPid, RLIMIT_NOFILE, nullptr, &usual), 0);
        const rlimit few{rlim_t(highest + 1 + 4), usual.rlim_max};
        QCOMPARE(::prlimit(firstPid, RLIMIT_NOFILE, &few, nullptr), 0);

        const sockaddr_un address = addressOf(socketIn(m_env.root() + "/runtime", home("first")));
        QList<int> silent;
        const auto closeAll = qScopeGuard([&] {
            for (int fd : silent)
                ::close(fd);
        });
        for (int caller = 0; caller < 60; ++caller) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            QVERIFY(fd >= 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
                silent.append(fd);
            else
                ::close(fd); // the queue is full
        }
        QVERIFY(silent.size() > 4);
        const qint64 processorBefore = processorMs(firstPid);
        QElapsedTimer clock;
        clock.start();
        const auto allHungUp = [&] {
            for (int fd : silent) {
                char byte = 0;
                const ssize_t count = ::recv(fd, &byte, 1, MSG_DONTWAIT);
                if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(allHungUp(), timeoutMs);
        // Spinning on a failing accept takes all of a processor; resting takes next to nothing.
        const qint64 used = processorMs(firstPid) - processorBefore;
        QVERIFY2(
            used * 2 < clock.elapsed(),
            qPrintable(QString("%1 ms of processor time in %2 ms").arg(used).arg(clock.elapsed())));

        QVERIFY2(first.process().state() == QProcess::Running, first.errors());

        // Once they are gone, the door takes a genuine launch again.
        QCOMPARE(::prlimit(firstPid, RLIMIT_NOFILE, &usual, nullptr), 0);
        Launch second(program(), environment(home("first")), file("second errors"));
        QVERIFY2(second.endedWell(),
                 qPrintable(QString("second: %1\nfirst (%2): %3")
                                .arg(QString::fromLocal8Bit(second.errors()))
                                .arg(first.process().state() == QProcess::Running ? "running"
                                                                                    : "ended")
                                .arg(QString::fromLocal8Bit(first.errors()))));
        QTRY_VERIFY_WITH_TIMEOUT(first.said("relaunched: window in front"), timeoutMs);
    }

    // Where the runtime folder is too deep for a socket's name, there is no door: every launch
    // runs on its own instead of failing.
    void tooDeepARuntimeFolderLeavesNoDoor_data() {
        QTest::addColumn<bool>("sessionBus");
        QTest::newRow("no session bus") << false;
    }
    void tooDeepARuntimeFolderLeavesNoDoor() {
        placeBuiltGame(home("first"));
        const QString runtime = file("runtime/" + QString(120, 'r'));
        QVERIFY(QDir().mkpath(runtime));
        const QStringList presets{"XDG_RUNTIME_DIR=" + runtime};
        Launch first(program(), environment(home("first"), presets), file("first errors"));
        QTRY_VERIFY_WITH_TIMEOUT(first.said("owns its home"), timeoutMs);
        Launch second(program(), environment(home("first"), presets), file("second errors"));
        QTRY_VERIFY_WITH_TIMEOUT(second.said("owns its home"), timeoutMs);
        QCOMPARE(first.process().state(), QProcess::Running);
        QCOMPARE(second.process().state(), QProcess::Running);
    }

    // A later launch's preset files and start flags reach the first, which launches again as
    // the later launch would have; while a build or the game runs, the later launch says in one
    // sentence that they were not taken, and ends as always.
    void secondLaunchHandsOver_data() {
        QTest::addColumn<bool>("sessionBus");
        QTest::addColumn<QString>("first");       // "choosing", "building" or "playing"
        QTest::addColumn<QStringList>("presets"); // the second launch's environment
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("builds"); // how the first then runs the install script
        QTest::addColumn<QByteArray>("said");   // on the second's standard error
        const QByteArray building = "Orvanta is building the game now, so it did not act on "
                                    "--setup, ORV_ISO, ORV_PATCH from this launch: try again once "
                                    "the build has ended.\n";
        const QByteArray playing = "Orvanta is running the game now, so it did not act on "
                                   "ORV_BUILD_NOW from this launch: try again once the game has "
                                   "ended.\n";
        for (const bool bus : {true, false}) {
            const QByteArray door = bus ? "session bus: " : "no session bus: ";
            QTest::newRow(door + "preset files, from the second's own folder")
                << bus << "choosing" << QStringList{"ORV_ISO=ORVDISC.ISO", "ORV_PATCH=../patch.zip"}
                << QStringList()
                << "--iso\t" + QFile::encodeName(secondFolder() + "/ORVDISC.ISO") + "\t--patch\t" +
                       QFile::encodeName(file("patch.zip"))
                << QByteArray();
            QTest::newRow(door + "ORV_BUILD_NOW")
                << bus << "choosing" << QStringList{"ORV_BUILD_NOW="} << QStringList()
                << QByteArray("--download") << QByteArray();
            QTest::newRow(door + "presets and --setup during a build")
                << bus << "building" << QStringList{"ORV_ISO=ORVDISC.ISO", "ORV_PATCH=patch.zip"}
                << QStringList{"--setup"} << QByteArray() << building;
            QTest::newRow(door + "ORV_BUILD_NOW while the game runs")
                << bus << "playing" << QStringList{"ORV_BUILD_NOW="} << QStringList()
                << QByteArray() << playing;
        }
    }

    void secondLaunchHandsOver() {
        QFETCH(QString, first);
        QFETCH(QStringList, presets);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, builds);
        QFETCH(QByteArray, said);
        QStringList firstPresets;
        if (first == "building") firstPresets = {"ORV_BUILD_NOW=", "FIXTURE_BUILD=hang"};
        if (first == "playing") {
            placeBuiltGame(home("first"));
            // The game stops itself and runs on until it is let go.
            firstPresets = {"ORV_PLAY_NOW=", "ORV_FIXTURE_END=signal:19"};
        }
        Launch firstLaunch(program(), environment(home("first"), firstPresets),
                           file("first errors"));
        QTRY_VERIFY_WITH_TIMEOUT(firstLaunch.said(launched), timeoutMs);
        if (first == "building")
            QTRY_VERIFY_WITH_TIMEOUT(notedPids(file("pids")).size() == 2, timeoutMs);
        const pid_t game = first == "playing" ? stoppedGame() : 0;
        const auto letTheGameGo = qScopeGuard([game] {
            if (game > 0) ::kill(game, SIGCONT);
        });
        const QByteArray callsBefore = calls();

        QVERIFY(QDir().mkpath(secondFolder()));
        Launch second(program(), environment(home("first"), presets), file("second errors"),
                      arguments, secondFolder());
        QVERIFY2(second.endedWell(), second.errors());
        QVERIFY2(second.said("passed on to the running application"), second.errors());
        if (said.isEmpty())
            QVERIFY2(!second.said("did not act on"), second.errors());
        else
            QVERIFY2(second.said(said), second.errors());
        QTRY_VERIFY_WITH_TIMEOUT(firstLaunch.said("relaunched"), timeoutMs);
        if (builds.isEmpty())
            QCOMPARE(calls(), callsBefore);
        else
            QTRY_VERIFY2_WITH_TIMEOUT(calls().mid(callsBefore.size()).contains(builds),
                                      calls().constData(), timeoutMs);
        if (game > 0) {
            ::kill(game, SIGCONT);
            QVERIFY2(firstLaunch.endedWell(), firstLaunch.errors());
        }
    }

    // Another home is another application; so is a launch after the first one crashed (its
    // name or socket left behind does not count).
    void otherHomesAndCrashedInstancesDoNotCount_data() { addBusRows(); }
    void otherHomesAndCrashedInstancesDoNotCount() {
        placeBuiltGame(home("first"));
        placeBuiltGame(home("second"));
        auto first =
            std::make_unique<Launch>(program(), environment(home("first")), file("first errors"));
        QTRY_VERIFY_WITH_TIMEOUT(first->said("owns its home"), timeoutMs);

        Launch other(program(), environment(home("second")), file("other errors"));
        QTRY_VERIFY_WITH_TIMEOUT(other.said("owns its home"), timeoutMs);
        QCOMPARE(other.process().state(), QProcess::Running);

        first->process().kill();
        QVERIFY(first->process().waitForFinished(timeoutMs));
        first.reset();
        Launch after(program(), environment(home("first")), file("after errors"));
        QTRY_VERIFY_WITH_TIMEOUT(after.said("owns its home"), timeoutMs);
        QCOMPARE(after.process().state(), QProcess::Running);
        QVERIFY2(!after.said("passed on"), after.errors());
    }
};

QTEST_GUILESS_MAIN(TestOneInstance)
#include "tst_oneinstance.moc"
