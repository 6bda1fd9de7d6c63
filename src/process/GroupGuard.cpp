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
// sleep accept a fraction of a second; each wait costs a sleep process, 50 a second at most.
constexpr const char* guardScript = R"(trap '' HUP INT QUIT TSTP
exec 3<&0
(
  group=$1
  await() {
    waited=0
    while [ "$waited" -lt "$1" ] && kill -s 0 -- "-$group"; do
      sleep 0.02
      waited=$((waited + 20))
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

// Starts the guard with `socket` as its standard input and waits for the shell that starts it,
// which ends as soon as the guard runs. Its environment is fixed: nothing in this process's
// environment changes what the shell does or which sleep it runs.
bool startGuard(int socket, pid_t group) {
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
    pid_t shell = 0;
    try {
        shell = spawn.start(std::string("/bin/sh"), arguments, {"PATH=/usr/bin:/bin"});
    } catch (const std::system_error&) {
        return false;
    }
    int status = 0;
    while (::waitpid(shell, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

GroupGuard::GroupGuard(pid_t group) {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return;
    for (int end : ends)
        makePrivate(end);
    const int guardEnd = aboveStandardDescriptors(ends[0]);
    const bool started = guardEnd >= 0 && startGuard(guardEnd, group);
    if (guardEnd >= 0) ::close(guardEnd);
    if (started) {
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
