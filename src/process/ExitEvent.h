#pragma once

#include <memory>

#include <sys/types.h>

class Pipe;

// The platform's half of the exit watch: one descriptor that becomes readable once the child
// `pid` is ending (a stopped child is not), for a QSocketNotifier or a poll to wait on. On Linux
// the child can then be waited for; on macOS that may take a moment longer (see ExitWatch). It
// never reaps the child: that is the watch's.
//
// Linux (linux/ExitEvent.cpp): a pidfd, or where the kernel has none a thread that waits without
// reaping and then writes to a pipe. macOS (mac/ExitEvent.cpp): a kqueue holding one
// EVFILT_PROC/NOTE_EXIT event, or, for a child that has ended already and so cannot be
// registered, a pipe that is readable at once. The build compiles the side of the platform it
// builds for.
class ExitEvent final {
  public:
    // Throws std::system_error (generic category) when the child cannot be watched.
    explicit ExitEvent(pid_t pid);
    ~ExitEvent();
    ExitEvent(const ExitEvent&) = delete;
    ExitEvent& operator=(const ExitEvent&) = delete;

    int descriptor() const { return m_descriptor; }
    // Takes the delivered event off the descriptor where it would stay readable.
    void acknowledge();

  private:
    // Per platform: sets the descriptor up, natively or through one of the pipes below.
    void openNative(pid_t pid);
    void takeNativeEvent();

    // A pipe that becomes readable once `makeReadable` has written to it, from any thread.
    std::shared_ptr<Pipe> usePipe();
    static void makeReadable(Pipe& pipe);

    int m_descriptor = -1;
    std::shared_ptr<Pipe> m_pipe;
};
