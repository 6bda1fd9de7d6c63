#pragma once

#include "views/WindowWatch.h"

// Says when `window` is about to draw a frame, before the render loop takes its pending update
// and polishes its items: what is changed then (texts, sizes) is laid out and drawn in that
// frame. A Qt Quick window's own signals of a frame (afterAnimating and later) come after both,
// so a change made there asks for a frame more.
class FrameStart : public WindowWatch {
    Q_OBJECT
    QML_ELEMENT

  public:
    explicit FrameStart(QObject* parent = nullptr) : WindowWatch(parent) {}

  signals:
    void starting();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
