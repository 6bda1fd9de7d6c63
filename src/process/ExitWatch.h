#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include <sys/types.h>

class ExitEvent;
class QSocketNotifier;

// Watches one child process from the event loop of the thread that made the watch, without
// blocking it and without touching other children. Once the child has ended (a stopped child
// has not), the watch runs `beforeReap`, reaps the child and emits `ended` with the raw wait
// status (0 when the wait failed), once, on its own thread.
//
// The platform's event for the child's end (ExitEvent: a pidfd on Linux, a kqueue on macOS) is
// one descriptor, readable once the child is ending, behind a QSocketNotifier.
//
// How asynchronous jobs report (the exit watch, the build run, the short child, the compiler
// tools check, the install request and the tools watch): each job is an object, and its
// outcome is a Qt signal of that object, emitted once, later (never from within the call that
// started the job), on the thread the object lives in. A failure is a value of that signal or
// a signal of its own, never a return value to be read with an error string. Connections end
// with the receiver, so a superseded job is simply disconnected, results cross threads queued,
// and tests wait with QSignalSpy. Free functions at the platform seams and Game::start take a
// callback instead, which an object turns into its signal.
class ExitWatch final : public QObject {
    Q_OBJECT

  public:
    // `beforeReap` runs on the watch's thread once the child has ended, before it is reaped:
    // until then its process id, and the id of a process group it led, cannot be reused.
    // When the child cannot be watched it is killed and reaped (nobody else would reap it)
    // and std::system_error is thrown.
    explicit ExitWatch(pid_t pid, std::function<void()> beforeReap = {}, QObject* parent = nullptr);
    // A child that has not been reaped yet stays unreaped: end it and call `waitForEnded` first
    // where that matters.
    ~ExitWatch() override;

    // Send `signal` to the child, or to the process group it leads, unless it has been reaped
    // (its id may then belong to another process already). Safe from any thread.
    void signal(int signal);
    void signalGroup(int signal);

    pid_t pid() const { return m_pid; }
    bool hasEnded() const { return m_ended.load(std::memory_order_acquire); }
    // The raw wait status, once ended; 0 when the wait failed.
    int status() const { return m_status.load(std::memory_order_acquire); }

    // Readable once the child is ending; for a caller that polls instead of running an event
    // loop (then `reapIfEnded` takes the child; while the child cannot be waited for yet it
    // answers false, and the descriptor stays readable).
    int descriptor() const;
    // Takes the child if it has ended; true once it has been reaped (`ended` is then emitted).
    // On the watch's thread, as is `waitForEnded`.
    bool reapIfEnded();
    // Blocks until the child has ended (a stopped child has not), then reaps it; the lock that
    // `signal` takes is not held while it waits.
    void waitForEnded();

  signals:
    void ended(int status);

  private:
    void reap();
    void send(pid_t target, int signal);

    const pid_t m_pid;
    std::function<void()> m_beforeReap;
    std::unique_ptr<ExitEvent> m_event;
    QSocketNotifier* m_notifier = nullptr;
    std::mutex m_reaping; // a signal is sent either before the reap or not at all
    std::atomic<int> m_status{0};
    std::atomic<bool> m_ended{false};
};
