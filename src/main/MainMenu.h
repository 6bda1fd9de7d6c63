#pragma once

#include <QObject>

#include <memory>

class QAction;
class QKeyEvent;
class QMenu;
class QMenuBar;
class QWindow;

// The application's main menu: an untitled application menu with About, "Check for Updates…",
// Hide and Quit, and an Edit menu with Copy and Select All. macOS shows it as the native menu
// bar (a QMenuBar without a parent); on Linux the same actions answer their Ctrl shortcuts in
// the window they are attached to and pop up where it is right-clicked or where the keyboard is
// when the Menu key or Shift+F10 is pressed, and the window's content stays exactly what it is.
class MainMenu final : public QObject {
    Q_OBJECT

  public:
    explicit MainMenu(QObject* parent = nullptr);
    ~MainMenu() override;

    // The menu bar that holds both menus (made when first asked for, except on macOS).
    QMenuBar* bar();
    QMenu* applicationMenu() const { return m_applicationMenu.get(); }
    QMenu* editMenu() const { return m_editMenu.get(); }

    QAction* about() const { return m_about; }
    QAction* checkForUpdates() const { return m_checkForUpdates; }
    QAction* hide() const { return m_hide; }
    QAction* quit() const { return m_quit; }
    QAction* copy() const { return m_copy; }
    QAction* selectAll() const { return m_selectAll; }

    // Makes the actions' shortcuts work while `window` has the keyboard, and shows the menu
    // where the window is right-clicked or on the Menu key and Shift+F10 (on macOS the menu bar
    // already does all of it).
    void attach(QWindow* window);

    // The menu shown on a right click or from the keyboard, once it has been shown.
    QMenu* popup() const { return m_popup.get(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QAction* addAction(QMenu* menu, const QString& title, const QKeySequence& shortcut);
    void buildApplicationMenu();
    void buildEditMenu();
    bool triggerShortcut(const QKeyEvent* event);
    void popUp(const QPoint& where);

    std::unique_ptr<QMenu> m_applicationMenu;
    std::unique_ptr<QMenu> m_editMenu;
    std::unique_ptr<QMenuBar> m_bar; // goes before the menus it holds
    QAction* m_about = nullptr;
    QAction* m_checkForUpdates = nullptr;
    QAction* m_hide = nullptr;
    QAction* m_quit = nullptr;
    QAction* m_copy = nullptr;
    QAction* m_selectAll = nullptr;
    std::unique_ptr<QMenu> m_popup;
};
