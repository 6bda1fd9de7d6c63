#pragma once

#include <QQuickView>
#include <QString>

class LogModel;

// A window of the application's own that shows a log file's newest lines, for where no
// application on the desktop opens log files. The file is read once, when the window is made:
// at most its last megabyte, of which the log model keeps the newest lines. Escape and the
// platform's Close key (Ctrl+W, Command-W) close it.
class LogFileWindow final : public QQuickView {
    Q_OBJECT

  public:
    explicit LogFileWindow(const QString& path);

    // Shows a new window for `path`, centred on `near` (the window it was asked from) or, without
    // one, on the screen; the window deletes itself once it is closed.
    static LogFileWindow* showFile(const QString& path, const QWindow* near = nullptr);

    LogModel* lines() const { return m_lines; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void centreOn(const QWindow* near);

    LogModel* m_lines;
};
