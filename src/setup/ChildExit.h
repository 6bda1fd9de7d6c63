#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include <sys/types.h>

// Waits for one child process on a thread of its own, touching no other child, and reports its
// end through a descriptor that becomes readable once the child has been reaped: poll it, or
// watch it with a QSocketNotifier on any thread.
class ChildExit final {
  public:
    // `beforeReap` runs on the waiting thread once the child has ended, before it is reaped:
    // until then its process id, and the id of a process group it led, cannot be reused.
    explicit ChildExit(pid_t pid, std::function<void()> beforeReap = {});
    // Waits for the child to end: end it first.
    ~ChildExit();
    ChildExit(const ChildExit&) = delete;
    ChildExit& operator=(const ChildExit&) = delete;

    int descriptor() const { return m_pipe[0]; }
    bool hasEnded() const { return m_ended.load(std::memory_order_acquire); }
    // The raw wait status, once ended; 0 when the wait failed.
    int status() const { return m_status; }

  private:
    void wait(pid_t pid, const std::function<void()>& beforeReap);

    int m_pipe[2] = {-1, -1};
    int m_status = 0;
    std::atomic<bool> m_ended{false};
    std::thread m_waiter;
};
