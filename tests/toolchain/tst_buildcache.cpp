// The install script's compile: one compile per processor at a time, and a store of compiled
// objects (build/cache/) that lets a rebuild compile only the sources whose compile would give
// something new. The compiler is a fixture (logging_cc.py) that logs every call and hands it to
// the real one, so that what a build ran is counted and what it made is real.
#include "StagedApplication.h"
#include "TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <functional>

#include <unistd.h>

namespace {

const QString files = QStringLiteral("/source/orv/tools/install/install.py");
const QString notOurs = QStringLiteral("is not the build's store of compiled objects");
const QString otherCompiler =
    QStringLiteral("The C compiler is not the one the kept objects were compiled with");

struct Build {
    bool succeeded = false;
    QStringList lines;
    QStringList compiles; // the compiler's calls with -c
};

// A game's home built once, and what a row does to it before the rebuild.
struct Rebuild {
    QString root, app, dest, tools, log, store;
    QStringList path; // folders of compilers put before PATH
    QString build() const { return dest + "/build"; }
};
using Change = std::function<void(Rebuild&)>;

QString realCompiler() {
    static const QString found = QStandardPaths::findExecutable(QStringLiteral("cc"));
    return found;
}

// A compiler named cc in `folder` that answers --version with `label` before the real one's.
void writeCompiler(const QString& folder, const QString& label) {
    const QString python =
        StagedApplication::resourcesIn(QStringLiteral(ORV_STAGE)) + "/toolchain/python/bin/python3";
    TestEnvironment::writeExecutable(
        folder + "/cc", QStringLiteral("#!/bin/sh\nexec '%1' '%2' '%3' \"$@\"\n")
                            .arg(python, QStringLiteral(ORV_FIXTURES "/logging_cc.py"), label)
                            .toUtf8());
}

QMap<QString, QByteArray> objectsIn(const QString& build) {
    QMap<QString, QByteArray> objects;
    for (const QFileInfo& object : QDir(build + "/obj").entryInfoList({"*.o"}, QDir::Files))
        objects.insert(object.fileName(), TestEnvironment::readFile(object.filePath()));
    return objects;
}

QStringList entriesOf(const QString& store) {
    return QDir(store).entryList({"*.o"}, QDir::Files | QDir::Hidden, QDir::Name);
}

QStringList listing(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        found << entry.filePath() + ' ' + QString::number(entry.size());
    }
    found.sort();
    return found;
}

void append(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (file.open(QIODevice::Append)) file.write(text);
}

} // namespace

Q_DECLARE_METATYPE(Change)

class TestBuildCache : public QObject {
    Q_OBJECT

  private slots:
    void aRebuildCompilesOnlyWhatChanged_data();
    void aRebuildCompilesOnlyWhatChanged();
    void compilesRunOnePerProcessor_data();
    void compilesRunOnePerProcessor();

  private:
    Build run(const Rebuild& home, const QStringList& environment = {}, int processors = 0);

    TestEnvironment m_environment;
};

// The script from the application copy `home.app`, building `home.dest` from the sample files
// with the compilers in `home.path` first on PATH; `processors`, when given, is the number of
// processors it may run on.
Build TestBuildCache::run(const Rebuild& home, const QStringList& environment, int processors) {
    QFile::remove(home.log + "/calls");
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        env.remove(variable);
    env.insert("LANG", "C.UTF-8");
    env.insert("ORV_PGROUP", "1");
    env.insert("ORV_CC_LOG", home.log);
    env.insert("ORV_CC_REAL", realCompiler());
    env.insert("PATH", home.path.join(':') + ':' + env.value("PATH"));
    for (const QString& variable : environment)
        env.insert(variable.section('=', 0, 0), variable.section('=', 1));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QString python = home.app + "/toolchain/python/bin/python3";
    const QString samples = home.app + "/samples";
    QStringList arguments{"-I", home.app + files, "--dest", home.dest, "--xlift",
                          home.app + "/source/xlift", "--sdl-frameworks",
                          QStringLiteral(ORV_STAGE "/lib/orvanta"), "--iso",
                          samples + "/ORVDISC.ISO", "--patch", samples + "/orvanta20patch.zip"};
    // The interpreter itself keeps the first `processors` of those this test may run on, and
    // then becomes the script.
    if (processors > 0)
        arguments = QStringList{"-I", "-c",
                                "import os, sys\n"
                                "os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:int(sys.argv[1])])\n"
                                "os.execv(sys.argv[2], sys.argv[2:])",
                                QString::number(processors), python} +
                    arguments;
    process.start(python, arguments);
    Build build;
    if (!process.waitForFinished(120000)) return build;
    build.lines = QString::fromUtf8(process.readAll()).split('\n', Qt::SkipEmptyParts);
    build.succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
                      build.lines.value(build.lines.size() - 1) == QStringLiteral("@done");
    for (const QString& call :
         QString::fromUtf8(TestEnvironment::readFile(home.log + "/calls")).split('\n'))
        if (call.split(' ').contains(QStringLiteral("-c"))) build.compiles << call;
    return build;
}

void TestBuildCache::aRebuildCompilesOnlyWhatChanged_data() {
    QTest::addColumn<bool>("linkedBuild"); // build/ links to a folder on another disk
    QTest::addColumn<Change>("change");
    QTest::addColumn<int>("compiles"); // in the rebuild; -1: every source
    QTest::addColumn<QString>("said"); // a line of the rebuild's log, when one is wanted

    const Change nothing = [](Rebuild&) {};
    QTest::newRow("nothing changed") << false << nothing << 0 << QString();
    QTest::newRow("nothing changed, build/ linked elsewhere") << true << nothing << 0 << QString();
    QTest::newRow("the runtime changed (an update of the application)")
        << false << Change([](Rebuild& home) {
               append(home.app + "/source/xlift/runtime/orv_runtime.c", "\n/* newer */\n");
           })
        << 1 << QString();
    QTest::newRow("a header changed") << false << Change([](Rebuild& home) {
        append(home.app + "/source/xlift/runtime/orv_runtime.h", "\n/* newer */\n");
    }) << -1 << QString();
    QTest::newRow("the compiler changed in its place")
        << false << Change([](Rebuild& home) { writeCompiler(home.tools, "fixture cc 2"); }) << -1
        << otherCompiler;
    QTest::newRow("another compiler first on PATH") << false << Change([](Rebuild& home) {
        writeCompiler(home.root + "/other-tools", "fixture cc 1");
        home.path.prepend(home.root + "/other-tools");
    }) << -1 << otherCompiler;
    QTest::newRow("a kept object damaged") << false << Change([](Rebuild& home) {
        const QString entry = home.store + '/' + entriesOf(home.store).value(3);
        QByteArray bytes = TestEnvironment::readFile(entry);
        bytes[bytes.size() - 8] = char(bytes[bytes.size() - 8] ^ 0x55);
        TestEnvironment::writeFile(entry, bytes);
    }) << 1 << QString();
    QTest::newRow("a kept object cut short") << false << Change([](Rebuild& home) {
        const QString entry = home.store + '/' + entriesOf(home.store).value(5);
        QVERIFY(QFile::resize(entry, QFileInfo(entry).size() / 2));
    }) << 1 << QString();
    QTest::newRow("the store's record damaged") << false << Change([](Rebuild& home) {
        TestEnvironment::writeFile(home.store + "/cache.json", "{\"format\": ");
    }) << -1 << notOurs;
    QTest::newRow("the store is a link") << false << Change([](Rebuild& home) {
        QVERIFY(QDir(home.store).rename(home.store, home.root + "/moved-store"));
        QVERIFY(QFile::link(home.root + "/moved-store", home.store));
    }) << -1 << notOurs;
    QTest::newRow("a folder of the player's where the store goes")
        << false << Change([](Rebuild& home) {
               QVERIFY(QDir(home.store).removeRecursively());
               TestEnvironment::writeFile(home.store + "/notes.txt", "the player's own\n");
           })
        << -1 << notOurs;
    // An entry far past the bound, used before any other: it goes, and nothing else does.
    QTest::newRow("the store past its bound") << false << Change([](Rebuild& home) {
        const QString old = home.store + '/' + QString(64, 'a') + ".o";
        TestEnvironment::writeFile(old, {});
        QVERIFY(QFile::resize(old, 100 * 1000 * 1000)); // sparse: no disk taken
        QFile file(old);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-30),
                                 QFileDevice::FileModificationTime));
        TestEnvironment::writeFile(home.store + "/mine.txt", "the player's own\n");
    }) << 0 << QString();
}

// A rebuild from the same sample files after a first build, as `--setup` on a built game or an
// update of the application runs it: it compiles what the change asks for and nothing more, its
// progress counts the kept objects as done, and the objects it puts in place are those a compile
// makes. A store it may not use (a link, a folder of the player's) is left as it was.
void TestBuildCache::aRebuildCompilesOnlyWhatChanged() {
    QFETCH(bool, linkedBuild);
    QFETCH(Change, change);
    QFETCH(int, compiles);
    QFETCH(QString, said);
    if (realCompiler().isEmpty()) QSKIP("no C compiler on PATH");
    Rebuild home;
    home.root = m_environment.root() + '/' + QString(QTest::currentDataTag()).replace('/', '-');
    QDir(home.root).removeRecursively();
    home.dest = home.root + "/home";
    home.tools = home.root + "/tools";
    home.log = home.root + "/log";
    home.path = {home.tools};
    QVERIFY(StagedApplication::copyTo(home.root + "/app"));
    home.app = StagedApplication::resourcesIn(home.root + "/app");
    QVERIFY(QDir().mkpath(home.log) && QDir().mkpath(home.dest));
    writeCompiler(home.tools, "fixture cc 1");
    QString build = home.build();
    if (linkedBuild) {
        QVERIFY(QDir().mkpath(home.root + "/disk/Orvanta build"));
        QVERIFY(QFile::link(home.root + "/disk/Orvanta build", home.build()));
        build = home.root + "/disk/Orvanta build";
    }
    home.store = build + "/cache";

    const Build first = run(home);
    QVERIFY2(first.succeeded, qPrintable(first.lines.join('\n')));
    const int sources = int(first.compiles.size());
    QVERIFY(sources >= 10);
    QCOMPARE(entriesOf(home.store).size(), sources);
    const QMap<QString, QByteArray> compiled = objectsIn(build);
    change(home);
    if (QTest::currentTestFailed()) return;
    const QStringList moved = listing(home.root + "/moved-store");

    const Build rebuilt = run(home);
    QVERIFY2(rebuilt.succeeded, qPrintable(rebuilt.lines.join('\n')));
    QCOMPARE(rebuilt.compiles.size(), compiles < 0 ? sources : compiles);
    const QStringList brackets = rebuilt.lines.filter(QRegularExpression("^\\[\\d+/\\d+\\] "));
    QCOMPARE(brackets.size(), sources + 1);
    for (int i = 0; i < brackets.size(); ++i)
        QVERIFY(brackets[i].startsWith(QStringLiteral("[%1/%2] ").arg(i + 1).arg(sources + 1)));
    QCOMPARE(brackets.filter(" Reused C object ").size(), sources - rebuilt.compiles.size());
    QCOMPARE(rebuilt.lines.filter(QRegularExpression("^Compiling \\d+ of")).last(),
             QStringLiteral("Compiling %1 of %1 files").arg(sources));
    QCOMPARE(objectsIn(build), compiled);
    if (!said.isEmpty())
        QVERIFY2(!rebuilt.lines.filter(said).isEmpty(), qPrintable(rebuilt.lines.join('\n')));

    if (said == notOurs) {
        QVERIFY(QFileInfo(home.store).isSymLink() || !QFile::exists(home.store + "/cache.json") ||
                TestEnvironment::readFile(home.store + "/cache.json") == "{\"format\": ");
        QVERIFY(entriesOf(home.store).size() <= sources); // nothing added
        QCOMPARE(listing(home.root + "/moved-store"), moved);
        if (QFile::exists(home.store + "/notes.txt"))
            QCOMPARE(TestEnvironment::readFile(home.store + "/notes.txt"),
                     QByteArray("the player's own\n"));
        return;
    }
    // Every source's object is kept (the older ones too, within the bound), and the third build
    // compiles nothing.
    QVERIFY(entriesOf(home.store).size() >= sources);
    if (said == otherCompiler) QCOMPARE(entriesOf(home.store).size(), sources); // none of the old
    QVERIFY(!QFile::exists(home.store + '/' + QString(64, 'a') + ".o"));
    if (QFile::exists(home.store + "/mine.txt"))
        QCOMPARE(TestEnvironment::readFile(home.store + "/mine.txt"),
                 QByteArray("the player's own\n"));
    const Build again = run(home);
    QVERIFY2(again.succeeded, qPrintable(again.lines.join('\n')));
    QCOMPARE(again.compiles.size(), 0);
    QCOMPARE(objectsIn(build), compiled);
}

void TestBuildCache::compilesRunOnePerProcessor_data() {
    QTest::addColumn<int>("processors"); // the build may run on; 0: all of this machine's
    QTest::newRow("every processor") << 0;
#ifdef Q_OS_LINUX
    if (QThread::idealThreadCount() > 2) QTest::newRow("two processors") << 2;
#endif
}

// A first build runs as many compiles at once as it has processors (as many as there are
// sources, when fewer), never more.
void TestBuildCache::compilesRunOnePerProcessor() {
    QFETCH(int, processors);
    if (realCompiler().isEmpty()) QSKIP("no C compiler on PATH");
    Rebuild home;
    home.root = m_environment.root() + "/processors-" + QString::number(processors);
    QDir(home.root).removeRecursively();
    home.dest = home.root + "/home";
    home.tools = home.root + "/tools";
    home.log = home.root + "/log";
    home.path = {home.tools};
    home.app = StagedApplication::resourcesIn(QStringLiteral(ORV_STAGE));
    QVERIFY(QDir().mkpath(home.log));
    writeCompiler(home.tools, "fixture cc 1");
    Rebuild counting = home;
    counting.dest = home.root + "/counting";
    const int sources = int(run(counting).compiles.size());
    QVERIFY(sources >= 10);
    const int width = std::min(processors ? processors : QThread::idealThreadCount(), sources);

    const Build built = run(home, {"ORV_CC_TOGETHER=" + QString::number(width)}, processors);
    QVERIFY2(built.succeeded, qPrintable(built.lines.join('\n')));
    QCOMPARE(built.compiles.size(), sources);
    QStringList counts = QString::fromUtf8(TestEnvironment::readFile(home.log + "/together"))
                             .split('\n', Qt::SkipEmptyParts);
    QCOMPARE(counts.size(), sources);
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](auto& a, auto& b) { return a.toInt() < b.toInt(); });
    QCOMPARE(most->toInt(), width);
}

QTEST_GUILESS_MAIN(TestBuildCache)
#include "tst_buildcache.moc"
