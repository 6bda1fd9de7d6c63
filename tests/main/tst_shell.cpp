#include "FakeUpdater.h"
#include "FileOpenerName.h"
#include "ProcessGroup.h"
#include "ProcessProbe.h"
#include "RecordingDesktop.h"
#include "TestEnvironment.h"
#include "ThisMachine.h"
#include "base/CommandLine.h"
#include "base/Paths.h"
#include "game/Game.h"
#include "main/AppDelegate.h"
#include "main/MainMenu.h"
#include "main/QuitSignals.h"
#include "main/SetupWindow.h"
#include "setup/Installer.h"
#include "views/LogFileWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QQuickItem>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtMath>

#include <algorithm>
#include <csignal>
#include <optional>

#include <unistd.h>

using Choice = Desktop::Choice;

// The delegate in this process, with a desktop that records its alerts instead of waiting for a
// person, a counting update service and a placeholder of the setup view. The game it starts is
// this very program again: with ORV_PLAY set, main() below plays the fixture game.
class TestShell : public QObject {
    Q_OBJECT

    TestEnvironment m_env;
    std::shared_ptr<RecordingDesktop::Record> m_desktop;
    std::shared_ptr<FakeUpdater::Counts> m_updates;
    std::unique_ptr<AppDelegate> m_delegate;
    ChildRun::Command m_compilerCheck;
    std::vector<std::string> m_commandLine;
    QStringList m_phases;
    QByteArray m_path = qgetenv("PATH");

    QString infoFile() const { return Paths::resources() + "/info.json"; }

    AppDelegate* makeDelegate(const QUrl& view = QUrl("qrc:/test/PlaceholderView.qml")) {
        AppDelegate::Surroundings surroundings;
        surroundings.desktop = std::make_unique<RecordingDesktop>(m_desktop);
        surroundings.makeUpdater = [counts = m_updates](const QVariant& key, const QVariant&) {
            return key.isValid() ? std::make_unique<FakeUpdater>(counts) : nullptr;
        };
        surroundings.view = view;
        surroundings.installer.compilerCheck = m_compilerCheck;
        m_delegate = std::make_unique<AppDelegate>(std::move(surroundings));
        return m_delegate.get();
    }

    // The two moments of a launch, as the event loop would run them.
    AppDelegate* launch() {
        AppDelegate* delegate = makeDelegate();
        delegate->willFinishLaunching();
        delegate->didFinishLaunching();
        return delegate;
    }

    // The names of the phases the setup goes through from now on.
    QStringList& phasesSeen(AppDelegate* delegate) {
        m_phases.clear();
        Installer* installer = delegate->installer();
        connect(installer, &Installer::phaseChanged, this,
                [this, installer] { m_phases.append(installer->phase().name()); });
        return m_phases;
    }

    static void placeGame() { QVERIFY(QFile::copy(ORV_FIXTURE_GAME, Paths::library())); }
    static void declareUpdates() {
        TestEnvironment::writeFile(Paths::resources() + "/info.json",
                                   R"({"OrvUpdatePublicKey": "a2V5"})");
    }

    // The install script's stand-in, answering this program's status queries and builds.
    void placeInterpreter() {
        TestEnvironment::writeExecutable(
            Paths::python(), TestEnvironment::readFile(ORV_FIXTURES "/fake_interpreter.py"));
        qputenv("ORV_FIXTURE_GAME", ORV_FIXTURE_GAME);
        qputenv("FIXTURE_PIDS", QFile::encodeName(pidsFile()));
    }
    QString pidsFile() const { return m_env.root() + "/pids"; }

    // The desktop's file opener, first on PATH, ending with `exit`; it notes what it opens.
    void placeOpener(int exit) {
        TestEnvironment::writeExecutable(m_env.root() + "/bin/" ORV_FILE_OPENER,
                                         TestEnvironment::readFile(ORV_FIXTURES "/fake_opener.sh"));
        qputenv("PATH", QFile::encodeName(m_env.root() + "/bin:") + m_path);
        qputenv("FIXTURE_OPENER_EXIT", QByteArray::number(exit));
    }
    QString openedFile() const { return m_env.root() + "/opened"; }
    QStringList opened() const {
        return QString::fromLocal8Bit(TestEnvironment::readFile(openedFile()))
            .split('\n', Qt::SkipEmptyParts);
    }

    static void storeCommandLine(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        CommandLine::store(int(argv.size()), argv.data());
    }

    // A compiler check that notes each run in `countFile` and finds the tools when `present`.
    void countCompilerChecks(const QString& countFile, bool present) {
        m_compilerCheck = {
            "/bin/sh", {"-c", "echo check >> \"$0\"; exit $1", countFile, present ? "0" : "1"}, {}};
    }

    static QQuickItem* root(AppDelegate* delegate) { return delegate->window()->rootObject(); }

    static SetupWindow* loadingWindow() {
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (auto* setup = qobject_cast<SetupWindow*>(window)) return setup;
        return nullptr;
    }

    // Whether a child of this process runs with `argument` on its command line.
    static bool runsChildWith(const QString& argument) {
        const QByteArray wanted = QFile::encodeName(argument);
        const QList<pid_t> children = ProcessProbe::childrenOf(::getpid());
        return std::any_of(children.begin(), children.end(), [&](pid_t pid) {
            return ProcessProbe::arguments(pid).contains(wanted);
        });
    }

  private slots:
    void initTestCase() {
        m_commandLine = CommandLine::arguments();
        const QString home = m_env.root() + "/game home";
        qputenv("ORV_HOME", QFile::encodeName(home));
        QVERIFY(QDir().mkpath(home + "/build/host"));
        qputenv("ORV_FIXTURE_OUT", QFile::encodeName(m_env.root() + "/record"));
        qputenv("FIXTURE_OPENED", QFile::encodeName(openedFile()));
    }

    void init() {
        m_desktop = std::make_shared<RecordingDesktop::Record>();
        m_updates = std::make_shared<FakeUpdater::Counts>();
        m_compilerCheck = {"/usr/bin/true", {}, {}}; // the tools are there
        QFile::remove(Paths::library());
        QFile::remove(infoFile());
        QFile::remove(Paths::python());
        QFile::remove(pidsFile());
        QFile::remove(openedFile());
        qputenv("PATH", m_path);
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }

    void cleanup() {
        m_delegate.reset();
        storeCommandLine(m_commandLine);
        for (const char* name : {"ORV_PLAY_NOW", "ORV_BUILD_NOW", "ORV_ISO", "ORV_PATCH",
                                 "ORV_FIXTURE_END", "FIXTURE_GATE"})
            qunsetenv(name);
        QDir(Paths::logs()).removeRecursively();
    }

    // The three signals arrive as one call on the event loop each, and the process lives on.
    void quitSignals() {
        QuitSignals quitSignals;
        QSignalSpy received(&quitSignals, &QuitSignals::received);
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
            const int before = received.count();
            ::raise(signal);
            QTRY_COMPARE(received.count(), before + 1);
        }
    }

    void menuStructure() {
        AppDelegate* delegate = makeDelegate();
        delegate->willFinishLaunching();
        MainMenu* menu = delegate->menu();
        QVERIFY(menu);
        const QList<QAction*> top = menu->bar()->actions();
        QCOMPARE(top.size(), 2);
        QCOMPARE(top[0]->text(), QString());
        QCOMPARE(top[0]->menu(), menu->applicationMenu());
        QCOMPARE(top[1]->text(), QString("Edit"));
        QCOMPARE(menu->editMenu()->title(), QString("Edit"));

        auto describe = [](QMenu* submenu) {
            QStringList items;
            for (QAction* action : submenu->actions())
                items << (action->isSeparator()
                              ? QString("---")
                              : action->text() + " [" + action->shortcut().toString() + "]");
            return items;
        };
        QCOMPARE(describe(menu->applicationMenu()),
                 QStringList({"About Orvanta []", QString::fromUtf8("Check for Updates\u2026 []"),
                              "---", "Hide Orvanta [Ctrl+H]", "---", "Quit Orvanta [Ctrl+Q]"}));
        QCOMPARE(describe(menu->editMenu()), QStringList({"Copy [Ctrl+C]", "Select All [Ctrl+A]"}));
        QCOMPARE(menu->about()->menuRole(), QAction::AboutRole);
        QCOMPARE(menu->quit()->menuRole(), QAction::QuitRole);
    }

    void menuTargets_data() {
        QTest::addColumn<bool>("updates");
        QTest::newRow("with an update service") << true;
        QTest::newRow("without one") << false;
    }

    void menuTargets() {
        QFETCH(bool, updates);
#ifdef Q_OS_MACOS
        if (updates)
            QSKIP("Updates are declared in info.json here; the information dictionary is the "
                  "bundle's Info.plist on macOS; a test program has none to fake");
#endif
        if (updates) declareUpdates();
        placeGame();
        AppDelegate* delegate = launch();
        QCOMPARE(delegate->updater() != nullptr, updates);
        QCOMPARE(m_updates->created, updates ? 1 : 0);

        delegate->menu()->checkForUpdates()->trigger();
        QCOMPARE(m_updates->user, updates ? 1 : 0);
        QMetaObject::invokeMethod(root(delegate), "checkForUpdates");
        QCOMPARE(m_updates->user, updates ? 2 : 0);

        delegate->menu()->hide()->trigger();
        QVERIFY(delegate->window()->windowStates() & Qt::WindowMinimized);
        QCOMPARE(m_desktop->terminations, 0);
        delegate->menu()->quit()->trigger();
        QCOMPARE(m_desktop->terminations, 1);
        QVERIFY(m_desktop->alerts.isEmpty());
    }

    // The window's content is Qt Quick, not widgets: the shortcuts must still arrive, each once.
    void shortcutsInTheWindow() {
        placeGame();
        AppDelegate* delegate = launch();
        SetupWindow* window = delegate->window();
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto* log = root(delegate)->findChild<QQuickItem*>("log");
        QVERIFY(log && log->hasActiveFocus());
        const QString text = log->property("text").toString();

        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(log->property("selectedText").toString().length(), text.length());
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), text);

        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(m_desktop->terminations, 1);
        QTest::keyClick(window, Qt::Key_H, Qt::ControlModifier);
        QVERIFY(window->windowStates() & Qt::WindowMinimized);
        QCOMPARE(m_desktop->terminations, 1);
    }

    void rightClickShowsTheMenu() {
        placeGame();
        AppDelegate* delegate = launch();
        SetupWindow* window = delegate->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::mouseClick(window, Qt::RightButton, {}, QPoint(100, 100));
        QMenu* popup = delegate->menu()->popup();
        QVERIFY(popup);
        QTRY_VERIFY(popup->isVisible());
        QStringList titles;
        for (QAction* action : popup->actions())
            if (!action->isSeparator()) titles << action->text();
        QCOMPARE(titles, QStringList({"About Orvanta", QString::fromUtf8("Check for Updates\u2026"),
                                      "Hide Orvanta", "Quit Orvanta", "Copy", "Select All"}));

        // Chosen from the menu, Select All and Copy still reach the window's focused text.
        auto* log = root(delegate)->findChild<QQuickItem*>("log");
        auto choose = [&](const QString& title) {
            for (QAction* action : popup->actions())
                if (action->text() == title) action->trigger();
        };
        choose("Select All");
        QCOMPARE(log->property("selectedText").toString().length(),
                 log->property("text").toString().length());
        QGuiApplication::clipboard()->clear();
        choose("Copy");
        QCOMPARE(QGuiApplication::clipboard()->text(), log->property("text").toString());
        popup->close();
    }

    void setupWindow() {
        placeGame();
        AppDelegate* delegate = launch();
        SetupWindow* window = delegate->window();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->title(), QString("Orvanta"));
        QCOMPARE(window->size(), QSize(560, 300));
        QCOMPARE(window->minimumSize(), window->size());
        QCOMPARE(window->maximumSize(), window->size());
        const Qt::WindowFlags flags = window->flags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QCOMPARE(window->geometry().center(), window->screen()->availableGeometry().center());

        for (int height : {420, 120, 333}) {
            root(delegate)->setProperty("paneHeight", height);
            QCOMPARE(window->size(), QSize(560, height));
            QCOMPARE(window->minimumSize(), window->size());
            QCOMPARE(window->maximumSize(), window->size());
            QCOMPARE(root(delegate)->height(), qreal(height));
        }

        // Closing hides it and keeps it.
        window->close();
        QVERIFY(!window->isVisible());
        QCOMPARE(delegate->window(), window);
    }

    // The real setup view: the window takes its size from every pane it shows.
    void realSetupView() {
        placeGame();
        AppDelegate* delegate = makeDelegate(SetupWindow::defaultView());
        delegate->willFinishLaunching();
        delegate->didFinishLaunching();
        SetupWindow* window = delegate->window();
        QVERIFY(window->errors().isEmpty());
        QQuickItem* view = window->rootObject();
        QVERIFY(view);
        QCOMPARE(delegate->installer()->phase(), Phase::ready());

        Installer* installer = delegate->installer();
        const QList<Phase> phases{Phase::ready(),
                                  Phase::choose(),
                                  Phase::needTools(),
                                  Phase::working(),
                                  Phase::failed(QString("The build stopped. ").repeated(20)),
                                  Phase::ready()};
        QSet<int> heights;
        for (const Phase& phase : phases) {
            // The panes lay themselves out when the window is next polished and drawn.
            QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
            installer->setPhase(phase);
            QTRY_VERIFY(drawn.count() > 0);
            QTRY_COMPARE(window->size(), QSize(560, qCeil(view->implicitHeight())));
            QCOMPARE(window->minimumSize(), window->size());
            QCOMPARE(window->maximumSize(), window->size());
            QCOMPARE(view->height(), qreal(window->height()));
            heights.insert(window->height());
        }
        QVERIFY2(heights.size() > 2, "the panes differ in height");
    }

    void launchReady_data() {
        QTest::addColumn<bool>("playNow");
        QTest::addColumn<bool>("updates");
        QTest::newRow("waits for Play") << false << true;
        QTest::newRow("ORV_PLAY_NOW plays at once") << true << true;
        QTest::newRow("no update service") << false << false;
        QTest::newRow("no update service, plays at once") << true << false;
    }

    void launchReady() {
        QFETCH(bool, playNow);
        QFETCH(bool, updates);
        placeGame();
#ifdef Q_OS_MACOS
        if (updates)
            QSKIP("Updates are declared in info.json here; the information dictionary is the "
                  "bundle's Info.plist on macOS; a test program has none to fake");
#endif
        if (updates) declareUpdates();
        if (playNow) qputenv("ORV_PLAY_NOW", "");
        AppDelegate* delegate = launch();

        QCOMPARE(delegate->installer()->phase(), Phase::ready());
        QVERIFY(!delegate->installer()->needsDisc());
        QCOMPARE(m_updates->background, updates ? 1 : 0);
        QCOMPARE(delegate->playing(), playNow);
        QCOMPARE(delegate->window() == nullptr, playNow);
        QCOMPARE(QGuiApplication::quitOnLastWindowClosed(), !playNow);
        if (playNow) {
            QTRY_COMPARE_WITH_TIMEOUT(m_desktop->terminations, 1, 20000);
            QVERIFY(TestEnvironment::readFile(Paths::gameLog()).contains("fixture game on stdout"));
        } else {
            QVERIFY(delegate->window()->isVisible());
            QTest::qWait(0);
            QCOMPARE(m_desktop->terminations, 0);
        }
        QVERIFY(m_desktop->alerts.isEmpty());
    }

    // A launch that will ask for the compiler tools asks once (while it loads, when a build is
    // likely to follow at once), and a build it starts at once compiles no second time; a
    // launch of a ready game asks for none.
    void launchChecksTheToolsOnce_data() {
        QTest::addColumn<bool>("built");
        QTest::addColumn<bool>("setUp");
        QTest::addColumn<bool>("buildNow");
        QTest::addColumn<bool>("toolsThere");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<int>("checks");
        QTest::newRow("ready") << true << false << false << true << "ready" << 0;
        QTest::newRow("built, --setup: rebuilt") << true << true << false << true << "ready" << 1;
        QTest::newRow("tools missing") << false << false << true << false << "needTools" << 1;
        QTest::newRow("ORV_BUILD_NOW: built") << false << false << true << true << "ready" << 1;
        QTest::newRow("waits for the files") << false << false << false << true << "choose" << 1;
    }

    void launchChecksTheToolsOnce() {
        QFETCH(bool, built);
        QFETCH(bool, setUp);
        QFETCH(bool, buildNow);
        QFETCH(bool, toolsThere);
        QFETCH(QString, phase);
        QFETCH(int, checks);
#ifdef Q_OS_MACOS
        QSKIP("The decision is awaited through the update service, declared in info.json here");
#endif
        declareUpdates();
        placeInterpreter();
        if (built) placeGame();
        if (setUp) storeCommandLine({m_commandLine.front(), "--setup"});
        if (buildNow) qputenv("ORV_BUILD_NOW", "");
        const QString countFile = m_env.root() + "/compiler checks";
        QFile::remove(countFile);
        countCompilerChecks(countFile, toolsThere);

        AppDelegate* delegate = makeDelegate();
        delegate->run();
        QTRY_COMPARE_WITH_TIMEOUT(m_updates->background, 1, 30000); // after the decision
        QTRY_COMPARE_WITH_TIMEOUT(delegate->installer()->phase().name(), phase, 30000);
        QCOMPARE(TestEnvironment::readFile(countFile).count("check"), checks);
        QVERIFY(delegate->window()->isVisible());
    }

    // A launch that checks the compiler tools once the window is up spawns the check only after
    // the window's first frame: nothing of the check holds up the first picture.
    void plainLaunchChecksTheToolsAfterTheFirstFrame() {
#ifdef Q_OS_MACOS
        QSKIP("The decision is awaited through the update service, declared in info.json here");
#endif
        declareUpdates();
        placeInterpreter();
        const QString countFile = m_env.root() + "/checks after the frame";
        const QString release = countFile + ".go";
        QFile::remove(countFile);
        QFile::remove(release);
        // The check stays running until released, so that one started early is still there.
        m_compilerCheck = {
            "/bin/sh",
            {"-c", "echo check >> \"$0\"; until [ -e \"$0.go\" ]; do sleep 0.01; done", countFile},
            {}};
        const auto releaseTheCheck = qScopeGuard([&] { TestEnvironment::writeFile(release, ""); });

        AppDelegate* delegate = makeDelegate();
        delegate->prepare();
        SetupWindow* window = loadingWindow();
        QVERIFY(window);
        std::optional<bool> checkRunningAtFirstFrame;
        connect(
            window, &QQuickWindow::frameSwapped, window,
            [&] { checkRunningAtFirstFrame = runsChildWith(countFile); },
            Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
        delegate->run();
        QTRY_VERIFY_WITH_TIMEOUT(checkRunningAtFirstFrame.has_value(), 30000);
        QVERIFY(!*checkRunningAtFirstFrame);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(countFile), 30000);
        TestEnvironment::writeFile(release, "");
        QTRY_COMPARE_WITH_TIMEOUT(m_updates->background, 1, 30000); // after the decision
        QCOMPARE(delegate->installer()->phase().name(), QStringLiteral("choose"));
        QCOMPARE(TestEnvironment::readFile(countFile).count("check"), 1);
    }

    void playFromTheView() {
        placeGame();
        AppDelegate* delegate = launch();
        QPointer<SetupWindow> window = delegate->window();
        QMetaObject::invokeMethod(root(delegate), "play");
        QVERIFY(delegate->playing());
        QVERIFY(!delegate->window());
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
        QTRY_VERIFY(!window); // closed, then released
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop->terminations, 1, 20000);
        QVERIFY(m_desktop->alerts.isEmpty());
    }

    void gameEnds_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<Choice>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("offerLog");
        QTest::addColumn<bool>("opensLog");

        const QString crash = "Orvanta quit unexpectedly";
        const QString unloadable = "Orvanta couldn't start";
        QTest::newRow("exit 0") << "exit:0" << false << Choice::ShowLog << QString() << false
                                << false;
        QTest::newRow("exit 1") << "exit:1" << false << Choice::ShowLog << QString() << false
                                << false;
        QTest::newRow("exit 4") << "exit:4" << true << Choice::Ok << QString() << false << false;
        QTest::newRow("exit 2, Show Log")
            << "exit:2" << false << Choice::ShowLog << unloadable << true << true;
        QTest::newRow("exit 2, OK")
            << "exit:2" << false << Choice::Ok << unloadable << true << false;
        QTest::newRow("exit 2, terminal")
            << "exit:2" << true << Choice::ShowLog << unloadable << false << false;
        QTest::newRow("exit 3, Show Log")
            << "exit:3" << false << Choice::ShowLog << crash << true << true;
        QTest::newRow("segmentation fault, OK")
            << "signal:11" << false << Choice::Ok << crash << true << false;
        QTest::newRow("killed, terminal")
            << "signal:9" << true << Choice::ShowLog << crash << false << false;
        QTest::newRow("aborted, Show Log")
            << "signal:6" << false << Choice::ShowLog << crash << true << true;
    }

    void gameEnds() {
        QFETCH(QString, end);
        QFETCH(bool, terminal);
        QFETCH(Choice, answer);
        QFETCH(QString, message);
        QFETCH(bool, offerLog);
        QFETCH(bool, opensLog);
        placeGame();
        qputenv("ORV_FIXTURE_END", end.toUtf8());
        m_desktop->terminal = terminal;
        m_desktop->answer = answer;
        placeOpener(0);
        AppDelegate* delegate = makeDelegate();

        delegate->play();
        QVERIFY(delegate->playing());
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop->terminations, 1, 20000);
        QCOMPARE(m_desktop->alerts.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) {
            const auto& alert = m_desktop->alerts.front();
            QCOMPARE(alert.message, message);
            QCOMPARE(alert.informative, message == "Orvanta quit unexpectedly"
                                            ? QString("The game's log says where it stopped: it "
                                                      "helps to attach it to a bug report.")
                                            : QString("The game built on this " ORV_THIS_MACHINE
                                                      " could not be loaded. Opening the app "
                                                      "with --setup builds it again."));
#ifndef Q_OS_MACOS
            QVERIFY2(!alert.message.contains("Mac") && !alert.informative.contains("Mac"),
                     qPrintable(alert.informative));
#endif
            QCOMPARE(alert.offerLog, offerLog);
        }
        QCOMPARE(opened(), opensLog ? QStringList{Paths::gameLog()} : QStringList());
    }

    // Where nothing opens the game's log (no opener, or one that fails), "Show Log" shows it in
    // a window of the application's own, and the application ends once that window is closed.
    void gameLogWhereNothingOpensIt_data() {
        QTest::addColumn<bool>("opener");
        QTest::newRow("no opener") << false;
        QTest::newRow("the opener fails") << true;
    }

    void gameLogWhereNothingOpensIt() {
        QFETCH(bool, opener);
        placeGame();
        qputenv("ORV_FIXTURE_END", "exit:3");
        m_desktop->answer = Choice::ShowLog;
        if (opener) {
            placeOpener(4);
        } else {
            QVERIFY(QDir().mkpath(m_env.root() + "/no programs"));
            qputenv("PATH", QFile::encodeName(m_env.root() + "/no programs"));
        }
        AppDelegate* delegate = makeDelegate();

        delegate->play();
        LogFileWindow* window = nullptr;
        const auto shownLogWindow = [&] {
            for (QWindow* shown : QGuiApplication::topLevelWindows())
                if (auto* log = qobject_cast<LogFileWindow*>(shown); log && log->isVisible())
                    window = log;
            return window != nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shownLogWindow(), 20000);
        QCOMPARE(opened(), opener ? QStringList{Paths::gameLog()} : QStringList());
        QCOMPARE(window->title(), QString("orv.log"));
        QTRY_VERIFY2(window->lines()->lines().contains("fixture game on stderr"),
                     qPrintable(window->lines()->text()));
        QCOMPARE(m_desktop->terminations, 0);

        window->close();
        QTRY_COMPARE(m_desktop->terminations, 1);
    }

    // The game log cannot be opened for the child (a folder stands where it belongs, and another
    // where the previous log would go), so the child is never started.
    void startFails() {
        placeGame();
        QVERIFY(QDir().mkpath(Paths::gameLog() + "/in the way"));
        QVERIFY(QDir().mkpath(Paths::logs() + "/orv.1.log/in the way"));
        m_desktop->answer = Choice::ShowLog;
        placeOpener(0);
        AppDelegate* delegate = makeDelegate();

        delegate->play();
        QCOMPARE(m_desktop->alerts.size(), 1);
        QCOMPARE(m_desktop->alerts.front().message, QString("Orvanta couldn't start"));
        QCOMPARE(m_desktop->alerts.front().informative, QString::fromLocal8Bit(strerror(EISDIR)));
        QVERIFY(!m_desktop->alerts.front().offerLog);
        QVERIFY(opened().isEmpty());
        QCOMPARE(m_desktop->terminations, 1);
        QVERIFY(delegate->playing());
    }

    // A build started at launch that ends well: with ORV_PLAY_NOW the game runs at once and the
    // way it ends decides the alert; the application ends in every case.
    void buildThenPlay_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("message");
        QTest::newRow("the game ends well") << "exit:0" << QString();
        QTest::newRow("the game cannot be loaded") << "exit:2"
                                                   << "Orvanta couldn't start";
        QTest::newRow("the game crashes") << "signal:11"
                                          << "Orvanta quit unexpectedly";
    }

    void buildThenPlay() {
        QFETCH(QString, end);
        QFETCH(QString, message);
        placeInterpreter();
        qputenv("ORV_ISO", "ORVDISC.ISO");
        qputenv("ORV_PATCH", "orvanta20patch.zip");
        qputenv("ORV_PLAY_NOW", "");
        qputenv("ORV_FIXTURE_END", end.toUtf8());
        AppDelegate* delegate = launch();
        const QStringList& phases = phasesSeen(delegate);
        // The fake build may end, and the game start, before the next look: the window is
        // looked at when the build begins.
        bool shownWhileWorking = false;
        const QObject lookout;
        connect(delegate->installer(), &Installer::phaseChanged, &lookout, [&] {
            if (delegate->installer()->phase().name() == QLatin1String("working"))
                shownWhileWorking = delegate->window() && delegate->window()->isVisible();
        });
        QVERIFY(delegate->installer()->ownFiles());
        QCOMPARE(delegate->installer()->iso(),
                 QUrl::fromLocalFile(QDir::current().absoluteFilePath("ORVDISC.ISO")));
        QTRY_VERIFY_WITH_TIMEOUT(!phases.isEmpty(), 30000); // once the compiler check answered
        QCOMPARE(phases.first(), "working");
        QVERIFY(shownWhileWorking);

        QTRY_VERIFY_WITH_TIMEOUT(delegate->playing(), 30000);
        QVERIFY(!delegate->window());
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop->terminations, 1, 30000);
        QCOMPARE(m_desktop->alerts.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) QCOMPARE(m_desktop->alerts.front().message, message);
    }

    // Without ORV_PLAY_NOW a build that ends well brings the window back with the ready pane.
    void buildThenReady() {
        placeInterpreter();
        qputenv("ORV_BUILD_NOW", "");
        const QString gate = m_env.root() + "/gate";
        qputenv("FIXTURE_GATE", QFile::encodeName(gate));
        AppDelegate* delegate = launch();
        const QStringList& phases = phasesSeen(delegate);
        QTRY_VERIFY_WITH_TIMEOUT(!phases.isEmpty(), 30000); // once the compiler check answered
        QCOMPARE(phases.first(), "working");
        delegate->window()->showMinimized();
        TestEnvironment::writeFile(gate, {});
        QTRY_VERIFY_WITH_TIMEOUT(!(delegate->window()->windowStates() & Qt::WindowMinimized),
                                 30000);
        QCOMPARE(delegate->installer()->phase(), Phase::ready());
        QVERIFY(delegate->window()->isVisible());
        QVERIFY(!delegate->playing());
        QCOMPARE(m_desktop->terminations, 0);
    }

    // Closing the window while a build runs ends the application, and the build's whole
    // process group with it.
    void closingTheWindowStopsTheBuild() {
        placeInterpreter();
        qputenv("ORV_BUILD_NOW", "");
        qputenv("FIXTURE_BUILD", "hang");
        AppDelegate* delegate = launch();
        QTRY_VERIFY_WITH_TIMEOUT(notedPids(pidsFile()).size() == 2, 30000);
        const QList<int> pids = notedPids(pidsFile());
        QVERIFY(ProcessProbe::anyAlive(pids));

        bool quit = false;
        connect(qApp, &QCoreApplication::aboutToQuit, this, [&] { quit = true; });
        QTimer::singleShot(0, delegate->window(), &QWindow::close);
        QTimer::singleShot(30000, qApp, [] { QCoreApplication::exit(1); });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(quit);
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessProbe::anyAlive(pids), 30000);
    }
};

int main(int argc, char** argv) {
    CommandLine::store(argc, argv);
    if (qEnvironmentVariableIsSet("ORV_PLAY")) return Game::play();
    QApplication app(argc, argv);
    TestShell test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shell.moc"
