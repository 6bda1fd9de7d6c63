#include "process/ExitWatch.h"

#include "process/Pipe.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#ifdef __APPLE__
#include <fcntl.h>
#include <sys/event.h>
#else
#include <sys/syscall.h>
#endif

namespace {

// waitid reports stops and continues too where WNOWAIT is honoured loosely (macOS): only these
// codes mean the child has ended.
bool isEnd(const siginfo_t& info) {
    return info.si_code == CLD_EXITED || info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
}

[[noreturn]] void throwSystemError(int code) {
    throw std::system_error(code, std::generic_category());
}

} // namespace

ExitWatch::ExitWatch(pid_t pid, std::function<void()> beforeReap, QObject* parent)
    : QObject(parent), m_pid(pid), m_beforeReap(std::move(beforeReap)) {
    try {
        watchNatively();
        m_notifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            acknowledge();
            reapIfEnded();
        });
    } catch (const std::system_error&) {
        // Leaving this handler rethrows: the caller learns that the child could not be watched.
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        if (!m_pipe && m_descriptor >= 0) ::close(m_descriptor);
    }
}

ExitWatch::~ExitWatch() {
    delete m_notifier;
    if (!m_pipe && m_descriptor >= 0) ::close(m_descriptor);
}

#ifdef __APPLE__

// A kqueue that holds one event: the child's exit. A child that has already ended (a zombie)
// cannot be registered (ESRCH): it is ready to be reaped at once.
void ExitWatch::watchNatively() {
    m_descriptor = ::kqueue();
    if (m_descriptor < 0) throwSystemError(errno);
    ::fcntl(m_descriptor, F_SETFD, FD_CLOEXEC);
    struct kevent change;
    EV_SET(&change, static_cast<uintptr_t>(m_pid), EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0,
           nullptr);
    if (::kevent(m_descriptor, &change, 1, nullptr, 0, nullptr) == 0) return;
    const int error = errno;
    ::close(m_descriptor);
    m_descriptor = -1;
    if (error != ESRCH) throwSystemError(error);
    signalEndedNow();
}

// Takes the delivered event off the queue, so that the descriptor is not readable again.
void ExitWatch::acknowledge() {
    if (m_pipe) {
        char byte = 0;
        while (::read(m_descriptor, &byte, 1) < 0 && errno == EINTR) {
        }
        return;
    }
    struct kevent event;
    const timespec noWait{};
    ::kevent(m_descriptor, nullptr, 0, &event, 1, &noWait);
}

#else

// glibc 2.36's <sys/pidfd.h> cannot be included from C++, so call the system directly.
void ExitWatch::watchNatively() {
    m_descriptor = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    if (m_descriptor < 0) watchFromThread();
}

// A pidfd stays readable once the child has ended; the pipe's byte is taken.
void ExitWatch::acknowledge() {
    if (!m_pipe) return;
    char byte = 0;
    while (::read(m_descriptor, &byte, 1) < 0 && errno == EINTR) {
    }
}

// Kernels without pidfds: a thread of its own waits, without reaping, for the child's end (a
// stop does not end a WEXITED wait here), then makes the pipe readable.
void ExitWatch::watchFromThread() {
    m_pipe = std::make_shared<Pipe>();
    m_descriptor = m_pipe->readEnd();
    std::thread([pid = m_pid, pipe = m_pipe] {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
               errno == EINTR) {
        }
        const char ended = 1;
        while (::write(pipe->writeEnd(), &ended, 1) < 0 && errno == EINTR) {
        }
    }).detach();
}

#endif

// The pipe, readable at once: the child can be reaped without waiting.
void ExitWatch::signalEndedNow() {
    m_pipe = std::make_shared<Pipe>();
    m_descriptor = m_pipe->readEnd();
    const char ended = 1;
    while (::write(m_pipe->writeEnd(), &ended, 1) < 0 && errno == EINTR) {
    }
}

void ExitWatch::signal(int signal) {
    send(m_pid, signal);
}

void ExitWatch::signalGroup(int signal) {
    send(-m_pid, signal);
}

void ExitWatch::send(pid_t target, int signal) {
    const std::lock_guard lock(m_reaping);
    if (!m_ended.load(std::memory_order_relaxed)) ::kill(target, signal);
}

bool ExitWatch::reapIfEnded() {
    if (hasEnded()) return true;
    siginfo_t info{};
    int result = 0;
    while ((result = ::waitid(P_PID, static_cast<id_t>(m_pid), &info,
                              WEXITED | WNOWAIT | WNOHANG)) != 0 &&
           errno == EINTR) {
    }
    // A failed wait (nothing left to wait for) ends the watch as well: there is no child.
    if (result == 0 && (info.si_pid != m_pid || !isEnd(info))) return false;
    if (result == 0 && m_beforeReap) m_beforeReap();
    reap();
    return true;
}

// Until the child is reaped no other process can take its id, so nothing can be signalled by
// mistake while the wait goes on; the lock is taken only for the reap, which no longer blocks.
void ExitWatch::waitForEnded() {
    while (!hasEnded()) {
        siginfo_t info{};
        const int result = ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT);
        if (result != 0 && errno == EINTR) continue;
        if (result == 0 && !isEnd(info)) continue;
        if (!reapIfEnded()) continue;
    }
}

void ExitWatch::reap() {
    int status = 0;
    {
        const std::lock_guard lock(m_reaping);
        pid_t reaped = 0;
        while ((reaped = ::waitpid(m_pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (reaped != m_pid) status = 0;
        m_status.store(status, std::memory_order_release);
        m_ended.store(true, std::memory_order_release);
    }
    if (m_notifier) m_notifier->setEnabled(false);
    emit ended(status);
}
