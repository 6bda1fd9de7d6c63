#pragma once

#include <QQuickView>
#include <QUrl>

class Installer;

// The application's one window: titled, closable and minimisable, not resizable, its content
// exactly the setup view bound to the installer. Its size is always the view's implicit size
// (560 points wide, as tall as the shown pane), so the window follows the pane as it changes.
// Closing it only hides it.
class SetupWindow final : public QQuickView {
    Q_OBJECT

  public:
    SetupWindow(Installer* installer, const QUrl& view = defaultView());

    // The setup view of the "Orvanta" QML module.
    static QUrl defaultView();

    // Centres the window on its screen at its current size.
    void centre();

    // Shows it in front of other windows and gives it the keyboard.
    void showInFront();

  signals:
    // The view's Play button was pressed.
    void playRequested();
    // The view's "Check for Updates…" button was pressed.
    void checkForUpdatesRequested();

  private:
    void connectView();
    void fitToView();
};
