#include "process/ExitWatch.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

struct ExitWatch::State {
    pid_t pid = 0;
    int pidfd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void(int)> ended;
};

namespace {
int reap(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return 0;
    return status;
}
} // namespace

ExitWatch::ExitWatch(pid_t pid, std::function<void(int status)> ended)
    : m_state(std::make_shared<State>()) {
    State* state = m_state.get();
    state->pid = pid;
    state->ended = std::move(ended);
    // glibc 2.36's <sys/pidfd.h> cannot be included from C++, so call the system directly.
    state->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (state->pidfd >= 0) {
        state->notifier = std::make_unique<QSocketNotifier>(state->pidfd, QSocketNotifier::Read);
        QObject::connect(state->notifier.get(), &QSocketNotifier::activated, [state] {
            state->notifier->setEnabled(false);
            const int status = reap(state->pid);
            state->ended(status);
        });
        return;
    }
    // Kernels without pidfds: wait on a thread of our own and report to the main thread,
    // unless the watch is gone by then.
    std::thread([pid, weak = std::weak_ptr<State>(m_state)] {
        const int status = reap(pid);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [weak, status] {
            if (auto state = weak.lock()) state->ended(status);
        });
    }).detach();
}

ExitWatch::~ExitWatch() {
    m_state->notifier.reset();
    if (m_state->pidfd >= 0) ::close(m_state->pidfd);
}
