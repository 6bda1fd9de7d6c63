// Snapshot mode: the staged program run as a player would run it, and the states it draws.
#include "TestEnvironment.h"
#include "ViewHarness.h"

#include "main/SnapshotStates.h"
#include "setup/Installer.h"

#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

const QStringList pictureNames = {"0-ready.png",   "1-download.png", "1-choose.png", "2-chosen.png",
                                  "3-working.png", "4-update.png",   "5-failed.png", "6-tools.png"};

// Runs the staged program in snapshot mode without a display, in the desktop language that
// `language` gives (LANGUAGE, then LANG); its exit code. `display`, when given, is an X display
// to draw on instead.
int runSnapshots(const QString& folder, const QStringList& language = {},
                 const QString& display = {}) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    if (!display.isEmpty()) {
        environment.insert("DISPLAY", display);
        // Mesa's GL driver, which draws on an X display, leaves blocks behind at exit that the leak
        // checker cannot even name (the driver is unloaded by then): leaks are checked offscreen.
        if (environment.contains("ASAN_OPTIONS"))
            environment.insert("ASAN_OPTIONS",
                               environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
    }
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        environment.remove(variable);
    if (language.size() == 2) {
        environment.insert("LANGUAGE", language[0]);
        environment.insert("LANG", language[1]);
    }
    environment.insert("ORV_SNAPSHOT", folder);
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(ORV_EXECUTABLE, {});
    if (!program.waitForFinished(120000)) return -1;
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
}

SnapshotState stateNamed(const QString& name) {
    for (const SnapshotState& state : SnapshotState::all())
        if (state.name == name) return state;
    return {};
}

} // namespace

class TestSnapshots : public QObject {
    Q_OBJECT

    TestEnvironment m_environment;

  private slots:
    void writesEightPicturesIntoANewFolder();
    void replacesOnlyItsOwnPictures();
    void endsWithZeroWhenTheFolderCannotBeMade();
    void followsTheDesktopsLanguage_data();
    void followsTheDesktopsLanguage();
    void workingStateShowsItsElapsedTime_data();
    void workingStateShowsItsElapsedTime();
    void sameSizesOnAnXDisplay();
};

void TestSnapshots::writesEightPicturesIntoANewFolder() {
    const QString folder = m_environment.root() + "/not/there/yet";
    QCOMPARE(runSnapshots(folder), 0);

    QStringList written = QDir(folder).entryList(QDir::Files, QDir::Name);
    QStringList expected = pictureNames;
    expected.sort();
    QCOMPARE(written, expected);
    QSet<int> heights;
    for (const QString& name : pictureNames) {
        QImageReader reader(folder + "/" + name);
        QCOMPARE(reader.format(), QByteArray("png"));
        const QSize size = reader.size();
        QCOMPARE(size.width(), 1120);
        QVERIFY2(size.height() > 2 * 28 * 2 + 128 && size.height() % 2 == 0, qPrintable(name));
        heights << size.height();
    }
    QVERIFY(heights.size() > 3); // the height follows the pane
}

void TestSnapshots::replacesOnlyItsOwnPictures() {
    const QString folder = m_environment.root() + "/shots";
    TestEnvironment::writeFile(folder + "/0-ready.png", "stale");
    TestEnvironment::writeFile(folder + "/notes.txt", "keep me");
    TestEnvironment::writeFile(folder + "/7-other.png", "mine");

    QCOMPARE(runSnapshots(folder), 0);
    QCOMPARE(TestEnvironment::readFile(folder + "/notes.txt"), QByteArray("keep me"));
    QCOMPARE(TestEnvironment::readFile(folder + "/7-other.png"), QByteArray("mine"));
    QCOMPARE(QImageReader(folder + "/0-ready.png").size().width(), 1120);
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), pictureNames.size() + 2);
}

void TestSnapshots::endsWithZeroWhenTheFolderCannotBeMade() {
    const QString blocker = m_environment.root() + "/a-file";
    TestEnvironment::writeFile(blocker, "not a folder");
    QCOMPARE(runSnapshots(blocker + "/shots"), 0);
    QCOMPARE(TestEnvironment::readFile(blocker), QByteArray("not a folder"));
}

// The pictures in the desktop's language: German where German comes first, English where
// English comes before German. The working states show a clock and are left out of the
// comparison.
void TestSnapshots::followsTheDesktopsLanguage_data() {
    QTest::addColumn<QStringList>("language");
    QTest::addColumn<bool>("german");
    QTest::newRow("German") << QStringList{"de", "de_DE.UTF-8"} << true;
    QTest::newRow("Austrian German") << QStringList{"", "de_AT.UTF-8"} << true;
    QTest::newRow("English before German") << QStringList{"en_GB:de", "de_DE.UTF-8"} << false;
    QTest::newRow("a language without a catalogue") << QStringList{"fr", "fr_FR.UTF-8"} << false;
}

void TestSnapshots::followsTheDesktopsLanguage() {
    QFETCH(QStringList, language);
    QFETCH(bool, german);
    const QString english = m_environment.root() + "/english";
    const QString shown = m_environment.root() + "/" + QTest::currentDataTag();
    if (!QFile::exists(english + "/0-ready.png")) QCOMPARE(runSnapshots(english), 0);
    QCOMPARE(runSnapshots(shown, language), 0);

    for (const QString& name : pictureNames) {
        QImageReader reader(shown + "/" + name);
        QCOMPARE(reader.size().width(), 1120);
        if (name.startsWith("3-") || name.startsWith("4-")) continue;
        const bool same = TestEnvironment::readFile(shown + "/" + name) ==
                          TestEnvironment::readFile(english + "/" + name);
        QVERIFY2(same != german, qPrintable(name));
    }
}

void TestSnapshots::workingStateShowsItsElapsedTime_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("elapsed"); // allowing a second for the drawing
    QTest::addColumn<QString>("stepLine");
    QTest::newRow("3-working") << "3-working" << QStringList{"2:23", "2:24"}
                               << "Step 4 of 6: Analysing the game";
    QTest::newRow("4-update") << "4-update" << QStringList{"0:00", "0:01"}
                              << "Step 3 of 3: Compiling";
}

void TestSnapshots::workingStateShowsItsElapsedTime() {
    QFETCH(QString, state);
    QFETCH(QStringList, elapsed);
    QFETCH(QString, stepLine);

    Installer installer;
    const SnapshotState sample = stateNamed(state);
    QVERIFY(sample.configure);
    sample.configure(installer);
    ViewHarness view(installer);
    QVERIFY(view.shown("working"));
    QVERIFY2(elapsed.contains(view.text("elapsed")), qPrintable(view.text("elapsed")));
    QCOMPARE(view.text("stepLine"), stepLine);
}

// Drawn on an X display, every picture has the size it has offscreen: the content has found its
// height (wrapped text) before it is grabbed.
void TestSnapshots::sameSizesOnAnXDisplay() {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty()) QSKIP("needs Xvfb");
    QProcess server;
    server.start(xvfb, {"-displayfd", "1", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"});
    const auto stopServer = qScopeGuard([&] {
        server.kill();
        server.waitForFinished(5000);
    });
    QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 10000);
    const QString display = ":" + QString::fromLatin1(server.readLine()).trimmed();

    const QString offscreen = m_environment.root() + "/offscreen";
    const QString onDisplay = m_environment.root() + "/on display";
    QCOMPARE(runSnapshots(offscreen), 0);
    QCOMPARE(runSnapshots(onDisplay, {}, display), 0);
    for (const QString& name : pictureNames)
        QCOMPARE(QImageReader(onDisplay + "/" + name).size(),
                 QImageReader(offscreen + "/" + name).size());
}

QTEST_MAIN(TestSnapshots)
#include "tst_snapshots.moc"
