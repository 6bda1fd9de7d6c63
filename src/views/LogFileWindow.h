#pragma once

#include <QQuickView>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>

class LogModel;

// A window of the application's own that shows a log file's newest lines, for where no
// application on the desktop opens log files. The file is read once, on a thread of its own from
// the moment the window is made (the lines come once read): at most its last megabyte, of which
// the log model keeps the newest lines, a line longer than the log view shows cut into pieces of
// that length. The file itself is only read. Escape and the platform's Close key (Ctrl+W,
// Command-W) close it.
class LogFileWindow final : public QQuickView {
    Q_OBJECT

  public:
    explicit LogFileWindow(const QString& path);
    // Waits for the reading, which takes milliseconds.
    ~LogFileWindow() override;

    // Shows a new window for `path`, centred on `near` (the window it was asked from) or, without
    // one, on the screen; the window deletes itself once it is closed.
    static LogFileWindow* showFile(const QString& path, const QWindow* near = nullptr);

    LogModel* lines() const { return m_lines; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void centreOn(const QWindow* near);

    LogModel* m_lines;
    std::unique_ptr<QThread> m_reader;
    QStringList m_read; // the reader's, until it has ended
};
