#include "views/FrameStart.h"

#include <QEvent>

// Every render loop draws a frame it was asked for (QWindow::requestUpdate(), which
// QQuickWindow::update() and running animations come to) when the window takes this event.
bool FrameStart::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::UpdateRequest) emit starting();
    return WindowWatch::eventFilter(watched, event);
}
