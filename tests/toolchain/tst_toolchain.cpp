// The shipped toolchain end to end: the staged install script run with the arguments and the
// environment the application gives it, the sample inputs it checks, downloads and builds from,
// and the built game run by the game host.
#include "ProcessProbe.h"
#include "RangeHttpServer.h"
#include "StagedApplication.h"
#include "TestEnvironment.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <thread>

#include <poll.h>
#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#endif
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

const QString resources = StagedApplication::resourcesIn(QStringLiteral(ORV_STAGE));
const QString samples = resources + QStringLiteral("/samples");
const QString disc = samples + QStringLiteral("/ORVDISC.ISO");
const QString patch = samples + QStringLiteral("/orvanta20patch.zip");
const QString stoppedSentence =
    QStringLiteral("The build was stopped before it finished; start it again to build the game.");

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

qint64 wantedSize(const QString& name) {
    const auto inputs =
        QJsonDocument::fromJson(TestEnvironment::readFile(samples + "/inputs.json")).object();
    return inputs.value(name).toObject().value("size").toInteger();
}

// A name as the install script prints it: backslashes and line breaks escaped.
QString escaped(QString name) {
    return name.replace('\\', QStringLiteral("\\\\"))
        .replace('\n', QStringLiteral("\\n"))
        .replace('\r', QStringLiteral("\\r"));
}

// A disc image in the sample format: magic, format 1, the entry count it claims, then each
// entry's name, offset and size, then the files' data.
QByteArray discImage(const QList<QPair<QByteArray, QByteArray>>& files, quint32 claimed) {
    const auto number = [](quint64 value, int bytes) {
        QByteArray out;
        for (int i = 0; i < bytes; ++i)
            out += char((value >> (8 * i)) & 0xff);
        return out;
    };
    qint64 offset = 16;
    for (const auto& [name, data] : files)
        offset += 2 + name.size() + 16;
    QByteArray head = QByteArray("ORVDISC\0", 8) + number(1, 4) + number(claimed, 4), body;
    for (const auto& [name, data] : files) {
        head += number(name.size(), 2) + name + number(offset + body.size(), 8) +
                number(data.size(), 8);
        body += data;
    }
    return head + body;
}

// The sample patch with one more member, `name`; a "\1" in the name becomes a NUL byte, which
// the archive tools would not write.
QByteArray patchWithExtraMember(const QString& folder, const QByteArray& name) {
    const QString out = folder + "/extra.zip";
    QDir().mkpath(folder);
    QProcess python;
    python.start("python3", {"-I", "-c",
                             "import sys, zipfile\n"
                             "src, out, name = sys.argv[1:4]\n"
                             "with zipfile.ZipFile(src) as s, zipfile.ZipFile(out, 'w') as z:\n"
                             "    for m in s.infolist(): z.writestr(m, s.read(m))\n"
                             "    z.writestr(name, b'an extra note\\n')\n",
                             patch, out, QString::fromUtf8(name)});
    if (!python.waitForFinished(30000) || python.exitCode() != 0) return {};
    QByteArray bytes = TestEnvironment::readFile(out);
    return bytes.replace(name, QByteArray(name).replace('\1', '\0'));
}

// Every file below `folder` with its size and time of change.
QStringList filesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        files << QStringLiteral("%1 %2 %3")
                     .arg(file.filePath())
                     .arg(file.size())
                     .arg(file.lastModified().toMSecsSinceEpoch());
    }
    files.sort();
    return files;
}

// What a row of the failure table sets up before its build: a scratch folder and the
// destination are fresh; it may give the run a copy of the application of its own, change the
// mode's arguments and the environment, serve files from a loopback server and hold the build's
// lock until the run is over.
struct FailureSetup {
    QString scratch, dest, app = resources;
    QStringList mode{"--iso", disc, "--patch", patch};
    QStringList environment;
    std::unique_ptr<RangeHttpServer> server;
    int heldLock = -1;

    ~FailureSetup() {
        if (heldLock >= 0) ::close(heldLock);
    }
    QString ownApp() {
        if (app == resources && StagedApplication::copyTo(scratch + "/app"))
            app = StagedApplication::resourcesIn(scratch + "/app");
        return app;
    }
    void download(const QString& url) {
        mode = {"--download"};
        environment << "ORV_INPUTS_URL=" + url;
    }
    QString serve(const QString& folder, RangeHttpServer::Lie lie = RangeHttpServer::Lie::None) {
        server = std::make_unique<RangeHttpServer>(folder);
        server->setLie(lie);
        return server->listen() ? server->baseUrl() : QString();
    }
};
using FailureSetupStep = std::function<void(FailureSetup&)>;

} // namespace

Q_DECLARE_METATYPE(FailureSetupStep)

class TestToolchain : public QObject {
    Q_OBJECT

  private slots:
    void statusBeforeAndAfterABuildFromFiles_data();
    void statusBeforeAndAfterABuildFromFiles();
    void toolchainChangeMakesTheGameStaleAndARebuildNeedsNoDisc();
    void scriptRunsFromItsShippedBytecode_data();
    void scriptRunsFromItsShippedBytecode();
    void theShippedBodyComesBeforeAnyOtherOnTheModulePath();
    void wrongInputsFailBeforeAnythingIsBuilt_data();
    void wrongInputsFailBeforeAnythingIsBuilt();
    void buildByDownloadOverHttp_data();
    void buildByDownloadOverHttp();
    void aBuildTellsAmountsPaceAndTimeLeft();
    void httpsTrustsTheInterpretersAndTheShippedAuthorities_data();
    void httpsTrustsTheInterpretersAndTheShippedAuthorities();
    void sigtermToTheGroupStopsTheBuildAndEveryProcessInIt();
    void theScriptSpeaksTheLanguageItIsGiven_data();
    void theScriptSpeaksTheLanguageItIsGiven();
    void aGermanBuildSpeaksGermanToItsLastLine_data();
    void aGermanBuildSpeaksGermanToItsLastLine();
    void theBuildStopsWhenNobodyReadsItsOutput();
    void builtGameRunsUnderTheGameHost_data();
    void builtGameRunsUnderTheGameHost();
    void downloadsAreBoundedAndDamageIsFetchedAgain_data();
    void downloadsAreBoundedAndDamageIsFetchedAgain();
    void plantedLinksAreNeverWrittenThrough_data();
    void plantedLinksAreNeverWrittenThrough();
    void theDiscImageUnpackedIsTheOneChecked();
    void namesNeverStartAProtocolLine_data();
    void namesNeverStartAProtocolLine();
    void craftedInputsFailWithOneSentence_data();
    void craftedInputsFailWithOneSentence();
    void eachFailureSaysWhatHappenedAndWhatToDo_data();
    void eachFailureSaysWhatHappenedAndWhatToDo();
    void failedOrCancelledRebuildKeepsThePreviousGame_data();
    void failedOrCancelledRebuildKeepsThePreviousGame();
    void aRebuildRemovesNoFileItDidNotMake_data();
    void aRebuildRemovesNoFileItDidNotMake();

  private:
    QString freshFolder(const QString& name);
    QStringList contractArguments(const QString& dest, const QString& app,
                                  const QStringList& mode) const;
    void prepare(QProcess& process, const QString& dest, const QStringList& mode,
                 const QStringList& env, const QString& app = resources);
    Run run(const QString& dest, const QStringList& mode, const QStringList& env = {},
            const QString& app = resources);
    QJsonObject status(const QString& dest, const QString& app = resources,
                       QString* imports = nullptr, const QStringList& env = {});
    Run runEnding(const QString& ending, const QString& dest, const QStringList& env);
    static Run collect(QProcess& process);
    static Run runToEnd(QProcess& process);
    QString appExpecting(const QString& name, const QByteArray& discBytes,
                         const QByteArray& patchBytes);
    void verifyProtocol(const Run& run);
    void verifyFailure(const Run& run, const QString& sentence, const QString& detail = {});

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
    // English, whatever the machine's language, unless a test asks for another.
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        environment.remove(variable);
    environment.insert("LANG", "C.UTF-8");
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

// Runs the started-to-be process to its end while this thread's event loop (and so any loopback
// server of the test) keeps going.
Run TestToolchain::runToEnd(QProcess& process) {
    QSignalSpy finished(&process, &QProcess::finished);
    process.start();
    if (!QTest::qWaitFor([&] { return finished.count() == 1; }, 120000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return collect(process);
}

// A copy of the application whose inputs.json wants the given disc image and patch (empty:
// the samples), so that crafted inputs get past the digest check.
QString TestToolchain::appExpecting(const QString& name, const QByteArray& discBytes,
                                    const QByteArray& patchBytes) {
    const QString root = freshFolder(name);
    if (!StagedApplication::copyTo(root)) return {};
    const QString app = StagedApplication::resourcesIn(root);
    const auto entry = [](const QByteArray& bytes) {
        return QJsonObject{{"md5", md5Hex(bytes)}, {"size", bytes.size()}};
    };
    const QJsonObject inputs{
        {"ORVDISC.ISO", entry(discBytes.isEmpty() ? TestEnvironment::readFile(disc) : discBytes)},
        {"orvanta20patch.zip",
         entry(patchBytes.isEmpty() ? TestEnvironment::readFile(patch) : patchBytes)}};
    TestEnvironment::writeFile(app + "/samples/inputs.json", QJsonDocument(inputs).toJson());
    return app;
}

// The status the script answers; with `imports`, also where the interpreter took each module's
// code from (its -v report).
QJsonObject TestToolchain::status(const QString& dest, const QString& app, QString* imports,
                                  const QStringList& env) {
    QProcess process;
    prepare(process, dest, {"--status"}, env, app);
    if (imports)
        process.setArguments(QStringList{"-v"} + process.arguments());
    else
        process.setStandardErrorFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    if (!process.waitForFinished(60000)) return {};
    if (imports) *imports = QString::fromUtf8(process.readAllStandardError());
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

// A failure as the player reads it: one message, the build's last line, that says what happened
// and what to do next, with no digest, no path of a temporary file and no exception's name in it;
// `detail`, when given, is a line of the log above it. `sentence` and `detail` may hold "{any}"
// for text that differs from run to run.
void TestToolchain::verifyFailure(const Run& run, const QString& sentence, const QString& detail) {
    const auto pattern = [](const QString& text) {
        return QRegularExpression(
            "^" + QRegularExpression::escape(text).replace(QStringLiteral("\\{any\\}"), ".+") +
            "$");
    };
    QVERIFY(!run.succeeded());
    QVERIFY(run.starting("@done").isEmpty());
    const QStringList errors = run.starting("@error ");
    QCOMPARE(errors.size(), 1);
    QCOMPARE(run.lines.last(), errors.first());
    const QString said = errors.first().mid(7);
    QVERIFY2(pattern(sentence).match(said).hasMatch(), qPrintable(said));
    static const QRegularExpression digest("[0-9a-f]{4}…|[0-9a-f]{32}|MD5");
    static const QRegularExpression temporary("\\.(tmp|part|partial)\\b|\\.orv-next");
    static const QRegularExpression exception("[A-Z][a-z]+(Error|Exception)\\b|Errno|Traceback");
    static const QRegularExpression nextStep(
        "try again|choose|reinstall|install|remove|move|check|connect|free|wait|set |start",
        QRegularExpression::CaseInsensitiveOption);
    for (const QRegularExpression* unwanted : {&digest, &temporary, &exception})
        QVERIFY2(!unwanted->match(said).hasMatch(), qPrintable(said));
    QVERIFY2(nextStep.match(said).hasMatch(), qPrintable(said));
    QVERIFY2(run.lines.filter("Traceback").isEmpty(), qPrintable(run.lines.join('\n')));
    if (detail.isEmpty()) return;
    const qsizetype at = run.lines.indexOf(pattern(detail));
    QVERIFY2(at >= 0 && at < run.lines.size() - 1,
             qPrintable(detail + " is not above the failure in:\n" + run.lines.join('\n')));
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
    const QString app = StagedApplication::resourcesIn(freshFolder("app"));
    QVERIFY(StagedApplication::copyTo(freshFolder("app")));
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
    // The answer is the application's to read, in any language.
    QCOMPARE(status(dest, app, nullptr, {"LANGUAGE=de", "LANG=de_DE.UTF-8"}), stale);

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

void TestToolchain::scriptRunsFromItsShippedBytecode_data() {
    QTest::addColumn<bool>("sourceChanged");
    QTest::newRow("as built") << false;
    QTest::newRow("its source changed since") << true;
}

// The script's body is loaded from the bytecode built with the application while that matches
// the source, and compiled afresh once the source has changed (never old code run for new).
// Neither run writes into the application.
void TestToolchain::scriptRunsFromItsShippedBytecode() {
    QFETCH(bool, sourceChanged);
    const QString root = freshFolder(QStringLiteral("bytecode-%1").arg(sourceChanged));
    QVERIFY(StagedApplication::copyTo(root));
    const QString app = StagedApplication::resourcesIn(root);
    const QString script = app + "/source/orv/tools/install";
    if (sourceChanged) {
        QFile body(script + "/orv_install.py");
        QVERIFY(body.open(QIODevice::Append));
        body.write("\n# a newer script\n");
    }
    const QStringList before = filesBelow(app);

    QString imports;
    QCOMPARE(
        status(freshFolder(QStringLiteral("bytecode-dest-%1").arg(sourceChanged)), app, &imports),
        QJsonObject({{"ready", false}, {"stale", QJsonArray()}, {"needs_disc", true}}));
    QCOMPARE(imports.contains("code object from '" + script + "/__pycache__/orv_install."),
             !sourceChanged);
    QVERIFY(imports.contains("code object from '" + script + "/__pycache__/orv_words."));
    QCOMPARE(filesBelow(app), before);
}

// An interpreter whose own module folders hold a module of the body's name (a bundle's Python
// with packages of its own; here the staged link made a virtual environment) still runs the body
// shipped beside the entry.
void TestToolchain::theShippedBodyComesBeforeAnyOtherOnTheModulePath() {
    const QString root = freshFolder("impostor-app");
    QVERIFY(StagedApplication::copyTo(root));
    const QString app = StagedApplication::resourcesIn(root);
    const QFileInfo interpreter(app + "/toolchain/python/bin/python3");
    if (interpreter.isSymLink())
        TestEnvironment::writeFile(
            app + "/toolchain/python/pyvenv.cfg",
            "home = " + QFileInfo(interpreter.symLinkTarget()).absolutePath().toUtf8() +
                "\ninclude-system-site-packages = false\n");
    QProcess query;
    query.start(interpreter.filePath(),
                {"-I", "-c", "import sysconfig; print(sysconfig.get_paths()['purelib'])"});
    QVERIFY(query.waitForFinished(30000));
    const QString modules = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    QVERIFY2(modules.startsWith(app), qPrintable(modules));
    TestEnvironment::writeFile(
        modules + "/orv_install.py",
        "def main(argv):\n    print('{\"impostor\": true}')\n    return 0\n");

    QCOMPARE(status(freshFolder("impostor-dest"), app),
             QJsonObject({{"ready", false}, {"stale", QJsonArray()}, {"needs_disc", true}}));
}

void TestToolchain::wrongInputsFailBeforeAnythingIsBuilt_data() {
    QTest::addColumn<QString>("discName");
    QTest::addColumn<QByteArray>("discBytes"); // empty: the sample disc image
    QTest::addColumn<QString>("patchName");
    QTest::addColumn<QByteArray>("patchBytes"); // empty: the sample patch
    QTest::addColumn<QString>("error"); // %1 stands for the disc image's path, %2 the patch's
    QTest::addColumn<QString>("detail");

    const QByteArray notADisc("ORVDISC\0 but not the right one", 31);
    QTest::newRow("wrong disc image")
        << "ORVDISC.ISO" << notADisc << "orvanta20patch.zip" << QByteArray()
        << "This isn't the ORVDISC.ISO the game needs: it may be another release, or damaged. "
           "Choose it again, or download it instead."
        << "%1: MD5 " + md5Hex(notADisc) + ", wanted " + wantedMd5("ORVDISC.ISO") + '.';
    const QByteArray notAPatch("PK\3\4 some other patch");
    QTest::newRow("wrong patch")
        << "ORVDISC.ISO" << QByteArray() << "orvanta11patch.zip" << notAPatch
        << "This isn't the orvanta20patch.zip the game needs: it may be another release, or "
           "damaged. Choose it again, or download it instead."
        << "%2: MD5 " + md5Hex(notAPatch) + ", wanted " + wantedMd5("orvanta20patch.zip") + '.';
    QTest::newRow("missing disc image")
        << "" << QByteArray() << "orvanta20patch.zip" << QByteArray()
        << "The disc image you chose, %1, is not there any more. Choose it again, or download it "
           "instead."
        << "";
}

void TestToolchain::wrongInputsFailBeforeAnythingIsBuilt() {
    QFETCH(QString, discName);
    QFETCH(QByteArray, discBytes);
    QFETCH(QString, patchName);
    QFETCH(QByteArray, patchBytes);
    QFETCH(QString, error);
    QFETCH(QString, detail);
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
    const auto fill = [&](const QString& text) {
        return QString(text).replace("%1", discPath).replace("%2", patchPath);
    };
    verifyFailure(failed, fill(error), fill(detail));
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
    const QString resumed = QStringLiteral("Resuming ORVDISC.ISO: %1 of %2 MB already here.")
                                .arg(partialBytes / 1e6, 0, 'f', 1)
                                .arg(wantedSize("ORVDISC.ISO") / 1e6, 0, 'f', 1);
    QCOMPARE(built.lines.contains(resumed), partialBytes != 0);

    QVERIFY(!QFile::exists(dest + "/downloads"));
    QCOMPARE(status(dest),
             QJsonObject({{"ready", true}, {"stale", QJsonArray()}, {"needs_disc", false}}));
}

// From a slow server, the newest line of a download says how much of the file has come, how fast
// and how long the rest takes; the newest line of the compile step counts the files. Only the
// lines' shape is looked at: their timing is the machine's.
void TestToolchain::aBuildTellsAmountsPaceAndTimeLeft() {
    RangeHttpServer server(samples);
    server.setPace(20000); // 2 MB/s: some seconds for the disc image
    QVERIFY(server.listen());
    const QString dest = freshFolder("slow-download");
    QProcess process;
    prepare(process, dest, {"--download"},
            m_buildEnvironment + QStringList{"ORV_INPUTS_URL=" + server.baseUrl()});
    const Run built = runToEnd(process);
    QVERIFY2(built.succeeded(), qPrintable(built.lines.join('\n')));

    const QStringList steps = built.starting("@step ");
    const auto linesOfStep = [&](int index) {
        const qsizetype from = built.lines.indexOf(steps[index]);
        const qsizetype to =
            index + 1 < steps.size() ? built.lines.indexOf(steps[index + 1]) : built.lines.size();
        QStringList said = built.lines.mid(from + 1, to - from - 1);
        said.removeIf([](const QString& line) { return line.startsWith('@'); });
        return said;
    };
    const QString total = QString::number(wantedSize("ORVDISC.ISO") / 1e6, 'f', 1);
    static const QRegularExpression amounts(
        "^ORVDISC\\.ISO: (\\d+\\.\\d) of " + QRegularExpression::escape(total) +
        " MB(, \\d+(\\.\\d)? (KB|MB)/s(, about \\d+ (s|min) left)?)?$");
    const QStringList downloading = linesOfStep(0).mid(1); // after "Downloading … from …"
    QVERIFY(downloading.size() >= 3);
    double before = 0;
    for (const QString& line : downloading) {
        const QRegularExpressionMatch match = amounts.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        QVERIFY(match.captured(1).toDouble() >= before);
        before = match.captured(1).toDouble();
    }
    QVERIFY2(!downloading.filter(QRegularExpression("/s, about \\d+ s left$")).isEmpty(),
             qPrintable(downloading.join('\n')));
    QVERIFY(downloading.last().startsWith("ORVDISC.ISO: " + total + " of " + total + " MB"));

    static const QRegularExpression count(
        "^Compiling (\\d+) of (\\d+) files(, about \\d+ (s|min) left)?$");
    const QStringList compiling = linesOfStep(6).filter(QRegularExpression("^Compiling "));
    const int files = int(built.lines.filter(QRegularExpression("^\\[\\d+/\\d+\\] ")).size()) - 1;
    QVERIFY(!compiling.isEmpty());
    int compiled = 0;
    for (const QString& line : compiling) {
        const QRegularExpressionMatch match = count.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        QCOMPARE(match.captured(2).toInt(), files);
        QVERIFY(match.captured(1).toInt() > compiled);
        compiled = match.captured(1).toInt();
    }
    QCOMPARE(compiled, files);
}

void TestToolchain::httpsTrustsTheInterpretersAndTheShippedAuthorities_data() {
    QTest::addColumn<bool>("interpreterFinds"); // SSL_CERT_FILE names the server's authority
    QTest::addColumn<bool>("shipped");          // toolchain/certificates.pem holds it
    QTest::addColumn<bool>("trusted");
    QTest::newRow("the interpreter's own") << true << false << true;
    QTest::newRow("none of its own, the shipped ones (a Mac without the developer tools)")
        << false << true << true;
    QTest::newRow("none at all") << false << false << false;
}

// The download route over https: the script trusts the certificate authorities its interpreter
// finds and those shipped beside the toolchain; a server that neither vouches for is refused in
// one sentence, before a byte is fetched.
void TestToolchain::httpsTrustsTheInterpretersAndTheShippedAuthorities() {
    QFETCH(bool, interpreterFinds);
    QFETCH(bool, shipped);
    QFETCH(bool, trusted);
    const QString authority = QStringLiteral(ORV_FIXTURES "/tls/ca.pem");
    QSslConfiguration identity = QSslConfiguration::defaultConfiguration();
    identity.setLocalCertificate(
        QSslCertificate(TestEnvironment::readFile(ORV_FIXTURES "/tls/server.pem")));
    identity.setPrivateKey(
        QSslKey(TestEnvironment::readFile(ORV_FIXTURES "/tls/server.key"), QSsl::Ec));
    RangeHttpServer server(samples);
    server.useTls(identity);
    QVERIFY(server.listen());

    const QString root = freshFolder("https-app");
    QVERIFY(StagedApplication::copyTo(root));
    const QString app = StagedApplication::resourcesIn(root);
    QVERIFY(!QFile::exists(app + "/toolchain/certificates.pem"));
    if (shipped) QVERIFY(QFile::copy(authority, app + "/toolchain/certificates.pem"));
    const QString nowhere = m_environment.root() + "/no authorities here";
    const QString dest = freshFolder("https-download");
    QProcess process;
    prepare(process, dest, {"--download"},
            m_buildEnvironment +
                QStringList{"ORV_INPUTS_URL=" + server.baseUrl(),
                            "SSL_CERT_FILE=" + (interpreterFinds ? authority : nowhere),
                            "SSL_CERT_DIR=" + nowhere},
            app);
    const Run built = runToEnd(process);

    if (trusted) {
        QVERIFY2(built.succeeded(), qPrintable(built.lines.join('\n')));
        QCOMPARE(server.requests().size(), 2);
        return;
    }
    verifyFailure(built,
                  "The download server's identity could not be confirmed, so nothing was "
                  "downloaded from it; check the download address and try again.",
                  server.baseUrl() + "ORVDISC.ISO: its certificate is not trusted here ({any}).");
    QVERIFY(server.requests().isEmpty());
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
    QTRY_VERIFY_WITH_TIMEOUT(ProcessProbe::anyRuns(ProcessProbe::aliveInGroup(group), "sleep"),
                             60000);
    QCOMPARE(::kill(-group, SIGTERM), 0);
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 10000);
    verifyFailure(collect(process), stoppedSentence);
    QTRY_VERIFY_WITH_TIMEOUT(ProcessProbe::aliveInGroup(group).isEmpty(), 10000);

    QVERIFY(!QFile::exists(dest + "/build/host/liborv.dylib"));
    QVERIFY(!QFile::exists(dest + "/build/host/liborv.dylib.partial"));
    QCOMPARE(status(dest).value("ready"), QJsonValue(false));
}

// The application died (its guard killed first): the pipe the script writes to has no reader
// any more. The build stops as when cancelled, the compiler's own children included, even while
// the script has nothing to say.
void TestToolchain::theScriptSpeaksTheLanguageItIsGiven_data() {
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("german");
    QTest::newRow("LANGUAGE") << QStringList{"LANGUAGE=de"} << true;
    QTest::newRow("LANG alone") << QStringList{"LANG=de_DE.UTF-8"} << true;
    QTest::newRow("LC_MESSAGES before LANG")
        << QStringList{"LC_MESSAGES=de_AT.UTF-8", "LANG=en_US.UTF-8"} << true;
    QTest::newRow("LC_ALL before LC_MESSAGES")
        << QStringList{"LC_ALL=en_GB.UTF-8", "LC_MESSAGES=de_DE.UTF-8"} << false;
    QTest::newRow("LANGUAGE before LC_ALL") << QStringList{"LANGUAGE=de", "LC_ALL=C"} << true;
    QTest::newRow("a language without a catalogue, then German")
        << QStringList{"LANGUAGE=fr:de"} << true;
    QTest::newRow("English, then German") << QStringList{"LANGUAGE=en_GB:de"} << false;
    QTest::newRow("no catalogue for the language") << QStringList{"LANG=fr_FR.UTF-8"} << false;
}

// The languages are the application's, in its order: English, the texts' own, ends the list.
void TestToolchain::theScriptSpeaksTheLanguageItIsGiven() {
    QFETCH(QStringList, environment);
    QFETCH(bool, german);
    const QString missing = m_environment.root() + "/missing.iso";
    const Run failed = run(freshFolder("language"), {"--iso", missing, "--patch", patch},
                           m_buildEnvironment + environment);
    QCOMPARE(failed.lines.last(),
             german ? "@error Das gewählte Disc-Image, " + missing +
                          ", ist nicht mehr da. Wähle es erneut aus oder lade es stattdessen "
                          "herunter."
                    : "@error The disc image you chose, " + missing +
                          ", is not there any more. Choose it again, or download it instead.");
}

void TestToolchain::aGermanBuildSpeaksGermanToItsLastLine_data() {
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("lastLine");
    QTest::newRow("built") << "built"
                           << "@done";
    QTest::newRow("failed") << "failed"
                            << "@error Das ist nicht die Datei ORVDISC.ISO, die das Spiel braucht: "
                               "Sie kann aus einer anderen Ausgabe stammen oder beschädigt sein. "
                               "Wähle sie erneut aus oder lade sie stattdessen herunter.";
    QTest::newRow("cancelled") << "cancelled"
                               << "@error Das Bauen wurde angehalten, bevor es fertig war; starte "
                                  "es erneut, um das Spiel zu bauen.";
}

// Under a German environment every line the script says itself is German, from the first step
// to the last line: none is a line that the same build says in English (tool output aside).
void TestToolchain::aGermanBuildSpeaksGermanToItsLastLine() {
    QFETCH(QString, ending);
    QFETCH(QString, lastLine);
    const Run english = runEnding(ending, freshFolder("english"), {});
    const Run german =
        runEnding(ending, freshFolder("german"), {"LANGUAGE=de", "LANG=de_DE.UTF-8"});
    QVERIFY(!german.lines.isEmpty() && !english.lines.isEmpty());
    QCOMPARE(german.lines.last(), lastLine);
    const QStringList steps = german.starting("@step ");
    const QStringList titles{"Dateien werden geprüft", "Disc-Image wird entpackt",
                             "Patch wird angewendet", "Programm des Spiels wird übersetzt",
                             "Spiel wird kompiliert"};
    QVERIFY(!steps.isEmpty());
    for (int i = 0; i < steps.size(); ++i)
        QCOMPARE(steps[i], QStringLiteral("@step %1 5 %2").arg(i + 1).arg(titles.value(i)));
    QCOMPARE(steps.size(), ending == "failed" ? 1 : 5);
    static const QRegularExpression toolsOwn("^(@progress |@done$|xlift: | @)");
    for (const QString& line : german.lines)
        if (!toolsOwn.match(line).hasMatch())
            QVERIFY2(!english.lines.contains(line), qPrintable(line));
}

// A build from the sample files that ends as told: "built", "failed" (a wrong disc image) or
// "cancelled" (SIGTERM to its group while it compiles); the destination in its lines is "{dest}".
Run TestToolchain::runEnding(const QString& ending, const QString& dest, const QStringList& env) {
    QStringList mode{"--iso", disc, "--patch", patch}, environment = m_buildEnvironment + env;
    if (ending == "failed") {
        mode[1] = m_environment.root() + "/not-the-disc.iso";
        TestEnvironment::writeFile(mode[1], "not the disc image\n");
    }
    if (ending == "cancelled") {
        TestEnvironment::writeExecutable(m_environment.root() + "/endless/cc",
                                         "#!/bin/sh\nsleep 120 &\nwait\n");
        environment << "PATH=" + m_environment.root() + "/endless:" + qEnvironmentVariable("PATH");
    }
    QProcess process;
    prepare(process, dest, mode, environment);
    process.start();
    if (!process.waitForStarted()) return {};
    const pid_t group = pid_t(process.processId());
    if (ending == "cancelled") {
        if (!QTest::qWaitFor(
                [group] {
                    return ProcessProbe::anyRuns(ProcessProbe::aliveInGroup(group), "sleep");
                },
                60000))
            ::kill(-group, SIGKILL);
        ::kill(-group, SIGTERM);
    }
    if (!process.waitForFinished(120000)) return {};
    Run result = collect(process);
    result.lines.replaceInStrings(dest, "{dest}");
    return result;
}

void TestToolchain::theBuildStopsWhenNobodyReadsItsOutput() {
    const QString tools = freshFolder("orphan-tools");
    TestEnvironment::writeExecutable(tools + "/cc", "#!/bin/sh\nsleep 120 &\nwait\n");
    const QString dest = freshFolder("orphan");
    int output[2];
    QVERIFY(::pipe(output) == 0);
    ::fcntl(output[0], F_SETFD, FD_CLOEXEC);
    QProcess process;
    prepare(process, dest, {"--iso", disc, "--patch", patch},
            m_buildEnvironment + QStringList{"PATH=" + tools + ':' + qEnvironmentVariable("PATH")});
    const int writeEnd = output[1];
    process.setChildProcessModifier([writeEnd] {
        ::dup2(writeEnd, STDOUT_FILENO);
        ::dup2(writeEnd, STDERR_FILENO);
    });
    QSignalSpy finished(&process, &QProcess::finished);
    process.start();
    ::close(writeEnd);
    QVERIFY(process.waitForStarted());
    const pid_t group = pid_t(process.processId());
    const auto stopLeftovers = qScopeGuard([group] {
        if (QTest::currentTestFailed()) ::kill(-group, SIGKILL);
    });

    QByteArray said;
    const QDeadlineTimer deadline(60000);
    while (!said.contains("@step 5 5 ") && !deadline.hasExpired()) {
        pollfd ready{output[0], POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        char chunk[4096];
        const ssize_t size = ::read(output[0], chunk, sizeof chunk);
        if (size <= 0) break;
        said.append(chunk, size);
    }
    QVERIFY2(said.contains("@step 5 5 "), said.constData());
    QTRY_VERIFY_WITH_TIMEOUT(ProcessProbe::anyRuns(ProcessProbe::aliveInGroup(group), "sleep"),
                             60000);
    ::close(output[0]);

    QTRY_VERIFY_WITH_TIMEOUT(ProcessProbe::aliveInGroup(group).isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 10000);
    QVERIFY(!(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0));
    QVERIFY(!QFile::exists(dest + "/build/host/liborv.dylib"));
    QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{".build.lock"});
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

void TestToolchain::downloadsAreBoundedAndDamageIsFetchedAgain_data() {
    QTest::addColumn<RangeHttpServer::Lie>("lie");
    QTest::addColumn<QByteArray>("partial"); // left by an earlier try as downloads/ORVDISC.ISO.part
    QTest::addColumn<QString>("error");      // empty: the build succeeds; {url}, {size}: the disc's
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("discRequests");

    const QString larger = "The download server sent more than ORVDISC.ISO can hold, so the "
                           "download was stopped and discarded; check the download address and "
                           "try again.";
    const QString largerDetail = "{url} gave more than the {size} bytes that ORVDISC.ISO has.";
    QTest::newRow("endless answer")
        << RangeHttpServer::Lie::Endless << QByteArray() << larger << largerDetail << 1;
    QTest::newRow("longer than the file")
        << RangeHttpServer::Lie::Oversized << QByteArray() << larger << largerDetail << 1;
    QTest::newRow("no byte for a while")
        << RangeHttpServer::Lie::Stalls << QByteArray()
        << "The download of ORVDISC.ISO stalled: nothing arrived for 2 seconds. 4 KB of it "
           "arrived and is kept: try again to go on from there."
        << "" << 1;
    QTest::newRow("damaged answer") << RangeHttpServer::Lie::DamagedOnce << QByteArray() << ""
                                    << "" << 2;
    QTest::newRow("damaged partial download")
        << RangeHttpServer::Lie::None << QByteArray(500000, 'x') << ""
        << "" << 2;
}

void TestToolchain::downloadsAreBoundedAndDamageIsFetchedAgain() {
    QFETCH(RangeHttpServer::Lie, lie);
    QFETCH(QByteArray, partial);
    QFETCH(QString, error);
    QFETCH(QString, detail);
    QFETCH(int, discRequests);
    RangeHttpServer server(samples);
    server.setLie(lie);
    QVERIFY(server.listen());
    const QString dest = freshFolder("bounded");
    const QString part = dest + "/downloads/ORVDISC.ISO.part";
    if (!partial.isEmpty()) TestEnvironment::writeFile(part, partial);

    QProcess process;
    prepare(process, dest, {"--download"},
            m_buildEnvironment +
                QStringList{"ORV_INPUTS_URL=" + server.baseUrl(), "ORV_DOWNLOAD_STALL_SECONDS=2"});
    const Run result = runToEnd(process);
    const qint64 size = wantedSize("ORVDISC.ISO");
    QVERIFY(QFileInfo(part).size() <= size);
    QCOMPARE(int(std::count_if(server.requests().cbegin(), server.requests().cend(),
                               [](const auto& r) { return r.path == "/ORVDISC.ISO"; })),
             discRequests);
    QVERIFY2(result.lines.filter("is not the disc image").isEmpty(),
             qPrintable(result.lines.join('\n')));
    if (error.isEmpty()) {
        QVERIFY2(result.succeeded(), qPrintable(result.lines.join('\n')));
        verifyProtocol(result);
        QVERIFY(!result.starting("The download of ORVDISC.ISO is damaged (MD5 ").isEmpty());
        QCOMPARE(status(dest).value("ready"), QJsonValue(true));
    } else {
        const auto fill = [&](QString text) {
            return text.replace("{url}", server.baseUrl() + "ORVDISC.ISO")
                .replace("{size}", QString::number(size));
        };
        verifyFailure(result, fill(error), fill(detail));
        QVERIFY(!QFile::exists(dest + "/game"));
    }
}

void TestToolchain::plantedLinksAreNeverWrittenThrough_data() {
    QTest::addColumn<QString>("link"); // below the destination, to a file outside it
    QTest::addColumn<bool>("download");
    QTest::addColumn<bool>("refused"); // false: the build goes on, around the link

    QTest::newRow("lock file") << ".build.lock" << false << true;
    QTest::newRow("partial download") << "downloads/ORVDISC.ISO.part" << true << true;
    QTest::newRow("finished download") << "downloads/ORVDISC.ISO" << true << true;
    QTest::newRow("temporary data record") << "game/.orv-data.json.tmp" << false << false;
    QTest::newRow("temporary stamp") << "build/host/liborv.stamp.json.tmp" << false << false;
}

void TestToolchain::plantedLinksAreNeverWrittenThrough() {
    QFETCH(QString, link);
    QFETCH(bool, download);
    QFETCH(bool, refused);
    const QString victim = freshFolder("outside") + "/victim.txt";
    TestEnvironment::writeFile(victim, "precious\n");
    const QString dest = freshFolder("planted");
    QVERIFY(QDir().mkpath(QFileInfo(dest + '/' + link).absolutePath()));
    QVERIFY(QFile::link(victim, dest + '/' + link));

    const Run result = run(
        dest, download ? QStringList{"--download"} : QStringList{"--iso", disc, "--patch", patch},
        m_buildEnvironment);
    QCOMPARE(TestEnvironment::readFile(victim), QByteArray("precious\n"));
    if (refused) {
        verifyFailure(result,
                      "Something that the build did not make is where it keeps its own files (the "
                      "log names it); remove it or move it elsewhere, then try again.",
                      dest + '/' + link + " is a symbolic link.");
        QVERIFY(QFileInfo(dest + '/' + link).isSymLink());
        QVERIFY(!QFile::exists(dest + "/game"));
    } else {
        QVERIFY2(result.succeeded(), qPrintable(result.lines.join('\n')));
    }
}

// The chosen disc image is swapped for another one as soon as the script has closed it after
// reading from it: what is unpacked must still be what was checked.
void TestToolchain::theDiscImageUnpackedIsTheOneChecked() {
#ifndef Q_OS_LINUX
    QSKIP("Sees the script read and close the image through inotify, which only Linux has");
#else
    const QString inputs = freshFolder("swapped");
    const QString chosen = inputs + "/ORVDISC.ISO", other = inputs + "/other.iso";
    const QByteArray genuine = TestEnvironment::readFile(disc);
    QVERIFY(genuine.contains("AUDIO/MUSIC.BIN"));
    TestEnvironment::writeFile(chosen, genuine);
    TestEnvironment::writeFile(other,
                               QByteArray(genuine).replace("AUDIO/MUSIC.BIN", "AUDIO/MUSIC.BIX"));

    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    QVERIFY(watch >= 0);
    QVERIFY(inotify_add_watch(watch, QFile::encodeName(chosen).constData(),
                              IN_ACCESS | IN_CLOSE_NOWRITE) >= 0);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        bool read = false, readThrough = false;
        while (!stop && !readThrough) {
            pollfd ready{watch, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0) continue;
            alignas(inotify_event) char events[4096];
            const ssize_t size = ::read(watch, events, sizeof events);
            for (ssize_t at = 0; at < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                read = read || (event->mask & IN_ACCESS);
                readThrough = readThrough || (read && (event->mask & IN_CLOSE_NOWRITE));
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        if (readThrough)
            std::rename(QFile::encodeName(other).constData(),
                        QFile::encodeName(chosen).constData());
    });
    const QString dest = freshFolder("swapped-dest");
    const Run built = run(dest, {"--iso", chosen, "--patch", patch}, m_buildEnvironment);
    stop = true;
    swapper.join();
    ::close(watch);

    QVERIFY2(built.succeeded(), qPrintable(built.lines.join('\n')));
    QVERIFY(!QFile::exists(other)); // the swap did happen during the build
    QVERIFY(QFile::exists(dest + "/game/AUDIO/MUSIC.BIN"));
    QVERIFY(!QFile::exists(dest + "/game/AUDIO/MUSIC.BIX"));
    QCOMPARE(status(dest).value("ready"), QJsonValue(true));
#endif
}

void TestToolchain::namesNeverStartAProtocolLine_data() {
    QTest::addColumn<QString>("destName");
    QTest::addColumn<QString>("discName");
    QTest::addColumn<bool>("discThere");
    QTest::addColumn<QByteArray>("extraMember"); // added to the patch when not empty
    QTest::addColumn<QString>("shownLine");      // {dest} and {disc} stand for the escaped paths
    QTest::addColumn<QString>("error");

    QTest::newRow("destination") << "dest\n@done\n@error planted\\"
                                 << "ORVDISC.ISO" << true << QByteArray()
                                 << "Building Orvanta into {dest}"
                                 << "";
    QTest::newRow("disc image's file name")
        << "dest"
        << "ORV\r\n@done\rDISC.ISO" << true << QByteArray()
        << "ORV\\r\\n@done\\rDISC.ISO: MD5 " + wantedMd5("ORVDISC.ISO") + ", as wanted."
        << "";
    QTest::newRow("missing file's name")
        << "dest"
        << "absent\n@done\n.iso" << false << QByteArray() << ""
        << "The disc image you chose, {disc}, is not there any more. Choose it again, or download "
           "it instead.";
    QTest::newRow("patch member's name")
        << "dest"
        << "ORVDISC.ISO" << true << QByteArray("DATA/NOTE\n@done") << "Patched DATA/NOTE\\n@done"
        << "";
}

void TestToolchain::namesNeverStartAProtocolLine() {
    QFETCH(QString, destName);
    QFETCH(QString, discName);
    QFETCH(bool, discThere);
    QFETCH(QByteArray, extraMember);
    QFETCH(QString, shownLine);
    QFETCH(QString, error);
    const QString inputs = freshFolder("odd-names");
    const QString discPath = inputs + '/' + discName, patchPath = inputs + "/orvanta20patch.zip";
    if (discThere) TestEnvironment::writeFile(discPath, TestEnvironment::readFile(disc));
    const QByteArray patchBytes = extraMember.isEmpty() ? TestEnvironment::readFile(patch)
                                                        : patchWithExtraMember(inputs, extraMember);
    QVERIFY(!patchBytes.isEmpty());
    TestEnvironment::writeFile(patchPath, patchBytes);
    const QString app =
        extraMember.isEmpty() ? resources : appExpecting("odd-names-app", {}, patchBytes);
    const QString dest = freshFolder(destName);

    const Run result =
        run(dest, {"--iso", discPath, "--patch", patchPath}, m_buildEnvironment, app);
    const auto fill = [&](QString text) {
        return text.replace("{dest}", escaped(dest)).replace("{disc}", escaped(discPath));
    };
    static const QRegularExpression protocol("^@(step |progress |error |done$)");
    for (const QString& line : result.starting("@"))
        QVERIFY2(protocol.match(line).hasMatch(), qPrintable(line));
    if (error.isEmpty()) {
        QVERIFY2(result.succeeded(), qPrintable(result.lines.join('\n')));
        verifyProtocol(result);
        QCOMPARE(result.starting("@done").size(), 1);
    } else {
        QCOMPARE(result.starting("@error "), QStringList{"@error " + fill(error)});
        QVERIFY(result.starting("@done").isEmpty());
    }
    if (!shownLine.isEmpty())
        QVERIFY2(result.lines.contains(fill(shownLine)), qPrintable(fill(shownLine)));
}

void TestToolchain::craftedInputsFailWithOneSentence_data() {
    QTest::addColumn<QByteArray>("discBytes");  // empty: the sample disc image
    QTest::addColumn<QByteArray>("patchBytes"); // empty: the sample patch
    QTest::addColumn<int>("fileSizeLimit");     // 0: none
    QTest::addColumn<QString>("error");         // {dest} stands for the destination
    QTest::addColumn<QString>("detail"); // a line of the log above it; empty: none looked for

    const QString scratch = freshFolder("crafted-patches");
    QHash<QByteArray, QByteArray> patches; // with one more member of each name
    for (const QByteArray name :
         {"DATA/A\1B", "AUDIO", "ORVANTA.PRG/NOTE", "PATCH.TXT", "audio/music.bin"}) {
        patches[name] = patchWithExtraMember(scratch + '/' + QString::number(patches.size()), name);
        QVERIFY(!patches[name].isEmpty());
    }
    const auto patchWith = [&](const QByteArray& name) { return patches.value(name); };
    const QString damagedDisc = "ORVDISC.ISO is damaged, so the game cannot be unpacked from it. "
                                "Choose another copy, or download it instead.";
    const QString damagedPatch = "orvanta20patch.zip is damaged, so the game cannot be unpacked "
                                 "from it. Choose another copy, or download it instead.";
    const QString outside = " does not name a file inside the game's folder.";
    QTest::newRow("NUL in a disc member's name")
        << discImage({{QByteArray("A\0B", 3), "x"}}, 1) << QByteArray() << 0 << damagedDisc
        << "ORVDISC.ISO: the entry \"A\\x00B\"" + outside;
    QTest::newRow("a disc entry named \".\"")
        << discImage({{".", "x"}}, 1) << QByteArray() << 0 << damagedDisc
        << "ORVDISC.ISO: the entry \".\"" + outside;
    QTest::newRow("a disc entry named \"..\"")
        << discImage({{"..", "x"}}, 1) << QByteArray() << 0 << damagedDisc
        << "ORVDISC.ISO: the entry \"..\"" + outside;
    QTest::newRow("a disc entry with an empty step")
        << discImage({{"DATA//A", "x"}}, 1) << QByteArray() << 0 << damagedDisc
        << "ORVDISC.ISO: the entry \"DATA//A\"" + outside;
    QTest::newRow("a disc entry in the build's own place")
        << discImage({{".orv-data.json", "{}"}}, 1) << QByteArray() << 0 << damagedDisc
        << "ORVDISC.ISO: the entry \".orv-data.json\" takes a name the build keeps for its own "
           "files.";
    QTest::newRow("a disc name repeated")
        << discImage({{"A", "x"}, {"A", "y"}}, 2) << QByteArray() << 0 << damagedDisc
        << "ORVDISC.ISO: the entry \"A\" is there twice.";
    QTest::newRow("disc names that differ only in case")
        << discImage({{"DATA/A", "x"}, {"data/a", "y"}}, 2) << QByteArray() << 0 << damagedDisc
        << "ORVDISC.ISO: the entries \"DATA/A\" and \"data/a\" name the same file.";
    QTest::newRow("a disc file over a disc folder")
        << discImage({{"DATA/A", "x"}, {"DATA", "y"}}, 2) << QByteArray() << 0 << damagedDisc
        << "ORVDISC.ISO: \"DATA\" is a file in one entry and a folder in another.";
    QTest::newRow("disc's table of files cut off")
        << discImage({{"A", "x"}}, 2).chopped(1) << QByteArray() << 0 << damagedDisc
        << "ORVDISC.ISO: its table of files ends early.";
    QTest::newRow("disc's data cut off")
        << discImage({{"A", "xyz"}}, 1).chopped(2) << QByteArray() << 0 << damagedDisc
        << "ORVDISC.ISO: it ends inside \"A\".";
    QTest::newRow("not a disc image")
        << QByteArray("ORVDISK\0 with a table", 21) << QByteArray() << 0 << damagedDisc
        << "ORVDISC.ISO: it does not begin as a disc image of "
           "Orvanta does.";
    QTest::newRow("NUL in a patch member's name")
        << QByteArray() << patchWith("DATA/A\1B") << 0 << damagedPatch
        << "orvanta20patch.zip: the entry \"DATA/A\\x00B\"" + outside;
    QTest::newRow("a patch file over a disc folder")
        << QByteArray() << patchWith("AUDIO") << 0 << damagedPatch
        << "orvanta20patch.zip: \"AUDIO\" is a file in one entry and a folder in another.";
    QTest::newRow("a patch folder over a disc file")
        << QByteArray() << patchWith("ORVANTA.PRG/NOTE") << 0 << damagedPatch
        << "orvanta20patch.zip: \"ORVANTA.PRG\" is a file in one entry and a folder in another.";
    QTest::newRow("a patch name repeated")
        << QByteArray() << patchWith("PATCH.TXT") << 0 << damagedPatch
        << "orvanta20patch.zip: the entry \"PATCH.TXT\" is there twice.";
    QTest::newRow("a patch name that differs from the disc's only in case")
        << QByteArray() << patchWith("audio/music.bin") << 0 << damagedPatch
        << "orvanta20patch.zip: the entries \"AUDIO/MUSIC.BIN\" and \"audio/music.bin\" name the "
           "same file.";
    QTest::newRow("not a zip archive")
        << QByteArray() << QByteArray("PK\3\4 but nothing of a zip archive") << 0 << damagedPatch
        << "orvanta20patch.zip: it is not a readable zip archive (File is not a zip file).";
    QTest::newRow("file-size limit")
        << QByteArray() << QByteArray() << 64 * 1024
        << "The disk holding {dest} cannot take a file as large as the build makes; put the game's "
           "folder on another disk and try again."
        << "{dest}: File too large.";
}

void TestToolchain::craftedInputsFailWithOneSentence() {
    QFETCH(QByteArray, discBytes);
    QFETCH(QByteArray, patchBytes);
    QFETCH(int, fileSizeLimit);
    QFETCH(QString, error);
    QFETCH(QString, detail);
    const QString inputs = freshFolder("crafted");
    TestEnvironment::writeFile(inputs + "/ORVDISC.ISO",
                               discBytes.isEmpty() ? TestEnvironment::readFile(disc) : discBytes);
    TestEnvironment::writeFile(inputs + "/orvanta20patch.zip",
                               patchBytes.isEmpty() ? TestEnvironment::readFile(patch)
                                                    : patchBytes);
    const QString app = appExpecting("crafted-app", discBytes, patchBytes);
    QVERIFY(!app.isEmpty());
    const QString dest = freshFolder("crafted-dest");

    QProcess process;
    prepare(process, dest,
            {"--iso", inputs + "/ORVDISC.ISO", "--patch", inputs + "/orvanta20patch.zip"},
            m_buildEnvironment, app);
    if (fileSizeLimit)
        process.setChildProcessModifier([fileSizeLimit] {
            const rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    const Run failed = runToEnd(process);
    QCOMPARE(failed.exitStatus, QProcess::NormalExit);
    QVERIFY(failed.exitCode != 0);
    verifyFailure(failed, QString(error).replace("{dest}", dest),
                  QString(detail).replace("{dest}", dest));
    QVERIFY(!QFile::exists(dest + "/game"));
}

// With the tables of wrong inputs, crafted inputs, bounded downloads and planted links, the
// https refusal, a failed compiler and a stopped build, a row for each kind of failure the script
// reports. Placeholders: {dest}, {scratch}, {app} (the run's application), {server}.
void TestToolchain::eachFailureSaysWhatHappenedAndWhatToDo_data() {
    QTest::addColumn<FailureSetupStep>("setup");
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<QString>("detail"); // empty: none looked for

    using Lie = RangeHttpServer::Lie;
    const QString incomplete = "Orvanta's toolchain is incomplete; reinstall Orvanta.";
    const QString inTheWay = "Something that the build did not make is where it keeps its own "
                             "files (the log names it); remove it or move it elsewhere, then try "
                             "again.";
    QTest::newRow("the disc image chosen is a folder")
        << FailureSetupStep([](FailureSetup& s) {
               QDir().mkpath(s.scratch + "/a folder");
               s.mode[1] = s.scratch + "/a folder";
           })
        << "The disc image you chose, {scratch}/a folder, is a folder, not a file. Choose the "
           "file itself, or download it instead."
        << "";
    QTest::newRow("the patch chosen is not there")
        << FailureSetupStep([](FailureSetup& s) { s.mode[3] = s.scratch + "/gone.zip"; })
        << "The patch you chose, {scratch}/gone.zip, is not there any more. Choose it again, or "
           "download it instead."
        << "";
    QTest::newRow("not enough free space")
        << FailureSetupStep([](FailureSetup& s) {
               const QJsonObject huge{{"md5", "0"}, {"size", 1e15}};
               TestEnvironment::writeFile(
                   s.ownApp() + "/samples/inputs.json",
                   QJsonDocument(QJsonObject{{"ORVDISC.ISO", huge}, {"orvanta20patch.zip", huge}})
                       .toJson());
           })
        << "There is not enough free space for the build: it needs {any} GB in {dest}, and only "
           "{any} is free there. Free some space there and try again."
        << "";
    QTest::newRow("the list of inputs missing") << FailureSetupStep([](FailureSetup& s) {
        QFile::remove(s.ownApp() + "/samples/inputs.json");
    }) << incomplete << "{app}/samples/inputs.json is missing or damaged.";
    QTest::newRow("the recompiler missing") << FailureSetupStep([](FailureSetup& s) {
        QFile::remove(s.ownApp() + "/source/xlift/xlift.py");
    }) << incomplete << "{app}/source/xlift/xlift.py is missing or damaged.";
    QTest::newRow("the recompiler fails")
        << FailureSetupStep([](FailureSetup& s) {
               TestEnvironment::writeFile(s.ownApp() + "/source/xlift/xlift.py",
                                          "import sys\nprint('xlift: not a program of Orvanta')\n"
                                          "sys.exit(3)\n");
           })
        << "The game's program could not be translated into C (the log has the recompiler's "
           "messages); try again, and if that fails too, reinstall Orvanta."
        << "The recompiler ended with status 3.";
    QTest::newRow("no C compiler")
        << FailureSetupStep([](FailureSetup& s) { s.environment << "PATH=" + s.scratch; })
        << "The C compiler (cc) was not found; install the compiler tools and try again."
        << "";
    QTest::newRow("another build holds the lock")
        << FailureSetupStep([](FailureSetup& s) {
               QDir().mkpath(s.dest);
               s.heldLock = ::open(QFile::encodeName(s.dest + "/.build.lock").constData(),
                                   O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
               ::flock(s.heldLock, LOCK_EX);
           })
        << "Another build of Orvanta is still running for the same game; wait for it to end, or "
           "quit the Orvanta that runs it, then try again."
        << "{dest}/.build.lock is held by another build.";
    QTest::newRow("the download server out of reach")
        << FailureSetupStep([](FailureSetup& s) { s.download("http://127.0.0.1:1/"); })
        << "The download server for ORVDISC.ISO could not be reached. Check that this computer is "
           "online, then try again."
        << "http://127.0.0.1:1/ORVDISC.ISO: Connection refused.";
    QTest::newRow("the download server without the file")
        << FailureSetupStep([](FailureSetup& s) {
               QDir().mkpath(s.scratch + "/nothing");
               s.download(s.serve(s.scratch + "/nothing"));
           })
        << "The download server did not give ORVDISC.ISO (the log says why); check the download "
           "address and try again."
        << "{server}ORVDISC.ISO: the server answered 404 Not Found.";
    QTest::newRow("a download cut short")
        << FailureSetupStep([](FailureSetup& s) { s.download(s.serve(samples, Lie::EndsEarly)); })
        << "The download of ORVDISC.ISO ended before the whole file had come. 3.1 MB of it "
           "arrived and is kept: try again to go on from there."
        << "{server}ORVDISC.ISO ended early.";
    QTest::newRow("another file downloaded, twice")
        << FailureSetupStep([](FailureSetup& s) {
               QByteArray other = TestEnvironment::readFile(disc);
               other[other.size() / 2] = char(other[other.size() / 2] ^ 0x55);
               TestEnvironment::writeFile(s.scratch + "/other/ORVDISC.ISO", other);
               TestEnvironment::writeFile(s.scratch + "/other/orvanta20patch.zip",
                                          TestEnvironment::readFile(patch));
               s.download(s.serve(s.scratch + "/other"));
           })
        << "The ORVDISC.ISO that was downloaded isn't the one the game needs, even when fetched "
           "again: the download address may offer another release. Check it, or choose files you "
           "already have instead."
        << "{server}ORVDISC.ISO: MD5 {any}, wanted " + wantedMd5("ORVDISC.ISO") + '.';
    QTest::newRow("a download address of another kind")
        << FailureSetupStep([](FailureSetup& s) { s.download("ftp://127.0.0.1/inputs/"); })
        << "The download address ftp://127.0.0.1/inputs/ is not a file, http or https address; "
           "set ORV_INPUTS_URL to one and try again."
        << "";
    QTest::newRow("a folder where the partial download goes")
        << FailureSetupStep([](FailureSetup& s) {
               QDir().mkpath(s.dest + "/downloads/ORVDISC.ISO.part");
               s.mode = {"--download"};
           })
        << inTheWay << "{dest}/downloads/ORVDISC.ISO.part is not a file.";
    QTest::newRow("a linked game folder that is not there")
        << FailureSetupStep([](FailureSetup& s) {
               QDir().mkpath(s.dest);
               QFile::link(s.scratch + "/unplugged", s.dest + "/game");
           })
        << "The folder {dest}/game links to {scratch}/unplugged, which is not there: connect the "
           "disk it is on, or remove the link, then try again."
        << "";
    QTest::newRow("the player's file where the build's folder goes")
        << FailureSetupStep([](FailureSetup& s) {
               TestEnvironment::writeFile(s.scratch + "/linked build/host", "the player's\n");
               QDir().mkpath(s.dest);
               QFile::link(s.scratch + "/linked build", s.dest + "/build");
           })
        << inTheWay << "{scratch}/linked build/host is in the way of the game's files.";
    QTest::newRow("wrong arguments") << FailureSetupStep([](FailureSetup& s) {
        s.mode = {"--iso", disc};
    }) << "The install script was started with wrong arguments; reinstall Orvanta."
                                     << "install.py: --iso and --patch go together";
}

void TestToolchain::eachFailureSaysWhatHappenedAndWhatToDo() {
    QFETCH(FailureSetupStep, setup);
    QFETCH(QString, sentence);
    QFETCH(QString, detail);
    FailureSetup given{freshFolder("failure"), freshFolder("failure-dest")};
    QVERIFY(QDir().mkpath(given.scratch));
    setup(given);

    QProcess process;
    prepare(process, given.dest, given.mode, m_buildEnvironment + given.environment, given.app);
    const Run failed = runToEnd(process);
    const auto fill = [&](QString text) {
        return text.replace("{dest}", given.dest)
            .replace("{scratch}", given.scratch)
            .replace("{app}", given.app)
            .replace("{server}", given.server ? given.server->baseUrl() : QString());
    };
    verifyFailure(failed, fill(sentence), fill(detail));
}

void TestToolchain::failedOrCancelledRebuildKeepsThePreviousGame_data() {
    QTest::addColumn<QByteArray>("compiler"); // the rebuild's cc; empty: the system's
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("staleToolchain"); // the recompiler changes after the first build
    QTest::addColumn<bool>("linkedBuild");    // the player linked build/ to a folder elsewhere

    // It also says things that would be protocol lines if the script passed them on as they are.
    const QByteArray failing(
        "#!/bin/sh\necho '@done'\necho '@error the compiler speaks'\nexit 1\n");
    const QByteArray endless("#!/bin/sh\nsleep 120 &\nwait\n");
    QTest::newRow("failed rebuild from files") << failing << false << false << false;
    QTest::newRow("cancelled rebuild from files") << endless << true << false << false;
    QTest::newRow("cancelled rebuild of a stale game") << endless << true << true << false;
    QTest::newRow("failed rebuild into a linked build folder") << failing << false << false << true;
    QTest::newRow("rebuild into a linked build folder") << QByteArray() << false << false << true;
}

void TestToolchain::failedOrCancelledRebuildKeepsThePreviousGame() {
    QFETCH(QByteArray, compiler);
    QFETCH(bool, cancel);
    QFETCH(bool, staleToolchain);
    QFETCH(bool, linkedBuild);
    const QString app = staleToolchain ? appExpecting("stale-app", {}, {}) : resources;
    const QString dest = freshFolder("kept");
    const QString elsewhere = freshFolder("elsewhere-build");
    if (linkedBuild) {
        QVERIFY(QDir().mkpath(elsewhere) && QDir().mkpath(dest));
        QVERIFY(QFile::link(elsewhere, dest + "/build"));
    }
    const QStringList files{"--iso", disc, "--patch", patch};
    QVERIFY(run(dest, files, m_buildEnvironment, app).succeeded());
    if (staleToolchain) {
        QFile translator(app + "/source/xlift/translate.py");
        QVERIFY(translator.open(QIODevice::Append));
        translator.write("\n# a newer recompiler\n");
    }
    const QJsonObject before = status(dest, app);
    QCOMPARE(before.value("ready"), QJsonValue(!staleToolchain));
    const QString library = dest + "/build/host/liborv.dylib",
                  stamp = dest + "/build/host/liborv.stamp.json";
    const QByteArray libraryBytes = TestEnvironment::readFile(library),
                     stampBytes = TestEnvironment::readFile(stamp);

    QStringList environment = m_buildEnvironment;
    if (!compiler.isEmpty()) {
        const QString tools = freshFolder("rebuild-tools");
        TestEnvironment::writeExecutable(tools + "/cc", compiler);
        environment << "PATH=" + tools + ':' + qEnvironmentVariable("PATH");
    }
    QProcess process;
    prepare(process, dest, staleToolchain ? QStringList{"--download"} : files,
            environment + QStringList{"ORV_INPUTS_URL=http://127.0.0.1:1/"}, app);
    QSignalSpy finished(&process, &QProcess::finished);
    process.start();
    QVERIFY(process.waitForStarted());
    const pid_t group = pid_t(process.processId());
    const auto stopLeftovers = qScopeGuard([group] {
        if (QTest::currentTestFailed()) ::kill(-group, SIGKILL);
    });
    if (cancel) {
        QTRY_VERIFY_WITH_TIMEOUT(ProcessProbe::anyRuns(ProcessProbe::aliveInGroup(group), "sleep"),
                                 60000);
        QCOMPARE(::kill(-group, SIGTERM), 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 120000);
    const Run rebuilt = collect(process);
    QTRY_VERIFY_WITH_TIMEOUT(ProcessProbe::aliveInGroup(group).isEmpty(), 10000);

    QCOMPARE(rebuilt.succeeded(), compiler.isEmpty());
    QCOMPARE(rebuilt.starting("@done").size(), compiler.isEmpty() ? 1 : 0);
    if (compiler.isEmpty()) {
        QCOMPARE(status(dest, app),
                 QJsonObject({{"ready", true}, {"stale", QJsonArray()}, {"needs_disc", false}}));
    } else {
        verifyFailure(rebuilt, cancel ? stoppedSentence
                                      : "The game could not be compiled: the C compiler reported "
                                        "errors (the log has them). Check the compiler tools, then "
                                        "try again.");
        QCOMPARE(TestEnvironment::readFile(library), libraryBytes);
        QCOMPARE(TestEnvironment::readFile(stamp), stampBytes);
        QCOMPARE(status(dest, app), before);
    }
    QCOMPARE(QFileInfo(dest + "/build").isSymLink(), linkedBuild);
    QCOMPARE(QFile::exists(elsewhere + "/host/liborv.dylib"), linkedBuild);
    QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{".build.lock", "build", "game"}));
    QVERIFY(!QFile::exists(elsewhere + ".next"));
    QVERIFY(!QFile::exists(dest + "/build/.orv-next") && !QFile::exists(dest + "/game/.orv-next"));
}

void TestToolchain::aRebuildRemovesNoFileItDidNotMake_data() {
    QTest::addColumn<bool>("linked"); // game/ and build/ are links to folders elsewhere
    QTest::newRow("the build's own folders") << false;
    QTest::newRow("linked folders on another disk") << true;
}

// The player keeps files of their own in the game's folders (or in the folders that game/ and
// build/ link to). A rebuild replaces what the last build made, removes what it made that is no
// longer wanted, leaves every other file alone and makes nothing outside those folders.
void TestToolchain::aRebuildRemovesNoFileItDidNotMake() {
    QFETCH(bool, linked);
    const QString dest = freshFolder("player-files");
    const QString disk = freshFolder("other-disk");
    QVERIFY(QDir().mkpath(dest) && QDir().mkpath(disk));
    QString game = dest + "/game", build = dest + "/build";
    if (linked) {
        QVERIFY(QDir().mkpath(disk + "/Orvanta game") && QDir().mkpath(disk + "/Orvanta build"));
        QVERIFY(QFile::link(disk + "/Orvanta game", game));
        QVERIFY(QFile::link(disk + "/Orvanta build", build));
        game = disk + "/Orvanta game";
        build = disk + "/Orvanta build";
    }
    const QStringList files{"--iso", disc, "--patch", patch};
    QVERIFY(run(dest, files, m_buildEnvironment).succeeded());

    const QStringList players{game + "/notes.txt", game + "/SAVES/slot1.sav",
                              game + "/DATA/mine.txt", build + "/host/readme.txt",
                              build + "/profile.txt"};
    for (const QString& path : players)
        TestEnvironment::writeFile(path, "the player's own\n");
    // What the last build made and this one does not, as the last build recorded it.
    const QString gone = game + "/DATA/OLD.BIN", goneObject = build + "/obj/old.c.o";
    TestEnvironment::writeFile(gone, "12345");
    TestEnvironment::writeFile(goneObject, "12345");
    QJsonObject record =
        QJsonDocument::fromJson(TestEnvironment::readFile(game + "/.orv-data.json")).object();
    QJsonObject listed = record.value("files").toObject();
    listed.insert("DATA/OLD.BIN", 5);
    record.insert("files", listed);
    TestEnvironment::writeFile(game + "/.orv-data.json", QJsonDocument(record).toJson());
    const QString stampPath = build + "/host/liborv.stamp.json";
    QJsonObject stamp = QJsonDocument::fromJson(TestEnvironment::readFile(stampPath)).object();
    QVERIFY(stamp.value("files").isArray());
    QJsonArray made = stamp.value("files").toArray();
    made.append("obj/old.c.o");
    stamp.insert("files", made);
    TestEnvironment::writeFile(stampPath, QJsonDocument(stamp).toJson());
    const QStringList diskBefore =
        QDir(disk).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    const Run rebuilt = run(dest, files, m_buildEnvironment);
    QVERIFY2(rebuilt.succeeded(), qPrintable(rebuilt.lines.join('\n')));
    for (const QString& path : players)
        QCOMPARE(TestEnvironment::readFile(path), QByteArray("the player's own\n"));
    QVERIFY(!QFile::exists(gone));
    QVERIFY(!QFile::exists(goneObject));
    QCOMPARE(QFileInfo(dest + "/game").isSymLink(), linked);
    QCOMPARE(QFileInfo(dest + "/build").isSymLink(), linked);
    QCOMPARE(status(dest),
             QJsonObject({{"ready", true}, {"stale", QJsonArray()}, {"needs_disc", false}}));
    QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{".build.lock", "build", "game"}));
    QCOMPARE(QDir(disk).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             diskBefore);
    for (const QString& folder : {game, build})
        QCOMPARE(
            QDir(folder).entryList({".*"}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            folder == game ? QStringList{".orv-data.json"} : QStringList());
}

QTEST_GUILESS_MAIN(TestToolchain)
#include "tst_toolchain.moc"
