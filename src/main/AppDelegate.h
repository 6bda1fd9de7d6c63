#pragma once

#include "main/Desktop.h"
#include "main/LaunchDecision.h"
#include "main/SetupWindow.h"
#include "setup/Installer.h"
#include "views/LogFileWindow.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class MainMenu;
class UpdateController;

// The desktop application: owns the one setup state (`Installer`), the setup window and the
// update service; decides at launch what the player gets; plays the game as a child copy of
// this program and ends when the game ends; decides when the application quits.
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
    bool playing() const { return m_playing; }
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
    bool shouldTerminateAfterLastWindowClosed() const { return !m_playing; }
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
    // The setup once more, as a launch with "--setup" has it: a fresh status, then the compiler
    // check and the launch decision; the window comes to the front.
    void setUpAgain();
    void clearQuarantine();
    void checkForUpdates();
    void showAbout();
    void hide();
    // Ends the application as Quit does (a running build is stopped on the way out).
    void quit();

  private:
    void createUpdater();
    void askStatus();
    void checkToolsAhead();
    void whenToolsChecked(std::function<void(bool)> then);
    void checkToolsOnceDrawn();
    void makeWindow();
    SetupWindow* newWindow(SetupWindow::Loading loading);
    LaunchFacts launchFacts() const;
    void actOnceToolsChecked(LaunchFacts facts);
    void checkForUpdatesInBackground();
    void applyPresets(const LaunchPlan& plan);
    void setOnDone(const LaunchPlan& plan);
    void act(LaunchPlan::Action action);
    void connectMenu();
    void sendToFocusedText(const char* method);
    void applyQuitOnLastWindowClosed() const;
    void showLog(const QString& path);
    void quitOnceTheLogIsClosed();

    Surroundings m_surroundings;
    Installer* m_installer;
    QPointer<SetupWindow> m_window;
    SetupWindow* m_loadingWindow = nullptr; // made by `prepare`, its view still loading
    QPointer<LogFileWindow> m_logWindow;
    std::unique_ptr<UpdateController> m_updater;
    bool m_playing = false;
    bool m_prepared = false;
    bool m_statusAsked = false;
    // The compiler tools check asked before the launch sequence, and its answer once given.
    enum class ToolsAhead { NotAsked, Asked, Present, Missing };
    ToolsAhead m_toolsAhead = ToolsAhead::NotAsked;
    std::unique_ptr<MainMenu> m_menu;
};
