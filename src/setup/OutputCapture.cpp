#include "setup/OutputCapture.h"

#include "main/Spawn.h"
#include "setup/ChildExit.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

std::optional<pid_t> spawn(const QString& program, const QStringList& arguments, int output) {
    Spawn spawn;
    spawn.redirect(STDOUT_FILENO, output);
    spawn.redirect(STDERR_FILENO, "/dev/null", O_WRONLY);
    try {
        return spawn.start(program, arguments, Spawn::environment());
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// Appends what `fd` holds now to `output`; false at the end of the output or on a failure.
bool readAvailable(int fd, QByteArray& output) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            output.append(buffer, count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Reads `fd` until `exit` reports the child's end or the deadline passes; true when it ended.
// The output may still be held open by a process the child started: its end is not awaited.
bool collect(int fd, const ChildExit& exit, QDeadlineTimer deadline, QByteArray& output) {
    bool outputOpen = true;
    while (!exit.hasEnded()) {
        pollfd watched[2] = {{exit.descriptor(), POLLIN, 0}, {fd, POLLIN, 0}};
        const int remaining = int(std::min<qint64>(deadline.remainingTime(), INT_MAX));
        if (remaining == 0) return false;
        const int ready = ::poll(watched, outputOpen ? 2 : 1, remaining);
        if (ready < 0 && errno != EINTR) return false;
        if (outputOpen && watched[1].revents != 0) outputOpen = readAvailable(fd, output);
    }
    if (outputOpen) readAvailable(fd, output);
    return true;
}

} // namespace

namespace OutputCapture {

std::optional<QByteArray> run(const QString& program, const QStringList& arguments, int timeoutMs) {
    int pipe[2];
    if (::pipe(pipe) != 0) return std::nullopt;
    for (int fd : pipe)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    const QDeadlineTimer deadline(timeoutMs);
    const std::optional<pid_t> pid = spawn(program, arguments, pipe[1]);
    ::close(pipe[1]);
    if (!pid) {
        ::close(pipe[0]);
        return std::nullopt;
    }
    ::fcntl(pipe[0], F_SETFL, ::fcntl(pipe[0], F_GETFL) | O_NONBLOCK);
    QByteArray output;
    bool ended = false;
    {
        ChildExit exit(*pid);
        ended = collect(pipe[0], exit, deadline, output);
        if (!ended && !exit.hasEnded()) ::kill(*pid, SIGKILL);
    }
    ::close(pipe[0]);
    if (!ended) return std::nullopt;
    return output;
}

} // namespace OutputCapture
