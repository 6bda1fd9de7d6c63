#include "views/NavigationWatch.h"

#include <QKeyEvent>

namespace {

bool movesFocus(const QKeyEvent& event) {
    return (event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab) &&
           !(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

} // namespace

bool NavigationWatch::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        if (movesFocus(*static_cast<QKeyEvent*>(event))) emit keyboardMoved();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        emit pointerPressed();
        break;
    default:
        break;
    }
    return WindowWatch::eventFilter(watched, event);
}
