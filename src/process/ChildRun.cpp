#include "process/ChildRun.h"

#include "process/ExitWatch.h"
#include "process/Pipe.h"
#include "process/Spawn.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum class Reading { Open, Closed, TooMuch };

// Appends what `fd` holds now to `output`, as long as `output` stays within `cap`.
Reading readAvailable(int fd, QByteArray& output, qsizetype cap) {
    char buffer[1 << 14];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            if (output.size() + count > cap) return Reading::TooMuch;
            output.append(buffer, count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        const bool open = count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        return open ? Reading::Open : Reading::Closed;
    }
}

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
    if (m_exit && !m_exit->hasEnded()) {
        disconnect(m_exit, nullptr, this, nullptr);
        m_exit->signal(SIGKILL);
        m_exit->waitForEnded();
    }
    delete m_outputNotifier;
    if (m_output >= 0) ::close(m_output);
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
    std::optional<Pipe> output;
    if (m_limits.maxOutput > 0) {
        output.emplace();
        spawn.redirect(STDOUT_FILENO, output->writeEnd());
    } else {
        spawn.redirect(STDOUT_FILENO, "/dev/null", O_WRONLY);
    }
    spawn.redirect(STDERR_FILENO, "/dev/null", O_WRONLY);
    const pid_t pid = spawn.start(m_command.program, m_command.arguments, Spawn::environment());
    m_exit = new ExitWatch(pid, {}, this);
    if (output) m_output = output->takeReadEnd();
}

void ChildRun::start() {
    try {
        spawn();
    } catch (const std::system_error&) {
        QMetaObject::invokeMethod(
            this, [this] { finish(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    connect(m_exit, &ExitWatch::ended, this, &ChildRun::handleEnd);
    if (m_output >= 0) {
        m_outputNotifier = new QSocketNotifier(m_output, QSocketNotifier::Read, this);
        connect(m_outputNotifier, &QSocketNotifier::activated, this, &ChildRun::readOutput);
    }
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, &ChildRun::timeOut);
    m_deadline->start(m_limits.timeoutMs);
}

void ChildRun::readOutput() {
    if (m_output < 0) return;
    const Reading reading = readAvailable(m_output, m_collected, m_limits.maxOutput);
    if (reading == Reading::Open) return;
    if (reading == Reading::TooMuch) {
        m_failed = true;
        m_exit->signal(SIGKILL);
    }
    delete m_outputNotifier;
    m_outputNotifier = nullptr;
    ::close(m_output);
    m_output = -1;
}

// What the program left in the pipe is taken; the end of the output is not awaited.
void ChildRun::handleEnd() {
    readOutput();
    if (m_failed) {
        finish(std::nullopt);
    } else {
        finish(Result{m_exit->status(), m_collected});
    }
}

void ChildRun::timeOut() {
    m_failed = true;
    m_exit->signal(SIGKILL);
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
    while (!run.m_exit->hasEnded()) {
        pollfd watched[2] = {{run.m_exit->descriptor(), POLLIN, 0}, {run.m_output, POLLIN, 0}};
        const int remaining = int(std::min<qint64>(deadline.remainingTime(), INT_MAX));
        if (remaining == 0) return std::nullopt; // the destructor kills it
        const int ready = ::poll(watched, run.m_output >= 0 ? 2 : 1, remaining);
        if (ready < 0 && errno != EINTR) return std::nullopt;
        if (ready <= 0) continue;
        if (watched[1].revents != 0) run.readOutput();
        if (run.m_failed) return std::nullopt;
        if (watched[0].revents != 0) run.m_exit->reapIfEnded();
    }
    run.readOutput();
    if (run.m_failed) return std::nullopt;
    return Result{run.m_exit->status(), run.m_collected};
}
