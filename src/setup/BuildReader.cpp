#include "setup/BuildReader.h"

#include "main/Spawn.h"

#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A larger pipe means fewer, larger chunks for a loud script; one read takes what it holds.
constexpr int pipeSize = 1 << 20;

} // namespace

BuildReader::BuildReader(Launch launch, std::shared_ptr<Flow> flow)
    : m_launch(std::move(launch)), m_flow(std::move(flow)) {}

// Runs on the reader's thread as that thread ends. A script still running then (its run was
// abandoned and its group already asked to stop) is killed, and reaped before this returns.
BuildReader::~BuildReader() {
    if (m_exit) m_exit->signal(SIGKILL);
    m_exit.reset();
    closeOutput();
    m_flow->running = false;
}

bool BuildReader::start() {
    openLog();
    int pipe[2];
    if (::pipe(pipe) != 0) {
        m_errorString = QString::fromLocal8Bit(std::strerror(errno));
        m_log.close();
        return false;
    }
    ::fcntl(pipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(pipe[1], F_SETFD, FD_CLOEXEC);
#ifdef F_SETPIPE_SZ
    ::fcntl(pipe[0], F_SETPIPE_SZ, pipeSize); // a refused size changes nothing
#endif
    const bool started = spawn(pipe[1]);
    ::close(pipe[1]);
    if (!started) {
        ::close(pipe[0]);
        m_log.close();
        return false;
    }
    m_output = pipe[0];
    ::fcntl(m_output, F_SETFL, ::fcntl(m_output, F_GETFL) | O_NONBLOCK);
    m_outputNotifier = new QSocketNotifier(m_output, QSocketNotifier::Read, this);
    connect(m_outputNotifier, &QSocketNotifier::activated, this, &BuildReader::readOutput);
    m_exitNotifier = new QSocketNotifier(m_exit->descriptor(), QSocketNotifier::Read, this);
    connect(m_exitNotifier, &QSocketNotifier::activated, this, &BuildReader::handleExit);
    return true;
}

// Starts the script with standard output and standard error on `output`; on success the
// script's end is watched from then on.
bool BuildReader::spawn(int output) {
    Spawn spawn;
    spawn.redirect(STDOUT_FILENO, output);
    spawn.redirect(STDERR_FILENO, output);
    spawn.newProcessGroup();
    try {
        const pid_t pid = spawn.start(m_launch.program, m_launch.arguments, m_launch.environment);
        m_processId = pid;
        m_flow->running = true;
        // Whatever the script started and left behind in its group is stopped with it.
        m_exit = std::make_unique<ChildExit>(pid, [pid] { ::kill(-pid, SIGTERM); });
        return true;
    } catch (const std::system_error& error) {
        m_errorString = QString::fromLocal8Bit(error.code().message());
        return false;
    }
}

void BuildReader::signalGroup(int signal) {
    if (m_exit) m_exit->signalGroup(signal);
}

// A new, empty file replaces the earlier log (a still running earlier build keeps writing to
// its own, unlinked file). A log that cannot be made leaves the build without one.
void BuildReader::openLog() {
    QDir().mkpath(QFileInfo(m_launch.logPath).absolutePath());
    QFile::remove(m_launch.logPath);
    m_log.setFileName(m_launch.logPath);
    m_log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
}

void BuildReader::readOutput() {
    if (readChunk() == 0) closeOutput();
}

// Reads what the pipe holds now, up to its size, and passes it on. Returns the number of bytes
// read: 0 at the end of the output (or on a failure to read), -1 when there is nothing yet.
qsizetype BuildReader::readChunk() {
    if (m_buffer.size() != pipeSize) m_buffer.resize(pipeSize);
    ssize_t count = 0;
    while ((count = ::read(m_output, m_buffer.data(), m_buffer.size())) < 0 && errno == EINTR) {
    }
    if (count < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : 0;
    if (count == 0) return 0;
    const QByteArrayView chunk(m_buffer.constData(), count);
    if (m_log.isOpen()) m_log.write(chunk.data(), chunk.size());
    handOn(m_splitter.feed(chunk));
    return count;
}

void BuildReader::closeOutput() {
    delete m_outputNotifier;
    m_outputNotifier = nullptr;
    if (m_output >= 0) ::close(m_output);
    m_output = -1;
}

void BuildReader::handOn(const QString& lines) {
    if (lines.isEmpty() || m_flow->abandoned) return;
    m_flow->credits.acquire();
    if (m_flow->abandoned) return;
    emit linesRead(lines);
}

// Takes what the script left in the pipe first (at most a full pipe), but does not wait for the
// end of the output, which a process started by the script may hold open.
void BuildReader::handleExit() {
    m_exitNotifier->setEnabled(false);
    qsizetype left = pipeSize;
    for (qsizetype count = 0; m_output >= 0 && left > 0 && (count = readChunk()) > 0;)
        left -= count;
    closeOutput();
    m_log.close();
    m_flow->running = false;
    const int status = m_exit->status();
    emit finished(WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
}
