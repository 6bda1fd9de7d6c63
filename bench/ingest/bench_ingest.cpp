// How much the application slows a loud build down: a generator prints two million lines as
// fast as it can, into a file, through a plain reader (1 MiB reads of a pipe, copied to a file,
// lines counted) and through the Installer (reader thread, install log, line splitting, line
// protocol, log model), in rounds of one of each that alternate their order, after a warm-up
// round that is not counted. Prints, as the median of the rounds: the ratio of the Installer's
// wall time to the file's, the ratio of the CPU time this process spends (all its threads) to
// the plain reader's, and the longest time the main thread's event loop was blocked (in runs of
// their own: the 1 ms timer that watches the loop costs CPU that is not the application's);
// then the peak resident memory over floods of 10 MB, 126 MB and 1 GB.
#include "BenchEnvironment.h"
#include "BenchFigures.h"
#include "BlockWatch.h"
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
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <mach/mach.h>
#endif

using BenchFigures::Samples;
using BenchFigures::seconds;

namespace {

// The generator's line count for the flood of each size (its lines average 63 bytes).
constexpr const char* smallFlood = "160000";    // 10 MB
constexpr const char* defaultFlood = "2000000"; // 126 MB
constexpr const char* largeFlood = "16000000";  // 1 GB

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

// From start() to the exit's phase change. The event loop is watched (`watchBlocks`) from the
// moment start() has returned: start() itself only asks for the compiler check, which runs on
// the event loop before the script is spawned, and is reported on its own.
Run throughInstaller(bool watchBlocks = false) {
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
    std::optional<BlockWatch> blocks;
    if (watchBlocks) blocks.emplace();
    loop.exec();
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.longestBlockMs = blocks ? blocks->longestBlockMs() : 0;
    run.mainCpuSeconds = threadCpuSeconds() - mainCpuBefore;
    run.cpuSeconds = processCpuSeconds() - cpuBefore;
    if (installer.phase() != Phase::ready() || installer.log()->count() != LogModel::limit) {
        std::fprintf(stderr, "bench_ingest: the build ended as %s with %d log lines\n",
                     qPrintable(installer.phase().name()), installer.log()->count());
        std::exit(1);
    }
    return run;
}

// The peak resident memory of one flood of `lines` lines through the Installer.
double floodPeakMb(const char* lines) {
    qputenv("ORV_BENCH_LINES", lines);
    BenchFigures::resetPeakResident();
    throughInstaller();
    qputenv("ORV_BENCH_LINES", defaultFlood);
    return BenchFigures::peakResidentMb();
}

void printSpread(const char* name, const Samples& figure, const char* format) {
    std::printf("  %s: min ", name);
    std::printf(format, figure.min());
    std::printf(", median ");
    std::printf(format, figure.median());
    std::printf(", max ");
    std::printf(format, figure.max());
    std::printf(" (%zu rounds)\n", figure.values.size());
}

struct Round {
    double fileSeconds = 0;
    double plainCpuSeconds = 0;
    Run run;
};

// One of each, in the order `fileFirst` says (the other order otherwise).
Round round(const QTemporaryDir& root, bool fileFirst) {
    Round round;
    const auto file = [&] {
        double generatorCpu = 0;
        round.fileSeconds = generatorIntoFile(root.filePath("output"), generatorCpu);
    };
    const auto plain = [&] { round.plainCpuSeconds = plainReader(root.filePath("plain")); };
    const auto installer = [&] { round.run = throughInstaller(); };
    if (fileFirst) {
        file();
        plain();
        installer();
    } else {
        installer();
        plain();
        file();
    }
    return round;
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

    const int pairs = BenchFigures::rounds(15);
    Samples wallRatio, cpuRatio, blocks, fileWall, installerWall, plainCpu, installerCpu, mainCpu,
        readerCpu;
    double longestStartMs = 0;
    round(root, true); // warm-up: the files, the generator and the libraries into memory
    for (int pair = 0; pair < pairs; ++pair) {
        const Round next = round(root, BenchFigures::firstOfPair(pair));
        const Run& run = next.run;
        fileWall.add(next.fileSeconds);
        installerWall.add(run.seconds);
        plainCpu.add(next.plainCpuSeconds);
        installerCpu.add(run.cpuSeconds);
        mainCpu.add(run.mainCpuSeconds);
        readerCpu.add(run.readerCpuSeconds);
        wallRatio.add(run.seconds / next.fileSeconds);
        cpuRatio.add(run.cpuSeconds / next.plainCpuSeconds);
        longestStartMs = std::max(longestStartMs, run.startMs);
        blocks.add(throughInstaller(true).longestBlockMs);
    }
    const qint64 fileSize = QFileInfo(root.filePath("output")).size();
    if (QFileInfo(Paths::installLog()).size() != fileSize ||
        QFileInfo(root.filePath("plain")).size() != fileSize) {
        std::fprintf(stderr, "bench_ingest: install.log differs from the generator's output\n");
        return 1;
    }
    const bool large = qEnvironmentVariableIntValue("ORV_BENCH_SKIP_1GB") == 0;
    Samples peaks;
    for (const char* lines : {smallFlood, defaultFlood, largeFlood})
        if (large || lines != largeFlood) peaks.add(floodPeakMb(lines));

    std::printf("%lld bytes a flood, %d rounds of one of each; start() took up to %.1f ms\n",
                static_cast<long long>(fileSize), pairs, longestStartMs);
    printSpread("generator into a file, s", fileWall, "%.3f");
    printSpread("through the Installer, s", installerWall, "%.3f");
    printSpread("plain reader CPU, s", plainCpu, "%.3f");
    printSpread("Installer CPU (all threads), s", installerCpu, "%.3f");
    printSpread("  of it the main thread, s", mainCpu, "%.3f");
    printSpread("  of it the output reader, s", readerCpu, "%.3f");
    std::printf("  peak RSS, MB: %s\n",
                large ? "10 MB, 126 MB and 1 GB of output" : "10 MB and 126 MB of output");
    for (double peak : peaks.values)
        std::printf("    %.1f\n", peak);
    BenchFigures::print("ingest_ratio", wallRatio, "%.2f", "≤ 1.25");
    BenchFigures::print("ingest_cpu_ratio", cpuRatio, "%.2f", "≤ 2.0");
    BenchFigures::print("max_block_ms", blocks, "%.1f", "≤ 16");
    char flat[96];
    std::snprintf(flat, sizeof flat, "≤ 20, flat (%.1f MB from the least to the most)",
                  peaks.max() - peaks.min());
    BenchFigures::print("headless_rss_mb", peaks, "%.1f", flat);
    return 0;
}
