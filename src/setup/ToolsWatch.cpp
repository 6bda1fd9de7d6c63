#include "setup/ToolsWatch.h"

#include "platform/CompilerTools.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

ToolsWatch::ToolsWatch(ChildRun::Command check, int intervalMs, QObject* parent)
    : QObject(parent), m_check(std::move(check)), m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(intervalMs);
    connect(m_timer, &QTimer::timeout, this, &ToolsWatch::check);
}

ToolsWatch::~ToolsWatch() {
    delete m_running; // before its scratch folder goes
}

void ToolsWatch::check() {
    if (m_running) return;
    ChildRun::Command command = m_check;
    if (command.program.isEmpty()) {
        m_scratch = std::make_unique<QTemporaryDir>();
        command = CompilerTools::check(m_scratch->path());
        // Without a folder for its output the compile cannot succeed: it runs and says so.
    }
    m_running = new ChildRun(std::move(command), {checkTimeoutMs, 0}, this);
    connect(m_running, &ChildRun::finished, this, &ToolsWatch::handleCheck);
    m_running->start();
}

void ToolsWatch::checkUnlessFresh(std::chrono::milliseconds maxAge) {
    if (m_running || !m_lastFound.isValid() || m_lastFound.elapsed() > maxAge.count())
        return check();
    QMetaObject::invokeMethod(
        this, [this] { report(true); }, Qt::QueuedConnection);
}

void ToolsWatch::handleCheck(const std::optional<ChildRun::Result>& result) {
    m_running->deleteLater();
    m_running = nullptr;
    m_scratch.reset();
    const bool present = result && result->succeeded();
    if (present) {
        m_lastFound.start();
    } else {
        m_lastFound.invalidate();
    }
    report(present);
}

void ToolsWatch::report(bool present) {
    emit checked(present);
    if (!m_watching) return;
    if (!present) {
        m_timer->start();
        return;
    }
    m_watching = false;
    emit appeared();
}

void ToolsWatch::requestInstall() {
    CompilerTools::requestInstall([self = QPointer<ToolsWatch>(this)] {
        if (self) emit self->requestUnavailable();
    });
    m_watching = true;
    m_timer->stop();
    check();
}
