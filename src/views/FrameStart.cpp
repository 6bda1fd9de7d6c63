#include "views/FrameStart.h"

#include <QEvent>

void FrameStart::setWindow(QWindow* window) {
    if (window == m_window) return;
    if (m_window) m_window->removeEventFilter(this);
    m_window = window;
    if (m_window) m_window->installEventFilter(this);
    emit windowChanged();
}

// Every render loop draws a frame it was asked for (QWindow::requestUpdate(), which
// QQuickWindow::update() and running animations come to) when the window takes this event.
bool FrameStart::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::UpdateRequest) emit starting();
    return QObject::eventFilter(watched, event);
}
