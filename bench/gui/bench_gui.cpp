// What the setup window costs and how it answers while a build's output floods in, on the
// offscreen platform (the software renderer, on the main thread), with the working pane on
// screen and its log unfolded. Two floods (see the generator): a build-like one (five steps,
// progress at most once per percent, loud plain lines, paced over 1.2 s) and the stress flood
// (a step every 16 lines, as fast as it comes, 1 GB so that it lasts more than a second).
//
//   window_ms_per_s.build, window_ms_per_s.stress: the main thread's CPU time with the window
//     on screen less the same flood's without a window, per second that the flood lasts
//     without one; pairs of one of each, in alternating order, after a warm-up pair.
//   input_to_frame_p99_ms, input_to_frame_max_ms: from posting a Tab key press (from another
//     thread, every 20-40 ms during a flood) to the frame that shows the focus moved; each run's
//     99th percentile and longest.
//   window_block_ms: the longest time the main thread's event loop was blocked in such a run.
//   state_visible_ms: in the build-like flood, the longest time from the generator's writing of a
//     step, a progress figure or the end to the first frame that shows it (or a later state).
//   window_rss_mb: the peak resident memory of a fresh process that shows the window through
//     stress floods of 10 MB, 126 MB and 1 GB, against a bare Qt Quick window of the same size.
//
// ORV_BENCH_ROUNDS sets the number of pairs (15) and of the runs of each flood (8). Given
// "build" or "stress" as arguments, it measures only those floods' window_ms_per_s.
#include "BenchEnvironment.h"
#include "BenchFigures.h"
#include "BlockWatch.h"
#include "base/Paths.h"
#include "main/SetupWindow.h"
#include "platform/HeapTuning.h"
#include "setup/Installer.h"
#include "views/ViewStartup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QInputDevice>
#include <QKeyEvent>
#include <QMutex>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

using BenchFigures::monotonicNs;
using BenchFigures::Samples;

namespace {

enum class Shape { Build, Stress };

// The generator's lines average 63 bytes.
constexpr int stressLines = 16'000'000; // 1 GB
constexpr double buildSeconds = 1.2;

void setFlood(Shape shape, int lines = 0) {
    qputenv("ORV_BENCH_SHAPE", shape == Shape::Build ? "build" : "stress");
    if (lines > 0)
        qputenv("ORV_BENCH_LINES", QByteArray::number(lines));
    else
        qunsetenv("ORV_BENCH_LINES");
    if (shape == Shape::Stress && lines == 0)
        qputenv("ORV_BENCH_LINES", QByteArray::number(stressLines));
    qputenv("ORV_BENCH_SECONDS", QByteArray::number(buildSeconds));
}

const char* nameOf(Shape shape) {
    return shape == Shape::Build ? "build-like" : "stress";
}

Installer::Settings settings() {
    return Installer::Settings{{QStringLiteral("/usr/bin/true"), {}, {}}};
}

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

// The setup window's view over `installer`, on screen and drawn, working, with the build's
// details unfolded.
std::unique_ptr<QQuickView> showWorkingPane(Installer& installer) {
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

QQuickItem* itemNamed(QQuickView& view, const char* name) {
    return view.rootObject()->findChild<QQuickItem*>(QLatin1String(name));
}

// Starts the build and runs `loop`, which the caller quits when the build has ended.
void runBuild(Installer& installer, QEventLoop& loop) {
    installer.start();
    loop.exec();
    if (installer.phase() != Phase::ready() || installer.log()->count() != LogModel::limit) {
        std::fprintf(stderr, "bench_gui: the build ended as %s with %d log lines\n",
                     qPrintable(installer.phase().name()), installer.log()->count());
        std::exit(1);
    }
}

struct CpuRun {
    double mainCpuSeconds = 0;
    double seconds = 0;
};

// One flood from start() to the build's end, with the window on screen or without one. The end
// is taken when the phase leaves `working`, before the window changes its pane.
CpuRun cpuRun(Shape shape, bool withWindow) {
    setFlood(shape);
    Installer installer(settings());
    QEventLoop loop;
    CpuRun run;
    double cpuBefore = 0;
    QElapsedTimer clock;
    QObject::connect(&installer, &Installer::phaseChanged, &loop, [&] {
        if (installer.phase().kind() == Phase::Working || run.seconds > 0) return;
        run.mainCpuSeconds = BenchFigures::threadCpuSeconds() - cpuBefore;
        run.seconds = clock.nsecsElapsed() / 1e9;
        loop.quit();
    });
    std::unique_ptr<QQuickView> view;
    if (withWindow) view = showWorkingPane(installer);
    cpuBefore = BenchFigures::threadCpuSeconds();
    clock.start();
    runBuild(installer, loop);
    return run;
}

// What one frame showed: the step line's number (0 before the first step), the progress bar's
// fill in whole pixels (-1 while it has no figure), and whether the build's end was shown.
struct Shown {
    long long ns = 0;
    qint64 step = 0;
    int pixel = -1;
    bool ended = false;
};

// A change of the build's state as the generator wrote it (see there).
struct Change {
    long long ns = 0;
    qint64 step = 0;
    int thousandths = -1; // the progress figure; -1: none (a step line clears it)
    bool ended = false;
};

std::vector<Change> readChanges(const QString& path) {
    QFile file(path);
    std::vector<Change> changes;
    if (!file.open(QIODevice::ReadOnly)) return changes;
    Change state;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 2) continue;
        state.ns = fields[0].toLongLong();
        if (fields[1] == "step") {
            state.step = fields.value(2).toLongLong();
            state.thousandths = -1;
        } else if (fields[1] == "progress") {
            state.thousandths = fields.value(2).toInt();
        } else {
            state.ended = true;
        }
        changes.push_back(state);
    }
    return changes;
}

// `shown` shows `change` or a later state: changes move forward only (a step's progress
// figures grow), so what a player saw later covers what came before it.
bool covers(const Shown& shown, const Change& change, int barWidth) {
    if (shown.ended) return true;
    if (change.ended) return false;
    if (shown.step != change.step) return shown.step > change.step;
    if (change.thousandths < 0) return true;
    return shown.pixel >= 0 &&
           shown.pixel >= int(std::lround(change.thousandths / 1000.0 * barWidth));
}

// The longest wait from a change to the first frame at or after it that covers it.
double longestUntilShownMs(const std::vector<Change>& changes, const std::vector<Shown>& frames,
                           int barWidth) {
    double longest = 0;
    size_t from = 0;
    for (const Change& change : changes) {
        while (from < frames.size() && frames[from].ns < change.ns)
            ++from;
        size_t at = from;
        while (at < frames.size() && !covers(frames[at], change, barWidth))
            ++at;
        if (at == frames.size()) return std::numeric_limits<double>::infinity();
        longest = std::max(longest, (frames[at].ns - change.ns) / 1e6);
    }
    return longest;
}

// Tab presses posted to the window from a thread of their own, as a player's keys come
// whatever the main thread is doing; each one's moment is taken when it is posted. The press
// whose delivery moves the focus is answered by the next frame.
class InputProbe : public QObject {
  public:
    explicit InputProbe(QQuickWindow* window) : m_window(window) {
        // A key event made on the posting thread would otherwise make the default keyboard
        // there.
        QInputDevice::primaryKeyboard();
        m_window->installEventFilter(this);
        connect(m_window, &QQuickWindow::activeFocusItemChanged, this, [this] {
            if (m_delivering >= 0) m_answered.push_back(std::exchange(m_delivering, -1));
        });
        connect(
            m_window, &QQuickWindow::frameSwapped, this,
            [this] {
                const long long now = monotonicNs();
                for (long long posted : m_answered)
                    m_latenciesMs.push_back((now - posted) / 1e6);
                m_answered.clear();
            },
            Qt::DirectConnection);
        m_thread = std::thread([this] { post(); });
    }
    ~InputProbe() override { stop(); }

    void stop() {
        m_running = false;
        if (m_thread.joinable()) m_thread.join();
        m_window->removeEventFilter(this);
    }
    const std::vector<double>& latenciesMs() const { return m_latenciesMs; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::KeyPress) {
            QMutexLocker lock(&m_mutex);
            const auto posted = m_posted.find(event);
            if (posted != m_posted.end()) {
                m_delivering = posted->second;
                m_posted.erase(posted);
            }
        }
        return false;
    }

  private:
    void post() {
        std::mt19937 random(1234);
        std::uniform_int_distribution<int> gapMs(20, 40);
        while (m_running) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs(random)));
            if (!m_running) break;
            auto* press = new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            {
                QMutexLocker lock(&m_mutex);
                m_posted[press] = monotonicNs();
            }
            QCoreApplication::postEvent(m_window, press);
            QCoreApplication::postEvent(
                m_window, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier));
        }
    }

    QQuickWindow* m_window;
    std::atomic<bool> m_running{true};
    std::thread m_thread;
    QMutex m_mutex;
    std::map<QEvent*, long long> m_posted; // by the posting thread, until delivered
    long long m_delivering = -1;           // the press being delivered
    std::vector<long long> m_answered;     // presses that moved the focus, until the next frame
    std::vector<double> m_latenciesMs;
};

struct ResponseRun {
    std::vector<double> inputMs;
    double blockMs = 0;
    double stateVisibleMs = 0; // the build-like flood only
};

ResponseRun responseRun(Shape shape, const QString& changesFile) {
    setFlood(shape);
    qputenv("ORV_BENCH_TIMES", QFile::encodeName(changesFile));
    Installer installer(settings());
    QEventLoop loop;
    std::unique_ptr<InputProbe> input;
    std::optional<BlockWatch> blocks;
    ResponseRun run;
    // Before the view's own connections: the flood's blocks, not the change of pane at its end.
    QObject::connect(&installer, &Installer::phaseChanged, &loop, [&] {
        if (installer.phase().kind() == Phase::Working || !blocks) return;
        run.blockMs = blocks->longestBlockMs();
        blocks.reset();
        input->stop();
        loop.quit();
    });
    std::unique_ptr<QQuickView> view = showWorkingPane(installer);
    QQuickItem* pane = itemNamed(*view, "working");
    QQuickItem* bar = itemNamed(*view, "progress");
    const int barWidth = int(std::lround(bar->property("availableWidth").toDouble()));
    std::vector<Shown> frames;
    static const QRegularExpression stepNumber(QStringLiteral("^Step (\\d+) of"));
    QObject::connect(
        view.get(), &QQuickWindow::frameSwapped, &loop,
        [&] {
            Shown shown{monotonicNs()};
            shown.ended = view->rootObject()->property("isReady").toBool();
            if (!shown.ended && pane) {
                shown.step = stepNumber.match(pane->property("stepLine").toString())
                                 .captured(1)
                                 .toLongLong();
                if (!bar->property("busy").toBool())
                    shown.pixel = int(
                        std::lround(bar->property("position").toDouble() * barWidth));
            }
            frames.push_back(shown);
        },
        Qt::DirectConnection);
    blocks.emplace();
    input = std::make_unique<InputProbe>(view.get());
    runBuild(installer, loop);
    // The end's frame.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    run.inputMs = input->latenciesMs();
    input.reset();
    qunsetenv("ORV_BENCH_TIMES");
    if (shape == Shape::Build)
        run.stateVisibleMs = longestUntilShownMs(readChanges(changesFile), frames, barWidth);
    return run;
}

// The fresh process of window_rss_mb: the window through one stress flood of `lines`; prints
// its peak resident memory.
int rssRun(int lines) {
    setFlood(Shape::Stress, lines);
    Installer installer(settings());
    QEventLoop loop;
    QObject::connect(&installer, &Installer::phaseChanged, &loop, [&] {
        if (installer.phase().kind() != Phase::Working) loop.quit();
    });
    std::unique_ptr<QQuickView> view = showWorkingPane(installer);
    runBuild(installer, loop);
    std::printf("%.1f %d %d\n", BenchFigures::peakResidentMb(), view->width(), view->height());
    return 0;
}

// The last line of what `program` prints with `arguments`, as numbers.
QList<QByteArray> lastLineOf(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(120'000) || process.exitCode() != 0) {
        std::fprintf(stderr, "bench_gui: %s did not end well\n", qPrintable(program));
        std::exit(1);
    }
    return process.readAllStandardOutput().trimmed().split('\n').last().split(' ');
}

void printSpread(const char* name, const Samples& samples, const char* unit) {
    std::printf("  %s, %s: min %.3f, median %.3f, max %.3f (%zu)\n", name, unit, samples.min(),
                samples.median(), samples.max(), samples.values.size());
}

void windowCost(Shape shape, int pairs) {
    Samples headless, shown, seconds, added;
    for (int pair = -1; pair < pairs; ++pair) { // pair -1: the warm-up, not counted
        CpuRun without, with;
        if (BenchFigures::firstOfPair(pair + 2)) {
            without = cpuRun(shape, false);
            with = cpuRun(shape, true);
        } else {
            with = cpuRun(shape, true);
            without = cpuRun(shape, false);
        }
        if (pair < 0) continue;
        headless.add(without.mainCpuSeconds);
        shown.add(with.mainCpuSeconds);
        seconds.add(without.seconds);
        added.add((with.mainCpuSeconds - without.mainCpuSeconds) / without.seconds * 1000);
    }
    std::printf("%s flood, %d pairs:\n", nameOf(shape), pairs);
    printSpread("main thread CPU, headless", headless, "s");
    printSpread("main thread CPU, window on screen", shown, "s");
    printSpread("the flood's length, headless", seconds, "s");
    BenchFigures::print(shape == Shape::Build ? "window_ms_per_s.build" : "window_ms_per_s.stress",
                        added, "%.1f", "≤ 20");
}

} // namespace

int main(int argc, char** argv) {
    HeapTuning::keepLargeBlocksApart(); // as the application does
    const QTemporaryDir root(BenchEnvironment::workFolder(QStringLiteral("bench_gui")));
    BenchEnvironment::isolate(root);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ViewStartup::prepareApplication();
    if (!QFileInfo(Paths::python()).isExecutable()) {
        std::fprintf(stderr, "bench_gui: no generator at %s\n", qPrintable(Paths::python()));
        return 1;
    }
    const QStringList arguments = app.arguments();
    if (arguments.value(1) == QLatin1String("--rss")) return rssRun(arguments.value(2).toInt());

    // Named floods ("build", "stress") measure their window's cost alone.
    const QStringList only = arguments.mid(1);
    const int pairs = BenchFigures::rounds(15);
    if (!only.isEmpty()) {
        for (const QString& flood : only)
            windowCost(flood == QLatin1String("build") ? Shape::Build : Shape::Stress, pairs);
        return 0;
    }
    windowCost(Shape::Build, pairs);
    windowCost(Shape::Stress, pairs);

    Samples inputP99, inputMax, blocks, visible;
    const int runs = BenchFigures::rounds(8);
    for (Shape shape : {Shape::Build, Shape::Stress}) {
        responseRun(shape, root.filePath("changes")); // warm-up
        for (int run = 0; run < runs; ++run) {
            const ResponseRun response = responseRun(shape, root.filePath("changes"));
            Samples input;
            for (double ms : response.inputMs)
                input.add(ms);
            if (!input.isEmpty()) {
                inputP99.add(input.quantile(0.99));
                inputMax.add(input.max());
            }
            blocks.add(response.blockMs);
            if (shape == Shape::Build) visible.add(response.stateVisibleMs);
        }
    }
    std::printf("responsiveness, %d runs of each flood\n", runs);
    BenchFigures::print("input_to_frame_p99_ms", inputP99, "%.1f", "≤ 16");
    BenchFigures::print("input_to_frame_max_ms", inputMax, "%.1f", "≤ 33");
    BenchFigures::print("window_block_ms", blocks, "%.1f", "≤ 10");
    BenchFigures::print("state_visible_ms", visible, "%.1f", "≤ 100");

    // Fresh processes, alternating with the bare window's, for each flood size.
    Samples window, bare;
    for (int lines : {160'000, 2'000'000, 16'000'000}) {
        const QList<QByteArray> figures =
            lastLineOf(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--rss"), QString::number(lines)});
        window.add(figures.value(0).toDouble());
        const QList<QByteArray> bareFigures =
            lastLineOf(QStringLiteral(ORV_BENCH_BAREFRAME),
                       {QString::fromLatin1(figures.value(1)), QString::fromLatin1(figures.value(2)),
                        QStringLiteral("--rss")});
        bare.add(bareFigures.value(0).toDouble());
        std::printf("  peak RSS with %d lines: %.1f MB, a bare window of %sx%s: %.1f MB\n", lines,
                    window.values.back(), figures.value(1).constData(),
                    figures.value(2).constData(), bare.values.back());
    }
    char target[128];
    std::snprintf(target, sizeof target,
                  "≤ %.1f (the bare window's %.1f + 12), flat within 2 (%.1f from least to most)",
                  bare.median() + 12, bare.median(), window.max() - window.min());
    BenchFigures::print("window_rss_mb", window, "%.1f", target);
    return 0;
}
