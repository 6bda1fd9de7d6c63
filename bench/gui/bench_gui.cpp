// What showing the build's log costs: the ingest benchmark's flood through the Installer, once
// headless and once with the setup window on screen (offscreen platform) showing the log. Prints
// as its last two lines the median over paired runs of the main thread's CPU time with the
// window against without it, and the median of the longest gap between two frames during a
// flood of ORV_BENCH_FLOOD_MB megabytes (1024 unless set) with the log on screen, from the first
// frame after the output starts to the build's end. ORV_BENCH_ROUNDS sets the number of paired
// runs (5 unless set).
#include "BenchEnvironment.h"
#include "base/Paths.h"
#include "main/SetupWindow.h"
#include "setup/Installer.h"
#include "views/ViewStartup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include <sys/resource.h>

namespace {

int rounds() {
    const int asked = qEnvironmentVariableIntValue("ORV_BENCH_ROUNDS");
    return asked > 0 ? asked : 5;
}
// The generator's lines average about 63 bytes.
constexpr double bytesPerLine = 63.0;

double threadCpuSeconds() {
    rusage usage{};
#if defined(RUSAGE_THREAD)
    getrusage(RUSAGE_THREAD, &usage);
#else
    getrusage(RUSAGE_SELF, &usage);
#endif
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void printSpread(const char* name, const std::vector<double>& values) {
    const auto [least, most] = std::minmax_element(values.begin(), values.end());
    std::printf("%s over %zu runs: min %.3f, median %.3f, max %.3f\n", name, values.size(), *least,
                median(values), *most);
}

// The longest time between two frames the window presented: from the first frame on until the
// output starts (the build's start: the script's launch, the log file's creation), and from the
// first frame that shows output on (the flood).
class FrameGaps {
  public:
    explicit FrameGaps(QQuickWindow* window) {
        m_clock.start();
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] {
                const qint64 now = m_clock.nsecsElapsed();
                const qint64 last = m_last.exchange(now);
                if (last < 0) return;
                if (m_floodStarting.exchange(false)) {
                    // The gap up to the output's first frame is still the start's.
                    m_startLongest = std::max<qint64>(m_longest, now - last);
                    m_longest = 0;
                } else {
                    m_longest = std::max<qint64>(m_longest, now - last);
                }
            },
            Qt::DirectConnection);
    }
    // The output started: gaps after its first frame are the flood's.
    void startFlood() { m_floodStarting = true; }
    double longestMs() const { return m_longest / 1e6; }
    double startLongestMs() const { return m_startLongest / 1e6; }

  private:
    QElapsedTimer m_clock;
    std::atomic<qint64> m_last{-1};
    std::atomic<qint64> m_longest{0};
    std::atomic<qint64> m_startLongest{0};
    std::atomic<bool> m_floodStarting{false};
};

// Returns once `window` has drawn its first frame: a window the user looks at when a build
// starts has been drawn before, and its first frame (every item's first layout, node and paint)
// is no cost of the build's output.
void awaitFirstFrame(QQuickWindow& window) {
    QEventLoop loop;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    QTimer::singleShot(10'000, &loop, [&loop] { loop.exit(1); });
    if (loop.exec() != 0) {
        std::fprintf(stderr, "bench_gui: the setup view drew no frame\n");
        std::exit(1);
    }
}

// The setup window's view over `installer`, on screen and drawn, with the build's details
// unfolded.
std::unique_ptr<QQuickView> showLog(Installer& installer) {
    auto view = std::make_unique<QQuickView>();
    view->setResizeMode(QQuickView::SizeViewToRootObject);
    view->setInitialProperties({{QStringLiteral("installer"), QVariant::fromValue(&installer)}});
    view->setSource(SetupWindow::defaultView());
    if (view->status() != QQuickView::Ready) {
        std::fprintf(stderr, "bench_gui: the setup view did not load\n");
        std::exit(1);
    }
    installer.setShowDetails(true);
    installer.setPhase(Phase::working());
    view->show();
    awaitFirstFrame(*view);
    return view;
}

struct Run {
    double mainCpuSeconds = 0;
    double longestFrameGapMs = 0;
    double longestStartGapMs = 0;
};

// One flood of `lines` lines from start() to the build's end, with the log on screen or not.
Run flood(bool withWindow, int lines) {
    qputenv("ORV_BENCH_LINES", QByteArray::number(lines));
    Installer installer(Installer::Settings{{QStringLiteral("/usr/bin/true"), {}, {}}});
    std::unique_ptr<QQuickView> view;
    std::unique_ptr<FrameGaps> gaps;
    if (withWindow) {
        view = showLog(installer);
        gaps = std::make_unique<FrameGaps>(view.get());
    }
    QEventLoop loop;
    // The build's start empties the log first; the output starts with its first line.
    if (gaps)
        QObject::connect(&installer, &Installer::logChanged, &loop,
                         [&gaps, &installer, started = false]() mutable {
                             if (installer.log()->count() > 0 && !std::exchange(started, true))
                                 gaps->startFlood();
                         });
    QObject::connect(&installer, &Installer::phaseChanged, &loop, [&] {
        if (installer.phase().kind() != Phase::Working) loop.quit();
    });
    const double cpuBefore = threadCpuSeconds();
    installer.start();
    loop.exec();
    Run run{threadCpuSeconds() - cpuBefore, gaps ? gaps->longestMs() : 0,
            gaps ? gaps->startLongestMs() : 0};
    if (installer.phase() != Phase::ready() || installer.log()->count() != LogModel::limit) {
        std::fprintf(stderr, "bench_gui: the build ended as %s with %d log lines\n",
                     qPrintable(installer.phase().name()), installer.log()->count());
        std::exit(1);
    }
    return run;
}

} // namespace

int main(int argc, char** argv) {
    const QTemporaryDir root(BenchEnvironment::workFolder(QStringLiteral("bench_gui")));
    BenchEnvironment::isolate(root);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ViewStartup::prepareApplication();
    if (!QFileInfo(Paths::python()).isExecutable()) {
        std::fprintf(stderr, "bench_gui: no generator at %s\n", qPrintable(Paths::python()));
        return 1;
    }

    constexpr int ingestLines = 2'000'000;
    std::vector<double> headless, shown, ratios, gaps, startGaps;
    for (int round = 0; round < rounds(); ++round) {
        headless.push_back(flood(false, ingestLines).mainCpuSeconds);
        shown.push_back(flood(true, ingestLines).mainCpuSeconds);
        ratios.push_back(shown.back() / headless.back());
    }
    const double floodMb = qEnvironmentVariableIsSet("ORV_BENCH_FLOOD_MB")
                               ? qEnvironmentVariable("ORV_BENCH_FLOOD_MB").toDouble()
                               : 1024.0;
    const int floodLines = int(floodMb * 1024 * 1024 / bytesPerLine);
    for (int round = 0; round < rounds(); ++round) {
        const Run run = flood(true, floodLines);
        gaps.push_back(run.longestFrameGapMs);
        startGaps.push_back(run.longestStartGapMs);
    }

    printSpread("main thread CPU, headless (s)", headless);
    printSpread("main thread CPU, log on screen (s)", shown);
    printSpread("gui_ingest_ratio", ratios);
    std::printf("frame gaps during %.0f MB floods with the log on screen:\n", floodMb);
    printSpread("longest frame gap at the build's start, before its output (ms)", startGaps);
    printSpread("max_frame_gap_ms", gaps);
    std::printf("gui_ingest_ratio: %.2f\n", median(ratios));
    std::printf("max_frame_gap_ms: %.1f\n", median(gaps));
    return 0;
}
