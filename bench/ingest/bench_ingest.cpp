// How much the application slows a loud build down: a generator prints two million lines as
// fast as it can, into a file, through a plain reader (1 MiB reads of a pipe, copied to a file,
// lines counted) and through the Installer (reader thread, install log, line splitting, line
// protocol, log model), in rounds of one of each. Prints, each on a line of its own and as the
// median of the rounds: the ratio of the Installer's wall time to the file's, the ratio of the
// CPU time this process spends (all its threads) to the plain reader's, the longest time the
// main thread's event loop was blocked; then the peak resident memory over a flood of 1 GB,
// after checking it against floods of 10 MB and 126 MB.
#include "BenchEnvironment.h"
#include "base/Paths.h"
#include "process/Pipe.h"
#include "process/Spawn.h"
#include "setup/BuildRun.h"
#include "setup/Installer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <mach/mach.h>
#endif

namespace {

constexpr int rounds = 7;
// The generator's line count for the flood of each size (its lines average 63 bytes).
constexpr const char* smallFlood = "160000";    // 10 MB
constexpr const char* defaultFlood = "2000000"; // 126 MB
constexpr const char* largeFlood = "16000000";  // 1 GB

// The longest gap between ticks of a 1 ms timer, less the millisecond itself.
class BlockWatch {
  public:
    BlockWatch() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    double longestBlockMs() const { return std::max(0.0, m_longest / 1e6 - 1.0); }

  private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

double seconds(const timeval& time) {
    return double(time.tv_sec) + time.tv_usec / 1e6;
}

#if defined(__APPLE__)
// Mach's view of one thread: its name and its user and system time in nanoseconds.
bool threadInfo(thread_act_t thread, thread_extended_info_data_t& info) {
    mach_msg_type_number_t count = THREAD_EXTENDED_INFO_COUNT;
    return thread_info(thread, THREAD_EXTENDED_INFO, reinterpret_cast<thread_info_t>(&info),
                       &count) == KERN_SUCCESS;
}

double cpuSeconds(const thread_extended_info_data_t& info) {
    return double(info.pth_user_time + info.pth_system_time) / 1e9;
}

double threadCpuSeconds() {
    const thread_act_t self = mach_thread_self();
    thread_extended_info_data_t info{};
    const double cpu = threadInfo(self, info) ? cpuSeconds(info) : 0;
    mach_port_deallocate(mach_task_self(), self);
    return cpu;
}
#else
double threadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
#endif

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double childrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU time so far of this process's thread named `name` (the build's output reader).
#if defined(__APPLE__)
double namedThreadCpuSeconds(const QByteArray& name) {
    thread_act_array_t threads = nullptr;
    mach_msg_type_number_t count = 0;
    if (task_threads(mach_task_self(), &threads, &count) != KERN_SUCCESS) return 0;
    double cpu = 0;
    for (mach_msg_type_number_t i = 0; i < count; ++i) {
        thread_extended_info_data_t info{};
        if (cpu == 0 && threadInfo(threads[i], info) && name == info.pth_name)
            cpu = cpuSeconds(info);
        mach_port_deallocate(mach_task_self(), threads[i]);
    }
    vm_deallocate(mach_task_self(), vm_address_t(threads), count * sizeof *threads);
    return cpu;
}
#else
double namedThreadCpuSeconds(const QByteArray& name) {
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('('), close = text.lastIndexOf(')');
        if (text.mid(open + 1, close - open - 1) != name.left(15)) continue;
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        return (fields.value(11).toDouble() + fields.value(12).toDouble()) / tick;
    }
    return 0;
}
#endif

double generatorIntoFile(const QString& file, double& cpuSeconds) {
    const double cpuBefore = childrenCpuSeconds();
    QProcess generator;
    generator.setProgram(Paths::python());
    generator.setStandardOutputFile(file);
    QElapsedTimer clock;
    clock.start();
    generator.start();
    generator.waitForFinished(-1);
    const double wall = clock.nsecsElapsed() / 1e9;
    cpuSeconds = childrenCpuSeconds() - cpuBefore;
    return wall;
}

// The floor for reading the flood: the generator's output through a pipe as large as the
// build's, read in 1 MiB chunks, copied to `file`, its lines counted. Returns this process's
// CPU time for it.
double plainReader(const QString& file) {
    const double cpuBefore = processCpuSeconds();
    Pipe pipe;
#ifdef F_SETPIPE_SZ
    ::fcntl(pipe.readEnd(), F_SETPIPE_SZ, 1 << 20);
#endif
    Spawn spawn;
    spawn.redirect(STDOUT_FILENO, pipe.writeEnd());
    const pid_t pid = spawn.start(Paths::python(), {}, Spawn::environment());
    pipe.closeWriteEnd();
    const int input = pipe.takeReadEnd();
    ::fcntl(input, F_SETFL, ::fcntl(input, F_GETFL) & ~O_NONBLOCK); // a plain reader waits
    const int output =
        ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buffer(1 << 20);
    qint64 lines = 0;
    for (ssize_t count; (count = ::read(input, buffer.data(), buffer.size())) != 0;) {
        if (count < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (::write(output, buffer.data(), size_t(count)) != count) break;
        lines += std::count(buffer.data(), buffer.data() + count, '\n');
    }
    ::close(input);
    ::close(output);
    ::waitpid(pid, nullptr, 0);
    const double cpu = processCpuSeconds() - cpuBefore;
    if (lines == 0) std::fprintf(stderr, "bench_ingest: the plain reader read no lines\n");
    return cpu;
}

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;
    double startMs = 0;
    double longestBlockMs = 0;
    double mainCpuSeconds = 0;
    double readerCpuSeconds = 0;
};

// From start() to the exit's phase change. The event loop is watched from the moment start()
// has returned: start() itself only asks for the compiler check, which runs on the event loop
// before the script is spawned, and is reported on its own.
Run throughInstaller() {
    Installer installer(Installer::Settings{{QStringLiteral("/usr/bin/true"), {}, {}}});
    QEventLoop loop;
    Run run;
    QObject::connect(&installer, &Installer::phaseChanged, &loop, [&] {
        if (installer.phase().kind() == Phase::Working) return;
        run.readerCpuSeconds = namedThreadCpuSeconds("build output");
        loop.quit();
    });
    const double mainCpuBefore = threadCpuSeconds();
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    installer.start();
    run.startMs = clock.nsecsElapsed() / 1e6;
    BlockWatch blocks;
    loop.exec();
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.longestBlockMs = blocks.longestBlockMs();
    run.mainCpuSeconds = threadCpuSeconds() - mainCpuBefore;
    run.cpuSeconds = processCpuSeconds() - cpuBefore;
    if (installer.phase() != Phase::ready() || installer.log()->count() != LogModel::limit) {
        std::fprintf(stderr, "bench_ingest: the build ended as %s with %d log lines\n",
                     qPrintable(installer.phase().name()), installer.log()->count());
        std::exit(1);
    }
    return run;
}

// The peak resident memory since the last reset. Linux resets it on request, so each flood's
// peak is its own; elsewhere it is the process's peak so far.
double peakResidentMb() {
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

void resetPeakResident() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// The peak resident memory of one flood of `lines` lines through the Installer.
double floodPeakMb(const char* lines) {
    qputenv("ORV_BENCH_LINES", lines);
    resetPeakResident();
    throughInstaller();
    qputenv("ORV_BENCH_LINES", defaultFlood);
    return peakResidentMb();
}

struct Figure {
    std::vector<double> values;
    double median() const { return sorted()[values.size() / 2]; }
    double min() const { return sorted().front(); }
    double max() const { return sorted().back(); }

  private:
    std::vector<double> sorted() const {
        std::vector<double> copy = values;
        std::sort(copy.begin(), copy.end());
        return copy;
    }
};

void printSpread(const char* name, const Figure& figure, const char* format) {
    std::printf("  %s: min ", name);
    std::printf(format, figure.min());
    std::printf(", median ");
    std::printf(format, figure.median());
    std::printf(", max ");
    std::printf(format, figure.max());
    std::printf(" (%zu rounds)\n", figure.values.size());
}

} // namespace

int main(int argc, char** argv) {
    const QTemporaryDir root(BenchEnvironment::workFolder(QStringLiteral("bench_ingest")));
    BenchEnvironment::isolate(root);
    qputenv("ORV_BENCH_LINES", defaultFlood);
    QCoreApplication app(argc, argv);
    if (!QFileInfo(Paths::python()).isExecutable()) {
        std::fprintf(stderr, "bench_ingest: no generator at %s\n", qPrintable(Paths::python()));
        return 1;
    }

    const double smallPeakMb = floodPeakMb(smallFlood);
    resetPeakResident();
    Figure wallRatio, cpuRatio, blocks, fileWall, installerWall, plainCpu, installerCpu, mainCpu,
        readerCpu;
    double longestStartMs = 0;
    for (int round = 0; round < rounds; ++round) {
        double generatorCpu = 0;
        const double file = generatorIntoFile(root.filePath("output"), generatorCpu);
        const double plain = plainReader(root.filePath("plain"));
        const Run run = throughInstaller();
        fileWall.values.push_back(file);
        installerWall.values.push_back(run.seconds);
        plainCpu.values.push_back(plain);
        installerCpu.values.push_back(run.cpuSeconds);
        mainCpu.values.push_back(run.mainCpuSeconds);
        readerCpu.values.push_back(run.readerCpuSeconds);
        wallRatio.values.push_back(run.seconds / file);
        cpuRatio.values.push_back(run.cpuSeconds / plain);
        blocks.values.push_back(run.longestBlockMs);
        longestStartMs = std::max(longestStartMs, run.startMs);
    }
    const double defaultPeakMb = peakResidentMb();
    const qint64 fileSize = QFileInfo(root.filePath("output")).size();
    if (QFileInfo(Paths::installLog()).size() != fileSize ||
        QFileInfo(root.filePath("plain")).size() != fileSize) {
        std::fprintf(stderr, "bench_ingest: install.log differs from the generator's output\n");
        return 1;
    }
    const bool large = qEnvironmentVariableIntValue("ORV_BENCH_SKIP_1GB") == 0;
    const double largePeakMb = large ? floodPeakMb(largeFlood) : 0;

    std::printf("%lld bytes a flood, %d rounds of one of each; start() took up to %.1f ms\n",
                static_cast<long long>(fileSize), rounds, longestStartMs);
    printSpread("generator into a file, s", fileWall, "%.3f");
    printSpread("through the Installer, s", installerWall, "%.3f");
    printSpread("plain reader CPU, s", plainCpu, "%.3f");
    printSpread("Installer CPU (all threads), s", installerCpu, "%.3f");
    printSpread("  of it the main thread, s", mainCpu, "%.3f");
    printSpread("  of it the output reader, s", readerCpu, "%.3f");
    printSpread("ingest_ratio", wallRatio, "%.2f");
    printSpread("ingest_cpu_ratio", cpuRatio, "%.2f");
    printSpread("max_block_ms", blocks, "%.1f");
    if (large)
        std::printf(
            "  peak RSS: %.0f MB for 10 MB of output, %.0f MB for 126 MB, %.0f MB for 1 GB\n",
            smallPeakMb, defaultPeakMb, largePeakMb);
    else
        std::printf("  peak RSS: %.0f MB for 10 MB of output, %.0f MB for 126 MB (1 GB skipped)\n",
                    smallPeakMb, defaultPeakMb);
    std::printf("ingest_ratio: %.2f\n", wallRatio.median());
    std::printf("ingest_cpu_ratio: %.2f\n", cpuRatio.median());
    std::printf("max_block_ms: %.1f\n", blocks.median());
    std::printf("peak_rss_mb: %.0f\n", std::max({smallPeakMb, defaultPeakMb, largePeakMb}));
    return 0;
}
