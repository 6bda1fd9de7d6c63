#include "main/AppDelegate.h"

#include "base/CommandLine.h"
#include "base/Paths.h"
#include "game/Game.h"
#include "main/BuildBeacon.h"
#include "main/MainMenu.h"
#include "main/SetupWindow.h"
#include "main/SystemDesktop.h"
#include "platform/Activation.h"
#include "platform/Bundle.h"
#include "platform/MachineWording.h"
#include "platform/Quarantine.h"
#include "process/NativePath.h"
#include "setup/Installer.h"
#include "setup/ToolsWatch.h"
#include "updates/UpdateController.h"
#include "views/LogFileWindow.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QQuickItem>
#include <QTimer>

#include <system_error>
#include <utility>

namespace {

// How long the launch's compiler check waits for the window's first frame at most.
constexpr int firstFrameWaitMs = 1000;

QStringList commandLineArguments() {
    QStringList arguments;
    const auto& own = CommandLine::arguments();
    for (size_t i = 1; i < own.size(); ++i)
        arguments.append(QString::fromLocal8Bit(own[i]));
    return arguments;
}

// The item that has the keyboard in `window`, or would have it once the window is active again.
QQuickItem* focusedItem(QQuickWindow* window) {
    QQuickItem* active = window->activeFocusItem();
    if (active && active != window->contentItem()) return active;
    QQuickItem* item = window->contentItem();
    while (item && item->isFocusScope() && item->scopedFocusItem())
        item = item->scopedFocusItem();
    return item;
}

} // namespace

AppDelegate::Surroundings::Surroundings()
    : desktop(std::make_unique<SystemDesktop>()), makeUpdater(&UpdateController::create),
      view(SetupWindow::defaultView()) {}

AppDelegate::AppDelegate(Surroundings surroundings, QObject* parent)
    : QObject(parent), m_surroundings(std::move(surroundings)),
      m_installer(new Installer(m_surroundings.installer, this)) {
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::willTerminate);
    new BuildBeacon(
        m_installer, [this] { return m_window && m_window->isActive(); }, this);
}

AppDelegate::~AppDelegate() {
    delete m_loadingWindow;
    delete m_window;
    delete m_logWindow;
}

void AppDelegate::prepare() {
    if (m_prepared) return;
    m_prepared = true;
    askStatus();
    checkToolsAhead();
    m_loadingWindow = newWindow(SetupWindow::Loading::InBackground);
}

void AppDelegate::run() {
    prepare();
    willFinishLaunching();
    QTimer::singleShot(0, this, &AppDelegate::didFinishLaunching);
}

// The install script answers in the background while the event loop starts and the window
// loads; the launch sequence collects the answer where it needs it. The toolchain's quarantine
// goes first: the query runs the toolchain's interpreter.
void AppDelegate::askStatus() {
    if (m_statusAsked) return;
    m_statusAsked = true;
    clearQuarantine();
    m_installer->queryStatus();
}

// A launch that cannot end up ready (with "--setup", or without the built library) asks for the
// compiler tools; when a build is then likely to start at once (asked for by the environment, or
// a rebuild from the game's data on disk), the build waits for that check, so it compiles
// alongside the status query and the window's loading instead of after them. Its answer serves
// the launch's decision only. Other launches check once the window is shown, as the player
// reads it.
void AppDelegate::checkToolsAhead() {
    const bool notReady = commandLineArguments().contains(QStringLiteral("--setup")) ||
                          !Paths::exists(Paths::library());
    const QProcessEnvironment environment = NativePath::systemEnvironment();
    const bool buildLikely = environment.contains(QStringLiteral("ORV_BUILD_NOW")) ||
                             (environment.contains(QStringLiteral("ORV_ISO")) &&
                              environment.contains(QStringLiteral("ORV_PATCH"))) ||
                             Paths::exists(Paths::game());
    if (!notReady || !buildLikely) return;
    m_toolsAhead = ToolsAhead::Asked;
    connect(
        m_installer->tools(), &ToolsWatch::checked, this,
        [this](bool present) {
            if (m_toolsAhead == ToolsAhead::Asked)
                m_toolsAhead = present ? ToolsAhead::Present : ToolsAhead::Missing;
        },
        Qt::SingleShotConnection);
    m_installer->tools()->check();
}

void AppDelegate::willFinishLaunching() {
    Activation::becomeAccessory();
    m_menu = std::make_unique<MainMenu>();
    connectMenu();
    applyQuitOnLastWindowClosed();
}

void AppDelegate::connectMenu() {
    connect(m_menu->about(), &QAction::triggered, this, &AppDelegate::showAbout);
    connect(m_menu->checkForUpdates(), &QAction::triggered, this, &AppDelegate::checkForUpdates);
    connect(m_menu->hide(), &QAction::triggered, this, &AppDelegate::hide);
    connect(m_menu->quit(), &QAction::triggered, this, &AppDelegate::quit);
    connect(m_menu->copy(), &QAction::triggered, this, [this] { sendToFocusedText("copy"); });
    connect(m_menu->selectAll(), &QAction::triggered, this,
            [this] { sendToFocusedText("selectAll"); });
}

// The text item with the keyboard does what the Edit menu asks, when it knows how (text fields
// and text areas do). While the menu itself is up, that item is the one in the setup window that
// gets the keyboard back when the menu goes.
void AppDelegate::sendToFocusedText(const char* method) {
    auto* window = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow());
    if (!window) window = m_window;
    QQuickItem* item = window ? focusedItem(window) : nullptr;
    if (item && item->metaObject()->indexOfMethod(QByteArray(method) + "()") >= 0)
        QMetaObject::invokeMethod(item, method);
}

void AppDelegate::didFinishLaunching() {
    createUpdater();
    askStatus();
    makeWindow(); // hidden: its view loads while the status query runs
    const LaunchFacts facts = launchFacts();
    const LaunchPlan plan = LaunchDecision::decide(facts);
    applyPresets(plan);
    m_installer->setNeedsDisc(plan.needsDisc);
    if (plan.ready) m_installer->setPhase(Phase::ready());
    setOnDone(plan);
    showWindow();
    if (plan.ready) {
        act(plan.action);
        checkForUpdatesInBackground();
        return;
    }
    whenToolsChecked([this, facts](bool present) {
        LaunchFacts checked = facts;
        checked.hasCompiler = [present] { return present; };
        act(LaunchDecision::decide(checked).action);
        checkForUpdatesInBackground();
    });
}

// The launch's one check of the compiler tools: the one asked ahead when there was one (its
// answer, or the answer it is about to give), else one asked once the window is drawn.
void AppDelegate::whenToolsChecked(std::function<void(bool)> then) {
    const ToolsAhead ahead = std::exchange(m_toolsAhead, ToolsAhead::NotAsked);
    if (ahead == ToolsAhead::Present || ahead == ToolsAhead::Missing)
        return then(ahead == ToolsAhead::Present);
    connect(m_installer->tools(), &ToolsWatch::checked, this, std::move(then),
            Qt::SingleShotConnection);
    if (ahead == ToolsAhead::NotAsked) checkToolsOnceDrawn();
}

// Spawning the compiler waits for the window's first frame, so that it never holds up what the
// player sees first; a window that is not drawn within a second (not exposed) waits no longer.
void AppDelegate::checkToolsOnceDrawn() {
    auto* start = new QTimer(this);
    start->setSingleShot(true);
    connect(start, &QTimer::timeout, m_installer->tools(), &ToolsWatch::check);
    connect(start, &QTimer::timeout, start, &QObject::deleteLater);
    if (m_window)
        connect(m_window, &SetupWindow::firstFrameShown, start, [start] { start->start(0); });
    start->start(m_window ? firstFrameWaitMs : 0);
}

void AppDelegate::checkForUpdatesInBackground() {
    if (m_updater) m_updater->checkInBackground();
}

// The decision is made again with the check's answer: it asks for the compiler only when the
// game is not ready, and the facts it was made from stay as they were.
void AppDelegate::actOnceToolsChecked(LaunchFacts facts) {
    ToolsWatch* tools = m_installer->tools();
    connect(
        tools, &ToolsWatch::checked, this,
        [this, facts = std::move(facts)](bool present) mutable {
            facts.hasCompiler = [present] { return present; };
            act(LaunchDecision::decide(facts).action);
        },
        Qt::SingleShotConnection);
    tools->check();
}

void AppDelegate::setUpAgain() {
    LaunchFacts facts = launchFacts();
    facts.arguments = QStringList{QStringLiteral("--setup")};
    const LaunchPlan plan = LaunchDecision::decide(facts);
    m_installer->setNeedsDisc(plan.needsDisc);
    m_installer->setPhase(Phase::choose());
    if (m_window) m_window->showInFront();
    actOnceToolsChecked(std::move(facts));
}

void AppDelegate::createUpdater() {
    const QVariant publicKey = Bundle::infoValue(QStringLiteral("OrvUpdatePublicKey"));
    if (!publicKey.isValid() || !m_surroundings.makeUpdater) return;
    m_updater = m_surroundings.makeUpdater(publicKey,
                                           Bundle::infoValue(QStringLiteral("OrvUpdateFeedURL")));
}

// Without the compiler tools' answer, which only a game that is not ready needs.
LaunchFacts AppDelegate::launchFacts() const {
    LaunchFacts facts;
    facts.status = m_installer->status();
    facts.libraryExists = Paths::exists(Paths::library());
    facts.gameFolderExists = Paths::exists(Paths::game());
    facts.environment = NativePath::systemEnvironment();
    facts.arguments = commandLineArguments();
    facts.currentFolder = NativePath::currentFolder();
    return facts;
}

void AppDelegate::applyPresets(const LaunchPlan& plan) {
    if (!plan.iso || !plan.patch) return;
    m_installer->setIso(*plan.iso);
    m_installer->setPatch(*plan.patch);
    m_installer->setOwnFiles(true);
}

void AppDelegate::setOnDone(const LaunchPlan& plan) {
    m_installer->setOnDone(
        [self = QPointer<AppDelegate>(this), playAfterBuild = plan.playAfterBuild] {
            if (!self) return;
            if (playAfterBuild) {
                self->play();
            } else if (self->m_window) {
                self->m_window->showInFront();
            }
        });
}

void AppDelegate::act(LaunchPlan::Action action) {
    switch (action) {
    case LaunchPlan::Action::Wait:
        break;
    case LaunchPlan::Action::Play:
        play();
        break;
    case LaunchPlan::Action::NeedTools:
        m_installer->setPhase(Phase::needTools());
        break;
    case LaunchPlan::Action::Build:
        m_installer->start();
        break;
    }
}

// The window becomes the delegate's `window` here, once it has its content; until then a later
// launch's request to bring it to the front finds none.
void AppDelegate::makeWindow() {
    if (!m_window)
        m_window = m_loadingWindow ? std::exchange(m_loadingWindow, nullptr)
                                   : newWindow(SetupWindow::Loading::AtOnce);
    m_window->finishLoading();
    if (m_menu) m_menu->attach(m_window);
}

SetupWindow* AppDelegate::newWindow(SetupWindow::Loading loading) {
    auto* window = new SetupWindow(m_installer, m_surroundings.view, loading);
    connect(window, &SetupWindow::playRequested, this, &AppDelegate::play);
    connect(window, &SetupWindow::checkForUpdatesRequested, this, &AppDelegate::checkForUpdates);
    return window;
}

void AppDelegate::showWindow() {
    Activation::becomeRegular();
    makeWindow();
    m_window->centre();
    m_window->showInFront();
    Activation::activate();
}

void AppDelegate::clearQuarantine() {
    Quarantine::clear(Paths::resources() + QStringLiteral("/toolchain"));
}

void AppDelegate::checkForUpdates() {
    if (m_updater) m_updater->checkForUpdates();
}

void AppDelegate::showAbout() {
    const QString version =
        Bundle::infoValue(QStringLiteral("CFBundleShortVersionString")).toString();
    QMessageBox::about(nullptr, tr("About %1").arg(Paths::title()),
                       tr("%1\nVersion %2").arg(Paths::title(), version));
}

void AppDelegate::hide() {
    if (!Activation::hideApplication() && m_window) m_window->showMinimized();
}

// `playing` goes first, so that closing the window here does not end the application.
void AppDelegate::play() {
    m_playing = true;
    applyQuitOnLastWindowClosed();
    if (SetupWindow* window = m_window) {
        m_window = nullptr;
        window->close();
        window->deleteLater();
    }
    Activation::becomeAccessory();
    try {
        Game::start([self = QPointer<AppDelegate>(this)](int status) {
            if (self) self->ended(status);
        });
    } catch (const std::system_error& error) {
        alert(tr("Orvanta couldn't start"), QString::fromLocal8Bit(error.code().message()), false);
        quit();
    }
}

void AppDelegate::ended(int status) {
    const bool log = !m_surroundings.desktop->errorsGoToTerminal();
    if (Game::crashed(status)) {
        alert(tr("Orvanta quit unexpectedly"),
              tr("The game's log says where it stopped: it helps to attach it to a bug report."),
              log);
    } else if (Game::unloadable(status)) {
        alert(tr("Orvanta couldn't start"), MachineWording::unloadable(), log);
    }
    quitOnceTheLogIsClosed();
}

void AppDelegate::alert(const QString& message, const QString& informative, bool log) {
    Activation::becomeRegular();
    Activation::activate();
    if (m_surroundings.desktop->runAlert(message, informative, log) == Desktop::Choice::ShowLog)
        showLog(Paths::gameLog());
}

// Where nothing on the desktop opens the log, the application shows it in a window of its own.
void AppDelegate::showLog(const QString& path) {
    if (!m_surroundings.desktop->openFile(path)) m_logWindow = LogFileWindow::showFile(path);
}

// A log window of the application's own outlives the alert: the application ends with it.
void AppDelegate::quitOnceTheLogIsClosed() {
    if (!m_logWindow) return quit();
    connect(m_logWindow, &QObject::destroyed, this, &AppDelegate::quit);
}

void AppDelegate::willTerminate() {
    m_installer->cancel();
}

void AppDelegate::applyQuitOnLastWindowClosed() const {
    QGuiApplication::setQuitOnLastWindowClosed(shouldTerminateAfterLastWindowClosed());
}

void AppDelegate::quit() {
    m_surroundings.desktop->terminate();
}
