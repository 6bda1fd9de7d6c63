#include "process/OutputPump.h"

#include "process/ExitWatch.h"
#include "process/Pipe.h"
#include "process/Spawn.h"

#include <QIODevice>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// What a pipe holds unless asked for more: the most that is taken at the end then.
constexpr qsizetype defaultPipeSize = qsizetype(64) << 10;

} // namespace

OutputPump::OutputPump(Options options, QObject* parent) : QObject(parent), m_options(options) {}

OutputPump::~OutputPump() {
    stopReading();
}

void OutputPump::setSink(Sink sink) {
    m_sink = std::move(sink);
}

void OutputPump::copyTo(QIODevice* file) {
    m_copy = file;
}

pid_t OutputPump::start(Spawn& spawn, const QString& program, const QStringList& arguments,
                        const std::vector<std::string>& environment,
                        std::function<void()> beforeReap) {
    std::optional<Pipe> pipe;
    if (m_options.discardOutput) {
        spawn.redirect(STDOUT_FILENO, "/dev/null", O_WRONLY);
    } else {
        pipe.emplace();
        if (m_options.pipeSize > 0) pipe->setCapacity(m_options.pipeSize);
        spawn.redirect(STDOUT_FILENO, pipe->writeEnd());
    }
    if (pipe && m_options.withErrors) {
        spawn.redirect(STDERR_FILENO, pipe->writeEnd());
    } else {
        spawn.redirect(STDERR_FILENO, "/dev/null", O_WRONLY);
    }
    if (m_options.ownGroup) spawn.newProcessGroup();
    const pid_t pid = spawn.start(program, arguments, environment);
    m_watch = new ExitWatch(pid, std::move(beforeReap), this);
    connect(m_watch, &ExitWatch::ended, this, &OutputPump::finish);
    if (!pipe) return pid;

    m_output = pipe->takeReadEnd();
    m_buffer.resize(m_options.chunkSize);
    m_outputNotifier = new QSocketNotifier(m_output, QSocketNotifier::Read, this);
    connect(m_outputNotifier, &QSocketNotifier::activated, this, &OutputPump::readOutput);
    if (m_options.gatherMs > 0) {
        m_gatherTimer = new QTimer(this);
        m_gatherTimer->setSingleShot(true);
        m_gatherTimer->setTimerType(Qt::PreciseTimer);
        m_gatherTimer->setInterval(m_options.gatherMs);
        connect(m_gatherTimer, &QTimer::timeout, this, &OutputPump::handOnChunk);
    }
    return pid;
}

bool OutputPump::pumpUntilEnded(QDeadlineTimer deadline) {
    while (!m_watch->hasEnded()) {
        pollfd watched[2] = {{m_watch->descriptor(), POLLIN, 0}, {m_output, POLLIN, 0}};
        const int remaining = int(std::min<qint64>(deadline.remainingTime(), INT_MAX));
        if (remaining == 0) return false;
        const int ready = ::poll(watched, m_output >= 0 ? 2 : 1, remaining);
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        if (watched[1].revents != 0) {
            readOutput();
            handOnChunk();
        }
        if (watched[0].revents != 0) m_watch->reapIfEnded();
    }
    return true;
}

void OutputPump::stopReading() {
    if (m_gatherTimer) m_gatherTimer->stop();
    m_filled = 0;
    delete m_outputNotifier;
    m_outputNotifier = nullptr;
    if (m_output >= 0) ::close(m_output);
    m_output = -1;
}

void OutputPump::readOutput() {
    if (m_output < 0 || readChunk() != 0) return;
    handOnChunk();
    stopReading();
}

// Reads what the pipe holds now, up to the room left in the chunk, and copies it. The chunk is
// handed on once it is full, or when the gathering time has passed since its first bytes.
// Returns the number of bytes read: 0 at the end of the output (or on a failure to read), -1
// when there is nothing yet.
qsizetype OutputPump::readChunk() {
    char* const room = m_buffer.data() + m_filled;
    ssize_t count = 0;
    while ((count = ::read(m_output, room, size_t(m_buffer.size() - m_filled))) < 0 &&
           errno == EINTR) {
    }
    if (count < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : 0;
    if (count == 0) return 0;
    if (m_copy) m_copy->write(room, count);
    const bool first = m_filled == 0;
    m_filled += count;
    if (!m_gatherTimer || m_filled == m_buffer.size()) {
        handOnChunk();
    } else if (first) {
        m_gatherTimer->start();
    }
    return count;
}

void OutputPump::handOnChunk() {
    if (m_gatherTimer) m_gatherTimer->stop();
    if (m_filled == 0) return;
    const QByteArrayView chunk(m_buffer.constData(), m_filled);
    m_filled = 0;
    if (m_sink) m_sink(chunk);
}

// Takes what the child left in the pipe, but not what a process it started goes on writing: at
// the end of the output, once the pipe is empty for now, or after a full pipe.
void OutputPump::finish(int status) {
    const qsizetype limit = m_options.pipeSize > 0 ? m_options.pipeSize : defaultPipeSize;
    for (qsizetype left = limit, count = 0; m_output >= 0 && left > 0 && (count = readChunk()) > 0;)
        left -= count;
    handOnChunk();
    stopReading();
    emit ended(status);
}
