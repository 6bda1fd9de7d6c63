// Where the setup window lands and how wide the alerts are. The window is placed by a real
// window manager (openbox) on a virtual X display (Xvfb): this program runs itself there as the
// probe, which shows the real setup window and reports its frame.
#include "TestEnvironment.h"
#include "main/SetupWindow.h"
#include "main/SystemDesktop.h"
#include "setup/Installer.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QQuickItem>
#include <QScreen>
#include <QStandardPaths>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>

#include <cmath>

namespace {

// Set for the child process alone; main() looks for it to choose between the probe and the tests.
constexpr const char* probeVariable = "ORV_PLACEMENT_PROBE";

// The probe: the setup window for a first setup (its download pane's text wraps), centred and
// shown; once it has its frame and its final size, its frame and the screen's free area.
int runProbe(int argc, char** argv) {
    QApplication app(argc, argv);
    Installer installer;
    SetupWindow window(&installer);
    window.centre();
    window.showInFront();
    // The window manager adds its frame some time after the window is shown, and the height
    // follows the wrapped text, so all of this is polled together. Until the top margin is above
    // 0, the frame geometry lacks the title bar and its centre says nothing about the final place.
    const auto settled = [&] {
        QQuickItem* root = window.rootObject();
        const QRect frame = window.frameGeometry();
        const QPoint off = frame.center() - window.screen()->availableGeometry().center();
        return window.isExposed() && window.frameMargins().top() > 0 &&
               window.height() == static_cast<int>(std::ceil(root->implicitHeight())) &&
               off.manhattanLength() <= 4;
    };
    // A timeout only warns. The numbers are still printed, so the parent can report where the
    // window ended up.
    if (!QTest::qWaitFor(settled, 10000)) qWarning("The window did not settle centred");
    // One more round of events: a late move would show here.
    QTest::qWait(0);
    const QRect frame = window.frameGeometry();
    const QRect screen = window.screen()->availableGeometry();
    // Nine numbers on one line, which the parent reads by position: the frame's x, y, width and
    // height, the same four for the screen, then the top margin. The temporary stream flushes when
    // the statement ends.
    QTextStream(stdout) << frame.x() << ' ' << frame.y() << ' ' << frame.width() << ' '
                        << frame.height() << ' ' << screen.x() << ' ' << screen.y() << ' '
                        << screen.width() << ' ' << screen.height() << ' '
                        << window.frameMargins().top() << '\n';
    // There is no exec(): events are handled only inside the waits above.
    return 0;
}

// A child process ended when the test ends.
struct Child {
    QProcess process;
    // Runs on every way out of the test, including a failed check that returns early. The wait has
    // a limit, so a child that will not end cannot hang the run.
    ~Child() {
        process.kill();
        process.waitForFinished(5000);
    }
};

// QLabel does not tell where it breaks its lines, so the text is laid out again with the label's
// font and width. Returns the full text of each line, trailing spaces included, so the joined
// lines give the text back. The label must already have its final size.
QStringList lineStarts(const QLabel& label) {
    QTextLayout layout(label.text(), label.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text the line takes, so it must be set before the next
        // createLine(), which goes on from there.
        line.setLineWidth(label.contentsRect().width());
        lines << label.text().mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

} // namespace

class TestPlacement : public QObject {
    Q_OBJECT

    TestEnvironment m_environment;

  private slots:
    void centredPosition_data();
    void centredPosition();
    void alertKeepsOptionNamesWhole_data();
    void alertKeepsOptionNamesWhole();
    void centredUnderAWindowManager();
};

void TestPlacement::centredPosition_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QPoint>("position");
    // Half of the free space on each side: (1000 - 560) / 2 = 220 and (800 - 300) / 2 = 250.
    QTest::newRow("no frame") << QRect(0, 0, 1000, 800) << QSize(560, 300) << QMargins()
                              << QPoint(220, 250);
    // The frame is centred, not the content. With margins it is 564 by 328, so it starts at 218,
    // 236; adding the left margin 2 and the top margin 24 gives 220, 260.
    QTest::newRow("title bar and borders")
        << QRect(0, 0, 1000, 800) << QSize(560, 300) << QMargins(2, 24, 2, 4) << QPoint(220, 260);
    // The frame is 864 by 531 and the offsets count from the area's own corner, not from 0, 0.
    // Across, 416 / 2 + 1 = 209; down, 461 / 2 rounds to 230, and 30 more make 260.
    QTest::newRow("panel at the top, second screen")
        << QRect(1920, 32, 1280, 992) << QSize(862, 500) << QMargins(1, 30, 1, 1)
        << QPoint(1920 + 209, 32 + 260);
}

void TestPlacement::centredPosition() {
    QFETCH(QRect, available);
    QFETCH(QSize, size);
    QFETCH(QMargins, frame);
    QFETCH(QPoint, position);
    QCOMPARE(SetupWindow::centredPosition(available, size, frame), position);
    // Puts the frame back around the result and compares centres. One pixel is allowed because an
    // odd remainder cannot be split evenly.
    const QRect outer = QRect(position, size).marginsAdded(frame);
    QVERIFY((outer.center() - available.center()).manhattanLength() <= 1);
}

void TestPlacement::alertKeepsOptionNamesWhole_data() {
    QTest::addColumn<QString>("informative");
    QTest::addColumn<QString>("option");
    QTest::newRow("load failure")
        << "The game built on this computer could not be loaded. Opening the app with --setup "
           "builds it again."
        << "--setup";
    // Other wording moves the line breaks, so the option meets the edge of the label at another
    // place.
    QTest::newRow("load failure, macOS wording")
        << "The game built on this Mac could not be loaded. Opening the app with --setup builds "
           "it again."
        << "--setup";
}

void TestPlacement::alertKeepsOptionNamesWhole() {
    QFETCH(QString, informative);
    QFETCH(QString, option);
    QStringList lines;
    // Queued before runAlert() because it has to fire while the alert is open, from the alert's
    // own event loop. It reads the label first and then clicks the default button, which closes
    // the box and lets runAlert() return.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        if (!QTest::qWaitFor([&] { return box->isVisible(); })) return;
        // This is the object name that QMessageBox itself gives the label. Should it not be found,
        // lines stays empty and the check after the alert fails.
        if (auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel"))
            lines = lineStarts(*label);
        box->defaultButton()->click();
    });
    SystemDesktop desktop;
    desktop.runAlert("Orvanta couldn't start", informative, true);

    QVERIFY(!lines.isEmpty());
    // Also shows that no extra characters were slipped into the text to steer its line breaks.
    QCOMPARE(lines.join(QString()), informative);
    // A hyphen is a place where text may wrap, so "--setup" could be split into "--" at the end of
    // one line and "setup" on the next, or between its two hyphens.
    for (const QString& line : lines)
        QVERIFY2(!line.trimmed().endsWith('-') && !line.startsWith("-"),
                 qPrintable(lines.join(" | ")));
    QVERIFY2(std::any_of(lines.begin(), lines.end(),
                         [&](const QString& line) { return line.contains(option); }),
             qPrintable(lines.join(" | ")));
}

void TestPlacement::centredUnderAWindowManager() {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    const QString openbox = QStandardPaths::findExecutable("openbox");
    if (xvfb.isEmpty() || openbox.isEmpty()) QSKIP("needs Xvfb and openbox");

    // Locals are destroyed in reverse order, so the probe and the window manager end before the
    // display they are connected to.
    Child display;
    display.process.start(
        xvfb, {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"});
    // With -displayfd the server picks a free display number itself and writes it to standard
    // output once it is ready. The line therefore serves as the signal to go on, and "99" plus a
    // newline becomes ":99".
    QTRY_VERIFY_WITH_TIMEOUT(display.process.canReadLine(), 10000);
    const QString name = ":" + QString::fromLatin1(display.process.readLine()).trimmed();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", name);
    // Mesa's GL driver, which draws on an X display, leaves blocks behind at exit that the leak
    // checker cannot even name (the driver is unloaded by then): leaks are checked offscreen.
    if (environment.contains("ASAN_OPTIONS"))
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
    // Without these two the children could still reach the desktop session that the test was
    // started from.
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    const QString ready = m_environment.root() + "/window manager ready";
    Child manager;
    manager.process.setProcessEnvironment(environment);
    // openbox runs the startup command itself, so the file shows that it is up. The quotes are
    // needed because the path contains spaces.
    manager.process.start(openbox, {"--sm-disable", "--startup", "touch '" + ready + "'"});
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), 10000);

    Child probe;
    // Added after the window manager has started, so these two settings reach the probe alone.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert(probeVariable, "1");
    probe.process.setProcessEnvironment(environment);
    // Warnings go straight to the test's own output, which leaves nothing but the numbers on the
    // probe's standard output.
    probe.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.process.start(QCoreApplication::applicationFilePath(), {});
    // Longer than the 10 seconds the probe may spend settling, so a window that never settles
    // still gets reported.
    QVERIFY(probe.process.waitForFinished(30000));
    const QStringList numbers = QString::fromLatin1(probe.process.readAll()).split(' ');
    // Has to come before the values are used by index. A probe that died without printing yields a
    // single empty part and stops here.
    QCOMPARE(numbers.size(), 9);
    QList<int> values;
    for (const QString& number : numbers)
        values << number.trimmed().toInt();
    const QRect frame(values[0], values[1], values[2], values[3]);
    const QRect screen(values[4], values[5], values[6], values[7]);
    QVERIFY2(values[8] > 0, "the window manager framed the window");
    QVERIFY(frame.width() >= 560);
    const QPoint off = frame.center() - screen.center();
    QVERIFY2(std::abs(off.x()) <= 3 && std::abs(off.y()) <= 3,
             qPrintable(QString("frame %1,%2 %3x%4 on %5x%6")
                            .arg(frame.x())
                            .arg(frame.y())
                            .arg(frame.width())
                            .arg(frame.height())
                            .arg(screen.width())
                            .arg(screen.height())));
}

int main(int argc, char** argv) {
    // Comes before the application object, because the probe creates its own and a process may
    // have only one.
    if (qEnvironmentVariableIsSet(probeVariable)) return runProbe(argc, argv);
    QApplication app(argc, argv);
    TestPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_placement.moc"
