#include "process/GroupGuard.h"

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef __APPLE__
#include <sys/syscall.h>
#endif

namespace {

constexpr char releaseWord = 'r';
constexpr char handOverWord = 'h';
constexpr int pollMs = 20;

// Everything below, up to the fork, runs in the forked child of a threaded process: only
// async-signal-safe calls, no allocation, no locks.

bool groupGone(pid_t group) {
    return ::kill(-group, 0) != 0 && errno == ESRCH;
}

[[noreturn]] void stopGroup(pid_t group, bool sendTerm, int graceMs) {
    if (sendTerm) ::kill(-group, SIGTERM);
    for (int waited = 0; waited < graceMs && !groupGone(group); waited += pollMs)
        ::poll(nullptr, 0, pollMs);
    ::kill(-group, SIGKILL);
    ::_exit(0);
}

// The first byte that arrives, or 0 at the end of the socket (its other end has closed).
char awaitWord(int fd) {
    for (;;) {
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, -1) < 0 && errno != EINTR) return 0;
        char word = 0;
        const ssize_t count = ::read(fd, &word, 1);
        if (count == 1) return word;
        if (count == 0 || (errno != EINTR && errno != EAGAIN)) return 0;
    }
}

void closeAllFrom(int first, int descriptorLimit) {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, first, ~0U, 0) == 0) return;
#endif
    for (int fd = first; fd < descriptorLimit; ++fd)
        ::close(fd);
}

// The guard keeps only its end of the socket (as descriptor 0), so that no descriptor of this
// process, another guard's socket least of all, stays open through it.
[[noreturn]] void runGuard(int socket, pid_t group, int descriptorLimit) {
    ::setsid();
    if (::dup2(socket, STDIN_FILENO) < 0) ::_exit(1);
    closeAllFrom(STDIN_FILENO + 1, descriptorLimit);
    struct sigaction defaults = {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &defaults, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    const char word = awaitWord(STDIN_FILENO);
    if (word == releaseWord) ::_exit(0);
    if (word == handOverWord) stopGroup(group, false, GroupGuard::quitGraceMs);
    stopGroup(group, true, GroupGuard::deathGraceMs);
}

void makePrivate(int fd) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#ifdef SO_NOSIGPIPE
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
}

} // namespace

// Forked twice: the middle process ends at once and is reaped here, so the guard is nobody's
// child to wait for and outlives this process.
GroupGuard::GroupGuard(pid_t group) {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return;
    for (int end : ends)
        makePrivate(end);
    const int descriptorLimit = int(std::min<long>(::sysconf(_SC_OPEN_MAX), 1 << 16));
    const pid_t middle = ::fork();
    if (middle == 0) {
        const pid_t guard = ::fork();
        if (guard == 0) runGuard(ends[0], group, descriptorLimit);
        ::_exit(guard > 0 ? 0 : 1);
    }
    ::close(ends[0]);
    if (middle < 0) {
        ::close(ends[1]);
        return;
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        m_socket = ends[1];
    } else {
        ::close(ends[1]);
    }
}

GroupGuard::~GroupGuard() {
    if (m_socket >= 0) ::close(m_socket);
}

void GroupGuard::release() {
    tell(releaseWord);
}

void GroupGuard::handOver() {
    tell(handOverWord);
}

// Said once; a guard that is gone already (killed by someone) is not an error.
void GroupGuard::tell(char word) {
    if (m_socket < 0) return;
#ifdef MSG_NOSIGNAL
    constexpr int flags = MSG_NOSIGNAL;
#else
    constexpr int flags = 0;
#endif
    while (::send(m_socket, &word, 1, flags) < 0 && errno == EINTR) {
    }
    ::close(m_socket);
    m_socket = -1;
}
