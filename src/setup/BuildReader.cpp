#include "setup/BuildReader.h"

#include "process/GroupGuard.h"
#include "process/Pipe.h"
#include "process/Spawn.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A larger pipe means fewer, larger chunks for a loud script; one read takes what it holds.
constexpr int pipeSize = 1 << 20;
// Output that arrives within this time of a chunk's first bytes joins that chunk (up to a full
// buffer). A loud script writes in small pieces, each a chunk of its own otherwise: every chunk
// costs decoding its newest lines and updating the log, which the next chunk then replaces. A
// quiet script's lines reach the log this much later at most.
constexpr int gatherMs = 2;

} // namespace

BuildReader::BuildReader(Launch launch, std::shared_ptr<Flow> flow)
    : m_launch(std::move(launch)), m_flow(std::move(flow)) {}

// Runs on the reader's thread as that thread ends. A script still running then (its run was
// abandoned and its group already asked to stop) is left to its guard.
BuildReader::~BuildReader() {
    // The run set it after its last use of this object, before it ended this thread. Reading it
    // orders that use before this end in a way that race checkers can see, which the thread's
    // quit (inside Qt) is not.
    m_flow->abandoned.load(std::memory_order_acquire);
    if (m_exit && !m_exit->hasEnded()) {
        disconnect(m_exit, nullptr, this, nullptr);
        stopAbandonedScript();
    }
    delete m_exit;
    m_exit = nullptr;
    closeOutput();
    m_flow->running = false;
    m_flow->readerDone.store(true, std::memory_order_release);
}

bool BuildReader::start() {
    try {
        startScript();
    } catch (const std::system_error& error) {
        m_errorString = QString::fromLocal8Bit(error.code().message());
        // A build that cannot start replaces the earlier log all the same, with an empty one.
        openLog();
        m_log.close();
        return false;
    }
    m_outputNotifier = new QSocketNotifier(m_output, QSocketNotifier::Read, this);
    connect(m_outputNotifier, &QSocketNotifier::activated, this, &BuildReader::readOutput);
    m_gatherTimer = new QTimer(this);
    m_gatherTimer->setSingleShot(true);
    m_gatherTimer->setTimerType(Qt::PreciseTimer);
    m_gatherTimer->setInterval(gatherMs);
    connect(m_gatherTimer, &QTimer::timeout, this, &BuildReader::handOnChunk);
    connect(m_exit, &ExitWatch::ended, this, &BuildReader::handleExit);
    return true;
}

// Starts the script with standard output and standard error on one new pipe and watches it
// until it ends. Throws std::system_error when it cannot start.
void BuildReader::startScript() {
    Pipe pipe;
#ifdef F_SETPIPE_SZ
    ::fcntl(pipe.readEnd(), F_SETPIPE_SZ, pipeSize); // a refused size changes nothing
#endif
    Spawn spawn;
    spawn.redirect(STDOUT_FILENO, pipe.writeEnd());
    spawn.redirect(STDERR_FILENO, pipe.writeEnd());
    spawn.newProcessGroup();
    const pid_t pid = spawn.start(m_launch.program, m_launch.arguments, m_launch.environment);
    m_guard = std::make_shared<GroupGuard>(pid, m_launch.guardProgram);
    // Whatever the script started and left behind in its group is stopped with it; the guard
    // leaves while the group's id is still the script's.
    // A child of the reader, so that it moves to the reader's thread along with it.
    try {
        m_exit = new ExitWatch(
            pid,
            [pid, guard = m_guard] {
                ::kill(-pid, SIGTERM);
                guard->release();
            },
            this);
    } catch (const std::system_error&) {
        m_guard->release(); // the script was killed and reaped
        throw;
    }
    m_flow->running = true;
    m_output = pipe.takeReadEnd();
    m_buffer.resize(pipeSize);
}

// The run was abandoned (the application quits) after its group was sent SIGTERM. The guard
// gives the group its grace and kills what is left, also once this process has gone, so the
// script's own cleanup is not cut short and quitting does not wait for it. The script is
// reaped apart, whenever it ends. Without a guard the script is killed and reaped here.
void BuildReader::stopAbandonedScript() {
    if (!m_guard->isActive()) {
        m_exit->signalGroup(SIGKILL);
        m_exit->waitForEnded();
        return;
    }
    m_guard->handOver();
    std::thread([pid = m_exit->pid()] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

void BuildReader::signalGroup(int signal) {
    if (m_exit) m_exit->signalGroup(signal);
}

// A log that cannot be made leaves the build without one (see BuildLog for who writes where).
// Emptying the earlier log frees all of its pages at once, which takes milliseconds for a large
// one: the reader's thread does it, before it reads any output.
void BuildReader::openLog() {
    m_log.open(m_launch.logPath);
}

void BuildReader::readOutput() {
    if (readChunk() != 0) return;
    handOnChunk();
    closeOutput();
}

// Reads what the pipe holds now, up to the room left in the chunk, and copies it to the log.
// The chunk is passed on once it is full, or when `gatherMs` have passed since its first bytes.
// Returns the number of bytes read: 0 at the end of the output (or on a failure to read), -1
// when there is nothing yet.
qsizetype BuildReader::readChunk() {
    char* const room = m_buffer.data() + m_filled;
    ssize_t count = 0;
    while ((count = ::read(m_output, room, size_t(m_buffer.size() - m_filled))) < 0 &&
           errno == EINTR) {
    }
    if (count < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : 0;
    if (count == 0) return 0;
    if (m_log.isOpen()) m_log.write(room, count);
    if (m_filled == 0) m_gatherTimer->start();
    m_filled += count;
    if (m_filled == m_buffer.size()) handOnChunk();
    return count;
}

void BuildReader::handOnChunk() {
    m_gatherTimer->stop();
    if (m_filled == 0) return;
    const LineBatch lines = m_splitter.feed(QByteArrayView(m_buffer.constData(), m_filled));
    m_filled = 0;
    handOn(lines);
}

void BuildReader::closeOutput() {
    delete m_outputNotifier;
    m_outputNotifier = nullptr;
    if (m_output >= 0) ::close(m_output);
    m_output = -1;
}

void BuildReader::handOn(const LineBatch& lines) {
    if (lines.isEmpty() || m_flow->abandoned) return;
    m_flow->credits.acquire();
    if (m_flow->abandoned) return;
    emit linesRead(lines);
}

// Takes what the script left in the pipe first (at most a full pipe), but does not wait for the
// end of the output, which a process started by the script may hold open.
void BuildReader::handleExit(int status) {
    qsizetype left = pipeSize;
    for (qsizetype count = 0; m_output >= 0 && left > 0 && (count = readChunk()) > 0;)
        left -= count;
    handOnChunk();
    closeOutput();
    m_log.close();
    m_flow->running = false;
    emit finished(WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
}
