#include "main/AppDelegate.h"

#include "base/CommandLine.h"
#include "base/Paths.h"
#include "main/BuildBeacon.h"
#include "main/LaunchSequence.h"
#include "main/MainMenu.h"
#include "main/PlayFlow.h"
#include "main/SetupWindow.h"
#include "main/SystemDesktop.h"
#include "platform/Activation.h"
#include "platform/Bundle.h"
#include "platform/Quarantine.h"
#include "process/NativePath.h"
#include "setup/Installer.h"
#include "updates/UpdateController.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QQuickItem>
#include <QTimer>

#include <utility>

namespace {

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
      m_installer(new Installer(m_surroundings.installer, this)),
      m_launch(new LaunchSequence(m_installer, this)),
      m_play(new PlayFlow(*m_surroundings.desktop, this)) {
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::willTerminate);
    connect(m_launch, &LaunchSequence::playWanted, this, &AppDelegate::play);
    connect(m_launch, &LaunchSequence::windowWanted, this, [this] {
        if (m_window) m_window->showInFront();
    });
    connect(m_play, &PlayFlow::starting, this, &AppDelegate::closeWindowForTheGame);
    new BuildBeacon(
        m_installer, [this] { return m_window && m_window->isActive(); }, this);
}

AppDelegate::~AppDelegate() {
    delete m_loadingWindow;
    delete m_window;
}

bool AppDelegate::playing() const {
    return m_play->playing();
}

void AppDelegate::prepare() {
    if (m_prepared) return;
    m_prepared = true;
    askStatus();
    m_launch->checkToolsAhead(launchFacts());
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
    LaunchFacts facts = launchFacts();
    facts.status = m_installer->status();
    const LaunchPlan plan = m_launch->prepare(facts);
    showWindow();
    connect(m_launch, &LaunchSequence::acted, this, &AppDelegate::checkForUpdatesInBackground,
            Qt::SingleShotConnection);
    connect(m_launch, &LaunchSequence::acted, this, &AppDelegate::launched,
            Qt::SingleShotConnection);
    m_launch->act(facts, plan, m_window);
}

void AppDelegate::checkForUpdatesInBackground() {
    if (m_updater) m_updater->checkInBackground();
}

void AppDelegate::launchAgain(const QStringList& arguments, const QProcessEnvironment& environment,
                              const QString& activationToken) {
    if (!activationToken.isEmpty()) m_play->setActivationToken(activationToken);
    LaunchFacts facts = launchFacts();
    facts.status = m_installer->status();
    facts.arguments = arguments;
    facts.environment = environment;
    const LaunchPlan plan = m_launch->prepare(facts);
    if (m_window) m_window->showInFront();
    m_launch->act(facts, plan);
}

void AppDelegate::createUpdater() {
    const QVariant publicKey = Bundle::infoValue(QStringLiteral("OrvUpdatePublicKey"));
    if (!publicKey.isValid() || !m_surroundings.makeUpdater) return;
    m_updater = m_surroundings.makeUpdater(publicKey,
                                           Bundle::infoValue(QStringLiteral("OrvUpdateFeedURL")));
}

// Without the status, which blocks until the install script answers, and without the compiler
// tools' answer, which only a game that is not ready needs.
LaunchFacts AppDelegate::launchFacts() const {
    LaunchFacts facts;
    facts.libraryExists = Paths::exists(Paths::library());
    facts.gameFolderExists = Paths::exists(Paths::game());
    facts.environment = NativePath::systemEnvironment();
    facts.arguments = commandLineArguments();
    facts.currentFolder = NativePath::currentFolder();
    return facts;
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

void AppDelegate::play() {
    m_play->play();
}

void AppDelegate::ended(int status) {
    m_play->ended(status);
}

void AppDelegate::alert(const QString& message, const QString& informative, bool log) {
    m_play->alert(message, informative, log);
}

// The game is about to start: closing the window must not end the application.
void AppDelegate::closeWindowForTheGame() {
    applyQuitOnLastWindowClosed();
    if (SetupWindow* window = m_window) {
        m_window = nullptr;
        window->close();
        window->deleteLater();
    }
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
