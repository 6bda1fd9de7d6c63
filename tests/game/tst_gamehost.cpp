#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

struct Run {
    int exitCode = -1;
    QByteArray standardError;
    QList<QByteArray> arguments; // what the game received, argv[0] included
};

} // namespace

// Play mode of the real executable, with the fixture game library standing in for the built game.
class TestGameHost : public QObject {
    Q_OBJECT

    TestEnvironment m_env;
    QString m_home;
    QString m_record;

    void installLibrary(const QString& library) {
        const QString target = m_home + "/build/host/liborv.dylib";
        QDir().mkpath(m_home + "/build/host");
        QFile::remove(target);
        QVERIFY(QFile::copy(library, target));
    }

    Run play(const QStringList& arguments, const QStringList& extraEnvironment = {}) {
        QFile::remove(m_record);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ORV_PLAY", "");
        environment.insert("ORV_HOME", m_home);
        environment.insert("ORV_FIXTURE_OUT", m_record);
        for (const QString& assignment : extraEnvironment)
            environment.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(ORV_EXECUTABLE, arguments);
        process.waitForFinished();
        Run run;
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.standardError = process.readAllStandardError();
        const QByteArray record = TestEnvironment::readFile(m_record);
        const qsizetype newline = record.indexOf('\n');
        if (newline > 0) {
            run.arguments = record.mid(newline + 1).split('\0');
            run.arguments.removeLast();
            const int count = record.left(newline).toInt();
            if (run.arguments.size() != count) run.arguments.append("COUNT MISMATCH");
        }
        return run;
    }

  private slots:
    void init() {
        m_home = m_env.root() + "/game home";
        QDir(m_home).removeRecursively();
        m_record = m_env.root() + "/record";
        installLibrary(ORV_FIXTURE_GAME);
    }

    void argumentVector_data() {
        QTest::addColumn<bool>("firstLaunch");
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("passedOn");
        QTest::newRow("first launch")
            << true << QStringList{} << QStringList{"--resolution", "native"};
        QTest::newRow("later launch") << false << QStringList{} << QStringList{};
        QTest::newRow("serial number and --setup are left out")
            << false << QStringList{"-psn_0_12345", "--setup", "--windowed"}
            << QStringList{"--windowed"};
        QTest::newRow("near misses pass")
            << false << QStringList{"--setup=now", "-psn", "--setupx", "-PSN_1", "x--setup"}
            << QStringList{"--setup=now", "-psn", "--setupx", "-PSN_1", "x--setup"};
        QTest::newRow("the desktop's --help and --version are the game's in play mode")
            << false << QStringList{"--help", "--version"} << QStringList{"--help", "--version"};
        QTest::newRow("first launch keeps the user's arguments after its own")
            << true << QStringList{"--setup", "a b", "--"}
            << QStringList{"--resolution", "native", "a b", "--"};
    }

    void argumentVector() {
        QFETCH(bool, firstLaunch);
        QFETCH(QStringList, given);
        QFETCH(QStringList, passedOn);
        if (!firstLaunch) TestEnvironment::writeFile(m_home + "/.launched", {});

        const Run run = play(given);
        QCOMPARE(run.exitCode, 0);
        QList<QByteArray> expected{QByteArray(ORV_EXECUTABLE), "--game",
                                   QFile::encodeName(m_home + "/game"), "--run"};
        for (const QString& argument : passedOn)
            expected.append(argument.toUtf8());
        QCOMPARE(run.arguments, expected);
        QVERIFY(QFile::exists(m_home + "/.launched"));
    }

    void secondLaunchIsNotFirst() {
        QVERIFY(play({}).arguments.contains("--resolution"));
        QCOMPARE(play({}).arguments.size(), 4);
    }

    void exitStatusReachesTheParent_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("zero") << "exit:0" << 0;
        QTest::newRow("crash code") << "exit:3" << 3;
        QTest::newRow("low eight bits") << "exit:300" << 44;
    }

    void exitStatusReachesTheParent() {
        QFETCH(QString, end);
        QFETCH(int, exitCode);
        QCOMPARE(play({}, {"ORV_FIXTURE_END=" + end}).exitCode, exitCode);
    }

    void missingLibrary() {
        QFile::remove(m_home + "/build/host/liborv.dylib");
        const Run run = play({});
        QCOMPARE(run.exitCode, 2);
        const QByteArray prefix =
            "cannot load " + QFile::encodeName(m_home + "/build/host/liborv.dylib") + ": ";
        QVERIFY2(run.standardError.startsWith(prefix), run.standardError.constData());
        QCOMPARE(run.standardError.count('\n'), 1);
        QVERIFY(run.standardError.endsWith('\n'));
        QVERIFY(!QFile::exists(m_home + "/.launched"));
    }

    void libraryWithoutEntryPoint() {
        installLibrary(ORV_FIXTURE_NO_ENTRY);
        const Run run = play({});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.standardError,
                 QFile::encodeName(m_home + "/build/host/liborv.dylib") + " has no orv_main\n");
        QVERIFY(!QFile::exists(m_home + "/.launched"));
    }

    void playModeWinsOverSnapshotMode() {
        const QString pictures = m_env.root() + "/pictures";
        const Run run = play({}, {"ORV_SNAPSHOT=" + pictures});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.arguments.value(1), QByteArray("--game"));
        QVERIFY(!QFile::exists(pictures));
    }
};

QTEST_GUILESS_MAIN(TestGameHost)
#include "tst_gamehost.moc"
