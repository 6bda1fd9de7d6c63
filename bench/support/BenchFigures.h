#pragma once

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>

// How every benchmark judges and prints a figure: the median of its runs, with the least and the
// most beside it, as one line that scripts/bench.sh gathers:
//
//     <name> <median> (<min>–<max>) <target>  load <1-minute load average>
//
// The machine this runs on is shared: one run says little, and a figure that compares two
// things is measured in pairs that alternate their order (see `firstOfPair`), after a warm-up
// round that is not counted.
namespace BenchFigures {

struct Samples {
    std::vector<double> values;

    void add(double value) { values.push_back(value); }
    bool isEmpty() const { return values.empty(); }
    double median() const {
        const std::vector<double> copy = sorted();
        const size_t middle = copy.size() / 2;
        return copy.size() % 2 ? copy[middle] : (copy[middle - 1] + copy[middle]) / 2;
    }
    double min() const { return sorted().front(); }
    double max() const { return sorted().back(); }
    // The value that `share` (0..1) of the values are at or below, interpolated linearly
    // between the two nearest ones.
    double quantile(double share) const {
        const std::vector<double> copy = sorted();
        const double at = share * double(copy.size() - 1);
        const size_t below = size_t(at);
        if (below + 1 >= copy.size()) return copy.back();
        return copy[below] + (at - double(below)) * (copy[below + 1] - copy[below]);
    }

  private:
    std::vector<double> sorted() const {
        std::vector<double> copy = values;
        std::sort(copy.begin(), copy.end());
        return copy;
    }
};

// Pairs alternate which of their two runs goes first, so that neither side always meets the
// machine as the other left it (caches, frequency, the other programs' bursts).
inline bool firstOfPair(int pair) {
    return pair % 2 == 0;
}

// How many pairs (or runs) to count: ORV_BENCH_ROUNDS when set, else `fallback`.
inline int rounds(int fallback) {
    const char* asked = std::getenv("ORV_BENCH_ROUNDS");
    const int value = asked ? std::atoi(asked) : 0;
    return value > 0 ? value : fallback;
}

inline double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// `format` prints one double (as "%.1f" does); `target` is the text of the target ("≤ 20").
inline void print(const char* name, const Samples& samples, const char* format,
                  const std::string& target) {
    if (samples.isEmpty()) {
        std::printf("%s (not measured) %s\n", name, target.c_str());
        return;
    }
    const auto text = [format](double value) {
        char out[64];
        std::snprintf(out, sizeof out, format, value);
        return std::string(out);
    };
    std::printf("%s %s (%s–%s) %s  load %.2f\n", name, text(samples.median()).c_str(),
                text(samples.min()).c_str(), text(samples.max()).c_str(), target.c_str(),
                loadAverage());
    std::fflush(stdout);
}

inline double seconds(const timeval& time) {
    return double(time.tv_sec) + time.tv_usec / 1e6;
}

// CPU time of the calling thread, and of the whole process (all its threads, not its children).
inline double threadCpuSeconds() {
#if defined(RUSAGE_THREAD)
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
#else
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
#endif
}

inline double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// The peak resident memory since the last `resetPeakResident`. Linux resets it on request, so
// each measurement's peak is its own; elsewhere it is the process's peak so far.
inline double peakResidentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ')[0].toDouble() / 1024;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
#if defined(__APPLE__)
    return usage.ru_maxrss / (1024.0 * 1024.0); // bytes on macOS
#else
    return usage.ru_maxrss / 1024.0; // kilobytes on Linux
#endif
}

inline void resetPeakResident() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

} // namespace BenchFigures
