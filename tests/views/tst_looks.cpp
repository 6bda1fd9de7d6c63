// How the setup window's views look and answer the keyboard on a desktop that is not macOS: the
// focus ring, the busy bar, text that follows the desktop's font and a dark desktop palette.
// Pictures are grabs of the real views, drawn offscreen.
#include "Probes.h"
#include "TestEnvironment.h"
#include "ViewHarness.h"

#include "base/Paths.h"
#include "setup/Installer.h"
#include "views/LogFileWindow.h"
#include "views/LogTailModel.h"

#include <QClipboard>
#include <QFont>
#include <QPalette>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QtTest>

#include <cmath>

namespace {

const QString failure = QStringLiteral("This isn't the ORVDISC.ISO the game needs: it may be another "
                                       "release, or damaged. Choose it again, or download it instead.");

// One installer per pane: the pane's name, then how the installer is set for it.
void addPaneRows() {
    // "download" and "choose" share one phase and differ only in ownFiles, which is why a row
    // needs both columns.
    QTest::addColumn<QString>("phase");
    QTest::addColumn<bool>("ownFiles");
    QTest::newRow("tools") << "needTools" << false;
    QTest::newRow("download") << "choose" << false;
    QTest::newRow("choose") << "choose" << true;
    QTest::newRow("working") << "working" << false;
    QTest::newRow("failed") << "failed" << false;
    QTest::newRow("ready") << "ready" << false;
}

void configure(Installer& installer, const QString& phase, bool ownFiles) {
    installer.setPhase(phaseNamed(phase, failure));
    installer.setOwnFiles(ownFiles);
    installer.setStep(QStringLiteral("Analysing the game"));
    installer.setStepIndex(4);
    installer.setStepCount(6);
    installer.appendLog({QStringLiteral("$ disasm32.py OV.EXE -o functions.json"),
                         QStringLiteral("cataloguing the functions (a few minutes)...")});
}

// Waits for the window to settle, since a picture taken earlier could have the old height. A
// timeout only warns, and the checks made on the picture decide the result.
QImage grab(const ViewHarness& view) {
    // The window follows the content's height once the platform has resized it.
    if (!QTest::qWaitFor([&] { return view.window()->height() == qRound(view.root()->height()); }))
        qWarning("The window did not take the content's height");
    return view.window()->grabWindow();
}

// With ORV_LOOKS_PICTURES set, the grabs are kept there as PNG files, to be looked at.
void keep(const QImage& image, const QString& name) {
    const QString folder = qEnvironmentVariable("ORV_LOOKS_PICTURES");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    // Makes a plain file name: "a b, c" becomes "a-b-c.png".
    image.save(folder + "/" + QString(name).replace(' ', '-').replace(',', "") + ".png");
}

// The item's rectangle in window coordinates, times `dpr` for pictures with more pixels per unit.
// It is rounded outwards to whole pixels: a span from 10.4 to 30.6 becomes 10 to 31, so no part of
// the item is cut off.
QRect sceneRect(QQuickItem* item, qreal dpr = 1) {
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QRectF(rect.topLeft() * dpr, rect.size() * dpr).toAlignedRect();
}

// The visible text items under `item` (labels, text edits, button titles).
QList<QQuickItem*> visibleTexts(QQuickItem* item) {
    // Walks the visual tree, not the QObject tree, so delegates are found too. A hidden or fully
    // transparent item is skipped with all that is under it; opacity needs its own test because
    // isVisible() stays true at 0.
    QList<QQuickItem*> texts;
    for (QQuickItem* child : item->childItems()) {
        if (!child->isVisible() || child->opacity() == 0) continue;
        if (child->inherits("QQuickText") || child->inherits("QQuickTextEdit")) texts << child;
        texts << visibleTexts(child);
    }
    return texts;
}

// Null while no log window is on screen, so the same call serves to wait for it to open and to
// close.
LogFileWindow* shownLogWindow() {
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (auto* log = qobject_cast<LogFileWindow*>(window); log && log->isVisible()) return log;
    return nullptr;
}

// The contrast ratio of two colours, from their relative luminance (1:1 to 21:1).
double contrast(const QColor& one, const QColor& other) {
    const auto luminance = [](const QColor& colour) {
        const auto linear = [](double value) {
            return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
               0.0722 * linear(colour.blueF());
    };
    const double a = luminance(one);
    const double b = luminance(other);
    return (qMax(a, b) + 0.05) / (qMin(a, b) + 0.05);
}

// Within `rect`: how far the pixel that stands out most stands out from the colour most pixels
// have (for text, its glyphs against what it is drawn on).
double standOut(const QImage& image, const QRect& rect) {
    QHash<QRgb, int> counts;
    const QRect inside = rect & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) std::tie(background, most) = std::pair(it.key(), it.value());
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = qMax(best, contrast(QColor(it.key()), QColor(background)));
    return best;
}

QPalette paletteNamed(const QString& name, const QPalette& light) {
    if (name == u"light") return light;
    QPalette palette;
    const bool dark = name == u"dark";
    const QColor window = dark ? QColor(0x2b, 0x2b, 0x2b) : QColor(Qt::black);
    const QColor text = dark ? QColor(0xee, 0xee, 0xee) : QColor(Qt::white);
    for (auto role : {QPalette::Window, QPalette::Button})
        palette.setColor(role, window);
    palette.setColor(QPalette::Base, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(Qt::black));
    palette.setColor(QPalette::AlternateBase, dark ? QColor(0x32, 0x32, 0x32) : QColor(Qt::black));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, text);
    // A dark desktop's selection blue is dim against its window; its link colour is light.
    palette.setColor(QPalette::Highlight, dark ? QColor(0x2f, 0x5a, 0x8f) : QColor(0x1a, 0xeb, 0xff));
    palette.setColor(QPalette::HighlightedText, dark ? QColor(Qt::white) : QColor(Qt::black));
    palette.setColor(QPalette::Link, dark ? QColor(0x8a, 0xb4, 0xf8) : QColor(Qt::yellow));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    return palette;
}

// The view drawn at twice its size, so that a glyph's stems are whole pixels of its colour.
QImage grabTwice(const ViewHarness& view) {
    grab(view);
    const QSharedPointer<QQuickItemGrabResult> result =
        view.root()->grabToImage(view.root()->size().toSize() * 2);
    if (!result) return {};
    QSignalSpy ready(result.data(), &QQuickItemGrabResult::ready);
    if (!ready.wait()) return {};
    return result->image().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestLooks : public QObject {
    Q_OBJECT

    TestEnvironment m_environment;
    const QFont m_font = QGuiApplication::font();
    const QPalette m_palette = QGuiApplication::palette();
    // No compiler tools: no build starts behind the views.
    const Installer::Settings m_settings{{"/usr/bin/false", {}, {}}, 50};

  private slots:
    // Takes the session bus address out of this process's environment before the first test, so
    // that the desktop session of whoever runs the tests is not reached through it.
    void initTestCase() { qunsetenv("DBUS_SESSION_BUS_ADDRESS"); }
    // Qt Test runs this after every data row, also a failed one, so a larger font or dark palette
    // does not carry over into the next row.
    void cleanup() {
        QGuiApplication::setFont(m_font);
        QGuiApplication::setPalette(m_palette);
    }

    void focusShowsAndReturnPressesTheFocusedButton_data();
    void focusShowsAndReturnPressesTheFocusedButton();
    void busyBarIsNotFullAndMoves();
    void largerDesktopFontGivesLargerUncutText_data();
    void largerDesktopFontGivesLargerUncutText();
    void darkDesktopPaletteDarkensTheButtons_data();
    void darkDesktopPaletteDarkensTheButtons();
    void showLogWhereNothingOpensFiles();
    void logViewCopiesTheWholeLog();
    void longLineOpensAtOnce_data();
    void longLineOpensAtOnce();
    void longLineInTheWorkingPane();
    void textLinksAndRingStandOut_data();
    void textLinksAndRingStandOut();
};

// An empty otherButton, as in "tools", ends the test after the picture comparison; the Return key
// part needs a second button.
void TestLooks::focusShowsAndReturnPressesTheFocusedButton_data() {
    QTest::addColumn<QString>("phase");
    QTest::addColumn<bool>("ownFiles");
    QTest::addColumn<QString>("defaultButton");
    QTest::addColumn<QString>("otherButton");
    QTest::newRow("tools") << "needTools" << false << "installTools"
                           << "";
    QTest::newRow("download") << "choose" << false << "downloadAndBuild"
                              << "useOwnFiles";
    QTest::newRow("failed") << "failed" << false << "tryAgain"
                            << "back";
    QTest::newRow("ready") << "ready" << false << "play"
                           << "checkForUpdates";
}

void TestLooks::focusShowsAndReturnPressesTheFocusedButton() {
    QFETCH(QString, phase);
    QFETCH(bool, ownFiles);
    QFETCH(QString, defaultButton);
    QFETCH(QString, otherButton);

    Installer installer(m_settings);
    configure(installer, phase, ownFiles);
    ViewHarness view(installer);
    QQuickItem* button = view.item(defaultButton);
    QVERIFY(button);
    // If the button had the focus from the start, the first picture would already show the ring
    // and the comparison would find no change.
    QVERIFY(!button->hasActiveFocus());
    const QImage unfocused = grab(view);

    // At most eight Tabs, stopping as soon as the button has the focus. The check after the loop
    // tells a button that was reached from a loop that ran out.
    for (int i = 0; i < 8 && !button->hasActiveFocus(); ++i)
        view.press(Qt::Key_Tab);
    QVERIFY(button->hasActiveFocus());
    // visualFocus is true only for focus gained by the keyboard, which is why the test presses Tab
    // instead of setting the focus in code.
    QVERIFY(button->property("visualFocus").toBool());
    QVERIFY(view.item(defaultButton, "focusFrame")->isVisible());
    const QImage focused = grab(view);
    keep(unfocused, QString("focus-%1-without").arg(QTest::currentDataTag()));
    keep(focused, QString("focus-%1-with").arg(QTest::currentDataTag()));

    // The pictures differ around the button, and nowhere else.
    const QRect around = sceneRect(button).adjusted(-6, -6, 6, 6);
    int changedAround = 0;
    int changedElsewhere = 0;
    for (int y = 0; y < focused.height(); ++y)
        for (int x = 0; x < focused.width(); ++x)
            if (focused.pixel(x, y) != unfocused.pixel(x, y))
                ++(around.contains(x, y) ? changedAround : changedElsewhere);
    // The limit is the button's perimeter: for 100 by 30 it is 260 pixels, so a partial or very
    // faint outline does not pass.
    QVERIFY2(changedAround > 2 * (button->width() + button->height()),
             qPrintable(QString::number(changedAround)));
    QCOMPARE(changedElsewhere, 0);
    // Still drawn as the default button.
    QVERIFY(button->property("highlighted").toBool());

    if (otherButton.isEmpty()) return;
    // Return presses the button that has the keyboard, not the default one.
    QQuickItem* other = view.item(otherButton);
    // The buttons are known here only as QQuickItem, which has no clicked signal, so the spies
    // look the signal up by name at run time.
    QSignalSpy defaultClicks(button, SIGNAL(clicked()));
    QSignalSpy otherClicks(other, SIGNAL(clicked()));
    // Tabbing goes on from the default button, which still has the focus from the first half.
    for (int i = 0; i < 8 && !other->hasActiveFocus(); ++i)
        view.press(Qt::Key_Tab);
    QVERIFY(other->hasActiveFocus());
    QVERIFY(view.item(otherButton, "focusFrame")->isVisible());
    QVERIFY(!view.item(defaultButton, "focusFrame")->isVisible());
    view.press(Qt::Key_Return);
    QCOMPARE(otherClicks.count(), 1);
    QCOMPARE(defaultClicks.count(), 0);
}

void TestLooks::busyBarIsNotFullAndMoves() {
    Installer installer(m_settings);
    configure(installer, "working", false);
    ViewHarness view(installer);
    QQuickItem* bar = view.item("progress");
    QVERIFY(bar->property("busy").toBool());
    const QRect track = sceneRect(bar).adjusted(2, 2, -2, -2);
    const QColor base = bar->property("palette").value<QPalette>().color(QPalette::Base);

    // Most of the track stays empty: the bar does not read as 100 %.
    const auto filledColumns = [&](const QImage& image) {
        int filled = 0;
        const int y = track.center().y();
        for (int x = track.left(); x <= track.right(); ++x)
            filled += QColor(image.pixel(x, y)) != base ? 1 : 0;
        return filled;
    };
    const QImage first = grab(view);
    const int filled = filledColumns(first);
    QVERIFY2(filled > track.width() / 8 && filled < track.width() / 2,
             qPrintable(QString("%1 of %2").arg(filled).arg(track.width())));

    // And it moves.
    QTRY_VERIFY_WITH_TIMEOUT(view.window()->grabWindow().copy(track) != first.copy(track), 3000);

    // A fraction gives the ordinary determinate bar.
    installer.setFraction(0.5);
    QTRY_VERIFY(!view.item("busySegment")->isVisible());
    const int half = filledColumns(grab(view));
    QVERIFY2(qAbs(half - track.width() / 2) < 4, qPrintable(QString::number(half)));
}

void TestLooks::largerDesktopFontGivesLargerUncutText_data() {
    addPaneRows();
}

void TestLooks::largerDesktopFontGivesLargerUncutText() {
    QFETCH(QString, phase);
    QFETCH(bool, ownFiles);

    // Pixel size by displayed text, so that the same label can be looked up in the second view.
    // The inner block destroys the first view and installer before the font changes.
    QHash<QString, int> defaultSizes;
    {
        Installer installer(m_settings);
        configure(installer, phase, ownFiles);
        ViewHarness view(installer);
        QCOMPARE(view.window()->width(), 560);
        for (QQuickItem* text : visibleTexts(view.root()))
            defaultSizes[text->property("text").toString()] =
                text->property("font").value<QFont>().pixelSize();
    }

    // One and a half times the 13-point body text.
    QFont larger = QGuiApplication::font();
    larger.setPixelSize(20);
    QGuiApplication::setFont(larger);
    Installer installer(m_settings);
    configure(installer, phase, ownFiles);
    ViewHarness view(installer);
    // The width grows with the font, rounded up: 560 * 20 / 13 is about 861.5, so 862.
    QCOMPARE(view.window()->width(), qCeil(560 * 20 / 13.0));
    // Positions and widths are measured below, so the layout must first have reached its final
    // height.
    QTRY_COMPARE(view.window()->height(), qRound(view.root()->implicitHeight()));
    keep(grab(view), QString("larger-text-%1").arg(QTest::currentDataTag()));

    const QList<QQuickItem*> texts = visibleTexts(view.root());
    // Keeps the loop from passing on an empty or nearly empty list.
    QVERIFY(texts.size() >= 3);
    for (QQuickItem* text : texts) {
        const QString shown = text->property("text").toString();
        const int size = text->property("font").value<QFont>().pixelSize();
        // A text that did not appear in the first view has no size to compare with; the other
        // checks still apply to it.
        if (defaultSizes.contains(shown)) QVERIFY2(size > defaultSizes[shown], qPrintable(shown));
        QVERIFY2(!text->property("truncated").toBool(), qPrintable(shown));
        // Wrap mode 0 is no wrapping. A wrapped text may well have an implicit width beyond its
        // own, as that is its length on one line, so only unwrapped texts are held to it; half a
        // pixel allows for rounding.
        if (text->property("wrapMode").toInt() == 0)
            QVERIFY2(text->implicitWidth() <= text->width() + 0.5,
                     qPrintable(QString("%1: %2 > %3")
                                    .arg(shown)
                                    .arg(text->implicitWidth())
                                    .arg(text->width())));
        // Inside the window.
        const QRect rect = sceneRect(text);
        // QRect::right() is the last column inside, 861 for a rectangle that fills a window of
        // 862, so this lets the outward rounding of sceneRect() go one pixel over.
        QVERIFY2(rect.right() <= view.window()->width() && rect.left() >= 0, qPrintable(shown));
    }
}

void TestLooks::darkDesktopPaletteDarkensTheButtons_data() {
    addPaneRows();
}

void TestLooks::darkDesktopPaletteDarkensTheButtons() {
    QFETCH(QString, phase);
    QFETCH(bool, ownFiles);

    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::AlternateBase, QColor(0x32, 0x32, 0x32));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    // setColor() without a group writes all groups, so the Disabled colours must come after the
    // general ones or they would be overwritten.
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    QGuiApplication::setPalette(dark);

    Installer installer(m_settings);
    configure(installer, phase, ownFiles);
    ViewHarness view(installer);
    const QImage image = grab(view);
    keep(image, QString("dark-%1").arg(QTest::currentDataTag()));
    // A corner pixel, clear of the content, shows the window's background: 0x2b of 255 is about
    // 0.17.
    QVERIFY(QColor(image.pixel(4, 4)).lightnessF() < 0.3);

    // Every button's face, sampled beside its title, is dark.
    int buttons = 0;
    for (QQuickItem* item : view.root()->findChildren<QQuickItem*>()) {
        // Items without a window belong to a replaced pane awaiting deletion; they are not in the
        // picture, so their place in it would show something else.
        if (!item->isVisible() || !item->window() || !item->inherits("QQuickButton")) continue;
        ++buttons;
        const QRect rect = sceneRect(item);
        // Four pixels in from the left edge at mid-height lies past the border and before the
        // title. The palette's Button colour has a lightness of about 0.23; its Highlight has
        // about 0.55, so a face filled with that would fail.
        const QColor face(image.pixel(rect.left() + 4, rect.center().y()));
        QVERIFY2(face.lightnessF() < 0.4, qPrintable(item->objectName() + " " + face.name()));
    }
    QVERIFY(buttons >= 1);
}

// Nothing can open files here (no opener on PATH, and the offscreen platform opens nothing):
// "Show Log" shows the build log in the application's own window, whose button copies it all.
void TestLooks::showLogWhereNothingOpensFiles() {
    const QByteArray path = qgetenv("PATH");
    const QString emptyFolder = m_environment.root() + "/no-programs";
    QDir().mkpath(emptyFolder);
    qputenv("PATH", QFile::encodeName(emptyFolder));
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });

    QStringList written;
    for (int i = 0; i < 5000; ++i)
        written << QString("build line %1").arg(i);
    TestEnvironment::writeFile(Paths::installLog(), written.join('\n').toUtf8() + '\n');
    Installer installer(m_settings);
    configure(installer, "failed", false);
    ViewHarness view(installer);

    view.click("showLog");
    LogFileWindow* window = nullptr;
    QTRY_VERIFY(window = shownLogWindow());
    QCOMPARE(window->title(), QString("install.log"));
    QCOMPARE(window->rootObject()->property("path").toString(), Paths::installLog());
    // The newest lines, as many as a build's log keeps.
    QTRY_COMPARE(window->lines()->count(), LogModel::limit);
    const QStringList shown = window->lines()->lines();
    QCOMPARE(shown, written.mid(written.size() - LogModel::limit));
    QQuickItem* list = ViewHarness::drawnItem(window->rootObject(), "logList");
    QVERIFY(list);
    QTRY_VERIFY(list->property("atYEnd").toBool() && ViewHarness::drawnItem(list, "logRow799"));
    keep(window->grabWindow(), "log-window");

    QGuiApplication::clipboard()->clear();
    QQuickItem* copy = ViewHarness::drawnItem(window->rootObject(), "copyLog");
    QVERIFY(copy);
    QTest::mouseClick(window, Qt::LeftButton, {},
                      copy->mapToScene(QPointF(copy->width() / 2, copy->height() / 2)).toPoint());
    QCOMPARE(QGuiApplication::clipboard()->text(), shown.join('\n') + '\n');

    window->close();
    QTRY_VERIFY(!shownLogWindow());
}

// A right-click on the log view offers to copy the whole log, not one row.
void TestLooks::logViewCopiesTheWholeLog() {
    Installer installer(m_settings);
    configure(installer, "working", false);
    QStringList lines;
    // With the two lines from configure() the log holds 1202. The checks at the end ask for the
    // very first and the very last, so a log that dropped old lines would fail.
    for (int i = 0; i < 1200; ++i)
        lines << QString("output %1").arg(i);
    installer.appendLog(lines);
    installer.setShowDetails(true);
    ViewHarness view(installer);
    QQuickItem* log = view.item("logView");
    // The view must have its full height before the click position is worked out from it.
    QTRY_COMPARE(log->height(), 180.0);
    QGuiApplication::clipboard()->clear();
    const QPoint inside = log->mapToScene(QPointF(log->width() / 2, 20)).toPoint();
    QTest::mouseClick(view.window(), Qt::RightButton, {}, inside);
    QQuickItem* item = nullptr;
    // The menu is drawn in the window's overlay and not under the view's root, so the search
    // starts at contentItem(). It is repeated because the menu item need not exist right after the
    // click.
    QTRY_VERIFY((item = ViewHarness::drawnItem(view.window()->contentItem(), "copyWholeLog")) &&
                item->isVisible());
    // The next click goes to the item's centre, which means nothing until the item has been laid
    // out and has a width.
    QTRY_VERIFY(item->property("visible").toBool() && item->width() > 0);
    QTest::mouseClick(view.window(), Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    QCOMPARE(QGuiApplication::clipboard()->text(), installer.log()->text());
    QVERIFY(QGuiApplication::clipboard()->text().startsWith("$ disasm32.py"));
    QVERIFY(QGuiApplication::clipboard()->text().endsWith("output 1199\n"));
}

namespace {

// A freeze of tens of seconds is the fault; a frame or two of a slow machine is not.
constexpr qint64 longestStallMs = Probes::sanitized ? 4000 : 1000;

// The text of a drawn row of the log view's list, as shown; empty while it is not drawn.
QString drawnRowText(QQuickItem* list, int index = 0) {
    QQuickItem* row = ViewHarness::drawnItem(list, "logRow" + QString::number(index));
    return row ? row->property("text").toString() : QString();
}

} // namespace

void TestLooks::longLineOpensAtOnce_data() {
    QTest::addColumn<QByteArray>("line"); // a megabyte without a place to break it
    QByteArray hex;
    for (int i = 0; hex.size() < 1'000'000; ++i)
        hex += QByteArray::number(i, 16).rightJustified(8, '0');
    QTest::newRow("hex") << hex;
    QTest::newRow("NULs") << QByteArray(1'000'000, '\0');
    QTest::newRow("one character") << QByteArray(1'000'000, 'A');
}

// A crashed game's log that ends with such a line: the log window opens at once, answers all
// the while, and shows all of the line in pieces of a bounded length; the file stays as it was.
void TestLooks::longLineOpensAtOnce() {
    QFETCH(QByteArray, line);
    const QString path = m_environment.root() + "/long-line.log";
    const QByteArray file = "before\n" + line + "\nafter\n";
    TestEnvironment::writeFile(path, file);

    StallWatch watch;
    LogFileWindow* window = LogFileWindow::showFile(path);
    const auto closeWindow = qScopeGuard([window] { window->close(); });
    QTRY_VERIFY(window->lines()->count() > 0);
    QQuickItem* list = ViewHarness::drawnItem(window->rootObject(), "logList");
    QVERIFY(list);
    QTRY_VERIFY(list->property("atYEnd").toBool() && !drawnRowText(list).isEmpty());
    // A frame after the rows: their layout is done.
    QSignalSpy frames(window, &QQuickWindow::frameSwapped);
    window->update();
    QTRY_VERIFY(!frames.isEmpty());
    QVERIFY2(
        watch.longestStallMs() < longestStallMs,
        qPrintable(QString("the window did not answer for %1 ms").arg(watch.longestStallMs())));

    const QStringList shown = window->lines()->lines();
    QCOMPARE(shown.first(), QString("before"));
    QCOMPARE(shown.last(), QString("after"));
    for (const QString& piece : shown)
        QVERIFY(piece.size() <= LogTailModel::shownLineLimit);
    QCOMPARE(shown.mid(1, shown.size() - 2).join(QString()), QString::fromUtf8(line));
    QCOMPARE(TestEnvironment::readFile(path), file);
}

// The working pane's log view shows as much of a long line as it shows of any line: the pane
// answers while the line comes.
void TestLooks::longLineInTheWorkingPane() {
    Installer installer(m_settings);
    configure(installer, "working", false);
    installer.setShowDetails(true);
    ViewHarness view(installer);
    QQuickItem* list = view.item("logList");
    QVERIFY(list);

    StallWatch watch;
    installer.appendLog({QString(1'000'000, 'x')});
    const int newest = std::min(installer.log()->count(), 800) - 1;
    QTRY_VERIFY(drawnRowText(list, newest).startsWith("xxx"));
    QSignalSpy frames(view.window(), &QQuickWindow::frameSwapped);
    view.window()->update();
    QTRY_VERIFY(!frames.isEmpty());
    QVERIFY2(watch.longestStallMs() < longestStallMs,
             qPrintable(QString("the pane did not answer for %1 ms").arg(watch.longestStallMs())));
    QVERIFY(drawnRowText(list, newest).size() <= LogTailModel::shownLineLimit + 1);
}

void TestLooks::textLinksAndRingStandOut_data() {
    QTest::addColumn<QString>("palette");
    QTest::addColumn<QString>("phase");
    QTest::addColumn<bool>("ownFiles");
    for (const char* palette : {"light", "dark", "high contrast"}) {
        for (const auto& [pane, phase, ownFiles] :
             {std::tuple("tools", "needTools", false), std::tuple("download", "choose", false),
              std::tuple("choose", "choose", true), std::tuple("working", "working", false),
              std::tuple("failed", "failed", false), std::tuple("ready", "ready", false)})
            QTest::addRow("%s, %s", palette, pane) << palette << phase << ownFiles;
    }
}

// Measured on the drawn pixels, under a light, a dark and a high-contrast palette: every text
// the views draw (the buttons' titles too, the disabled ones' aside) and every link stands out
// 4.5:1 from what it is drawn on, and the focus ring 3:1 from what is around it.
void TestLooks::textLinksAndRingStandOut() {
    QFETCH(QString, palette);
    QFETCH(QString, phase);
    QFETCH(bool, ownFiles);
    QGuiApplication::setPalette(paletteNamed(palette, m_palette));
    Installer installer(m_settings);
    configure(installer, phase, ownFiles);
    installer.setFraction(0.4);
    ViewHarness view(installer);
    const QImage image = grabTwice(view);
    QVERIFY(!image.isNull());
    keep(image, QString("contrast-%1").arg(QTest::currentDataTag()));

    QStringList faint;
    for (QQuickItem* text : visibleTexts(view.root())) {
        if (!text->isEnabled()) continue;
        if (text->property("text").toString().trimmed().isEmpty()) continue;
        const double ratio = standOut(image, sceneRect(text, 2));
        if (ratio < 4.5)
            faint << QString("%1 \"%2\" %3:1")
                         .arg(text->parentItem()->objectName() + "/" + text->objectName(),
                              text->property("text").toString().left(24))
                         .arg(ratio, 0, 'f', 1);
    }

    // Each ring, beside the middle of its left edge, against the pixels just outside it.
    QSet<QQuickItem*> ringed;
    for (int i = 0; i < 8; ++i) {
        view.press(Qt::Key_Tab);
        QQuickItem* focused = view.window()->activeFocusItem();
        if (!focused || ringed.contains(focused)) continue;
        ringed << focused;
        QQuickItem* ring = ViewHarness::drawnItem(focused, "focusFrame");
        if (!ring || !ring->isVisible()) continue;
        const QImage withRing = grabTwice(view);
        const QRect rect = sceneRect(ring, 2);
        const int y = rect.center().y();
        const double ratio =
            contrast(QColor(withRing.pixel(rect.left() + 2, y)), QColor(withRing.pixel(rect.left() - 2, y)));
        if (ratio < 3)
            faint << QString("ring of %1 %2:1").arg(focused->objectName()).arg(ratio, 0, 'f', 1);
    }
    QVERIFY(!ringed.isEmpty());
    QVERIFY2(faint.isEmpty(), qPrintable(faint.join(", ")));
}

QTEST_MAIN(TestLooks)
#include "tst_looks.moc"
