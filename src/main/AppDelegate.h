#pragma once

#include <QObject>

// The desktop application: owns the setup state and the setup window, decides at launch what
// the player gets, and decides when the application quits.
class AppDelegate final : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(QObject* parent = nullptr);

    // Runs the launch sequence once the event loop is running.
    void run();
};
