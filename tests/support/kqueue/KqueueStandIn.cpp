// The kqueue stand-in (sys/event.h beside this file): epoll descriptors, pidfds, and in XNU's
// order a child's end hidden from the first non-blocking look that would find it.
#include <sys/event.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The real calls, which -Wl,--wrap leaves under these names.
extern "C" int __real_waitid(idtype_t idType, id_t id, siginfo_t* info, int options);
extern "C" pid_t __real_waitpid(pid_t pid, int* status, int options);

namespace {

struct Registration {
    int kq = -1;
    int pidfd = -1;
    pid_t pid = 0;
    void* udata = nullptr;
};

std::mutex lock;
KqueueStandIn::Order order = KqueueStandIn::Order::AfterWaitable;
std::vector<Registration> registrations; // not delivered yet
// XNU's order: children whose end the next non-blocking look would find, and will not yet.
std::set<pid_t> exiting;
// Every open kqueue, as an entry of an epoll set of its own: the kernel drops an entry when its
// descriptor is closed, so a kqueue whose entry is gone no longer holds its registrations. Made
// before main(), so that a test counting descriptors does not see it come.
const int openKqueues = ::epoll_create1(EPOLL_CLOEXEC);

bool isOpenKqueue(int kq) {
    epoll_event unchanged{};
    return ::epoll_ctl(openKqueues, EPOLL_CTL_MOD, kq, &unchanged) == 0;
}

// What a closed kqueue held goes with it, as on macOS.
void dropClosedKqueues() {
    const auto closed = std::partition(registrations.begin(), registrations.end(),
                                       [](const Registration& r) { return isOpenKqueue(r.kq); });
    for (auto it = closed; it != registrations.end(); ++it)
        ::close(it->pidfd);
    registrations.erase(closed, registrations.end());
}

bool isEnd(const siginfo_t& info, pid_t pid) {
    return info.si_pid == pid &&
           (info.si_code == CLD_EXITED || info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED);
}

// XNU's order: true (once) when `pid` has ended but the look is to come too early.
bool hideEnd(pid_t pid) {
    const std::lock_guard guard(lock);
    if (!exiting.count(pid)) return false;
    siginfo_t peek{};
    if (__real_waitid(P_PID, id_t(pid), &peek, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        !isEnd(peek, pid))
        return false;
    exiting.erase(pid);
    return true;
}

// A blocking wait, or a reap, is past that moment.
void forgetExiting(pid_t pid) {
    const std::lock_guard guard(lock);
    exiting.erase(pid);
}

bool hasEnded(int pidfd) {
    pollfd ready{pidfd, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0;
}

// Adds one change to `kq`; false with errno set when it cannot.
bool registerChange(int kq, const struct kevent& change) {
    if (change.filter != EVFILT_PROC || !(change.flags & EV_ADD) || change.fflags != NOTE_EXIT) {
        errno = EINVAL; // more than the watch needs
        return false;
    }
    const auto pid = pid_t(change.ident);
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return false; // ESRCH: no such process
    if (order == KqueueStandIn::Order::BeforeWaitable) exiting.insert(pid);
    if (hasEnded(pidfd)) {
        ::close(pidfd);
        errno = ESRCH; // a zombie cannot be registered
        return false;
    }
    epoll_event entry{};
    entry.events = EPOLLIN;
    entry.data.fd = pidfd;
    if (::epoll_ctl(kq, EPOLL_CTL_ADD, pidfd, &entry) != 0) {
        const int error = errno;
        ::close(pidfd);
        errno = error;
        return false;
    }
    registrations.push_back({kq, pidfd, pid, change.udata});
    return true;
}

int delivered(int kq, const epoll_event* ready, int count, struct kevent* events) {
    const std::lock_guard guard(lock);
    int filled = 0;
    for (int i = 0; i < count; ++i) {
        const auto found =
            std::find_if(registrations.begin(), registrations.end(), [&](const Registration& r) {
                return r.kq == kq && r.pidfd == ready[i].data.fd;
            });
        if (found == registrations.end()) continue;
        EV_SET(&events[filled++], uintptr_t(found->pid), EVFILT_PROC, EV_EOF | EV_ONESHOT,
               NOTE_EXIT, 0, found->udata);
        ::epoll_ctl(kq, EPOLL_CTL_DEL, found->pidfd, nullptr);
        ::close(found->pidfd);
        registrations.erase(found);
    }
    return filled;
}

int milliseconds(const struct timespec* timeout) {
    if (!timeout) return -1;
    const long long ms = (long long)timeout->tv_sec * 1000 + timeout->tv_nsec / 1'000'000;
    return int(std::min<long long>(ms, INT_MAX));
}

} // namespace

namespace KqueueStandIn {

void setOrder(Order chosen) {
    const std::lock_guard guard(lock);
    order = chosen;
}

} // namespace KqueueStandIn

int kqueue() {
    const std::lock_guard guard(lock);
    if (openKqueues < 0) return -1;
    dropClosedKqueues(); // before a new kqueue can take a closed one's number
    const int kq = ::epoll_create1(0);
    if (kq < 0) return -1;
    epoll_event nothing{};
    if (::epoll_ctl(openKqueues, EPOLL_CTL_ADD, kq, &nothing) != 0) {
        const int error = errno;
        ::close(kq);
        errno = error;
        return -1;
    }
    return kq;
}

int kevent(int kq, const struct kevent* changes, int changeCount, struct kevent* events,
           int eventCount, const struct timespec* timeout) {
    {
        const std::lock_guard guard(lock);
        if (openKqueues < 0 || !isOpenKqueue(kq)) {
            errno = EBADF;
            return -1;
        }
        dropClosedKqueues();
        for (int i = 0; i < changeCount; ++i)
            if (!registerChange(kq, changes[i])) return -1;
    }
    if (eventCount <= 0) return 0;
    epoll_event ready[16];
    const int count = ::epoll_wait(kq, ready, std::min(eventCount, 16), milliseconds(timeout));
    if (count < 0) return -1;
    return delivered(kq, ready, count, events);
}

extern "C" int __wrap_waitid(idtype_t idType, id_t id, siginfo_t* info, int options) {
    if (idType == P_PID && (options & WNOHANG) && hideEnd(pid_t(id))) {
        std::memset(info, 0, sizeof *info);
        return 0;
    }
    if (idType == P_PID && !(options & WNOHANG)) forgetExiting(pid_t(id));
    const int result = __real_waitid(idType, id, info, options);
    if (result == 0 && !(options & WNOWAIT) && isEnd(*info, info->si_pid))
        forgetExiting(info->si_pid);
    return result;
}

extern "C" pid_t __wrap_waitpid(pid_t pid, int* status, int options) {
    if (pid > 0 && (options & WNOHANG) && hideEnd(pid)) return 0;
    if (pid > 0 && !(options & WNOHANG)) forgetExiting(pid);
    int reported = 0;
    const pid_t result = __real_waitpid(pid, &reported, options);
    if (result > 0 && (WIFEXITED(reported) || WIFSIGNALED(reported))) forgetExiting(result);
    if (status) *status = reported;
    return result;
}
