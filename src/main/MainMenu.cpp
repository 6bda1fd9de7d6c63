#include "main/MainMenu.h"

#include "base/Paths.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>

namespace {

// The keys that open a context menu from the keyboard.
bool opensMenu(const QKeyEvent& event) {
    return event.key() == Qt::Key_Menu ||
           QKeySequence(event.keyCombination()) == QKeySequence(Qt::SHIFT | Qt::Key_F10);
}

// Where a menu asked for from the keyboard goes: over the item that has the keyboard, else in
// the middle of the window.
QPoint keyboardMenuPlace(QWindow* window) {
    if (auto* quick = qobject_cast<QQuickWindow*>(window)) {
        QQuickItem* item = quick->activeFocusItem();
        if (item && item != quick->contentItem())
            return item->mapToGlobal(item->boundingRect().center()).toPoint();
    }
    return window->mapToGlobal(QPoint(window->width() / 2, window->height() / 2));
}

} // namespace

MainMenu::MainMenu(QObject* parent) : QObject(parent) {
    buildApplicationMenu();
    buildEditMenu();
#ifdef Q_OS_MACOS
    bar(); // the native menu bar
#endif
}

MainMenu::~MainMenu() = default;

// Linux shows no menu bar: a menu bar widget there costs the start-up its style's icons (and
// the image plugins that read them) for nothing, so it is only made when asked for.
QMenuBar* MainMenu::bar() {
    if (!m_bar) {
        m_bar = std::make_unique<QMenuBar>();
        m_bar->addMenu(m_applicationMenu.get());
        m_bar->addMenu(m_editMenu.get());
    }
    return m_bar.get();
}

QAction* MainMenu::addAction(QMenu* menu, const QString& title, const QKeySequence& shortcut) {
    auto* action = new QAction(title, this);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    menu->addAction(action);
    return action;
}

// On macOS Qt merges About, the update check and Quit into the native application menu by
// their roles; that menu brings its own "Hide" (Command-H) through the responder chain.
void MainMenu::buildApplicationMenu() {
    m_applicationMenu = std::make_unique<QMenu>();
    m_about = addAction(m_applicationMenu.get(), tr("About %1").arg(Paths::title()), {});
    m_about->setMenuRole(QAction::AboutRole);
    m_checkForUpdates = addAction(m_applicationMenu.get(), tr("Check for Updates…"), {});
    m_checkForUpdates->setMenuRole(QAction::ApplicationSpecificRole);
    m_applicationMenu->addSeparator();
    m_hide = addAction(m_applicationMenu.get(), tr("Hide %1").arg(Paths::title()),
                       QKeySequence(Qt::CTRL | Qt::Key_H));
    m_hide->setMenuRole(QAction::NoRole);
#ifdef Q_OS_MACOS
    m_hide->setVisible(false);
#endif
    m_applicationMenu->addSeparator();
    m_quit = addAction(m_applicationMenu.get(), tr("Quit %1").arg(Paths::title()),
                       QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setMenuRole(QAction::QuitRole);
}

void MainMenu::buildEditMenu() {
    m_editMenu = std::make_unique<QMenu>(tr("Edit"));
    m_copy = addAction(m_editMenu.get(), tr("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C));
    m_selectAll = addAction(m_editMenu.get(), tr("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A));
    for (QAction* action : m_editMenu->actions())
        action->setMenuRole(QAction::NoRole);
}

void MainMenu::attach(QWindow* window) {
#ifdef Q_OS_MACOS
    Q_UNUSED(window);
#else
    window->installEventFilter(this);
#endif
}

bool MainMenu::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && triggerShortcut(static_cast<QKeyEvent*>(event)))
        return true;
    if (event->type() == QEvent::KeyPress && opensMenu(*static_cast<QKeyEvent*>(event))) {
        if (auto* window = qobject_cast<QWindow*>(watched)) popUp(keyboardMenuPlace(window));
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        popUp(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// A window of Qt Quick content is no widget, so the widgets' shortcut map never matches an
// action for it: the key presses that reach the window are matched here instead.
bool MainMenu::triggerShortcut(const QKeyEvent* event) {
    const QKeySequence pressed(event->keyCombination());
    for (QAction* action : {m_hide, m_quit, m_copy, m_selectAll}) {
        if (action->isEnabled() &&
            action->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
            action->trigger();
            return true;
        }
    }
    return false;
}

// Without a menu bar of its own, the window shows the whole menu where it is right-clicked.
void MainMenu::popUp(const QPoint& where) {
    if (!m_popup) {
        m_popup = std::make_unique<QMenu>();
        m_popup->addActions(m_applicationMenu->actions());
        m_popup->addSeparator();
        m_popup->addActions(m_editMenu->actions());
    }
    m_popup->popup(where);
}
