#include "process/ExitEvent.h"

#include "process/Pipe.h"

#include <cerrno>
#include <thread>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// glibc 2.36's <sys/pidfd.h> cannot be included from C++, so call the system directly.
void ExitEvent::openNative(pid_t pid) {
    m_descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (m_descriptor >= 0) return;
    // Kernels without pidfds: a thread of its own waits, without reaping, for the child's end (a
    // stop does not end a WEXITED wait here), then makes the pipe readable.
    std::thread([pid, pipe = usePipe()] {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
               errno == EINTR) {
        }
        makeReadable(*pipe);
    }).detach();
}

// A pidfd stays readable once the child has ended: there is nothing to take.
void ExitEvent::takeNativeEvent() {}
