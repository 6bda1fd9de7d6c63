#include "process/OutputCapture.h"

#include "process/ChildExit.h"
#include "process/Pipe.h"
#include "process/Spawn.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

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
    const QDeadlineTimer deadline(timeoutMs);
    try {
        Pipe pipe;
        Spawn spawn;
        spawn.redirect(STDOUT_FILENO, pipe.writeEnd());
        spawn.redirect(STDERR_FILENO, "/dev/null", O_WRONLY);
        ChildExit exit(spawn.start(program, arguments, Spawn::environment()));
        pipe.closeWriteEnd();
        QByteArray output;
        if (collect(pipe.readEnd(), exit, deadline, output)) return output;
        exit.signal(SIGKILL);
        return std::nullopt;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

} // namespace OutputCapture
