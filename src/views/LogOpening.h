#pragma once

#include "process/ChildRun.h"
#include "views/LogFileWindow.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QWindow;

// One log file on its way to the screen. The desktop's opener is asked first, as a short child
// whose exit is read; where there is none, or it cannot start or ends with an error, the file
// shows in a log window of the application's own instead. `finished` follows once the file is
// on the screen as far as the application can tell or, in its own window, once that window has
// been closed, which gives the keyboard back to the window it was asked from. The object deletes
// itself after both `finished` and the opener's end.
class LogOpening final : public QObject {
    Q_OBJECT

  public:
    // Starts showing `path`. The application's own window is centred on `near` (the window it
    // was asked from) or, without one, on the screen.
    static LogOpening* start(const QString& path, QWindow* near);

  signals:
    void finished();

  private:
    LogOpening(QString path, QWindow* near);
    void askOpener();
    void openerEnded(const std::optional<ChildRun::Result>& result);
    void showOwnWindow();
    void giveFocusBack();
    void finish();

    QString m_path;
    QPointer<QWindow> m_near;
    ChildRun* m_opener = nullptr;
    QPointer<LogFileWindow> m_window;
    bool m_finished = false;
};
