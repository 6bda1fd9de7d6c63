#pragma once

#include <QObject>

#include <functional>
#include <optional>

class Installer;

// Makes a build visible away from the setup window: its fraction on the application's taskbar
// entry while it runs, and a desktop notification when it ends while the player looks elsewhere
// (the game is ready, or the failure's message).
class BuildBeacon final : public QObject {
    Q_OBJECT

  public:
    // `windowActive` tells whether the player is looking at the setup window.
    BuildBeacon(Installer* installer, std::function<bool()> windowActive,
                QObject* parent = nullptr);

  private:
    void phaseChanged();
    void showFraction();
    void announceEnd();

    Installer* m_installer;
    std::function<bool()> m_windowActive;
    bool m_building = false;
    // What the taskbar shows now, in thousandths: none while the progress is hidden.
    std::optional<int> m_shown;
};
