// The setup window's views, loaded from the real QML module offscreen against a real Installer.
#include "TestEnvironment.h"
#include "ThisMachine.h"
#include "ViewHarness.h"

#include "base/Paths.h"
#include "platform/Bundle.h"
#include "platform/ToolsAdvice.h"
#include "setup/Installer.h"
#include "views/LogTailModel.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QStringListModel>
#include <QtTest>

namespace {

const QString firstSetupTitle = QStringLiteral("Set up Orvanta");
const QString firstSetupSubtitle =
    QStringLiteral("The game is built on this " ORV_THIS_MACHINE ", once, before its first run.");
const QString rebuildTitle = QStringLiteral("Updating Orvanta");
const QString rebuildSubtitle =
    QStringLiteral("This version needs the game rebuilt. Your parks and saves are kept.");
#ifdef Q_OS_MACOS
const QString toolsExplanation =
    QStringLiteral("Building the game needs Apple's Command Line Tools for Xcode, a free download "
                   "of about 1 GB. Xcode itself isn't needed.");
const QString toolsButton = QStringLiteral("Install Command Line Tools");
const QString toolsWaiting =
    QStringLiteral("Waiting for the Command Line Tools to finish installing…");
#else
const QString toolsExplanation =
    QStringLiteral("Building the game needs a C compiler and its basic build tools, a free "
                   "download of about 250 MB. Nothing else is needed.");
const QString toolsButton = QStringLiteral("Install Build Tools");
const QString toolsWaiting =
    QStringLiteral("Waiting for the C compiler and build tools to finish installing…");
#endif

const QStringList allButtons = {QStringLiteral("installTools"),
                                QStringLiteral("useOwnFiles"),
                                QStringLiteral("downloadAndBuild"),
                                QStringLiteral("downloadInstead"),
                                QStringLiteral("build"),
                                QStringLiteral("cancel"),
                                QStringLiteral("showLog"),
                                QStringLiteral("back"),
                                QStringLiteral("tryAgain"),
                                QStringLiteral("checkForUpdates"),
                                QStringLiteral("play")};

QString infoFile() {
    return Bundle::resourcesFolder() + QStringLiteral("/info.json");
}

// The information dictionary's version: absent (null), text, or a number (invalid as text).
void writeVersion(const QVariant& version) {
    QFile::remove(infoFile());
    if (version.isNull()) return;
    const QByteArray value = version.typeId() == QMetaType::QString
                                 ? '"' + version.toString().toUtf8() + '"'
                                 : version.toString().toUtf8();
    TestEnvironment::writeFile(infoFile(), "{\"CFBundleShortVersionString\": " + value + "}");
}

QUrl fileUrl(const QString& path) {
    return QUrl::fromLocalFile(path);
}

QStringList numberedLines(int count, int from = 0) {
    QStringList lines;
    for (int i = from; i < from + count; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines;
}

QFileDialog* openFileDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

int openFileDialogs() {
    int open = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QFileDialog*>(widget) && widget->isVisible()) ++open;
    return open;
}

} // namespace

class TestViews : public QObject {
    Q_OBJECT

    TestEnvironment m_environment;
    Installer::Settings m_settings;

  private slots:
    // No session bus: pressing the tools button must not reach a real package service.
    void initTestCase() { qunsetenv("DBUS_SESSION_BUS_ADDRESS"); }
    // No compiler tools unless a test says otherwise: no build starts behind the views.
    void init() { m_settings = {{"/usr/bin/false", {}, {}}, 50}; }
    void cleanup() {
        QFile::remove(infoFile());
        QFile::remove(Paths::python());
        qunsetenv("ORV_FAULT");
        qunsetenv("ORV_FAULT_DIR");
    }

    void panes_data();
    void panes();
    void returnPressesTheDefaultButtonWhileEnabled_data();
    void returnPressesTheDefaultButtonWhileEnabled();
    void toolsButtonAsksOnce();
    void paneFollowsOwnFilesWithinChoose();
    void backKeepsChosenFiles();
    void failedPaneShowsANewFailure();
    void readyPaneActionsReachTheView_data();
    void readyPaneActionsReachTheView();

    void everyPaneWorksFromTheKeyboard_data();
    void everyPaneWorksFromTheKeyboard();
    void fileRowLooks();
    void longFileNameStaysOnOneLine();
    void dialogPicksAFileForItsRowOnly_data();
    void dialogPicksAFileForItsRowOnly();
    void pickingAcrossTwoRows();
    void droppingAcrossTwoRows_data();
    void droppingAcrossTwoRows();
    void dragAcrossTheRowsAndDrop();
    void droppedNamesReachTheScriptByteForByte_data();
    void droppedNamesReachTheScriptByteForByte();

    void stepLine_data();
    void stepLine();
    void elapsedTime_data();
    void elapsedTime();
    void elapsedTimeTicks();
    void lastLineAndProgress();
    void loudOutputIsShownAFewTimesASecond_data();
    void loudOutputIsShownAFewTimesASecond();
    void detailsSurviveARebuild();
    void unfoldedLogStartsAtTheTop();

    void logViewShowsTheNewest800_data();
    void logViewShowsTheNewest800();
    void logViewFollowsTheLimitOfTheLog();
    void logRowTextIsSelectedByDragging();
    void logTailHoldsTheNewestRowsOfItsSource_data();
    void logTailHoldsTheNewestRowsOfItsSource();
};

void TestViews::panes_data() {
    QTest::addColumn<QString>("phase");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("ownFiles");
    QTest::addColumn<bool>("needsDisc");
    QTest::addColumn<bool>("askedForTools");
    QTest::addColumn<QStringList>("files"); // "iso", "patch": which files are set
    QTest::addColumn<QVariant>("version");
    QTest::addColumn<QString>("pane");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QStringList>("buttons"); // shown
    QTest::addColumn<QStringList>("enabled"); // shown and enabled
    QTest::addColumn<QStringList>("texts");   // shown somewhere

    const QStringList none;
    const QVariant noVersion;
    const QStringList both = {"iso", "patch"};

    QTest::newRow("tools") << "needTools"
                           << "" << false << true << false << none << noVersion << "needTools"
                           << firstSetupTitle << firstSetupSubtitle << QStringList{"installTools"}
                           << QStringList{"installTools"}
                           << QStringList{toolsExplanation, toolsButton};
    QTest::newRow("tools, asked") << "needTools"
                                  << "" << false << true << true << none << noVersion << "needTools"
                                  << firstSetupTitle << firstSetupSubtitle
                                  << QStringList{"installTools"} << none
                                  << QStringList{toolsExplanation, toolsWaiting, toolsButton};
    QTest::newRow("tools, rebuild")
        << "needTools"
        << "" << false << false << false << none << noVersion << "needTools" << rebuildTitle
        << rebuildSubtitle << QStringList{"installTools"} << QStringList{"installTools"} << none;
    QTest::newRow("download")
        << "choose"
        << "" << false << true << false << none << noVersion << "download" << firstSetupTitle
        << firstSetupSubtitle << QStringList{"useOwnFiles", "downloadAndBuild"}
        << QStringList{"useOwnFiles", "downloadAndBuild"}
        << QStringList{"It downloads the game's disc image and its 2.0 patch (630 MB), then "
                       "builds the game from them. That takes about 10 minutes and 3 GB of "
                       "space; your " ORV_THIS_MACHINE " stays free to use meanwhile.",
                       "Use Files I Already Have…", "Download and Build"};
    QTest::newRow("download, files chosen earlier")
        << "choose"
        << "" << false << true << false << both << noVersion << "download" << firstSetupTitle
        << firstSetupSubtitle << QStringList{"useOwnFiles", "downloadAndBuild"}
        << QStringList{"useOwnFiles", "downloadAndBuild"} << none;
    QTest::newRow("choose, no file")
        << "choose"
        << "" << true << true << false << none << noVersion << "choose" << firstSetupTitle
        << firstSetupSubtitle << QStringList{"downloadInstead", "build"}
        << QStringList{"downloadInstead"}
        << QStringList{"Choose the two files it is built from. Both are free downloads.",
                       "Disc image",
                       "2.0 patch",
                       "ORVDISC.ISO, from",
                       "orvanta20patch.zip, from",
                       "Internet Archive",
                       "ModDB",
                       "Download Them Instead",
                       "Build Orvanta"};
    QTest::newRow("choose, one file")
        << "choose"
        << "" << true << true << false << QStringList{"iso"} << noVersion << "choose"
        << firstSetupTitle << firstSetupSubtitle << QStringList{"downloadInstead", "build"}
        << QStringList{"downloadInstead"} << none;
    QTest::newRow("choose, both files")
        << "choose"
        << "" << true << true << false << both << noVersion << "choose" << firstSetupTitle
        << firstSetupSubtitle << QStringList{"downloadInstead", "build"}
        << QStringList{"downloadInstead", "build"} << none;
    QTest::newRow("working") << "working"
                             << "" << false << true << false << none << noVersion << "working"
                             << firstSetupTitle << firstSetupSubtitle << QStringList{"cancel"}
                             << QStringList{"cancel"}
                             << QStringList{"You can use your " ORV_THIS_MACHINE
                                            " as normal meanwhile.",
                                            "Details", "Cancel"};
    QTest::newRow("working, rebuild")
        << "working"
        << "" << false << false << false << none << noVersion << "working" << rebuildTitle
        << rebuildSubtitle << QStringList{"cancel"} << QStringList{"cancel"} << none;
    QTest::newRow("failed") << "failed"
                            << "The disc image is damaged." << false << true << false << none
                            << noVersion << "failed" << firstSetupTitle << firstSetupSubtitle
                            << QStringList{"showLog", "back", "tryAgain"}
                            << QStringList{"showLog", "back", "tryAgain"}
                            << QStringList{"The disc image is damaged.", "Show Log", "Back",
                                           "Try Again"};
    QTest::newRow("failed, rebuild: no way back")
        << "failed"
        << "The build stopped (exit 1). Its log has the details." << false << false << false << none
        << noVersion << "failed" << rebuildTitle << rebuildSubtitle
        << QStringList{"showLog", "tryAgain"} << QStringList{"showLog", "tryAgain"}
        << QStringList{"The build stopped (exit 1). Its log has the details."};
    QTest::newRow("failed, empty message")
        << "failed"
        << "" << false << true << false << none << noVersion << "failed" << firstSetupTitle
        << firstSetupSubtitle << QStringList{"showLog", "back", "tryAgain"}
        << QStringList{"showLog", "back", "tryAgain"} << none;
    QTest::newRow("ready, with version")
        << "ready"
        << "" << false << false << false << none << QVariant("2.3.1") << "ready"
        << "Orvanta"
        << "Ready to play. Version 2.3.1." << QStringList{"checkForUpdates", "play"}
        << QStringList{"checkForUpdates", "play"} << QStringList{"Check for Updates…", "Play"};
    QTest::newRow("ready, without version")
        << "ready"
        << "" << false << false << false << none << noVersion << "ready"
        << "Orvanta"
        << "Ready to play." << QStringList{"checkForUpdates", "play"}
        << QStringList{"checkForUpdates", "play"} << none;
    QTest::newRow("ready, version not text")
        << "ready"
        << "" << false << false << false << none << QVariant(7) << "ready"
        << "Orvanta"
        << "Ready to play." << QStringList{"checkForUpdates", "play"}
        << QStringList{"checkForUpdates", "play"} << none;
    QTest::newRow("ready, needsDisc still true")
        << "ready"
        << "" << false << true << false << none << QVariant("1.0") << "ready"
        << "Orvanta"
        << "Ready to play. Version 1.0." << QStringList{"checkForUpdates", "play"}
        << QStringList{"checkForUpdates", "play"} << none;
}

void TestViews::panes() {
    QFETCH(QString, phase);
    QFETCH(QString, message);
    QFETCH(bool, ownFiles);
    QFETCH(bool, needsDisc);
    QFETCH(bool, askedForTools);
    QFETCH(QStringList, files);
    QFETCH(QVariant, version);
    QFETCH(QString, pane);
    QFETCH(QString, title);
    QFETCH(QString, subtitle);
    QFETCH(QStringList, buttons);
    QFETCH(QStringList, enabled);
    QFETCH(QStringList, texts);

#ifdef Q_OS_MACOS
    if (!version.isNull())
        QSKIP("The version comes from info.json here; the information dictionary is the bundle's "
              "Info.plist on macOS; a test program has none to fake");
#endif
    writeVersion(version);
    Installer installer(m_settings);
    installer.setPhase(phaseNamed(phase, message));
    installer.setOwnFiles(ownFiles);
    installer.setNeedsDisc(needsDisc);
    installer.setAskedForTools(askedForTools);
    if (files.contains("iso")) installer.setIso(fileUrl("/tmp/ORVDISC.ISO"));
    if (files.contains("patch")) installer.setPatch(fileUrl("/tmp/orvanta20patch.zip"));
    ViewHarness view(installer);
    QVERIFY(view.root());

    for (const QString& other : {"needTools", "download", "choose", "working", "failed", "ready"})
        QCOMPARE(view.shown(other), other == pane);
    QCOMPARE(view.text("title"), title);
    QCOMPARE(view.text("subtitle"), subtitle);
    for (const QString& button : allButtons) {
        QCOMPARE(view.shown(button), buttons.contains(button));
        if (view.shown(button)) QCOMPARE(view.item(button)->isEnabled(), enabled.contains(button));
    }
    const QStringList shownTexts = view.visibleTexts();
    for (const QString& text : texts)
        QVERIFY2(shownTexts.contains(text), qPrintable(text));
    if (phase == u"failed") QCOMPARE(view.text("message"), message);

    // The column is 560 points wide, whatever the pane.
    QCOMPARE(view.root()->width(), 560.0);
    QCOMPARE(view.window()->width(), 560);
    QTRY_COMPARE(view.window()->height(), qRound(view.root()->implicitHeight()));

    // The header follows needsDisc in every phase but ready.
    installer.setNeedsDisc(!needsDisc);
    if (phase != u"ready") {
        QCOMPARE(view.text("title"), needsDisc ? rebuildTitle : firstSetupTitle);
        QCOMPARE(view.text("subtitle"), needsDisc ? rebuildSubtitle : firstSetupSubtitle);
    } else {
        QCOMPARE(view.text("title"), title);
    }
}

void TestViews::returnPressesTheDefaultButtonWhileEnabled_data() {
    QTest::addColumn<QString>("phase");
    QTest::addColumn<bool>("ownFiles");
    QTest::addColumn<bool>("askedForTools");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("pressed");

    const QStringList none;
    QTest::newRow("tools") << "needTools" << false << false << none << "installTools" << true;
    QTest::newRow("tools, asked") << "needTools" << false << true << none << "installTools"
                                  << false;
    QTest::newRow("download") << "choose" << false << false << none << "downloadAndBuild" << true;
    QTest::newRow("choose, no file") << "choose" << true << false << none << "build" << false;
    QTest::newRow("choose, one file")
        << "choose" << true << false << QStringList{"patch"} << "build" << false;
    QTest::newRow("choose, both files")
        << "choose" << true << false << QStringList{"iso", "patch"} << "build" << true;
    QTest::newRow("failed") << "failed" << false << false << none << "tryAgain" << true;
    QTest::newRow("ready") << "ready" << false << false << none << "play" << true;
}

void TestViews::returnPressesTheDefaultButtonWhileEnabled() {
    QFETCH(QString, phase);
    QFETCH(bool, ownFiles);
    QFETCH(bool, askedForTools);
    QFETCH(QStringList, files);
    QFETCH(QString, button);
    QFETCH(bool, pressed);

    Installer installer(m_settings);
    installer.setPhase(phaseNamed(phase, "It failed."));
    installer.setOwnFiles(ownFiles);
    installer.setAskedForTools(askedForTools);
    if (files.contains("iso")) installer.setIso(fileUrl("/tmp/ORVDISC.ISO"));
    if (files.contains("patch")) installer.setPatch(fileUrl("/tmp/orvanta20patch.zip"));
    ViewHarness view(installer);
    QQuickItem* defaultButton = view.item(button);
    QVERIFY(defaultButton);
    QVERIFY(defaultButton->property("highlighted").toBool());
    QSignalSpy clicks(defaultButton, SIGNAL(clicked()));
    QSignalSpy plays(view.root(), SIGNAL(play()));

    view.press(Qt::Key_Return);
    QCOMPARE(clicks.count(), pressed ? 1 : 0);
    if (phase == u"ready") QCOMPARE(plays.count(), 1);
    if (view.item(button) == defaultButton && defaultButton->isEnabled()) {
        view.press(Qt::Key_Enter);
        QCOMPARE(clicks.count(), pressed ? 2 : 0);
    }
}

void TestViews::toolsButtonAsksOnce() {
    const QString tools = m_environment.root() + "/tools";
    QFile::remove(tools);
    m_settings.compilerCheck = {"/bin/sh", {"-c", "test -e \"$0\"", tools}, {}};
    Installer installer(m_settings);
    installer.setPhase(Phase::needTools());
    ViewHarness view(installer);
    QVERIFY(!view.shown("waitingRow"));

    view.click("installTools");
    QVERIFY(installer.askedForTools());
    QVERIFY(view.shown("waitingRow"));
    QVERIFY(view.item("spinner")->property("running").toBool());
    QVERIFY(!view.item("installTools")->isEnabled());
    QSignalSpy clicks(view.item("installTools"), SIGNAL(clicked()));
    view.click("installTools");
    view.press(Qt::Key_Return);
    QCOMPARE(clicks.count(), 0);

    // The pane goes and comes back in the waiting look.
    installer.setPhase(Phase::choose());
    installer.setPhase(Phase::needTools());
    QVERIFY(view.shown("waitingRow"));
    QVERIFY(!view.item("installTools")->isEnabled());

    // Without a package service the waiting line tells how to install the tools by hand, in
    // the words of this system's distribution.
    installer.setToolsRequestUnavailable(true);
    QVERIFY(view.text("waiting").startsWith("Install "));
    QCOMPARE(view.text("waiting"), ToolsAdvice::sentence());
    QVERIFY(view.shown("waitingRow"));

    // When the tools arrive the next pane replaces this one by itself.
    TestEnvironment::writeFile(tools, "");
    QTRY_VERIFY(view.shown("download"));
    QVERIFY(!view.shown("needTools"));
}

void TestViews::paneFollowsOwnFilesWithinChoose() {
    Installer installer(m_settings);
    ViewHarness view(installer);
    QVERIFY(view.shown("download"));
    const QString title = view.text("title");

    view.click("useOwnFiles");
    QVERIFY(installer.ownFiles());
    QVERIFY(view.shown("choose"));
    QCOMPARE(view.text("title"), title);

    installer.setIso(fileUrl("/tmp/ORVDISC.ISO"));
    view.click("downloadInstead");
    QVERIFY(!installer.ownFiles());
    QVERIFY(view.shown("download"));
    QCOMPARE(installer.phase(), Phase::choose());
    view.click("useOwnFiles");
    QCOMPARE(view.text("isoRow", "fileName"), QString("ORVDISC.ISO"));
}

void TestViews::backKeepsChosenFiles() {
    Installer installer(m_settings);
    installer.setOwnFiles(true);
    installer.setIso(fileUrl("/tmp/ORVDISC.ISO"));
    installer.setPatch(fileUrl("/tmp/orvanta20patch.zip"));
    installer.setPhase(Phase::failed("It failed."));
    ViewHarness view(installer);

    view.click("back");
    QCOMPARE(installer.phase(), Phase::choose());
    QVERIFY(view.shown("choose"));
    QCOMPARE(installer.iso(), fileUrl("/tmp/ORVDISC.ISO"));
    QVERIFY(view.item("build")->isEnabled());
}

void TestViews::failedPaneShowsANewFailure() {
    Installer installer(m_settings);
    installer.setPhase(Phase::failed("The disc image is damaged."));
    ViewHarness view(installer);
    QCOMPARE(view.text("message"), QString("The disc image is damaged."));

    installer.setPhase(Phase::failed("The patch archive is damaged."));
    QVERIFY(view.shown("failed"));
    QCOMPARE(view.text("message"), QString("The patch archive is damaged."));
}

void TestViews::readyPaneActionsReachTheView_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("play"); // else the check for updates
    QTest::newRow("play") << "play" << true;
    QTest::newRow("check for updates") << "checkForUpdates" << false;
}

// The view passes the ready pane's two actions on to the window, each once.
void TestViews::readyPaneActionsReachTheView() {
    QFETCH(QString, button);
    QFETCH(bool, play);
    Installer installer(m_settings);
    installer.setPhase(Phase::ready());
    ViewHarness view(installer);
    QSignalSpy plays(view.root(), SIGNAL(play()));
    QSignalSpy checks(view.root(), SIGNAL(checkForUpdates()));

    view.click(button);
    QCOMPARE(plays.count(), play ? 1 : 0);
    QCOMPARE(checks.count(), play ? 0 : 1);
}

void TestViews::everyPaneWorksFromTheKeyboard_data() {
    QTest::addColumn<QString>("phase");
    QTest::addColumn<bool>("ownFiles");
    QTest::addColumn<QStringList>("reachable"); // by Tab, each with an accessible name

    QTest::newRow("tools") << "needTools" << false << QStringList{"installTools"};
    QTest::newRow("download") << "choose" << false
                              << QStringList{"useOwnFiles", "downloadAndBuild"};
    QTest::newRow("choose") << "choose" << true
                            << QStringList{"link", "chooseButton", "downloadInstead"};
    QTest::newRow("working") << "working" << false << QStringList{"details", "cancel"};
    QTest::newRow("failed") << "failed" << false << QStringList{"showLog", "back", "tryAgain"};
    QTest::newRow("ready") << "ready" << false << QStringList{"checkForUpdates", "play"};
}

void TestViews::everyPaneWorksFromTheKeyboard() {
    QFETCH(QString, phase);
    QFETCH(bool, ownFiles);
    QFETCH(QStringList, reachable);

    Installer installer(m_settings);
    installer.setPhase(phaseNamed(phase, "It failed."));
    installer.setOwnFiles(ownFiles);
    ViewHarness view(installer);
    QSet<QString> reached;
    for (int i = 0; i < 12; ++i) {
        view.press(Qt::Key_Tab);
        QQuickItem* focused = view.window()->activeFocusItem();
        if (!focused) continue;
        reached << focused->objectName();
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(focused);
        QVERIFY(accessible);
        QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(), qPrintable(focused->objectName()));
        // The details disclosure reads as a check box, checked while unfolded.
        QVERIFY2(accessible->role() == QAccessible::Button ||
                     accessible->role() == QAccessible::Link ||
                     (focused->objectName() == u"details" &&
                      accessible->role() == QAccessible::CheckBox),
                 qPrintable(focused->objectName() + " " + QString::number(accessible->role())));
    }
    for (const QString& name : reachable)
        QVERIFY2(reached.contains(name), qPrintable(name));
}

void TestViews::fileRowLooks() {
    Installer installer(m_settings);
    installer.setOwnFiles(true);
    ViewHarness view(installer);

    QQuickItem* icon = view.item("isoRow", "statusIcon");
    QVERIFY(icon->property("source").toUrl().toString().endsWith("doc.badge.plus.svg"));
    const QColor secondary = icon->property("color").value<QColor>();
    // The dimmed foreground: between the text's colour and the window's (drawn opaque).
    const QPalette palette = QGuiApplication::palette();
    QVERIFY(secondary.lightnessF() > palette.color(QPalette::WindowText).lightnessF());
    QVERIFY(secondary.lightnessF() < palette.color(QPalette::Window).lightnessF());
    QCOMPARE(view.text("isoRow", "expected"), QString("ORVDISC.ISO, from"));
    QCOMPARE(view.item("isoRow", "link")->property("text").toString(), QString("Internet Archive"));
    QVERIFY(view.item("isoRow", "link")->isVisible());
    QVERIFY(!view.item("isoRow", "fileName")->isVisible());
    QCOMPARE(view.item("isoRow", "chooseButton")->property("text").toString(), QString("Choose…"));

    installer.setIso(fileUrl("/Users/me/Downloads/ORVDISC.ISO"));
    QVERIFY(icon->property("source").toUrl().toString().endsWith("checkmark.circle.fill.svg"));
    const QColor green = icon->property("color").value<QColor>();
    QCOMPARE(green.alphaF(), 1.0);
    QVERIFY(green.green() > green.red() && green.green() > green.blue());
    QVERIFY(!view.item("isoRow", "expected")->isVisible());
    QVERIFY(!view.item("isoRow", "link")->isVisible());
    QCOMPARE(view.item("isoRow", "fileName")->property("text").toString(), QString("ORVDISC.ISO"));
    QCOMPARE(view.item("isoRow", "chooseButton")->property("text").toString(), QString("Change…"));
    // The other row is untouched.
    QCOMPARE(view.item("patchRow", "chooseButton")->property("text").toString(),
             QString("Choose…"));
}

void TestViews::longFileNameStaysOnOneLine() {
    Installer installer(m_settings);
    installer.setOwnFiles(true);
    const QString name = QString("A").repeated(150) + QStringLiteral(" end of the name.zip");
    installer.setPatch(fileUrl("/tmp/" + name));
    ViewHarness view(installer);

    QQuickItem* label = view.item("patchRow", "fileName");
    QCOMPARE(label->property("text").toString(), name);
    QCOMPARE(label->property("lineCount").toInt(), 1);
    QVERIFY(label->property("truncated").toBool());
    QVERIFY(label->mapToScene(QPointF(label->width(), 0)).x() <= 560 - 28);
    QCOMPARE(view.root()->width(), 560.0);
}

void TestViews::dialogPicksAFileForItsRowOnly_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<bool>("accept");

    const QStringList discFilters = {"Disc images (*.iso *.img *.bin *.cue *.dmg *.cdr *.toast)",
                                     "All files (*)"};
    QTest::newRow("disc image, chosen") << "iso" << discFilters << true;
    QTest::newRow("disc image, cancelled") << "iso" << discFilters << false;
    QTest::newRow("patch, chosen") << "patch" << QStringList{"Zip archives (*.zip)"} << true;
    QTest::newRow("patch, cancelled") << "patch" << QStringList{"Zip archives (*.zip)"} << false;
}

void TestViews::dialogPicksAFileForItsRowOnly() {
    QFETCH(QString, row);
    QFETCH(QStringList, filters);
    QFETCH(bool, accept);

    const QString chosen = m_environment.root() + "/downloads/chosen " + row + ".zip";
    TestEnvironment::writeFile(chosen, "data");
    const QUrl earlier = fileUrl("/tmp/earlier");
    Installer installer(m_settings);
    installer.setOwnFiles(true);
    installer.setIso(earlier);
    installer.setPatch(earlier);
    ViewHarness view(installer);

    view.click(row + "Row", "chooseButton");
    QCOMPARE(installer.picking(), row);
    QTRY_VERIFY(openFileDialog());
    QFileDialog* dialog = openFileDialog();
    QCOMPARE(dialog->nameFilters(), filters);
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
    QVERIFY(dialog->isModal());
    if (accept) {
        // Typed into the name field, as a player could, and confirmed with Return.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(name);
        name->setText(chosen);
        QTest::keyClick(name, Qt::Key_Return);
    } else {
        dialog->reject();
    }

    QTRY_COMPARE(installer.picking(), QString());
    QTRY_COMPARE(openFileDialogs(), 0);
    const QUrl expected = accept ? fileUrl(chosen) : earlier;
    QCOMPARE(row == u"iso" ? installer.iso() : installer.patch(), expected);
    QCOMPARE(row == u"iso" ? installer.patch() : installer.iso(), earlier);
}

void TestViews::pickingAcrossTwoRows() {
    Installer installer(m_settings);
    installer.setOwnFiles(true);
    ViewHarness view(installer);
    QQuickItem* iso = view.item("isoRow");
    QQuickItem* patch = view.item("patchRow");

    QMetaObject::invokeMethod(iso, "setPicking", Q_ARG(QVariant, true));
    QCOMPARE(installer.picking(), QString("iso"));
    QVERIFY(iso->property("picking").toBool());
    QTRY_COMPARE(openFileDialogs(), 1);

    QMetaObject::invokeMethod(patch, "setPicking", Q_ARG(QVariant, true));
    QCOMPARE(installer.picking(), QString("patch"));
    QVERIFY(!iso->property("picking").toBool());
    QTRY_COMPARE(openFileDialogs(), 1);
    QCOMPARE(openFileDialog()->windowTitle(), QString("2.0 patch"));

    // Writing false has no guard: it ends whichever dialog is up.
    QMetaObject::invokeMethod(iso, "setPicking", Q_ARG(QVariant, false));
    QCOMPARE(installer.picking(), QString());
    QTRY_COMPARE(openFileDialogs(), 0);

    // A pane that goes while a dialog is up takes the dialog and its claim with it.
    QMetaObject::invokeMethod(iso, "setPicking", Q_ARG(QVariant, true));
    QMetaObject::invokeMethod(patch, "setDropping", Q_ARG(QVariant, true));
    QTRY_COMPARE(openFileDialogs(), 1);
    installer.setPhase(Phase::working());
    QTRY_COMPARE(openFileDialogs(), 0);
    QCOMPARE(installer.picking(), QString());
    QCOMPARE(installer.dropTarget(), QString());
    installer.setPhase(Phase::choose());
    QVERIFY(view.shown("choose"));
    QCOMPARE(openFileDialogs(), 0);
}

void TestViews::droppingAcrossTwoRows_data() {
    QTest::addColumn<bool>("exitFirst");
    QTest::newRow("exit, then entry") << true;
    QTest::newRow("entry, then exit") << false;
}

void TestViews::droppingAcrossTwoRows() {
    QFETCH(bool, exitFirst);
    Installer installer(m_settings);
    installer.setOwnFiles(true);
    ViewHarness view(installer);
    QQuickItem* iso = view.item("isoRow");
    QQuickItem* patch = view.item("patchRow");
    const auto setDropping = [](QQuickItem* row, bool on) {
        QMetaObject::invokeMethod(row, "setDropping", Q_ARG(QVariant, on));
    };

    setDropping(iso, true);
    QCOMPARE(installer.dropTarget(), QString("iso"));
    QVERIFY(iso->property("dropping").toBool());
    if (exitFirst) {
        setDropping(iso, false);
        setDropping(patch, true);
    } else {
        setDropping(patch, true);
        setDropping(iso, false);
    }
    QCOMPARE(installer.dropTarget(), QString("patch"));
    QVERIFY(!iso->property("dropping").toBool());
    QVERIFY(patch->property("dropping").toBool());
    QVERIFY(view.item("patchRow", "background")->property("border").isValid());

    setDropping(patch, false);
    QCOMPARE(installer.dropTarget(), QString());
}

void TestViews::dragAcrossTheRowsAndDrop() {
    Installer installer(m_settings);
    installer.setOwnFiles(true);
    ViewHarness view(installer);
    const auto centreOf = [&](const QString& name) {
        QQuickItem* row = view.item(name);
        return row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
    };
    const QUrl first = fileUrl("/tmp/first.txt");
    QMimeData data;
    data.setUrls({first, fileUrl("/tmp/second.zip")});

    QDragEnterEvent enter(centreOf("isoRow"), Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view.window(), &enter);
    QCOMPARE(installer.dropTarget(), QString("iso"));
    QColor highlight = view.item("isoRow", "background")->property("color").value<QColor>();

    QDragMoveEvent move(centreOf("patchRow"), Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view.window(), &move);
    QCOMPARE(installer.dropTarget(), QString("patch"));
    QCOMPARE(view.item("patchRow", "background")->property("color").value<QColor>(), highlight);
    QVERIFY(view.item("isoRow", "background")->property("color").value<QColor>() != highlight);

    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(view.window(), &leave);
    QCOMPARE(installer.dropTarget(), QString());

    // A drop fills its own row with the first file, whatever its type, and only that row.
    QDragEnterEvent again(centreOf("patchRow"), Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view.window(), &again);
    QDropEvent drop(centreOf("patchRow"), Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view.window(), &drop);
    QVERIFY(drop.isAccepted());
    QTRY_COMPARE(installer.patch(), first);
    QCOMPARE(installer.iso(), QUrl());
    QCOMPARE(installer.dropTarget(), QString());
}

void TestViews::droppedNamesReachTheScriptByteForByte_data() {
    // How a drop (or a desktop portal's dialog) names the file, and the name's bytes.
    QTest::addColumn<QByteArray>("isoName");
    QTest::addColumn<QByteArray>("isoBytes");
    QTest::addColumn<QByteArray>("patchName");
    QTest::addColumn<QByteArray>("patchBytes");
    QTest::newRow("not UTF-8") << QByteArray("disc-%FF%FE.iso") << QByteArray("disc-\xff\xfe.iso")
                               << QByteArray("patch-%E9.zip") << QByteArray("patch-\xe9.zip");
    QTest::newRow("UTF-8") << QByteArray("disc-%C3%A9%20%F0%9F%8E%AE.iso")
                           << QByteArray("disc-\xc3\xa9 \xf0\x9f\x8e\xae.iso")
                           << QByteArray("patch.zip") << QByteArray("patch.zip");
    QTest::newRow("URL syntax, encoded surrogate")
        << QByteArray("disc%2541%23.iso") << QByteArray("disc%41#.iso")
        << QByteArray("patch%3F%ED%A0%80.zip") << QByteArray("patch?\xed\xa0\x80.zip");
}

// Files dropped onto the rows as file URLs, whatever bytes their names are made of, reach the
// install script as those bytes when the build starts.
void TestViews::droppedNamesReachTheScriptByteForByte() {
    QFETCH(QByteArray, isoName);
    QFETCH(QByteArray, isoBytes);
    QFETCH(QByteArray, patchName);
    QFETCH(QByteArray, patchBytes);
    const QString record = m_environment.root() + "/record " + QTest::currentDataTag();
    QVERIFY(QDir().mkpath(record));
    TestEnvironment::writeExecutable(Paths::python(),
                                     TestEnvironment::readFile(ORV_FIXTURES "/hostile_install.py"));
    qputenv("ORV_FAULT", "args");
    qputenv("ORV_FAULT_DIR", QFile::encodeName(record));
    const QByteArray folder = QFile::encodeName(m_environment.root() + "/downloads");
    const auto fileUrl = [&](const QByteArray& name) {
        return QUrl::fromEncoded("file://" + folder.toPercentEncoding("/") + '/' + name);
    };

    Installer installer({{"/usr/bin/true", {}, {}}, 50});
    installer.setOwnFiles(true);
    ViewHarness view(installer);
    for (const auto& [row, name] :
         {std::pair{"isoRow", isoName}, std::pair{"patchRow", patchName}}) {
        QQuickItem* target = view.item(row);
        const QPoint centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QMimeData data;
        data.setUrls({fileUrl(name)});
        QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view.window(), &enter);
        QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view.window(), &drop);
    }
    QTRY_VERIFY(view.item("build")->isEnabled());
    view.click("build");
    QTRY_COMPARE_WITH_TIMEOUT(installer.phase(), Phase::ready(), 30000);

    const QList<QByteArray> received = TestEnvironment::readFile(record + "/argv").split('\0');
    const auto after = [&](const QByteArray& option) {
        const qsizetype at = received.indexOf(option);
        return at >= 0 && at + 1 < received.size() ? received.at(at + 1) : QByteArray("(missing)");
    };
    QCOMPARE(after("--iso"), folder + '/' + isoBytes);
    QCOMPARE(after("--patch"), folder + '/' + patchBytes);
}

void TestViews::stepLine_data() {
    QTest::addColumn<qint64>("index");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("line");
    QTest::newRow("no count yet") << qint64(0) << qint64(0) << "Starting"
                                  << "Starting";
    QTest::newRow("negative count") << qint64(3) << qint64(-1) << "Starting"
                                    << "Starting";
    QTest::newRow("counted") << qint64(2) << qint64(5) << "Compiling"
                             << "Step 2 of 5: Compiling";
    QTest::newRow("index above count") << qint64(7) << qint64(5) << "Linking"
                                       << "Step 7 of 5: Linking";
}

void TestViews::stepLine() {
    QFETCH(qint64, index);
    QFETCH(qint64, count);
    QFETCH(QString, step);
    QFETCH(QString, line);
    Installer installer(m_settings);
    installer.setPhase(Phase::working());
    installer.setStepIndex(index);
    installer.setStepCount(count);
    installer.setStep(step);
    ViewHarness view(installer);
    QCOMPARE(view.text("stepLine"), line);
}

void TestViews::elapsedTime_data() {
    QTest::addColumn<qint64>("secondsAgo");
    QTest::addColumn<QString>("text");
    QTest::newRow("59 s") << qint64(59) << "0:59";
    QTest::newRow("60 s") << qint64(60) << "1:00";
    QTest::newRow("3600 s") << qint64(3600) << "60:00";
    QTest::newRow("75 min 3 s") << qint64(75 * 60 + 3) << "75:03";
    QTest::newRow("future start") << qint64(-3600) << "0:00";
}

void TestViews::elapsedTime() {
    QFETCH(qint64, secondsAgo);
    QFETCH(QString, text);
    Installer installer(m_settings);
    installer.setPhase(Phase::working());
    ViewHarness view(installer);
    // A little into the second, so that the text is stable while it is read.
    installer.setStarted(QDateTime::currentDateTime().addMSecs(-secondsAgo * 1000 - 200));
    QCOMPARE(view.text("elapsed"), text);
}

void TestViews::elapsedTimeTicks() {
    Installer installer(m_settings);
    installer.setPhase(Phase::working());
    installer.setStarted(QDateTime::currentDateTime().addMSecs(-1200));
    ViewHarness view(installer);
    // It moves on with the seconds: on a busy machine a second may pass unseen (loading the view
    // may take one), so each wait is for a time at least that far on, and the text is always the
    // time since the start.
    const auto shown = [&] {
        const qint64 seconds = installer.started().secsTo(QDateTime::currentDateTime());
        return view.text("elapsed") ==
               QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    };
    QTRY_VERIFY_WITH_TIMEOUT(view.text("elapsed") >= QString("0:01") && shown(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(view.text("elapsed") >= QString("0:02") && shown(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(view.text("elapsed") >= QString("0:03") && shown(), 5000);
    // A new build starts again from 0:00.
    installer.setStarted(QDateTime::currentDateTime());
    QCOMPARE(view.text("elapsed"), QString("0:00"));
}

void TestViews::lastLineAndProgress() {
    Installer installer(m_settings);
    installer.setPhase(Phase::working());
    ViewHarness view(installer);
    QCOMPARE(view.text("lastLine"), QString(" "));
    QQuickItem* bar = view.item("progress");
    QVERIFY(bar->property("busy").toBool());

    installer.appendLog({"first", "second"});
    QTRY_COMPARE(view.text("lastLine"), QString("second"));
    const QString wide = QString("x").repeated(2000);
    installer.appendLog({wide});
    QQuickItem* lastLine = view.item("lastLine");
    QTRY_COMPARE(lastLine->property("text").toString(), wide);
    QCOMPARE(lastLine->property("lineCount").toInt(), 1);
    QVERIFY(lastLine->property("truncated").toBool());
    QVERIFY(lastLine->height() < 30);

    installer.setFraction(0.5);
    QTRY_VERIFY(!bar->property("busy").toBool());
    QTRY_COMPARE(bar->property("position").toDouble(), 0.5);
    installer.setFraction(1.0);
    QTRY_COMPARE(bar->property("position").toDouble(), 1.0);
    installer.setFraction(1.7);
    QTRY_COMPARE(view.item("working")->property("fraction").toDouble(), 1.7); // as shown
    QCOMPARE(bar->property("position").toDouble(), 1.0);
    installer.setFraction(std::nullopt);
    QTRY_VERIFY(bar->property("busy").toBool());
    // No progress yet is a figure too: an empty bar, not a busy one.
    installer.setFraction(0.0);
    QTRY_VERIFY(!bar->property("busy").toBool());
    QCOMPARE(bar->property("position").toDouble(), 0.0);
}

void TestViews::loudOutputIsShownAFewTimesASecond_data() {
    QTest::addColumn<int>("chunkLines");
    // Each gives every row a new line in place.
    QTest::newRow("chunks larger than the log view") << 900;
    // Each makes the oldest rows leave and new ones come.
    QTest::newRow("a few lines a chunk") << 5;
}

// Output arriving far faster than a screen refreshes (one batch per pass of the event loop, with
// frames drawn as soon as they are asked for): the step line changes at most once per 60 Hz
// frame; the newest-line label and the log's rows (their text, and the rows that come), which
// nobody reads at that pace, a few times a second. The last of each is shown once the output
// stops.
void TestViews::loudOutputIsShownAFewTimesASecond() {
    QFETCH(int, chunkLines);
    Installer installer(m_settings);
    installer.setPhase(Phase::working());
    installer.setShowDetails(true);
    installer.appendLog(numberedLines(1000));
    ViewHarness view(installer);
    QQuickItem* list = view.item("logList");
    QTRY_VERIFY(ViewHarness::drawnItem(list, "logRow0"));
    installer.setStepCount(100000);
    installer.setFraction(0.5); // a bar that stands still: the frames come for the output alone
    QSignalSpy stepShown(view.item("working"), SIGNAL(stepLineChanged()));
    QSignalSpy lastLineShown(view.item("working"), SIGNAL(lastLineChanged()));
    QSignalSpy rowShown(ViewHarness::drawnItem(list, "logRow0"), SIGNAL(textChanged(QString)));
    auto* rows = qvariant_cast<QAbstractItemModel*>(list->property("model"));
    QVERIFY(rows);
    QSignalSpy rowsCame(rows, &QAbstractItemModel::rowsInserted);
    // Made beforehand, so that the chunks come as fast as the views take them (under the
    // sanitizers too).
    QList<QStringList> chunks;
    for (int chunk = 0; chunk < 20; ++chunk)
        chunks << numberedLines(chunkLines, chunk * chunkLines);
    QSignalSpy frames(view.window(), &QQuickWindow::frameSwapped);
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    while (clock.elapsed() < 500) {
        installer.appendLog(chunks[sent % chunks.size()]);
        installer.setStepIndex(++sent);
        QCoreApplication::processEvents();
    }
    const qint64 elapsedMs = clock.elapsed();
    const qsizetype framesWhileLoud = frames.count();
    const QString newest = chunks[(sent - 1) % chunks.size()].last();
    QTRY_COMPARE(view.text("lastLine"), newest);
    QTRY_VERIFY(ViewHarness::drawnItem(list, "logRow799"));
    QTRY_COMPARE(ViewHarness::drawnItem(list, "logRow799")->property("text").toString(), newest);
    QTRY_VERIFY(view.text("stepLine").startsWith(QString("Step %1 of").arg(sent)));
    QVERIFY2(stepShown.count() <= elapsedMs / 16 + 2,
             qPrintable(QString("%1 steps shown in %2 ms").arg(stepShown.count()).arg(elapsedMs)));
    const qint64 fewTimesASecond = elapsedMs / 100 + 2;
    QVERIFY2(sent > 4 * fewTimesASecond, "too few chunks to tell");
    QVERIFY2(
        lastLineShown.count() <= fewTimesASecond,
        qPrintable(QString("%1 lines shown in %2 ms").arg(lastLineShown.count()).arg(elapsedMs)));
    QVERIFY2(rowShown.count() <= fewTimesASecond,
             qPrintable(QString("%1 row texts in %2 ms").arg(rowShown.count()).arg(elapsedMs)));
    QVERIFY2(rowsCame.count() <= fewTimesASecond,
             qPrintable(QString("rows came %1 times in %2 ms").arg(rowsCame.count()).arg(elapsedMs)));
    // Each change is drawn in one frame, and the slower label and the rows mostly come in the
    // step line's frames. (A change made once the frame has begun asks for a frame more: twice
    // as many frames as step lines.)
    QVERIFY2(framesWhileLoud <= stepShown.count() * 3 / 2 + 4,
             qPrintable(QString("%1 frames for %2 step lines shown")
                            .arg(framesWhileLoud)
                            .arg(stepShown.count())));
}

void TestViews::detailsSurviveARebuild() {
    Installer installer(m_settings);
    installer.setPhase(Phase::working());
    installer.appendLog({"one", "two"});
    ViewHarness view(installer);
    QVERIFY(!view.shown("logView"));
    const qreal foldedHeight = view.root()->implicitHeight();

    view.click("details");
    QVERIFY(installer.showDetails());
    QVERIFY(view.shown("logView"));
    QTRY_COMPARE(view.item("logView")->height(), 180.0);
    QVERIFY(view.root()->implicitHeight() > foldedHeight + 170);
    QTRY_COMPARE(view.window()->height(), qRound(view.root()->implicitHeight()));

    // The pane is made anew; the details stay unfolded.
    installer.setPhase(Phase::failed("x"));
    installer.setPhase(Phase::working());
    QVERIFY(view.shown("logView"));
    QVERIFY(view.item("details")->property("expanded").toBool());

    view.click("details");
    QVERIFY(!installer.showDetails());
    QVERIFY(!view.shown("logView"));
}

// Folded away, the details have no rows for a loud build to lay out; unfolded in the middle of
// the build, the log is made anew and starts at the top of its newest 800 lines, and the next
// line takes it to the end.
void TestViews::unfoldedLogStartsAtTheTop() {
    Installer installer(m_settings);
    installer.setPhase(Phase::working());
    installer.appendLog(numberedLines(1000));
    ViewHarness view(installer);
    QVERIFY(!view.item("logList"));
    // Chunks larger than the view's 800 rows.
    for (int chunk = 0; chunk < 20; ++chunk) {
        QStringList lines;
        for (int i = 0; i < 900; ++i)
            lines << QString("chunk %1 line %2").arg(chunk).arg(i);
        installer.appendLog(lines);
        QCoreApplication::processEvents();
    }
    QCOMPARE(ViewHarness::drawnItems(view.root(), "logRow"), 0);

    view.click("details");
    QQuickItem* list = view.item("logList");
    QVERIFY(list);
    QTRY_VERIFY(ViewHarness::drawnItem(list, "logRow0"));
    QCOMPARE(ViewHarness::drawnItem(list, "logRow0")->property("text").toString(),
             QString("chunk 19 line 100"));
    // A few frames on (the log would follow the output just before one), still at the top.
    QSignalSpy frames(view.window(), &QQuickWindow::frameSwapped);
    QTRY_VERIFY(frames.count() >= 3);
    QVERIFY(list->property("atYBeginning").toBool());

    installer.appendLog({"newest"});
    QTRY_VERIFY(list->property("atYEnd").toBool());
    QTRY_VERIFY(ViewHarness::drawnItem(list, "logRow799"));
    QCOMPARE(ViewHarness::drawnItem(list, "logRow799")->property("text").toString(),
             QString("newest"));
}

void TestViews::logViewShowsTheNewest800_data() {
    QTest::addColumn<int>("lines");
    QTest::newRow("none") << 0;
    QTest::newRow("5") << 5;
    QTest::newRow("1000") << 1000;
}

void TestViews::logViewShowsTheNewest800() {
    QFETCH(int, lines);
    Installer installer(m_settings);
    installer.setPhase(Phase::working());
    installer.setShowDetails(true);
    installer.appendLog(numberedLines(lines));
    ViewHarness view(installer);

    QQuickItem* list = view.item("logList");
    QVERIFY(list);
    auto* model = qvariant_cast<QAbstractItemModel*>(list->property("model"));
    QVERIFY(model);
    const int shown = std::min(lines, 800);
    QCOMPARE(model->rowCount(), shown);
    QCOMPARE(list->property("count").toInt(), shown);
    if (shown > 0) {
        QCOMPARE(model->index(0, 0).data().toString(), QString("line %1").arg(lines - shown));
        QCOMPARE(model->index(shown - 1, 0).data().toString(), QString("line %1").arg(lines - 1));
    }
    // Shown from the top at first, rows built only for what is on screen.
    QVERIFY(list->property("atYBeginning").toBool());
    const int rowsMade = ViewHarness::drawnItems(list, "logRow");
    QVERIFY2(rowsMade <= 40 && (lines == 0 || rowsMade > 0), qPrintable(QString::number(rowsMade)));

    // A further line: the newest becomes the last row (when the view next follows the output)
    // and is scrolled to the bottom.
    installer.appendLog({"newest"});
    const int after = std::min(lines + 1, 800);
    QTRY_COMPARE(model->index(after - 1, 0).data().toString(), QString("newest"));
    QCOMPARE(model->rowCount(), after);
    if (lines > 0)
        QCOMPARE(model->index(0, 0).data().toString(), QString("line %1").arg(lines + 1 - after));
    QTRY_VERIFY(list->property("atYEnd").toBool());
    const QString newestRow = QString("logRow%1").arg(after - 1);
    QTRY_VERIFY(ViewHarness::drawnItem(list, newestRow));
    QQuickItem* newest = ViewHarness::drawnItem(list, newestRow);
    QCOMPARE(newest->property("text").toString(), QString("newest"));
    QVERIFY(newest->property("selectByMouse").toBool());
    QVERIFY(newest->property("readOnly").toBool());
    const QPointF bottom = newest->mapToItem(list, QPointF(0, newest->height()));
    QVERIFY(bottom.y() <= list->height() + 0.5);
    QVERIFY(bottom.y() >= 0);
}

void TestViews::logViewFollowsTheLimitOfTheLog() {
    Installer installer(m_settings);
    installer.setPhase(Phase::failed("x"));
    installer.appendLog(numberedLines(LogModel::limit));
    ViewHarness view(installer);
    QQuickItem* list = view.item("logList");
    auto* model = qvariant_cast<QAbstractItemModel*>(list->property("model"));
    QVERIFY(model);
    QTRY_COMPARE(view.item("logView")->height(), 140.0);
    // The failed pane opens on the end of the output, where the cause is.
    QTRY_VERIFY(list->property("atYEnd").toBool());
    QTRY_VERIFY(ViewHarness::drawnItem(list, "logRow799"));

    // The installer's own log drops its oldest lines; its tail still holds the newest 800.
    installer.appendLog(numberedLines(10, LogModel::limit));
    QCOMPARE(model->rowCount(), 800);
    QCOMPARE(model->index(799, 0).data().toString(), QString("line %1").arg(LogModel::limit + 9));
    QCOMPARE(model->index(0, 0).data().toString(),
             QString("line %1").arg(LogModel::limit + 10 - 800));

    // A batch larger than the tail replaces it; the rows on screen stay and show its lines.
    QTRY_VERIFY(ViewHarness::drawnItem(list, "logRow799"));
    QQuickItem* newestRow = ViewHarness::drawnItem(list, "logRow799");
    installer.appendLog(numberedLines(3500, 10000));
    QCOMPARE(model->rowCount(), 800);
    QCOMPARE(model->index(0, 0).data().toString(), QString("line %1").arg(13500 - 800));
    QCOMPARE(model->index(799, 0).data().toString(), QString("line 13499"));
    QTRY_COMPARE(newestRow->property("text").toString(), QString("line 13499"));
    QCOMPARE(ViewHarness::drawnItem(list, "logRow799"), newestRow);

    installer.clearLog();
    QCOMPARE(model->rowCount(), 0);
    QVERIFY(!view.shown("logView"));
}

// Rows are plain text; the row under the pointer takes a drag as a selection of its text.
void TestViews::logRowTextIsSelectedByDragging() {
    const auto editors = [](QQuickItem* row) {
        QList<QQuickItem*> found;
        for (QQuickItem* child : row->findChildren<QQuickItem*>())
            if (child->inherits("QQuickTextEdit")) found.append(child);
        return found;
    };
    Installer installer(m_settings);
    installer.setPhase(Phase::working());
    installer.setShowDetails(true);
    installer.appendLog({"first line of the log", "second line of the log"});
    ViewHarness view(installer);
    QQuickItem* list = view.item("logList");
    QTRY_VERIFY(ViewHarness::drawnItem(list, "logRow1"));
    QQuickItem* row = ViewHarness::drawnItem(list, "logRow1");
    QVERIFY(editors(row).isEmpty());

    const QPoint start = row->mapToScene(QPointF(2, row->height() / 2)).toPoint();
    const QPoint end = row->mapToScene(QPointF(row->width() - 2, row->height() / 2)).toPoint();
    QTest::mouseMove(view.window(), start);
    QTRY_COMPARE(editors(row).size(), 1);
    QQuickItem* editor = editors(row).first();
    QTest::mousePress(view.window(), Qt::LeftButton, {}, start);
    QTest::mouseMove(view.window(), end);
    QTest::mouseRelease(view.window(), Qt::LeftButton, {}, end);
    QTRY_COMPARE(editor->property("selectedText").toString(), QString("second line of the log"));
    QVERIFY(editors(ViewHarness::drawnItem(list, "logRow0")).isEmpty());
}

void TestViews::logTailHoldsTheNewestRowsOfItsSource_data() {
    QTest::addColumn<int>("removed"); // oldest rows the source drops first
    QTest::addColumn<int>("added");   // rows it then appends
    QTest::addColumn<bool>("paced");
    for (const bool paced : {false, true}) {
        const char* how = paced ? ", paced" : "";
        QTest::addRow("growth%s", how) << 0 << 3 << paced;
        QTest::addRow("room made for a few%s", how) << 3 << 3 << paced;
        QTest::addRow("room made for more than the tail%s", how) << 8 << 8 << paced;
        QTest::addRow("oldest dropped, none added%s", how) << 7 << 0 << paced;
        QTest::addRow("every row dropped%s", how) << 10 << 0 << paced;
    }
}

// However its source drops and appends rows, the tail's rows, once it has settled, are the
// source's newest; the rows a replacing batch gives new text are announced as changed. A paced
// tail keeps the rows it shows until it is asked to take the new ones, unless they left the
// source.
void TestViews::logTailHoldsTheNewestRowsOfItsSource() {
    QFETCH(int, removed);
    QFETCH(int, added);
    QFETCH(bool, paced);
    QStringList lines;
    for (int i = 0; i < 10; ++i)
        lines << QString("line %1").arg(i);
    QStringListModel source(lines);
    LogTailModel tail;
    tail.setLimit(5);
    tail.setSource(&source);
    // As a view does: the new text is announced when the view next lays out its rows.
    connect(&tail, &LogTailModel::textPending, &tail, &LogTailModel::announceText,
            Qt::QueuedConnection);
    tail.setPaced(paced);
    QSignalSpy changed(&tail, &QAbstractItemModel::dataChanged);
    QSignalSpy pending(&tail, &LogTailModel::rowsPending);
    const auto rows = [&] {
        QStringList shown;
        for (int row = 0; row < tail.rowCount(); ++row)
            shown << tail.index(row).data().toString();
        return shown;
    };
    const QStringList before = rows();
    source.removeRows(0, removed);
    if (added > 0) {
        const int end = source.rowCount();
        source.insertRows(end, added);
        for (int i = 0; i < added; ++i)
            source.setData(source.index(end + i), QString("new %1").arg(i));
    }
    const QStringList newest = source.stringList().mid(std::max(0, source.rowCount() - 5));
    if (paced && added > 0) {
        QCOMPARE(pending.count(), 1);
        if (removed <= 10 - 5) { // the shown rows are still in the source
            QCoreApplication::processEvents();
            QCOMPARE(rows(), before);
        }
        tail.takeRows();
    }
    QTRY_COMPARE(rows(), newest);
    QCOMPARE(tail.count(), int(newest.size()));
    if (added >= 5) QTRY_VERIFY(!changed.isEmpty());
}

QTEST_MAIN(TestViews)
#include "tst_views.moc"
