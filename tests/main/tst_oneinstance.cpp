#include "PrivateSessionBus.h"
#include "ProcessGroup.h"
#include "StagedApplication.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

constexpr int timeoutMs = 30'000;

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
        QTRY_VERIFY_WITH_TIMEOUT(first.said("owns its home"), timeoutMs);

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

        Launch setup(program(), environment(home("first")), file("setup errors"), {"--setup"});
        QVERIFY2(setup.endedWell(), setup.errors());
        QTRY_VERIFY_WITH_TIMEOUT(first.said("relaunched: window in front"), timeoutMs);
        QVERIFY2(!first.said("setting up again"), first.errors());
        QCOMPARE(count(calls(), "--download"), 1);
    }

    // A busy application (here: stopped outright) still takes a later launch at once; the
    // launch waits in its queue until the application gets to it.
    void busyInstanceTakesALaunchLater_data() { addBusRows(); }
    void busyInstanceTakesALaunchLater() {
        placeBuiltGame(home("first"));
        Launch first(program(), environment(home("first")), file("first errors"));
        QTRY_VERIFY_WITH_TIMEOUT(first.said("owns its home"), timeoutMs);
        const pid_t firstPid = pid_t(first.process().processId());

        QCOMPARE(::kill(firstPid, SIGSTOP), 0);
        Launch second(program(), environment(home("first")), file("second errors"));
        const bool secondEnded = second.endedWell();
        ::kill(firstPid, SIGCONT);
        QVERIFY2(secondEnded, second.errors());
        QVERIFY2(second.said("passed on to the running application"), second.errors());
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
        QTRY_VERIFY_WITH_TIMEOUT(firstLaunch.said("owns its home"), timeoutMs);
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
