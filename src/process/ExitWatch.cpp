#include "process/ExitWatch.h"

#include "process/ExitEvent.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <system_error>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// waitid reports stops and continues too where WNOWAIT is honoured loosely (macOS): only these
// codes mean the child has ended.
bool isEnd(const siginfo_t& info) {
    return info.si_code == CLD_EXITED || info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
}

} // namespace

ExitWatch::ExitWatch(pid_t pid, std::function<void()> beforeReap, QObject* parent)
    : QObject(parent), m_pid(pid), m_beforeReap(std::move(beforeReap)) {
    try {
        m_event = std::make_unique<ExitEvent>(pid);
    } catch (const std::system_error&) {
        // Nobody else would reap the child; the caller learns that it could not be watched.
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw;
    }
    m_notifier = new QSocketNotifier(m_event->descriptor(), QSocketNotifier::Read, this);
    // The event comes once the child is ending, which on macOS may be a moment before it can be
    // waited for: XNU posts NOTE_EXIT before the child becomes a zombie, and a child past the
    // point where it can be registered reads as ending at once. The event is taken and will not
    // come again, so that moment is waited out here; elsewhere the child is waitable already.
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        m_event->acknowledge();
        if (!reapIfEnded()) waitForEnded();
    });
}

ExitWatch::~ExitWatch() {
    delete m_notifier;
}

int ExitWatch::descriptor() const {
    return m_event->descriptor();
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
