/*
 * Runs check commands as child processes and joins their results into one answer. check starts the
 * runs, handleCheck gathers their ends, and report emits the answer and, during a watch, either
 * starts the timer for the next check or ends the watch.
 */
#include "setup/ToolsWatch.h"

#include "platform/CompilerTools.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

ToolsWatch::ToolsWatch(ChildRun::Command check, int intervalMs, QObject* parent)
    : QObject(parent), m_check(std::move(check)), m_timer(new QTimer(this)) {
    // Single shot, because report starts the next interval only after a check has answered.
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(intervalMs);
    connect(m_timer, &QTimer::timeout, this, &ToolsWatch::check);
}

ToolsWatch::~ToolsWatch() {
    // The runs are also children of this object, but QObject would delete them only after the
    // members, m_scratch included, are gone.
    qDeleteAll(m_running); // before their scratch folder goes
}

void ToolsWatch::check() {
    if (!m_running.isEmpty()) return;
    m_allSucceeded = true;
    for (ChildRun::Command& command : checkCommands()) {
        auto* run = new ChildRun(std::move(command), {checkTimeoutMs, 0}, this);
        connect(run, &ChildRun::finished, this,
                [this, run](const std::optional<ChildRun::Result>& result) {
                    handleCheck(run, result);
                });
        m_running.append(run);
        run->start(); // its end is reported later, from the event loop
    }
}

// The stand-in given at construction, else the platform's check in a scratch folder of its own
// (without the folder its commands cannot succeed: they run and say so).
QList<ChildRun::Command> ToolsWatch::checkCommands() {
    if (!m_check.program.isEmpty()) return {m_check};
    m_scratch = std::make_unique<QTemporaryDir>();
    return CompilerTools::check(m_scratch->path());
}

void ToolsWatch::checkUnlessFresh(std::chrono::milliseconds maxAge) {
    // Only a success leaves m_lastFound valid, so after a failed check the tools are checked again
    // whatever maxAge is.
    if (!m_running.isEmpty() || !m_lastFound.isValid() || m_lastFound.elapsed() > maxAge.count())
        return check();
    QMetaObject::invokeMethod(
        this, [this] { report(true); }, Qt::QueuedConnection);
}

void ToolsWatch::handleCheck(ChildRun* run, const std::optional<ChildRun::Result>& result) {
    // A run that ends without a result counts as a failure.
    m_allSucceeded = m_allSucceeded && result && result->succeeded();
    m_running.removeOne(run);
    // The run is still emitting finished, so it must not be deleted directly here.
    run->deleteLater();
    if (!m_running.isEmpty()) return;
    m_scratch.reset();
    if (m_allSucceeded) {
        m_lastFound.start();
    } else {
        m_lastFound.invalidate();
    }
    report(m_allSucceeded);
}

void ToolsWatch::report(bool present) {
    emit checked(present);
    if (!m_watching) return;
    if (!present) {
        m_timer->start();
        return;
    }
    // Cleared before the signal, so that a slot calling requestInstall starts a watch that stays
    // on.
    m_watching = false;
    emit appeared();
}

void ToolsWatch::requestInstall() {
    CompilerTools::requestInstall([self = QPointer<ToolsWatch>(this)] {
        if (self) emit self->requestUnavailable();
    });
    // Set before check, so that a check already running also serves the watch.
    m_watching = true;
    m_timer->stop();
    check();
}
