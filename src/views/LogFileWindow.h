#pragma once

#include <QQuickView>
#include <QString>

class LogModel;

// A window of the application's own that shows a log file's newest lines, for where no
// application on the desktop opens log files. The file is read once, when the window is made:
// at most its last megabyte, of which the log model keeps the newest lines.
class LogFileWindow final : public QQuickView {
    Q_OBJECT

  public:
    explicit LogFileWindow(const QString& path);

    // Shows a new window for `path`; the window deletes itself once it is closed.
    static LogFileWindow* showFile(const QString& path);

    LogModel* lines() const { return m_lines; }

  private:
    LogModel* m_lines;
};
