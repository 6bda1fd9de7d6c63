#pragma once

#include <QQuickView>
#include <QUrl>

class Installer;
class QQmlComponent;

// The application's one window: titled, closable and minimisable, not resizable, its content
// exactly the setup view bound to the installer. Its size is always the view's implicit size
// (560 points wide, as tall as the shown pane), so the window follows the pane as it changes.
// Closing it only hides it.
class SetupWindow final : public QQuickView {
    Q_OBJECT

  public:
    enum class Loading {
        AtOnce,       // the content is there when the constructor returns
        InBackground, // the view's types load on the QML engine's thread until `finishLoading`
    };

    explicit SetupWindow(Installer* installer, const QUrl& view = defaultView(),
                         Loading loading = Loading::AtOnce);
    ~SetupWindow() override;

    // Makes the content, waiting for the types still loading in the background; does nothing
    // once the content is there.
    void finishLoading();

    // The setup view of the "Orvanta" QML module.
    static QUrl defaultView();

    // Centres the window on its screen, its frame included, and keeps it centred until its
    // content has found its size after the first layout (wrapped text makes it taller then).
    void centre();

    // Where the window's content goes so that the window, with its frame, sits centred in
    // `available`.
    static QPoint centredPosition(const QRect& available, const QSize& size, const QMargins& frame);

    // Shows it in front of other windows and gives it the keyboard.
    void showInFront();

  signals:
    // The view's Play button was pressed.
    void playRequested();
    // The view's "Check for Updates…" button was pressed.
    void checkForUpdatesRequested();
    // The window's first frame is on the screen (emitted once, after the frame).
    void firstFrameShown();

  private:
    void connectView();
    void fitToView();
    void placeCentred();
    void frameShown();

    QUrl m_view;
    QQmlComponent* m_typesLoading = nullptr; // the view's types, loading in the background
    bool m_loaded = false;
    bool m_keepCentred = false;
    bool m_resizedSinceFrame = false;
};
