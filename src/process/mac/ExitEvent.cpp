#include "process/ExitEvent.h"

#include "process/Pipe.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/event.h>
#include <unistd.h>

// A kqueue that holds one event: the child's exit. A child that has ended (a zombie), or is so
// far into its exit that it can no longer be registered, gives ESRCH: it is ending at once.
void ExitEvent::openNative(pid_t pid) {
    m_descriptor = ::kqueue();
    if (m_descriptor < 0) throw std::system_error(errno, std::generic_category());
    ::fcntl(m_descriptor, F_SETFD, FD_CLOEXEC);
    struct kevent change;
    EV_SET(&change, static_cast<uintptr_t>(pid), EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0,
           nullptr);
    if (::kevent(m_descriptor, &change, 1, nullptr, 0, nullptr) == 0) return;
    const int error = errno;
    ::close(m_descriptor);
    m_descriptor = -1;
    if (error != ESRCH) throw std::system_error(error, std::generic_category());
    makeReadable(*usePipe());
}

// Takes the delivered event off the queue, so that the descriptor is not readable again.
void ExitEvent::takeNativeEvent() {
    struct kevent event;
    const timespec noWait{};
    ::kevent(m_descriptor, nullptr, 0, &event, 1, &noWait);
}
