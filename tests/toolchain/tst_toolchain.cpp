// The shipped toolchain end to end: the staged install script run with the arguments and the
// environment the application gives it, the sample inputs it checks, downloads and builds from,
// and the built game run by the game host.
#include "ProcessGroups.h"
#include "RangeHttpServer.h"
#include "TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

#include <sys/types.h>

namespace {

const QString resources = TestEnvironment::resourcesIn(QStringLiteral(ORV_STAGE));
const QString samples = resources + QStringLiteral("/samples");
const QString disc = samples + QStringLiteral("/ORVDISC.ISO");
const QString patch = samples + QStringLiteral("/orvanta20patch.zip");

struct Run {
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    QStringList lines;

    bool succeeded() const { return exitStatus == QProcess::NormalExit && exitCode == 0; }
    QStringList starting(const QString& prefix) const {
        return lines.filter(QRegularExpression("^" + QRegularExpression::escape(prefix)));
    }
};

QString md5Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

QString wantedMd5(const QString& name) {
    const auto inputs =
        QJsonDocument::fromJson(TestEnvironment::readFile(samples + "/inputs.json")).object();
    return inputs.value(name).toObject().value("md5").toString();
}

} // namespace

class TestToolchain : public QObject {
    Q_OBJECT

  private slots:
    void statusBeforeAndAfterABuildFromFiles_data();
    void statusBeforeAndAfterABuildFromFiles();
    void toolchainChangeMakesTheGameStaleAndARebuildNeedsNoDisc();
    void wrongInputsFailBeforeAnythingIsBuilt_data();
    void wrongInputsFailBeforeAnythingIsBuilt();
    void buildByDownloadOverHttp_data();
    void buildByDownloadOverHttp();
    void sigtermToTheGroupStopsTheBuildAndEveryProcessInIt();
    void builtGameRunsUnderTheGameHost_data();
    void builtGameRunsUnderTheGameHost();

  private:
    QString freshFolder(const QString& name);
    QStringList contractArguments(const QString& dest, const QString& app,
                                  const QStringList& mode) const;
    void prepare(QProcess& process, const QString& dest, const QStringList& mode,
                 const QStringList& env, const QString& app = resources);
    Run run(const QString& dest, const QStringList& mode, const QStringList& env = {},
            const QString& app = resources);
    QJsonObject status(const QString& dest, const QString& app = resources);
    static Run collect(QProcess& process);
    void verifyProtocol(const Run& run);

    TestEnvironment m_environment;
    QStringList m_buildEnvironment{QStringLiteral("ORV_PGROUP=1"),
                                   QStringLiteral("PYTHONUNBUFFERED=1")};
};

QString TestToolchain::freshFolder(const QString& name) {
    const QString path = m_environment.root() + '/' + name;
    QDir(path).removeRecursively();
    return path;
}

QStringList TestToolchain::contractArguments(const QString& dest, const QString& app,
                                             const QStringList& mode) const {
    return QStringList{"-I",
                       app + "/source/orv/tools/install/install.py",
                       "--dest",
                       dest,
                       "--xlift",
                       app + "/source/xlift",
                       "--sdl-frameworks",
                       QStringLiteral(ORV_STAGE "/lib/orvanta")} +
           mode;
}

void TestToolchain::prepare(QProcess& process, const QString& dest, const QStringList& mode,
                            const QStringList& env, const QString& app) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& variable : env)
        environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProgram(app + "/toolchain/python/bin/python3");
    process.setArguments(contractArguments(dest, app, mode));
}

Run TestToolchain::collect(QProcess& process) {
    Run result;
    result.exitCode = process.exitCode();
    result.exitStatus = process.exitStatus();
    result.lines = QString::fromUtf8(process.readAll()).split('\n', Qt::SkipEmptyParts);
    return result;
}

Run TestToolchain::run(const QString& dest, const QStringList& mode, const QStringList& env,
                       const QString& app) {
    QProcess process;
    prepare(process, dest, mode, env, app);
    process.start();
    if (!process.waitForFinished(120000)) return {};
    return collect(process);
}

QJsonObject TestToolchain::status(const QString& dest, const QString& app) {
    QProcess process;
    prepare(process, dest, {"--status"}, {}, app);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    if (!process.waitForFinished(60000)) return {};
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    const QByteArray last = lines.size() > 1 ? lines[lines.size() - 2] : QByteArray();
    return QJsonDocument::fromJson(last).object();
}

// Steps count up to their total, bracket lines count up to theirs, progress stays in 0..1, and
// the last line says how the build ended.
void TestToolchain::verifyProtocol(const Run& run) {
    const QStringList steps = run.starting("@step ");
    QVERIFY(!steps.isEmpty());
    for (int i = 0; i < steps.size(); ++i) {
        const QStringList fields = steps[i].split(' ');
        QCOMPARE(fields.value(1).toInt(), i + 1);
        QCOMPARE(fields.value(2).toInt(), steps.size());
        QVERIFY(!fields.mid(3).join(' ').isEmpty());
    }
    const QStringList brackets = run.lines.filter(QRegularExpression("^\\[\\d+/\\d+\\] "));
    QVERIFY(brackets.size() >= 10);
    for (int i = 0; i < brackets.size(); ++i)
        QVERIFY2(brackets[i].startsWith(QStringLiteral("[%1/%2] ").arg(i + 1).arg(brackets.size())),
                 qPrintable(brackets[i]));
    for (const QString& line : run.starting("@progress ")) {
        bool isNumber = false;
        const double value = line.mid(10).toDouble(&isNumber);
        QVERIFY2(isNumber && value >= 0 && value <= 1, qPrintable(line));
    }
    QCOMPARE(run.lines.last(), QStringLiteral("@done"));
    QVERIFY(run.starting("@error").isEmpty());
}

void TestToolchain::statusBeforeAndAfterABuildFromFiles_data() {
    QTest::addColumn<bool>("ownGroup");
    QTest::newRow("with ORV_PGROUP") << true;
    QTest::newRow("without ORV_PGROUP") << false;
}

void TestToolchain::statusBeforeAndAfterABuildFromFiles() {
    QFETCH(bool, ownGroup);
    const QString dest = freshFolder(QStringLiteral("files-%1").arg(ownGroup));
    QCOMPARE(status(dest),
             QJsonObject({{"ready", false}, {"stale", QJsonArray()}, {"needs_disc", true}}));

    const Run built =
        run(dest, {"--iso", disc, "--patch", patch}, ownGroup ? m_buildEnvironment : QStringList());
    QVERIFY2(built.succeeded(), qPrintable(built.lines.join('\n')));
    verifyProtocol(built);
    QCOMPARE(built.starting("@step ").first(), QStringLiteral("@step 1 5 Checking the files"));
    QVERIFY(QFile::exists(dest + "/build/host/liborv.dylib"));
    QVERIFY(QFile::exists(dest + "/game/DATA/TITLE.TXT"));

    QCOMPARE(status(dest),
             QJsonObject({{"ready", true}, {"stale", QJsonArray()}, {"needs_disc", false}}));
}

void TestToolchain::toolchainChangeMakesTheGameStaleAndARebuildNeedsNoDisc() {
    const QString app = TestEnvironment::resourcesIn(freshFolder("app"));
    QVERIFY(TestEnvironment::copyStage(freshFolder("app")));
    const QString dest = freshFolder("rebuild");
    QVERIFY(run(dest, {"--iso", disc, "--patch", patch}, m_buildEnvironment, app).succeeded());
    QCOMPARE(status(dest, app).value("ready"), QJsonValue(true));

    QFile translator(app + "/source/xlift/translate.py");
    QVERIFY(translator.open(QIODevice::Append));
    translator.write("\n# a newer recompiler\n");
    translator.close();
    const QJsonObject stale = status(dest, app);
    QCOMPARE(stale.value("ready"), QJsonValue(false));
    QCOMPARE(stale.value("needs_disc"), QJsonValue(false));
    QVERIFY(stale.value("stale").toArray().contains(
        QStringLiteral("the toolchain changed since the game was built")));

    // The application rebuilds with "--download" when no disc is needed: nothing is fetched.
    const Run rebuilt =
        run(dest, {"--download"},
            m_buildEnvironment + QStringList{"ORV_INPUTS_URL=http://127.0.0.1:1/"}, app);
    QVERIFY2(rebuilt.succeeded(), qPrintable(rebuilt.lines.join('\n')));
    verifyProtocol(rebuilt);
    QCOMPARE(rebuilt.starting("@step ").first(),
             QStringLiteral("@step 1 3 Checking the game data"));
    QCOMPARE(status(dest, app),
             QJsonObject({{"ready", true}, {"stale", QJsonArray()}, {"needs_disc", false}}));

    QVERIFY(QFile::remove(dest + "/game/AUDIO/MUSIC.BIN"));
    const QJsonObject incomplete = status(dest, app);
    QCOMPARE(incomplete.value("ready"), QJsonValue(false));
    QCOMPARE(incomplete.value("needs_disc"), QJsonValue(true));
}

void TestToolchain::wrongInputsFailBeforeAnythingIsBuilt_data() {
    QTest::addColumn<QString>("discName");
    QTest::addColumn<QByteArray>("discBytes"); // empty: the sample disc image
    QTest::addColumn<QString>("patchName");
    QTest::addColumn<QByteArray>("patchBytes"); // empty: the sample patch
    QTest::addColumn<QString>("error");

    const QByteArray notADisc("ORVDISC\0 but not the right one", 31);
    const QString discDigest = md5Hex(notADisc).left(4),
                  wantedDisc = wantedMd5("ORVDISC.ISO").left(4);
    QTest::newRow("wrong disc image")
        << "ORVDISC.ISO" << notADisc << "orvanta20patch.zip" << QByteArray()
        << QString(
               "ORVDISC.ISO is not the disc image this needs (MD5 %1…, wanted %2…); see the README")
               .arg(discDigest, wantedDisc);
    const QByteArray notAPatch("PK\3\4 some other patch");
    QTest::newRow("wrong patch") << "ORVDISC.ISO" << QByteArray() << "orvanta11patch.zip"
                                 << notAPatch
                                 << QString("orvanta11patch.zip is not the 2.0 patch this needs "
                                            "(MD5 %1…, wanted %2…); see the README")
                                        .arg(md5Hex(notAPatch).left(4),
                                             wantedMd5("orvanta20patch.zip").left(4));
    QTest::newRow("missing disc image")
        << "" << QByteArray() << "orvanta20patch.zip" << QByteArray()
        << "The file chosen as the disc image, %1, does not exist.";
}

void TestToolchain::wrongInputsFailBeforeAnythingIsBuilt() {
    QFETCH(QString, discName);
    QFETCH(QByteArray, discBytes);
    QFETCH(QString, patchName);
    QFETCH(QByteArray, patchBytes);
    QFETCH(QString, error);
    const QString inputs = freshFolder("inputs");
    const QString discPath =
        inputs + '/' + (discName.isEmpty() ? QStringLiteral("absent.iso") : discName);
    const QString patchPath = inputs + '/' + patchName;
    if (!discName.isEmpty())
        TestEnvironment::writeFile(discPath, discBytes.isEmpty() ? TestEnvironment::readFile(disc)
                                                                 : discBytes);
    TestEnvironment::writeFile(patchPath, patchBytes.isEmpty() ? TestEnvironment::readFile(patch)
                                                               : patchBytes);
    const QString dest = freshFolder("wrong");

    const Run failed = run(dest, {"--iso", discPath, "--patch", patchPath}, m_buildEnvironment);
    QCOMPARE(failed.exitStatus, QProcess::NormalExit);
    QVERIFY(failed.exitCode != 0);
    QCOMPARE(failed.starting("@error "), QStringList{"@error " + error.replace("%1", discPath)});
    QVERIFY(failed.starting("@done").isEmpty());
    QVERIFY(!QFile::exists(dest + "/game"));
    QVERIFY(!QFile::exists(dest + "/build/host/liborv.dylib"));
}

void TestToolchain::buildByDownloadOverHttp_data() {
    QTest::addColumn<qint64>("partialBytes");
    QTest::newRow("fresh") << qint64(0);
    QTest::newRow("resumed partial file") << qint64(1000000);
}

void TestToolchain::buildByDownloadOverHttp() {
    QFETCH(qint64, partialBytes);
    RangeHttpServer server(samples);
    QVERIFY(server.listen());
    const QString dest = freshFolder("download");
    if (partialBytes)
        TestEnvironment::writeFile(dest + "/downloads/ORVDISC.ISO.part",
                                   TestEnvironment::readFile(disc).left(partialBytes));

    QProcess process;
    prepare(process, dest, {"--download"},
            m_buildEnvironment + QStringList{"ORV_INPUTS_URL=" + server.baseUrl()});
    QSignalSpy finished(&process, &QProcess::finished);
    process.start();
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 120000);
    const Run built = collect(process);
    QVERIFY2(built.succeeded(), qPrintable(built.lines.join('\n')));
    verifyProtocol(built);

    const QStringList steps = built.starting("@step ");
    QCOMPARE(steps.mid(0, 3),
             (QStringList{"@step 1 7 Downloading the disc image", "@step 2 7 Downloading the patch",
                          "@step 3 7 Checking the files"}));
    const int downloading = built.lines.indexOf(steps[0]);
    QVERIFY(built.lines.mid(downloading, built.lines.indexOf(steps[1]) - downloading)
                .filter("@progress ")
                .size() > 5);

    QCOMPARE(server.requests().size(), 2);
    const RangeHttpServer::Request discRequest = server.requests().first();
    QCOMPARE(discRequest.path, QStringLiteral("/ORVDISC.ISO"));
    QCOMPARE(discRequest.range,
             partialBytes ? "bytes=" + QByteArray::number(partialBytes) + '-' : QByteArray());
    QCOMPARE(discRequest.status, partialBytes ? 206 : 200);
    QCOMPARE(
        built.lines.contains(QStringLiteral("Resuming ORVDISC.ISO at %1 bytes.").arg(partialBytes)),
        partialBytes != 0);

    QVERIFY(!QFile::exists(dest + "/downloads"));
    QCOMPARE(status(dest),
             QJsonObject({{"ready", true}, {"stale", QJsonArray()}, {"needs_disc", false}}));
}

void TestToolchain::sigtermToTheGroupStopsTheBuildAndEveryProcessInIt() {
    // A compiler that never finishes, and leaves a grandchild behind if it were let go.
    const QString tools = freshFolder("slow-tools");
    TestEnvironment::writeExecutable(tools + "/cc", "#!/bin/sh\nsleep 120 &\nwait\n");
    const QString dest = freshFolder("cancel");
    QProcess process;
    prepare(process, dest, {"--iso", disc, "--patch", patch},
            m_buildEnvironment + QStringList{"PATH=" + tools + ':' + qEnvironmentVariable("PATH")});
    QSignalSpy finished(&process, &QProcess::finished);
    process.start();
    QVERIFY(process.waitForStarted());
    const pid_t group = pid_t(process.processId());
    const auto stopLeftovers = qScopeGuard([group] {
        if (QTest::currentTestFailed()) ::kill(-group, SIGKILL);
    });

    // The script, its compilers and their sleeps: all in the script's own group.
    QTRY_VERIFY_WITH_TIMEOUT(ProcessGroups::anyRuns(ProcessGroups::members(group), "sleep"), 60000);
    QCOMPARE(::kill(-group, SIGTERM), 0);
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 10000);
    QVERIFY(!collect(process).succeeded());
    QTRY_VERIFY_WITH_TIMEOUT(ProcessGroups::members(group).isEmpty(), 10000);

    QVERIFY(!QFile::exists(dest + "/build/host/liborv.dylib"));
    QVERIFY(!QFile::exists(dest + "/build/host/liborv.dylib.partial"));
    QCOMPARE(status(dest).value("ready"), QJsonValue(false));
}

void TestToolchain::builtGameRunsUnderTheGameHost_data() {
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("signal");
    QTest::newRow("plays to the end") << "" << 0 << 0;
    QTest::newRow("crash") << "crash" << 3 << 0;
    QTest::newRow("unloadable") << "unloadable" << 2 << 0;
    QTest::newRow("signal") << "signal" << 0 << int(SIGSEGV);
}

void TestToolchain::builtGameRunsUnderTheGameHost() {
    QFETCH(QString, end);
    QFETCH(int, exitCode);
    QFETCH(int, signal);
    const QString home = m_environment.root() + "/played";
    if (!QFile::exists(home + "/build/host/liborv.dylib"))
        QVERIFY(run(home, {"--iso", disc, "--patch", patch}, m_buildEnvironment).succeeded());
    QFile::remove(home + "/.launched");

    QStringList arguments{"--setup", "-psn_0_42", "--level", "3"};
    QStringList expected{"--game", home + "/game", "--run", "--resolution",
                         "native", "--level",      "3"};
    for (int launch = 1; launch <= 2; ++launch) {
        QProcess game;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ORV_PLAY", "1");
        environment.insert("ORV_HOME", home);
        environment.insert("ORV_SAMPLE_TICK_MS", "0");
        if (!end.isEmpty()) environment.insert("ORV_SAMPLE_END", end);
        game.setProcessEnvironment(environment);
        game.start(QStringLiteral(ORV_EXECUTABLE), arguments);
        QVERIFY(game.waitForFinished(60000));
        const QStringList output = QString::fromUtf8(game.readAllStandardOutput()).split('\n');

        QCOMPARE(output.first(), QStringLiteral("Orvanta sample game 2.0, given %1 arguments:")
                                     .arg(expected.size() + 1));
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(output.value(i + 2), QStringLiteral("  [%1] %2").arg(i + 1).arg(expected[i]));
        QVERIFY(output.contains("Version 2.0")); // read from the game's data folder
        QVERIFY(output.contains("The voyage is over: 276 stars charted, final score 1374."));
        if (signal) {
            QCOMPARE(game.exitStatus(), QProcess::CrashExit);
            QCOMPARE(game.exitCode(), signal);
        } else {
            QCOMPARE(game.exitStatus(), QProcess::NormalExit);
            QCOMPARE(game.exitCode(), exitCode);
        }
        expected.removeAll("--resolution");
        expected.removeAll("native");
    }
}

QTEST_GUILESS_MAIN(TestToolchain)
#include "tst_toolchain.moc"
