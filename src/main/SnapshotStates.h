#pragma once

#include <QList>
#include <QString>

#include <functional>

class Installer;

// One sample state of the setup window: the picture's name and how a fresh Installer is set up
// for it.
struct SnapshotState {
    QString name;
    std::function<void(Installer&)> configure;

    // The eight states that together show every pane, in rendering order.
    static QList<SnapshotState> all();
};
