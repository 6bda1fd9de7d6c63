#include "process/GroupGuard.h"

#include "process/Spawn.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr char releaseWord = 'r';
constexpr char handOverWord = 'h';

// The guard, for any POSIX shell (dash, bash in POSIX mode). Its arguments: the group, the grace
// after this process's death and the grace after a hand-over, in ms; they are never part of the
// text. It ignores the terminal's signals and leaves its real work to an asynchronous list, so
// that the shell started here ends at once and the guard is nobody's child. Such a list's
// standard input is the null device unless it is redirected explicitly, and dash applies that
// before a redirection of descriptor 0 itself: the socket goes through descriptor 3. `read`
// returns at the end of the socket with the byte that came before it, if any. Both GNU and BSD
// sleep accept a fraction of a second. Each wait costs a sleep process, so the group is looked at
// ten times a second: the grace is counted in waits, and the fewer of them, the less a busy
// machine stretches it beyond its length.
constexpr const char* guardScript = R"(trap '' HUP INT QUIT TSTP
exec 3<&0
(
  group=$1
  await() {
    waited=0
    while [ "$waited" -lt "$1" ] && kill -s 0 -- "-$group"; do
      sleep 0.1
      waited=$((waited + 100))
    done
  }
  IFS= read -r word
  case $word in
    r) exit 0 ;;
    h) await "$3" ;;
    *) kill -s TERM -- "-$group"; await "$2" ;;
  esac
  kill -s KILL -- "-$group"
) <&3 3<&- &
)";

// Starts the shell that starts the guard, with `socket` as its standard input, and returns its
// process id, or 0 when it cannot start. Its environment is fixed: nothing in this process's
// environment changes what the shell does or which sleep it runs.
pid_t startStarter(int socket, pid_t group) {
    Spawn spawn;
    spawn.redirect(STDIN_FILENO, socket);
    spawn.redirect(STDOUT_FILENO, "/dev/null", O_WRONLY);
    spawn.redirect(STDERR_FILENO, "/dev/null", O_WRONLY);
    spawn.newProcessGroup(); // away from the terminal's signals to this process's group
    const std::vector<std::string> arguments{"sh",
                                             "-c",
                                             guardScript,
                                             "orvanta-guard",
                                             std::to_string(group),
                                             std::to_string(GroupGuard::deathGraceMs),
                                             std::to_string(GroupGuard::quitGraceMs)};
    try {
        return spawn.start(std::string("/bin/sh"), arguments, {"PATH=/usr/bin:/bin"});
    } catch (const std::system_error&) {
        return 0;
    }
}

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

} // namespace

// Returns once the shell that starts the guard runs (posix_spawn waits for its exec), without
// waiting for the guard itself: that shell is reaped when the guard is first needed, long after
// it has ended.
GroupGuard::GroupGuard(pid_t group) {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return;
    for (int end : ends)
        makePrivate(end);
    const int guardEnd = aboveStandardDescriptors(ends[0]);
    m_starter = guardEnd >= 0 ? startStarter(guardEnd, group) : 0;
    if (guardEnd >= 0) ::close(guardEnd);
    if (m_starter > 0) {
        m_socket = ends[1];
    } else {
        ::close(ends[1]);
    }
}

GroupGuard::~GroupGuard() {
    if (m_socket >= 0) ::close(m_socket);
    settle();
}

bool GroupGuard::isActive() const {
    settle();
    return m_socket >= 0;
}

void GroupGuard::release() {
    tell(releaseWord);
}

void GroupGuard::handOver() {
    tell(handOverWord);
}

// Said once; a guard that is gone already (killed by someone) is not an error.
void GroupGuard::tell(char word) {
    settle();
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

// Reaps the shell that starts the guard, once. It ends with a status other than 0 when it could
// not start the guard; the group is then unguarded. A shell reaped by someone else (this process
// ignoring SIGCHLD) leaves the guard taken as started.
void GroupGuard::settle() const {
    if (m_starter <= 0) return;
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = ::waitpid(m_starter, &status, 0)) < 0 && errno == EINTR) {
    }
    const bool failed = reaped == m_starter && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    m_starter = 0;
    if (failed && m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}
