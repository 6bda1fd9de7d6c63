#include "process/ChildExit.h"

#include <cerrno>
#include <csignal>
#include <system_error>

#include <sys/wait.h>
#include <unistd.h>

ChildExit::ChildExit(pid_t pid, std::function<void()> beforeReap) try : m_pid(pid) {
    m_waiter = std::thread([this, beforeReap = std::move(beforeReap)] { wait(beforeReap); });
} catch (const std::system_error&) {
    // Leaving this handler rethrows: the caller learns that the child could not be watched.
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

ChildExit::~ChildExit() {
    m_waiter.join();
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
        m_ended.store(true, std::memory_order_release);
    }
    const char ended = 1;
    while (::write(m_endedPipe.writeEnd(), &ended, 1) < 0 && errno == EINTR) {
    }
}
