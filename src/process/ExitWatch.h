#pragma once

#include <functional>
#include <memory>

#include <sys/types.h>

// Watches one child process from the main thread's event loop, without blocking it and without
// touching other children (QProcess keeps its own). When the child has ended, the watch reaps
// it with waitpid and hands the raw wait status (0 when the wait fails) to `ended`, once, on
// the thread that created the watch. Linux: a pidfd; macOS: a dispatch process source.
class ExitWatch final {
  public:
    ExitWatch(pid_t pid, std::function<void(int status)> ended);
    ~ExitWatch();
    ExitWatch(const ExitWatch&) = delete;
    ExitWatch& operator=(const ExitWatch&) = delete;

  private:
    struct State;
    std::shared_ptr<State> m_state;
};
