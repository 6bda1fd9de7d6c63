#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <sys/types.h>

// What the fault tests measure besides processes (ProcessProbe): memory and the main thread's
// pulse.
namespace Probes {

// The process's peak resident memory in KiB since the last resetPeakMemory() (macOS cannot
// reset it: there it is the peak since the process started).
qint64 peakMemoryKiB();
void resetPeakMemory();
// The pids listed one per line in `path`.
QList<pid_t> readPids(const QString& path);

// Built with a sanitizer, whose shadow memory and quarantine make resident memory meaningless
// and everything slower.
constexpr bool sanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

} // namespace Probes

// Measures the longest time the thread's event loop went without running a 10 ms timer.
class StallWatch : public QObject {
  public:
    StallWatch();
    qint64 longestStallMs() const { return m_longest; }

  private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};
