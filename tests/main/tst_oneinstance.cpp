#include "PrivateSessionBus.h"
#include "ProcessGroup.h"
#include "StagedApplication.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

constexpr int timeoutMs = 30'000;

// One launch of the staged application, its standard error in a file of its own.
class Launch {
  public:
    Launch(const QString& program, const QProcessEnvironment& environment, const QString& errors,
           const QStringList& arguments = {})
        : m_errors(errors) {
        QFile::remove(errors);
        m_process.setProcessEnvironment(environment);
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
