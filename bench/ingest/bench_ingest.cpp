// How much the application slows a loud build down: a generator prints two million lines as
// fast as it can, once into a file and once through the Installer (reader thread, install log,
// line splitting, line protocol, log model). Prints, as its last three lines, the ratio of the
// two wall times, the longest time the main thread's event loop was blocked meanwhile, and the
// process's peak resident memory.
#include "main/Paths.h"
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

#include <sys/resource.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <mach/mach.h>
#endif

namespace {

constexpr int rounds = 5;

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

// Both runs write their 126 MB to a file in the same folder: in memory where the machine has a
// memory file system, so that the disk's and other programs' writes do not decide the figures.
QString workFolder() {
    const QString memory = QStringLiteral("/dev/shm");
    const QString folder =
        QFileInfo(memory).isDir() && QFileInfo(memory).isWritable() ? memory : QDir::tempPath();
    return folder + QStringLiteral("/bench_ingest-XXXXXX");
}

void isolate(const QTemporaryDir& root) {
    for (const char* folder : {"home", "data", "state"})
        QDir(root.path()).mkpath(folder);
    qputenv("HOME", QFile::encodeName(root.filePath("home")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(root.filePath("state")));
    qunsetenv("ORV_HOME");
}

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

struct Run {
    double seconds = 0;
    double startMs = 0;
    double longestBlockMs = 0;
    double mainCpuSeconds = 0;
    double readerCpuSeconds = 0;
};

// From start() to the exit's phase change. The event loop is watched from the moment start()
// has returned: start() itself only asks for the compiler check, which runs on the event loop
// before the script is spawned, and is reported on its own.
Run throughInstaller() {
    Installer installer(Installer::Settings{{QStringLiteral("/bin/true"), {}, {}}});
    QEventLoop loop;
    Run run;
    QObject::connect(&installer, &Installer::phaseChanged, &loop, [&] {
        if (installer.phase().kind() == Phase::Working) return;
        run.readerCpuSeconds = namedThreadCpuSeconds("build output");
        loop.quit();
    });
    const double mainCpuBefore = threadCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    installer.start();
    run.startMs = clock.nsecsElapsed() / 1e6;
    BlockWatch blocks;
    loop.exec();
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.longestBlockMs = blocks.longestBlockMs();
    run.mainCpuSeconds = threadCpuSeconds() - mainCpuBefore;
    if (installer.phase() != Phase::ready() || installer.log()->count() != LogModel::limit) {
        std::fprintf(stderr, "bench_ingest: the build ended as %s with %d log lines\n",
                     qPrintable(installer.phase().name()), installer.log()->count());
        std::exit(1);
    }
    return run;
}

double peakResidentMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
#if defined(__APPLE__)
    return usage.ru_maxrss / (1024.0 * 1024.0); // bytes on macOS
#else
    return usage.ru_maxrss / 1024.0; // kilobytes on Linux
#endif
}

} // namespace

int main(int argc, char** argv) {
    const QTemporaryDir root(workFolder());
    isolate(root);
    QCoreApplication app(argc, argv);
    if (!QFileInfo(Paths::python()).isExecutable()) {
        std::fprintf(stderr, "bench_ingest: no generator at %s\n", qPrintable(Paths::python()));
        return 1;
    }

    double fileSeconds = 1e9;
    double installerSeconds = 1e9;
    double longestBlockMs = 0;
    double longestStartMs = 0;
    double generatorCpu = 1e9, mainCpu = 1e9, readerCpu = 1e9;
    for (int round = 0; round < rounds; ++round) {
        double cpu = 0;
        fileSeconds = std::min(fileSeconds, generatorIntoFile(root.filePath("output"), cpu));
        generatorCpu = std::min(generatorCpu, cpu);
        const Run run = throughInstaller();
        mainCpu = std::min(mainCpu, run.mainCpuSeconds);
        readerCpu = std::min(readerCpu, run.readerCpuSeconds);
        installerSeconds = std::min(installerSeconds, run.seconds);
        longestBlockMs = std::max(longestBlockMs, run.longestBlockMs);
        longestStartMs = std::max(longestStartMs, run.startMs);
    }
    const qint64 fileSize = QFileInfo(root.filePath("output")).size();
    if (QFileInfo(Paths::installLog()).size() != fileSize) {
        std::fprintf(stderr, "bench_ingest: install.log differs from the generator's output\n");
        return 1;
    }
    std::printf(
        "generator into a file: %.3f s, through the Installer: %.3f s (%lld bytes, best of %d); "
        "start() took up to %.1f ms\n",
        fileSeconds, installerSeconds, static_cast<long long>(fileSize), rounds, longestStartMs);
    std::printf("CPU: generator %.3f s; main thread %.3f s, output reader %.2f s (least of %d)\n",
                generatorCpu, mainCpu, readerCpu, rounds);
    std::printf("ingest_ratio: %.2f\n", installerSeconds / fileSeconds);
    std::printf("max_block_ms: %.1f\n", longestBlockMs);
    std::printf("peak_rss_mb: %.0f\n", peakResidentMb());
    return 0;
}
