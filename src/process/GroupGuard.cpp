#include "process/GroupGuard.h"

#include "process/Spawn.h"

#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The guard program's words; see its source.
constexpr char releaseWord = 'r';
constexpr char handOverWord = 'h';

void makePrivate(int fd) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#ifdef SO_NOSIGPIPE
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
}

// A copy of `fd` above the standard descriptors (a process started with one of them closed gets
// it from socketpair): the guard's standard input is then always a copy, never `fd` itself,
// whose close-on-exec flag would close it in the guard.
int aboveStandardDescriptors(int fd) {
    if (fd > STDERR_FILENO) return fd;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return copy;
}

// Starts the guard program with `socket` as its standard input, in a process group of its own
// (away from a terminal's signals to this process's group until the guard has its own session).
// Returns the started process's id; throws std::system_error when it cannot start.
pid_t startGuard(const QString& program, int socket, pid_t group) {
    Spawn spawn;
    spawn.redirect(STDIN_FILENO, socket);
    spawn.redirect(STDOUT_FILENO, "/dev/null", O_WRONLY);
    spawn.redirect(STDERR_FILENO, "/dev/null", O_WRONLY);
    spawn.newProcessGroup();
    const QStringList arguments{QString::number(group), QString::number(GroupGuard::deathGraceMs),
                                QString::number(GroupGuard::quitGraceMs)};
    return spawn.start(program, arguments, Spawn::environment());
}

} // namespace

// Returns once posix_spawn has started the guard program, without waiting for it to fork the
// guard: that first process is reaped when the guard is first needed, long after it has ended.
GroupGuard::GroupGuard(pid_t group, const QString& program) {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
        qWarning("The build runs without its guard: no socket for it (%s).", strerror(errno));
        return;
    }
    for (int end : ends)
        makePrivate(end);
    const int guardEnd = aboveStandardDescriptors(ends[0]);
    try {
        if (guardEnd < 0) throw std::system_error(errno, std::generic_category());
        m_starter = startGuard(program, guardEnd, group);
        m_socket = ends[1];
    } catch (const std::system_error& error) {
        qWarning("The build runs without its guard: %s could not start (%s).", qPrintable(program),
                 error.code().message().c_str());
        ::close(ends[1]);
    }
    if (guardEnd >= 0) ::close(guardEnd);
}

GroupGuard::~GroupGuard() {
    if (m_socket >= 0) ::close(m_socket);
    settle();
}

bool GroupGuard::isActive() const {
    settle();
    return m_socket >= 0;
}

int GroupGuard::descriptor() const {
    settle();
    return m_socket;
}

bool GroupGuard::release() {
    return tell(releaseWord);
}

bool GroupGuard::handOver() {
    return tell(handOverWord);
}

// Said once. A guard that has ended has closed its end: the word fails (EPIPE).
bool GroupGuard::tell(char word) {
    settle();
    if (m_socket < 0) return false;
#ifdef MSG_NOSIGNAL
    constexpr int flags = MSG_NOSIGNAL;
#else
    constexpr int flags = 0;
#endif
    ssize_t sent = 0;
    while ((sent = ::send(m_socket, &word, 1, flags)) < 0 && errno == EINTR) {
    }
    ::close(m_socket);
    m_socket = -1;
    return sent == 1;
}

// Reaps the process that starts the guard, once. It ends with a status other than 0 when it
// could not start the guard (or was given arguments it refuses); the group is then unguarded.
// One reaped by someone else (this process ignoring SIGCHLD) leaves the guard taken as started.
void GroupGuard::settle() const {
    if (m_starter <= 0) return;
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = ::waitpid(m_starter, &status, 0)) < 0 && errno == EINTR) {
    }
    const bool failed = reaped == m_starter && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    m_starter = 0;
    if (failed && m_socket >= 0) {
        qWarning("The build runs without its guard: the guard program ended with status %d.",
                 status);
        ::close(m_socket);
        m_socket = -1;
    }
}
