/*
 * Reaps one child on a waiting thread, which then writes a byte to a pipe. Reaping and setting the
 * ended flag share a lock with the senders, which test the flag under it, so no signal goes to a
 * reused process id.
 */
#include "setup/ChildExit.h"

#include <cerrno>
#include <csignal>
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

ChildExit::ChildExit(pid_t pid, std::function<void()> beforeReap) : m_pid(pid) {
    makePipe(m_pipe);
    m_waiter = std::thread([this, beforeReap = std::move(beforeReap)] { wait(beforeReap); });
}

ChildExit::~ChildExit() {
    // The waiter's last act is a write to the pipe, so it must end before the descriptors close.
    m_waiter.join();
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void ChildExit::signal(int signal) {
    send(m_pid, signal);
}

void ChildExit::signalGroup(int signal) {
    send(-m_pid, signal);
}

void ChildExit::send(pid_t target, int signal) {
    const std::lock_guard lock(m_reaping);
    if (!m_ended.load(std::memory_order_relaxed)) ::kill(target, signal);
}

void ChildExit::wait(const std::function<void()>& beforeReap) {
    siginfo_t info{};
    // WNOWAIT leaves the ended child unreaped, so this long wait needs no lock and signals still
    // get through.
    while (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    if (beforeReap) beforeReap();
    {
        const std::lock_guard lock(m_reaping);
        int status = 0;
        pid_t reaped = 0;
        while ((reaped = ::waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
        }
        m_status.store(reaped == m_pid ? status : 0, std::memory_order_release);
        // Set after the status, so a thread that sees the end also sees the status.
        m_ended.store(true, std::memory_order_release);
    }
    const char ended = 1;
    while (::write(m_pipe[1], &ended, 1) < 0 && errno == EINTR) {
    }
}
