#pragma once

#include "process/Pipe.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include <sys/types.h>

// Waits for one child process on a thread of its own, touching no other child, and reports its
// end through a descriptor that becomes readable once the child has been reaped: poll it, or
// watch it with a QSocketNotifier on any thread.
class ChildExit final {
  public:
    // `beforeReap` runs on the waiting thread once the child has ended, before it is reaped:
    // until then its process id, and the id of a process group it led, cannot be reused.
    // When no pipe or thread is left for the watch, the child is killed and reaped (nobody
    // else would reap it) and std::system_error is thrown.
    explicit ChildExit(pid_t pid, std::function<void()> beforeReap = {});
    // Waits for the child to end: end it first.
    ~ChildExit();
    ChildExit(const ChildExit&) = delete;
    ChildExit& operator=(const ChildExit&) = delete;

    // Send `signal` to the child, or to the process group it leads, unless it has been reaped
    // (its id may then belong to another process already). Safe from any thread.
    void signal(int signal);
    void signalGroup(int signal);

    int descriptor() const { return m_endedPipe.readEnd(); }
    bool hasEnded() const { return m_ended.load(std::memory_order_acquire); }
    // The raw wait status, once ended; 0 when the wait failed.
    int status() const { return m_status.load(std::memory_order_acquire); }

  private:
    void wait(const std::function<void()>& beforeReap);
    void send(pid_t target, int signal);

    const pid_t m_pid;
    std::mutex m_reaping; // a signal is sent either before the reap or not at all
    Pipe m_endedPipe;
    std::atomic<int> m_status{0};
    std::atomic<bool> m_ended{false};
    std::thread m_waiter;
};
