#pragma once

#include "views/WindowWatch.h"

// Tells how the player last went about `window`: the keyboard moving the focus (Tab, Shift+Tab),
// or a press of the mouse, a pen or a finger. It sees the window's events before any item does,
// so a press that an item takes, and a Tab that moves the focus, count all the same.
class NavigationWatch : public WindowWatch {
    Q_OBJECT
    QML_ELEMENT

  public:
    explicit NavigationWatch(QObject* parent = nullptr) : WindowWatch(parent) {}

  signals:
    // Tab or Shift+Tab was pressed, about to move the focus.
    void keyboardMoved();
    // A pointer was pressed somewhere in the window.
    void pointerPressed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
