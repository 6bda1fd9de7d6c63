#pragma once

#include "main/Desktop.h"
#include "main/LaunchDecision.h"
#include "main/SetupWindow.h"
#include "setup/Installer.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class LaunchSequence;
class MainMenu;
class PlayFlow;
class UpdateController;

// The desktop application: owns the one setup state (`Installer`), the setup window and the
// update service, and wires them to the launch's decision (LaunchSequence) and the play flow
// (PlayFlow); decides when the application quits.
class AppDelegate final : public QObject {
    Q_OBJECT

  public:
    using UpdaterFactory = std::function<std::unique_ptr<UpdateController>(
        const QVariant& publicKey, const QVariant& feedUrl)>;
    // The surroundings the delegate works in; the defaults are the real ones.
    struct Surroundings {
        std::unique_ptr<Desktop> desktop;
        UpdaterFactory makeUpdater;
        QUrl view;
        Installer::Settings installer;
        Surroundings();
    };

    explicit AppDelegate(Surroundings surroundings = Surroundings(), QObject* parent = nullptr);
    ~AppDelegate() override;

    Installer* installer() const { return m_installer; }
    SetupWindow* window() const { return m_window; }
    UpdateController* updater() const { return m_updater.get(); }
    bool playing() const;
    MainMenu* menu() const { return m_menu.get(); }

    // Starts what the launch waits for longest, before the rest of the start-up: the status
    // query, the compiler tools check of a launch that cannot end up ready, and the loading of
    // the setup window's view (the window stays hidden until the launch sequence shows it).
    void prepare();
    // Runs the launch: what `prepare` starts (unless it ran) and the first moment at once, the
    // launch sequence once the event loop runs.
    void run();

    // Before launching finishes: the application stays in the background and gets its menu.
    void willFinishLaunching();
    // The launch sequence: update service, quarantine, status, presets, window, decision; when
    // the game is not ready, the decision waits for the compiler tools check. The status query
    // may have started in `run` already; the window loads, hidden, while it runs.
    void didFinishLaunching();
    // Whether closing the last window ends the application: not once the game was started.
    bool shouldTerminateAfterLastWindowClosed() const { return !playing(); }
    // On the way out: a running build is stopped.
    void willTerminate();

    // Closes the window and runs the game; the application ends when the game ends.
    void play();
    // The game child ended with the wait status `status`.
    void ended(int status);
    // A modal alert with "OK" and, when `log`, "Show Log", which opens the game's log (in a log
    // window of the application's own where nothing on the desktop opens it).
    void alert(const QString& message, const QString& informative, bool log);

    void showWindow();
    // A later launch's request (its "--setup", preset files or start flags), acted on as that
    // launch would have: a fresh status, then the launch's decision from `arguments` and
    // `environment`; the window comes to the front. The launch's Wayland `activationToken`
    // goes to the game, should the decision start it.
    void launchAgain(const QStringList& arguments, const QProcessEnvironment& environment,
                     const QString& activationToken = {});
    void clearQuarantine();
    void checkForUpdates();
    void showAbout();
    void hide();
    // Ends the application as Quit does (a running build is stopped on the way out).
    void quit();

  signals:
    // The launch sequence has acted on its decision: from now on the application answers a
    // later launch at once, unless a build or the game keeps it busy.
    void launched();

  private:
    void createUpdater();
    void askStatus();
    void makeWindow();
    SetupWindow* newWindow(SetupWindow::Loading loading);
    LaunchFacts launchFacts() const;
    void checkForUpdatesInBackground();
    void closeWindowForTheGame();
    void connectMenu();
    void sendToFocusedText(const char* method);
    void applyQuitOnLastWindowClosed() const;

    Surroundings m_surroundings;
    Installer* m_installer;
    LaunchSequence* m_launch;
    PlayFlow* m_play;
    QPointer<SetupWindow> m_window;
    SetupWindow* m_loadingWindow = nullptr; // made by `prepare`, its view still loading
    std::unique_ptr<UpdateController> m_updater;
    bool m_prepared = false;
    bool m_statusAsked = false;
    std::unique_ptr<MainMenu> m_menu;
};
