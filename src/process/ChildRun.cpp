#include "process/ChildRun.h"

#include "process/ExitWatch.h"
#include "process/OutputPump.h"
#include "process/Pipe.h"
#include "process/Spawn.h"

#include <QDeadlineTimer>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <system_error>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The input waits in a pipe whose write end is closed before the program starts: the program
// reads all of it and then the end of the data, and can never find the pipe empty but open.
void redirectInput(Spawn& spawn, Pipe& pipe, const QByteArray& input) {
    for (qsizetype written = 0; written < input.size();) {
        const ssize_t count =
            ::write(pipe.writeEnd(), input.constData() + written, size_t(input.size() - written));
        if (count < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category());
        if (count > 0) written += count;
    }
    pipe.closeWriteEnd();
    spawn.redirect(STDIN_FILENO, pipe.readEnd());
}

} // namespace

bool ChildRun::Result::succeeded() const {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ChildRun::ChildRun(Command command, Limits limits, QObject* parent)
    : QObject(parent), m_command(std::move(command)), m_limits(limits) {}

ChildRun::~ChildRun() {
    ExitWatch* const watch = m_pump ? m_pump->exitWatch() : nullptr;
    if (!watch || watch->hasEnded()) return;
    disconnect(m_pump, nullptr, this, nullptr);
    m_pump->stopReading();
    watch->signal(SIGKILL);
    watch->waitForEnded();
}

// Throws std::system_error when the program cannot start or be watched.
void ChildRun::spawn() {
    Spawn spawn;
    Pipe input;
    if (m_command.input.isEmpty()) {
        spawn.redirect(STDIN_FILENO, "/dev/null", O_RDONLY);
    } else {
        redirectInput(spawn, input, m_command.input);
    }
    m_pump = new OutputPump({.discardOutput = m_limits.maxOutput == 0}, this);
    m_pump->setSink([this](QByteArrayView chunk) { collect(chunk); });
    m_pump->start(spawn, m_command.program, m_command.arguments, Spawn::environment());
}

void ChildRun::start() {
    try {
        spawn();
    } catch (const std::system_error&) {
        QMetaObject::invokeMethod(
            this, [this] { finish(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    connect(m_pump, &OutputPump::ended, this, &ChildRun::handleEnd);
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, &ChildRun::timeOut);
    m_deadline->start(m_limits.timeoutMs);
}

// A program that writes more than the cap is killed; its output is not read any further.
void ChildRun::collect(QByteArrayView chunk) {
    if (m_collected.size() + chunk.size() <= m_limits.maxOutput) {
        m_collected.append(chunk);
        return;
    }
    m_failed = true;
    m_pump->exitWatch()->signal(SIGKILL);
    m_pump->stopReading();
}

void ChildRun::handleEnd(int status) {
    if (m_failed) {
        finish(std::nullopt);
    } else {
        finish(Result{status, m_collected});
    }
}

void ChildRun::timeOut() {
    m_failed = true;
    m_pump->exitWatch()->signal(SIGKILL);
}

void ChildRun::finish(std::optional<Result> result) {
    if (m_done) return;
    m_done = true;
    if (m_deadline) m_deadline->stop();
    emit finished(result);
}

std::optional<ChildRun::Result> ChildRun::runToEnd(const Command& command, const Limits& limits) {
    const QDeadlineTimer deadline(limits.timeoutMs);
    ChildRun run(command, limits);
    try {
        run.spawn();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    // Otherwise the destructor kills it.
    if (!run.m_pump->pumpUntilEnded(deadline) || run.m_failed) return std::nullopt;
    return Result{run.m_pump->exitWatch()->status(), run.m_collected};
}
