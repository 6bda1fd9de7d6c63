#include "setup/ChildExit.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void makePipe(int (&fds)[2]) {
    if (::pipe(fds) != 0) throw std::system_error(errno, std::generic_category());
    for (int fd : fds)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

} // namespace

ChildExit::ChildExit(pid_t pid, std::function<void()> beforeReap) {
    makePipe(m_pipe);
    m_waiter =
        std::thread([this, pid, beforeReap = std::move(beforeReap)] { wait(pid, beforeReap); });
}

ChildExit::~ChildExit() {
    m_waiter.join();
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void ChildExit::wait(pid_t pid, const std::function<void()>& beforeReap) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    if (beforeReap) beforeReap();
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    m_status = reaped == pid ? status : 0;
    m_ended.store(true, std::memory_order_release);
    const char ended = 1;
    while (::write(m_pipe[1], &ended, 1) < 0 && errno == EINTR) {
    }
}
