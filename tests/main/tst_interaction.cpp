// A player at the real setup window. Each row launches the application as main() does (the
// delegate, the real setup view, the fake install script, a compiler check that can be held
// open, a desktop whose alerts answer at once), presses keys and clicks at items' centres in the
// window that has the keyboard, and compares what followed: the install scripts started, the
// phase, the panes shown, the buttons that acted, the windows and alerts that opened, the files
// the desktop's opener was asked to open, where the keyboard is and which item shows the focus
// ring, the files chosen, the clipboard and where the log view stands. The table runs offscreen
// and, where Xvfb and openbox are installed, once more on a virtual display with a window manager.
#include "FileOpenerName.h"
#include "TestEnvironment.h"
#include "base/CommandLine.h"
#include "base/Paths.h"
#include "game/Game.h"
#include "main/AppDelegate.h"
#include "main/Desktop.h"
#include "main/SetupWindow.h"
#include "setup/Installer.h"
#include "setup/ToolsWatch.h"
#include "views/LogFileWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QtMath>

#include <algorithm>
#include <memory>

namespace {

constexpr int patience = 30000;
constexpr int loudLines = 120;
constexpr const char* displayVariable = "ORV_INTERACTION_DISPLAY";

// One row: where the launch starts, what the player does, and what must follow.
//
// `given`, any of:
//   "built"            the game is built
//   "--setup"          on the command line
//   "ORV_ISO", "ORV_PATCH", "ORV_BUILD_NOW", "ORV_PLAY_NOW"   set (the presets name two files)
//   "check held"       the compiler check runs until the input "answer"
//   "no tools"         the compiler check finds no tools
//   "build held"       a build that goes well waits for the input "finish"
//   "build fails"      a build reports an error and ends with 1
//   "loud build"       a build prints 120 more lines of output (before it may be held)
//   "opener opens", "opener fails"   the desktop's opener is on PATH and ends with 0, or
//                      with 4 (without either, no opener is there)
//   "game crashes"     the game ends with exit code 3
//   "alert: Show Log"  alerts are answered with "Show Log" (else with "OK")
// `inputs`, in order:
//   "Return", "Escape", "Tab", "Ctrl+A", "Ctrl+C", "Ctrl+W", "Menu", "Shift+F10"   that key, to
//                      the window with the keyboard
//   "click NAME"       a left click at the centre of the item NAME in the window with the keyboard
//                      ("PARENT/NAME": the one inside PARENT); where it does not show, at that
//                      window's centre (where nothing may be)
//   "drop WHAT on NAME"   WHAT dragged onto the centre of the item NAME and dropped there: a web
//                      address when it has "://", else a file of that name made for the row
//   "pick NAME"        in the open-file dialog, the file NAME (made for the row) typed into
//                      the name field and confirmed with Return; the next input comes once
//                      the dialog is gone and a window has the keyboard
//   "hold"             later builds wait for the next "finish" again
//   "answer"           the held compiler check ends; the next input comes once it was heard
//   "finish"           the held build goes on to its end
//   "wait PHASE"       until the setup is in that phase and the window has drawn its pane
//   "wait log window"  until the application's own log window has the keyboard
//   "wait opener"      until the opener was asked and its answer taken
//   "wait script"      until the install script has started (and noted its call)
//   "wait scripts N"   until N install scripts have started
//   "wait output"      until the log holds a loud build's lines
struct Row {
    QStringList given;
    QStringList inputs;
    // Install scripts started for the home (builds; the status query does not count).
    int builds = 0;
    // The phase at the end.
    QString phase;
    // The panes drawn, in order ("none": the window showed no pane).
    QStringList panes;
    // The buttons that acted, in order.
    QStringList acted;
    // What opened or happened outside the pane, in order: "alert MESSAGE", "log window FILE on
    // setup" (centred on the setup window; "on screen": on the screen), "log window FILE closed",
    // "menu", "box TEXT" (a message box), "quit".
    QStringList events;
    // The files the desktop's opener was asked to open.
    QStringList opened;
    // Where the keyboard is at the end: "setup", "log window" or "none", optionally followed by
    // "/NAME" for the item in it; "*": anywhere.
    QString focus = QStringLiteral("*");
    // The item in the setup window that shows the focus ring at the end, "none"; "*": any.
    QString ring = QStringLiteral("*");
    // The files chosen at the end, "iso NAME" and "patch NAME" (a web address in full); "*": any.
    QStringList chosen = {QStringLiteral("*")};
    // The clipboard's text at the end; "*": any.
    QString clipboard = QStringLiteral("*");
    // Where the setup window's log view stands a few frames after the last input: "top" or
    // "end"; "*": anywhere.
    QString log = QStringLiteral("*");
};

// The alerts answer at once; the application's end is noted, not carried out.
class PlayerDesktop final : public Desktop {
  public:
    PlayerDesktop(QStringList& events, Choice answer) : m_events(events), m_answer(answer) {}

    Choice runAlert(const QString& message, const QString&, bool offerLog) override {
        m_events << "alert " + message;
        return offerLog ? m_answer : Choice::Ok;
    }
    void terminate() override { m_events << "quit"; }
    bool errorsGoToTerminal() const override { return false; }

  private:
    QStringList& m_events;
    Choice m_answer;
};

// Where `window` sits, centred on what: "on setup", "on screen" or "elsewhere".
QString placement(const QWindow* window, const QWindow* setup) {
    const QPoint centre = window->frameGeometry().center();
    if (setup && (centre - setup->frameGeometry().center()).manhattanLength() <= 4)
        return QStringLiteral("on setup");
    if ((centre - window->screen()->availableGeometry().center()).manhattanLength() <= 4)
        return QStringLiteral("on screen");
    return QStringLiteral("elsewhere");
}

// The item's name, or its nearest named ancestor's.
QString nameOf(const QQuickItem* item) {
    for (; item; item = item->parentItem())
        if (!item->objectName().isEmpty()) return item->objectName();
    return {};
}

// The item named `name` that shows in `window`'s scene ("PARENT/NAME": inside the item PARENT);
// null when there is none.
QQuickItem* shownItem(QQuickWindow* window, const QString& name) {
    QQuickItem* outer = window->contentItem();
    if (name.contains('/')) outer = shownItem(window, name.section('/', 0, 0));
    if (!outer) return nullptr;
    for (QQuickItem* item : outer->findChildren<QQuickItem*>(name.section('/', -1)))
        if (item->window() == window && item->isVisible()) return item;
    return nullptr;
}

QPoint centreOf(const QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

QFileDialog* shownFileDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Row)

class TestInteraction : public QObject {
    Q_OBJECT

    TestEnvironment m_env;
    std::vector<std::string> m_commandLine;
    const QStringList m_systemPath = qEnvironmentVariable("PATH").split(':');
    std::unique_ptr<AppDelegate> m_delegate;
    QStringList m_events;
    QStringList m_panes;
    QStringList m_acted;
    QList<QPointer<QObject>> m_heard; // buttons whose clicks are noted

    QString file(const QString& name) const { return m_env.root() + "/" + name; }
    QString bin() const { return file("bin"); }

    static void storeCommandLine(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        CommandLine::store(int(argv.size()), argv.data());
    }

    int builds() const {
        int count = 0;
        for (const QByteArray& call : TestEnvironment::readFile(file("calls")).split('\n'))
            if (call.contains("--download") || call.contains("--iso")) ++count;
        return count;
    }

    QStringList opened() const {
        QStringList names;
        for (const QByteArray& path : TestEnvironment::readFile(file("opened")).split('\n'))
            if (!path.isEmpty()) names << QFileInfo(QFile::decodeName(path)).fileName();
        return names;
    }

    Installer* installer() const { return m_delegate->installer(); }
    SetupWindow* setupWindow() const { return m_delegate->window(); }

    // The window a key or a click goes to: the one with the keyboard.
    QQuickWindow* focusedWindow() const {
        if (auto* window = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow()))
            return window;
        return setupWindow();
    }

    QString focus() const {
        QWindow* window = QGuiApplication::focusWindow();
        if (!window) return QStringLiteral("none");
        const QString which = qobject_cast<LogFileWindow*>(window) ? QStringLiteral("log window")
                              : window == setupWindow()            ? QStringLiteral("setup")
                                                                   : window->objectName();
        auto* quick = qobject_cast<QQuickWindow*>(window);
        const QString item = quick ? nameOf(quick->activeFocusItem()) : QString();
        return item.isEmpty() ? which : which + "/" + item;
    }

    // The item whose focus ring shows in the setup window, "none".
    QString ring() const {
        QStringList ringed;
        for (QQuickItem* frame :
             setupWindow()->contentItem()->findChildren<QQuickItem*>("focusFrame"))
            if (frame->isVisible()) ringed << nameOf(frame->parentItem());
        return ringed.isEmpty() ? QStringLiteral("none") : ringed.join(' ');
    }

    QStringList chosen() const {
        QStringList files;
        for (const auto& [slot, url] :
             {std::pair{"iso", installer()->iso()}, std::pair{"patch", installer()->patch()}})
            if (!url.isEmpty())
                files << QString(slot) + " " +
                             (url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName()
                                                : url.toString());
        return files;
    }

    // Where the shown log view stands once a few frames have passed (it would follow the output
    // just before one).
    QString logPosition() const {
        QQuickItem* list = shownItem(setupWindow(), "logList");
        if (!list) return QStringLiteral("no log");
        QSignalSpy frames(setupWindow(), &QQuickWindow::frameSwapped);
        if (!QTest::qWaitFor([&] { return frames.count() >= 3; }, patience))
            return QStringLiteral("no frames");
        return list->property("atYBeginning").toBool() ? QStringLiteral("top")
               : list->property("atYEnd").toBool()     ? QStringLiteral("end")
                                                       : QStringLiteral("between");
    }

    // The setup view's pane while it shows, "none" while it does not.
    static QString shownPane(const QQuickWindow* window) {
        const QQuickItem* root = window->contentItem();
        auto* pane = root->findChild<QQuickItem*>("pane");
        const auto* item = pane ? pane->property("item").value<QQuickItem*>() : nullptr;
        return pane && pane->isVisible() && item ? item->objectName() : QStringLiteral("none");
    }

    // The setup window has drawn the pane of `phase`, at the size the content asks for.
    bool drawn(const QString& phase) const {
        SetupWindow* window = setupWindow();
        if (!window || installer()->phase().name() != phase || m_panes.isEmpty()) return false;
        const QString pane = shownPane(window);
        return pane != "none" && m_panes.last() == pane &&
               window->height() == qCeil(window->rootObject()->implicitHeight());
    }

    // Every named button in the scenes shown now reports its clicks.
    void listenToButtons() {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(window);
            if (!quick) continue;
            for (QQuickItem* item : quick->contentItem()->findChildren<QQuickItem*>()) {
                if (item->objectName().isEmpty() || m_heard.contains(item) ||
                    item->metaObject()->indexOfSignal("clicked()") < 0)
                    continue;
                connect(item, SIGNAL(clicked()), this, SLOT(buttonClicked()));
                m_heard << item;
            }
        }
    }

    void noteWindow(QObject* object) {
        if (auto* log = qobject_cast<LogFileWindow*>(object))
            m_events << "log window " + log->title() + " " + placement(log, setupWindow());
        else if (qobject_cast<QMenu*>(object))
            m_events << "menu";
        else if (auto* box = qobject_cast<QMessageBox*>(object))
            m_events << "box " + box->text();
    }

    void prepare(const QStringList& given) {
        const auto has = [&](const char* token) { return given.contains(QLatin1String(token)); };
        QVERIFY(QDir().mkpath(Paths::home() + "/build/host"));
        if (has("built")) QVERIFY(QFile::copy(ORV_FIXTURE_GAME, Paths::library()));
        if (has("--setup")) storeCommandLine({m_commandLine.front(), "--setup"});
        if (has("ORV_ISO")) qputenv("ORV_ISO", "ORVDISC.ISO");
        if (has("ORV_PATCH")) qputenv("ORV_PATCH", "orvanta20patch.zip");
        if (has("ORV_BUILD_NOW")) qputenv("ORV_BUILD_NOW", "");
        if (has("ORV_PLAY_NOW")) qputenv("ORV_PLAY_NOW", "");
        if (has("build held")) qputenv("FIXTURE_GATE", QFile::encodeName(file("build gate")));
        if (has("build fails")) qputenv("FIXTURE_BUILD", "fail");
        if (has("loud build")) qputenv("FIXTURE_LINES", QByteArray::number(loudLines));
        if (has("game crashes")) qputenv("ORV_FIXTURE_END", "exit:3");
        if (has("opener opens") || has("opener fails")) {
            TestEnvironment::writeExecutable(
                bin() + "/" ORV_FILE_OPENER,
                TestEnvironment::readFile(ORV_FIXTURES "/fake_opener.sh"));
            qputenv("FIXTURE_OPENER_EXIT", has("opener fails") ? "4" : "0");
        }
        AppDelegate::Surroundings surroundings;
        surroundings.desktop = std::make_unique<PlayerDesktop>(
            m_events, has("alert: Show Log") ? Desktop::Choice::ShowLog : Desktop::Choice::Ok);
        surroundings.makeUpdater = nullptr;
        const QString exit = has("no tools") ? "1" : "0";
        surroundings.installer.compilerCheck =
            has("check held")
                ? ChildRun::Command{"/bin/sh",
                                    {"-c", "until [ -e \"$0\" ]; do /bin/sleep 0.01; done; exit $1",
                                     file("check gate"), exit},
                                    {}}
                : ChildRun::Command{"/bin/sh", {"-c", "exit " + exit}, {}};
        m_delegate = std::make_unique<AppDelegate>(std::move(surroundings));
    }

    // As main() runs it. The setup window, made by the delegate's `prepare`, notes each frame's
    // pane from its first.
    void launch() {
        m_delegate->prepare();
        SetupWindow* window = nullptr;
        for (QWindow* shown : QGuiApplication::topLevelWindows())
            if (auto* setup = qobject_cast<SetupWindow*>(shown)) window = setup;
        QVERIFY(window);
        connect(window, &QQuickWindow::afterAnimating, this, [this, window] {
            const QString pane = shownPane(window);
            if (m_panes.isEmpty() || m_panes.last() != pane) m_panes << pane;
        });
        m_delegate->run();
        QTRY_VERIFY_WITH_TIMEOUT(setupWindow() && setupWindow()->isExposed(), patience);
        QVERIFY(QTest::qWaitForWindowActive(setupWindow()));
        QTRY_VERIFY_WITH_TIMEOUT(!m_panes.isEmpty(), patience);
    }

    void press(const QString& key) {
        const QKeySequence sequence(key);
        QQuickWindow* window = focusedWindow();
        QVERIFY2(window, qPrintable(key));
        QTest::keyClick(window, Qt::Key(sequence[0].key()), sequence[0].keyboardModifiers());
    }

    // Until `window` has drawn a frame: what the last input changed is laid out before one.
    static void settle(QQuickWindow* window) {
        QSignalSpy frame(window, &QQuickWindow::frameSwapped);
        window->update();
        QTRY_VERIFY_WITH_TIMEOUT(!frame.isEmpty(), patience);
    }

    void click(const QString& name) {
        QQuickWindow* window = focusedWindow();
        QVERIFY2(window, qPrintable(name));
        settle(window);
        QQuickItem* target = shownItem(window, name);
        const QPoint centre =
            target ? centreOf(target) : QPoint(window->width() / 2, window->height() / 2);
        QTest::mouseClick(window, Qt::LeftButton, {}, centre);
    }

    // A file of the row's own, made where a file is named.
    QUrl madeFile(const QString& name) const {
        TestEnvironment::writeFile(file(name), "data");
        return QUrl::fromLocalFile(file(name));
    }

    void drop(const QString& what, const QString& name) {
        QQuickWindow* window = focusedWindow();
        QVERIFY2(window, qPrintable(name));
        settle(window);
        QQuickItem* target = shownItem(window, name);
        QVERIFY2(target, qPrintable(name));
        QMimeData data;
        data.setUrls({what.contains("://") ? QUrl(what) : madeFile(what)});
        QDragEnterEvent enter(centreOf(target), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(window, &enter);
        QDropEvent dropped(centreOf(target), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(window, &dropped);
    }

    void pick(const QString& name) {
        QTRY_VERIFY_WITH_TIMEOUT(shownFileDialog(), patience);
        auto* field = shownFileDialog()->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(field);
        field->setText(madeFile(name).toLocalFile());
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!shownFileDialog(), patience);
        QTRY_VERIFY2_WITH_TIMEOUT(QGuiApplication::focusWindow(),
                                  "no window has the keyboard once the dialog is gone", patience);
    }

    void answerTheCheck() {
        QSignalSpy heard(installer()->tools(), &ToolsWatch::checked);
        TestEnvironment::writeFile(file("check gate"), {});
        QTRY_VERIFY_WITH_TIMEOUT(!heard.isEmpty(), patience);
    }

    // Logs on their way to the screen (they live under the application until they are shown).
    static int logsOpening() {
        const QObjectList children = qApp->children();
        return int(std::count_if(children.begin(), children.end(),
                                 [](QObject* child) { return child->inherits("LogOpening"); }));
    }

    void waitForOpener() {
        QTRY_VERIFY_WITH_TIMEOUT(!opened().isEmpty(), patience);
        QTRY_COMPARE_WITH_TIMEOUT(logsOpening(), 0, patience);
    }

    void perform(const QString& input) {
        listenToButtons();
        if (input.startsWith("click ")) {
            click(input.mid(6));
        } else if (input.startsWith("drop ")) {
            drop(input.mid(5).section(" on ", 0, 0), input.section(" on ", -1));
        } else if (input.startsWith("pick ")) {
            pick(input.mid(5));
        } else if (input == "hold") {
            QFile::remove(file("build gate"));
        } else if (input == "answer") {
            answerTheCheck();
        } else if (input == "finish") {
            TestEnvironment::writeFile(file("build gate"), {});
        } else if (input == "wait log window") {
            QTRY_COMPARE_WITH_TIMEOUT(focus().section('/', 0, 0), QString("log window"), patience);
        } else if (input == "wait opener") {
            waitForOpener();
        } else if (input == "wait script") {
            QTRY_VERIFY_WITH_TIMEOUT(builds() > 0, patience);
        } else if (input.startsWith("wait scripts ")) {
            QTRY_VERIFY_WITH_TIMEOUT(builds() >= input.section(' ', -1).toInt(), patience);
        } else if (input == "wait output") {
            QTRY_VERIFY_WITH_TIMEOUT(installer()->log()->count() >= loudLines, patience);
        } else if (input.startsWith("wait ")) {
            QTRY_VERIFY2_WITH_TIMEOUT(drawn(input.mid(5)),
                                      qPrintable(installer()->phase().name() + " " +
                                                 installer()->phase().message() +
                                                 ", drawn: " + m_panes.join(' ')),
                                      patience);
        } else {
            press(input);
        }
        listenToButtons();
    }

  protected slots:
    void buttonClicked() { m_acted << sender()->objectName(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            const bool widgetWindow =
                watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow();
            if (widgetWindow || qobject_cast<LogFileWindow*>(watched)) noteWindow(watched);
        }
        if (event->type() == QEvent::Hide) {
            if (auto* log = qobject_cast<LogFileWindow*>(watched))
                m_events << "log window " + log->title() + " closed";
        }
        return QObject::eventFilter(watched, event);
    }

  private slots:
    void initTestCase() {
        m_commandLine = CommandLine::arguments();
        qputenv("ORV_HOME", QFile::encodeName(file("game home")));
        qputenv("FIXTURE_CALLS", QFile::encodeName(file("calls")));
        qputenv("FIXTURE_OPENED", QFile::encodeName(file("opened")));
        qputenv("ORV_FIXTURE_GAME", ORV_FIXTURE_GAME);
        qputenv("ORV_FIXTURE_OUT", QFile::encodeName(file("game record")));
        // Only what a row places there: no opener unless the row has one.
        QVERIFY(QDir().mkpath(bin()));
        qputenv("PATH", QFile::encodeName(bin()));
        TestEnvironment::writeExecutable(
            Paths::python(), TestEnvironment::readFile(ORV_FIXTURES "/fake_interpreter.py"));
        qApp->installEventFilter(this);
    }

    void init() {
        m_events.clear();
        m_panes.clear();
        m_acted.clear();
        m_heard.clear();
        for (const QString& name : {"calls", "opened", "check gate", "build gate"})
            QFile::remove(file(name));
        QGuiApplication::clipboard()->clear();
        QFile::remove(bin() + "/" ORV_FILE_OPENER);
        QDir(file("game home")).removeRecursively();
        QDir(Paths::logs()).removeRecursively();
        TestEnvironment::writeFile(Paths::installLog(), "an earlier build's log\n");
    }

    void cleanup() {
        // Whatever the row left waiting goes on, so that nothing outlives it.
        TestEnvironment::writeFile(file("check gate"), {});
        TestEnvironment::writeFile(file("build gate"), {});
        m_delegate.reset();
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (qobject_cast<LogFileWindow*>(window)) window->close();
        for (QWidget* widget : QApplication::topLevelWidgets())
            widget->close();
        storeCommandLine(m_commandLine);
        for (const char* name :
             {"ORV_ISO", "ORV_PATCH", "ORV_BUILD_NOW", "ORV_PLAY_NOW", "FIXTURE_GATE",
              "FIXTURE_BUILD", "FIXTURE_LINES", "ORV_FIXTURE_END"})
            qunsetenv(name);
    }

    void player_data();
    void player();

    void underAVirtualDisplay();
};

void TestInteraction::player_data() {
    QTest::addColumn<Row>("row");
    const auto add = [](const char* name, const Row& row) { QTest::newRow(name) << row; };
    // The builds' output as the log holds it (the bytes that are no UTF-8 replaced, the line's
    // carriage return kept).
    const QString failedLog = QString::fromUtf8("[1/2] unpacking \uFFFD\uFFFD odd bytes\r\n");
    QString loudLog = failedLog;
    for (int line = 0; line < loudLines; ++line)
        loudLog += QStringLiteral("output line %1\n").arg(line);

    // A launch that can start a build, its compiler check held open: no pane shows until the
    // decision has acted, so Return and clicks reach nothing, and exactly one build runs.
    add("presets: Return while the check runs",
        {.given = {"ORV_ISO", "ORV_PATCH", "check held", "build held"},
         .inputs = {"Return", "answer", "wait working", "Return", "finish", "wait ready"},
         .builds = 1,
         .phase = "ready",
         .panes = {"none", "working", "ready"}});
    add("presets: click on Build while the check runs",
        {.given = {"ORV_ISO", "ORV_PATCH", "check held", "build held"},
         .inputs = {"click build", "answer", "wait working", "wait script", "click cancel",
                    "wait choose"},
         .builds = 1,
         .phase = "choose",
         .panes = {"none", "working", "choose"},
         .acted = {"cancel"}});
    add("--setup on a built game: Return while the check runs",
        {.given = {"built", "--setup", "check held", "build held"},
         .inputs = {"Return", "answer", "wait working", "Return", "finish", "wait ready"},
         .builds = 1,
         .phase = "ready",
         .panes = {"none", "working", "ready"}});
    add("--setup on a built game: click on Download and Build while the check runs",
        {.given = {"built", "--setup", "check held", "build held"},
         .inputs = {"click downloadAndBuild", "answer", "wait working", "finish", "wait ready"},
         .builds = 1,
         .phase = "ready",
         .panes = {"none", "working", "ready"}});
    add("ORV_BUILD_NOW: Return and a click while the check runs",
        {.given = {"ORV_BUILD_NOW", "check held", "build held"},
         .inputs = {"Return", "click downloadAndBuild", "answer", "wait working", "finish",
                    "wait ready"},
         .builds = 1,
         .phase = "ready",
         .panes = {"none", "working", "ready"}});
    add("first setup: the download pane comes once the check has answered, and builds",
        {.given = {"check held", "build held"},
         .inputs = {"click downloadAndBuild", "answer", "wait choose", "click downloadAndBuild",
                    "wait working", "finish", "wait ready"},
         .builds = 1,
         .phase = "ready",
         .panes = {"none", "download", "working", "ready"},
         .acted = {"downloadAndBuild"}});
    add("presets, tools missing: the tools pane is the first pane",
        {.given = {"ORV_ISO", "ORV_PATCH", "check held", "no tools"},
         .inputs = {"Return", "answer"},
         .phase = "needTools",
         .panes = {"none", "needTools"}});

    // "Show Log" on the failed pane and after the crash alert: the desktop's opener first, the
    // application's own log window where it fails or is missing. That window is centred on the
    // window it came from and closes with Escape and Ctrl+W.
    add("failed build, Show Log with an opener that opens",
        {.given = {"ORV_BUILD_NOW", "check held", "build held", "build fails", "opener opens"},
         .inputs = {"answer", "wait working", "finish", "wait failed", "click showLog",
                    "wait opener"},
         .builds = 1,
         .phase = "failed",
         .panes = {"none", "working", "failed"},
         .acted = {"showLog"},
         .opened = {"install.log"},
         .focus = "setup"});
    add("failed build, Show Log with an opener that fails; Escape closes the log window",
        {.given = {"ORV_BUILD_NOW", "check held", "build held", "build fails", "opener fails"},
         .inputs = {"answer", "wait working", "finish", "wait failed", "click showLog",
                    "wait log window", "Escape"},
         .builds = 1,
         .phase = "failed",
         .panes = {"none", "working", "failed"},
         .acted = {"showLog"},
         .events = {"log window install.log on setup", "log window install.log closed"},
         .opened = {"install.log"},
         .focus = "setup"});
    add("failed build, Show Log without an opener; Ctrl+W closes the log window",
        {.given = {"ORV_BUILD_NOW", "check held", "build held", "build fails"},
         .inputs = {"answer", "wait working", "finish", "wait failed", "click showLog",
                    "wait log window", "Ctrl+W"},
         .builds = 1,
         .phase = "failed",
         .panes = {"none", "working", "failed"},
         .acted = {"showLog"},
         .events = {"log window install.log on setup", "log window install.log closed"},
         .focus = "setup"});
    add("failed build, the log window keeps the keyboard until closed",
        {.given = {"ORV_BUILD_NOW", "check held", "build held", "build fails", "opener fails"},
         .inputs = {"answer", "wait working", "finish", "wait failed", "click showLog",
                    "wait log window"},
         .builds = 1,
         .phase = "failed",
         .panes = {"none", "working", "failed"},
         .acted = {"showLog"},
         .events = {"log window install.log on setup"},
         .opened = {"install.log"},
         .focus = "log window"});
    add("the game crashes, Show Log with an opener that fails; the application ends with it",
        {.given = {"built", "game crashes", "alert: Show Log", "opener fails"},
         .inputs = {"click play", "wait log window", "Escape"},
         .phase = "ready",
         .panes = {"ready"},
         .acted = {"play"},
         .events = {"alert Orvanta quit unexpectedly", "log window orv.log on screen",
                    "log window orv.log closed", "quit"},
         .opened = {"orv.log"}});

    // Return presses the highlighted button, whatever button was clicked before: a click gives
    // no button the keyboard. After a dialog, the keyboard is back where it was.
    add("ready: after a click on Check for Updates…, Return plays",
        {.given = {"built"},
         .inputs = {"click checkForUpdates", "Return"},
         .phase = "ready",
         .panes = {"ready"},
         .acted = {"checkForUpdates", "play"},
         .events = {"quit"}});
    add("failed: after a click on Show Log, Return tries again",
        {.given = {"ORV_BUILD_NOW", "check held", "build held", "build fails", "opener opens"},
         .inputs = {"answer", "wait working", "finish", "wait failed", "hold", "click showLog",
                    "wait opener", "Return", "wait working", "wait scripts 2"},
         .builds = 2,
         .phase = "working",
         .panes = {"none", "working", "failed", "working"},
         .acted = {"showLog", "tryAgain"},
         .opened = {"install.log"},
         .focus = "setup"});
    add("choose: after both files are picked in their dialogs, Return builds",
        {.given = {"check held", "build held"},
         .inputs = {"answer", "wait choose", "click useOwnFiles", "wait choose",
                    "click isoRow/chooseButton", "pick ORVDISC.ISO", "click patchRow/chooseButton",
                    "pick orvanta20patch.zip", "Return", "wait working", "wait script"},
         .builds = 1,
         .phase = "working",
         .panes = {"none", "download", "choose", "working"},
         .acted = {"useOwnFiles", "chooseButton", "chooseButton", "build"},
         .focus = "setup",
         .chosen = {"iso ORVDISC.ISO", "patch orvanta20patch.zip"}});

    // Only a file on this computer fills a slot: a web address dropped onto a row fills none.
    add("choose: a dropped web address fills no slot",
        {.given = {"check held"},
         .inputs = {"answer", "wait choose", "click useOwnFiles", "wait choose",
                    "drop https://example.org/ORVDISC.ISO on isoRow",
                    "drop orvanta20patch.zip on patchRow", "Return"},
         .phase = "choose",
         .panes = {"none", "download", "choose"},
         .acted = {"useOwnFiles"},
         .chosen = {"patch orvanta20patch.zip"}});
    add("choose: dropped files fill their slots, and Return builds",
        {.given = {"check held", "build held"},
         .inputs = {"answer", "wait choose", "click useOwnFiles", "wait choose",
                    "drop ORVDISC.ISO on isoRow", "drop orvanta20patch.zip on patchRow", "Return",
                    "wait working", "wait script"},
         .builds = 1,
         .phase = "working",
         .panes = {"none", "download", "choose", "working"},
         .acted = {"useOwnFiles", "build"},
         .chosen = {"iso ORVDISC.ISO", "patch orvanta20patch.zip"}});

    // Unfolded in the middle of a build, the details show the log from its top.
    add("working: Details unfolded mid-build start at the top",
        {.given = {"ORV_BUILD_NOW", "check held", "build held", "loud build"},
         .inputs = {"answer", "wait working", "wait output", "click details"},
         .builds = 1,
         .phase = "working",
         .panes = {"none", "working"},
         .acted = {"details"},
         .log = "top"});

#ifndef Q_OS_MACOS
    // The keyboard's focus, shown by a ring; Return presses the button that shows it and the
    // highlighted one otherwise. A click hides the ring (macOS draws its own, and keeps Return
    // for the highlighted button).
    add("ready: Tab puts the ring on Check for Updates…, and Return presses it",
        {.given = {"built"},
         .inputs = {"Tab", "Return"},
         .phase = "ready",
         .panes = {"ready"},
         .acted = {"checkForUpdates"},
         .focus = "setup/checkForUpdates",
         .ring = "checkForUpdates"});
    add("ready: after Tab, a click on Check for Updates… hides the ring, and Return plays",
        {.given = {"built"},
         .inputs = {"Tab", "click checkForUpdates", "Return"},
         .phase = "ready",
         .panes = {"ready"},
         .acted = {"checkForUpdates", "play"},
         .events = {"quit"}});
    add("failed: Show Log from the keyboard; once its window closes, the ring is back on it",
        {.given = {"ORV_BUILD_NOW", "check held", "build held", "build fails", "opener fails"},
         .inputs = {"answer", "wait working", "finish", "wait failed", "Tab", "Tab", "Return",
                    "wait log window", "Escape"},
         .builds = 1,
         .phase = "failed",
         .panes = {"none", "working", "failed"},
         .acted = {"showLog"},
         .events = {"log window install.log on setup", "log window install.log closed"},
         .opened = {"install.log"},
         .focus = "setup/showLog",
         .ring = "showLog"});

    // The log takes the keyboard, from Tab or a click, and shows it; the menu's Select All and
    // Copy (Ctrl+A, Ctrl+C) take its text. Return still presses the highlighted button.
    add("failed: Tab gives the log the keyboard; Select All and Copy take its text",
        {.given = {"ORV_BUILD_NOW", "check held", "build held", "build fails"},
         .inputs = {"answer", "wait working", "finish", "wait failed", "Tab", "Ctrl+A", "Ctrl+C"},
         .builds = 1,
         .phase = "failed",
         .panes = {"none", "working", "failed"},
         .focus = "setup/logView",
         .ring = "logView",
         .clipboard = failedLog});
    add("failed: while the log has the keyboard, Return tries again",
        {.given = {"ORV_BUILD_NOW", "check held", "build held", "build fails"},
         .inputs = {"answer", "wait working", "finish", "wait failed", "hold", "Tab", "Return",
                    "wait working", "wait scripts 2"},
         .builds = 2,
         .phase = "working",
         .panes = {"none", "working", "failed", "working"},
         .acted = {"tryAgain"}});
    add("working: a click gives the unfolded log the keyboard; Select All and Copy take its text",
        {.given = {"ORV_BUILD_NOW", "check held", "build held", "loud build"},
         .inputs = {"answer", "wait working", "wait output", "click details", "click logView",
                    "Ctrl+A", "Ctrl+C"},
         .builds = 1,
         .phase = "working",
         .panes = {"none", "working"},
         .acted = {"details"},
         .focus = "setup/logView",
         .ring = "logView",
         .clipboard = loudLog});

    // The menu from the keyboard (macOS has its menu bar instead).
    add("ready: the Menu key opens the menu", {.given = {"built"},
                                               .inputs = {"Menu"},
                                               .phase = "ready",
                                               .panes = {"ready"},
                                               .events = {"menu"}});
    add("ready: Shift+F10 opens the menu", {.given = {"built"},
                                            .inputs = {"Shift+F10"},
                                            .phase = "ready",
                                            .panes = {"ready"},
                                            .events = {"menu"}});
#endif
}

void TestInteraction::player() {
    QFETCH(Row, row);
    prepare(row.given);
    if (QTest::currentTestFailed()) return;
    launch();
    if (QTest::currentTestFailed()) return;
    for (const QString& input : row.inputs) {
        perform(input);
        if (QTest::currentTestFailed()) return;
    }
    if (!row.opened.isEmpty()) QTRY_VERIFY_WITH_TIMEOUT(!opened().isEmpty(), patience);
    if (row.events.contains("quit")) QTRY_VERIFY_WITH_TIMEOUT(m_events.contains("quit"), patience);

    QCOMPARE(builds(), row.builds);
    QCOMPARE(installer()->phase().name(), row.phase);
    // Joined, so that a difference shows whole.
    const QString separator = QStringLiteral(" | ");
    QCOMPARE(m_panes.join(separator), row.panes.join(separator));
    QCOMPARE(m_acted.join(separator), row.acted.join(separator));
    QCOMPARE(m_events.join(separator), row.events.join(separator));
    QCOMPARE(opened().join(separator), row.opened.join(separator));
    // The keyboard may move on once a window has gone (a window manager hands it on).
    if (row.focus != "*") {
        const auto at = [&] {
            return row.focus.contains('/') ? focus() : focus().section('/', 0, 0);
        };
        QTRY_COMPARE_WITH_TIMEOUT(at(), row.focus, patience);
    }
    if (row.ring != "*") QTRY_COMPARE_WITH_TIMEOUT(ring(), row.ring, patience);
    if (row.chosen != QStringList{"*"})
        QCOMPARE(chosen().join(separator), row.chosen.join(separator));
    if (row.clipboard != "*") QCOMPARE(QGuiApplication::clipboard()->text(), row.clipboard);
    if (row.log != "*") QCOMPARE(logPosition(), row.log);
}

// The same table on a virtual X display with a window manager, where windows get the keyboard
// as on a desktop: this program runs itself there.
void TestInteraction::underAVirtualDisplay() {
    if (qEnvironmentVariableIsSet(displayVariable)) QSKIP("runs on the virtual display already");
    const QString xvfb = QStandardPaths::findExecutable("Xvfb", m_systemPath);
    const QString openbox = QStandardPaths::findExecutable("openbox", m_systemPath);
    if (xvfb.isEmpty() || openbox.isEmpty()) QSKIP("needs Xvfb and openbox");

    const auto stop = [](QProcess& process) {
        process.kill();
        process.waitForFinished(5000);
    };
    QProcess display;
    display.start(
        xvfb, {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"});
    const auto stopDisplay = qScopeGuard([&] { stop(display); });
    QTRY_VERIFY_WITH_TIMEOUT(display.canReadLine(), 10000);
    const QString name = ":" + QString::fromLatin1(display.readLine()).trimmed();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", name);
    environment.insert("PATH", m_systemPath.join(':')); // the window manager's startup needs it
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    // See tst_placement: the GL driver's blocks at exit are beyond the leak checker.
    if (environment.contains("ASAN_OPTIONS"))
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
    const QString ready = file("window manager ready");
    QProcess manager;
    manager.setProcessEnvironment(environment);
    manager.start(openbox, {"--sm-disable", "--startup", "touch '" + ready + "'"});
    const auto stopManager = qScopeGuard([&] { stop(manager); });
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), 10000);

    QProcess run;
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert(displayVariable, "1");
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(), {"player"});
    const auto stopRun = qScopeGuard([&] { stop(run); });
    QVERIFY(run.waitForFinished(10 * patience));
    const QByteArray output = run.readAll();
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.constData());
}

int main(int argc, char** argv) {
    CommandLine::store(argc, argv);
    if (qEnvironmentVariableIsSet("ORV_PLAY")) return Game::play();
    QApplication app(argc, argv);
    TestInteraction test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_interaction.moc"
