#include "ProcessGroup.h"
#include "ProcessProbe.h"
#include "StagedApplication.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>

// The staged application, copied into a temporary folder whose interpreter is the fake one,
// run as the player would run it: headless, with standard error not a terminal.
class TestEndToEnd : public QObject {
    Q_OBJECT

    TestEnvironment m_env;
    QString m_app;
    QString m_home;
    QString m_logs;

    QString file(const char* name) const { return m_env.root() + "/" + name; }

    QProcessEnvironment environment(const QStringList& presets) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("ORV_HOME", m_home);
        environment.insert("ORV_FIXTURE_GAME", ORV_FIXTURE_GAME);
        environment.insert("ORV_FIXTURE_OUT", file("game record"));
        environment.insert("FIXTURE_CALLS", file("calls"));
        environment.insert("FIXTURE_PIDS", file("pids"));
        environment.insert("FIXTURE_OUTPUT", file("script output"));
        for (const QString& preset : presets) {
            const qsizetype equals = preset.indexOf('=');
            environment.insert(preset.left(equals), preset.mid(equals + 1));
        }
        return environment;
    }

    void start(QProcess& app, const QStringList& presets, const QStringList& arguments = {}) {
        app.setProcessEnvironment(environment(presets));
        app.setStandardErrorFile(file("application errors"));
        app.setStandardOutputFile(QProcess::nullDevice());
        app.start(StagedApplication::executableIn(m_app), arguments);
        QVERIFY(app.waitForStarted());
    }

    QByteArray calls() const { return TestEnvironment::readFile(file("calls")); }

  private slots:
    void initTestCase() {
        m_app = m_env.root() + "/Orvanta app";
        m_home = m_env.root() + "/game home";
        m_logs = m_env.logs();
        QVERIFY(StagedApplication::copyTo(m_app));
        TestEnvironment::writeExecutable(
            StagedApplication::resourcesIn(m_app) + "/toolchain/python/bin/python3",
            TestEnvironment::readFile(ORV_FIXTURES "/fake_interpreter.py"));
    }

    void init() {
        QDir(m_home).removeRecursively();
        QDir(m_logs).removeRecursively();
        for (const char* name :
             {"calls", "pids", "script output", "game record", "application errors"})
            QFile::remove(file(name));
    }

    // Built at launch from preset files, played at once, and gone when the game ends.
    void buildsAndPlaysAtOnce() {
        const QString iso = m_env.root() + "/discs/ORVDISC.ISO";
        const QString patch = m_env.root() + "/discs/orvanta20patch.zip";
        QProcess app;
        start(app, {"ORV_ISO=" + iso, "ORV_PATCH=" + patch, "ORV_PLAY_NOW="},
              {"--setup", "--windowed", "-psn_0_42"});
        QVERIFY2(app.waitForFinished(60000), TestEnvironment::readFile(file("application errors")));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);

        const QList<QByteArray> calls = this->calls().split('\n');
        QVERIFY2(calls.size() >= 2 && calls[0].endsWith("--status"), this->calls());
        QVERIFY2(calls[1].endsWith(("--iso\t" + iso + "\t--patch\t" + patch).toUtf8()),
                 this->calls());

        const QByteArray output = TestEnvironment::readFile(file("script output"));
        QVERIFY(output.endsWith("no line feed at the end"));
        QCOMPARE(TestEnvironment::readFile(m_logs + "/install.log"), output);

        const QByteArray record = TestEnvironment::readFile(file("game record"));
        QCOMPARE(record.left(record.indexOf('\n')), QByteArray("7"));
        const QList<QByteArray> argv = record.mid(record.indexOf('\n') + 1).split('\0');
        const QList<QByteArray> expected{QFile::encodeName(StagedApplication::executableIn(m_app)),
                                         "--game",
                                         QFile::encodeName(m_home + "/game"),
                                         "--run",
                                         "--resolution",
                                         "native",
                                         "--windowed"};
        QCOMPARE(argv.mid(0, 7), expected);
        QVERIFY(QFile::exists(m_home + "/.launched"));

        const QByteArray gameLog = TestEnvironment::readFile(m_logs + "/orv.log");
        QVERIFY2(gameLog.contains("fixture game on stdout") &&
                     gameLog.contains("fixture game on stderr"),
                 gameLog);
    }

    // A built game, played at once on the second launch: no build, no first-launch switches.
    void playsABuiltGame() {
        QVERIFY(QDir().mkpath(m_home + "/build/host"));
        QVERIFY(QFile::copy(ORV_FIXTURE_GAME, m_home + "/build/host/liborv.dylib"));
        TestEnvironment::writeFile(m_home + "/.launched", {});
        QProcess app;
        start(app, {"ORV_PLAY_NOW=1"});
        QVERIFY(app.waitForFinished(60000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY2(!calls().contains("--iso") && !calls().contains("--download"), calls());
        QVERIFY(!QFile::exists(m_logs + "/install.log"));
        const QByteArray record = TestEnvironment::readFile(file("game record"));
        QVERIFY2(record.startsWith("4\n"), record);
    }

    // SIGTERM, SIGINT and SIGHUP end the application as Quit does: the running build is
    // stopped with its whole process group, and the application exits normally.
    void quitsOnSignalsAndStopsTheBuild_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void quitsOnSignalsAndStopsTheBuild() {
        QFETCH(int, signal);
        QProcess app;
        start(app, {"ORV_BUILD_NOW=", "FIXTURE_BUILD=hang"});
        QTRY_VERIFY_WITH_TIMEOUT(notedPids(file("pids")).size() == 2, 30000);
        const QList<int> pids = notedPids(file("pids"));
        QVERIFY(ProcessProbe::anyAlive(pids));

        ::kill(static_cast<pid_t>(app.processId()), signal);
        QVERIFY(app.waitForFinished(30000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessProbe::anyAlive(pids), 30000);
    }
};

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
