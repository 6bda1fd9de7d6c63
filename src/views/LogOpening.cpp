#include "views/LogOpening.h"

#include "platform/FileOpener.h"
#include "views/LogFileWindow.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWindow>

namespace {

// An opener that has not ended this long after it started shows the file itself: some ways of
// xdg-open keep it running until the viewer they started closes. It is not waited for any more.
constexpr int patienceMs = 5000;
// Past this an opener still running is stopped; the viewer it started runs on.
constexpr int openerLimitMs = 10 * 60 * 1000;

} // namespace

// Lives under the application: an opener still running when it ends is stopped and reaped.
LogOpening::LogOpening(QString path, QWindow* near)
    : QObject(QCoreApplication::instance()), m_path(std::move(path)), m_near(near) {}

LogOpening* LogOpening::start(const QString& path, QWindow* near) {
    auto* opening = new LogOpening(path, near);
    opening->askOpener();
    return opening;
}

void LogOpening::askOpener() {
    const std::optional<ChildRun::Command> command = FileOpener::command(m_path);
    if (!command) {
        // Reported from the event loop, as the opener's end would be.
        QTimer::singleShot(0, this, &LogOpening::showOwnWindow);
        return;
    }
    m_opener = new ChildRun(*command, {openerLimitMs, 0}, this);
    connect(m_opener, &ChildRun::finished, this, &LogOpening::openerEnded);
    QTimer::singleShot(patienceMs, this, &LogOpening::finish);
    m_opener->start();
}

void LogOpening::openerEnded(const std::optional<ChildRun::Result>& result) {
    m_opener->deleteLater();
    m_opener = nullptr;
    if (!m_finished && !(result && result->succeeded())) return showOwnWindow();
    finish();
}

void LogOpening::showOwnWindow() {
    m_window = LogFileWindow::showFile(m_path, m_near);
    connect(m_window, &QObject::destroyed, this, &LogOpening::giveFocusBack);
    connect(m_window, &QObject::destroyed, this, &LogOpening::finish);
}

// Closed, the log window hands the keyboard back to the window it was asked from, its focus
// where it was (a window manager may do so as well; the offscreen platform does not).
void LogOpening::giveFocusBack() {
    if (m_near && m_near->isVisible()) m_near->requestActivate();
}

void LogOpening::finish() {
    if (m_window) return; // it finishes once closed
    if (!m_finished) {
        m_finished = true;
        emit finished();
    }
    if (!m_opener) deleteLater();
}
