#include "setup/BuildReader.h"

#include "process/ExitWatch.h"
#include "process/GroupGuard.h"
#include "process/OutputPump.h"
#include "process/Spawn.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

#include <sys/wait.h>

namespace {

// A larger pipe means fewer, larger chunks for a loud script; one read takes what it holds.
constexpr int pipeSize = 1 << 20;
// Output that arrives within this time of a chunk's first bytes joins that chunk (up to a full
// buffer). A loud script writes in small pieces, each a chunk of its own otherwise: every chunk
// costs decoding its newest lines and updating the log, which the next chunk then replaces. A
// quiet script's lines reach the log this much later at most.
constexpr int gatherMs = 2;

} // namespace

BuildReader::BuildReader(Launch launch, std::shared_ptr<Flow> flow)
    : m_launch(std::move(launch)), m_flow(std::move(flow)) {}

// Runs on the reader's thread as that thread ends. A script still running then (its run was
// abandoned and its group already asked to stop) is left to its guard.
BuildReader::~BuildReader() {
    // The run set it after its last use of this object, before it ended this thread. Reading it
    // orders that use before this end in a way that race checkers can see, which the thread's
    // quit (inside Qt) is not.
    m_flow->abandoned.load(std::memory_order_acquire);
    unwatchGuard();
    if (m_pump && m_pump->exitWatch() && !m_pump->exitWatch()->hasEnded()) {
        disconnect(m_pump, nullptr, this, nullptr);
        m_pump->stopReading();
        stopAbandonedScript();
    }
    delete m_pump;
    m_pump = nullptr;
    m_flow->running = false;
    m_flow->readerDone.store(true, std::memory_order_release);
}

bool BuildReader::start() {
    try {
        startScript();
    } catch (const std::system_error& error) {
        m_errorString = QString::fromLocal8Bit(error.code().message());
        // A build that cannot start replaces the earlier log all the same, with an empty one.
        m_log.open(m_launch.logPath);
        m_log.close();
        return false;
    }
    connect(m_pump, &OutputPump::ended, this, &BuildReader::handleExit);
    return true;
}

// Starts the script with standard output and standard error on one pipe, in a process group of
// its own, and watches it until it ends. Throws std::system_error when it cannot start.
void BuildReader::startScript() {
    // A child of the reader, so that it moves to the reader's thread along with it.
    m_pump = new OutputPump({.ownGroup = true,
                             .withErrors = true,
                             .pipeSize = pipeSize,
                             .chunkSize = pipeSize,
                             .gatherMs = gatherMs},
                            this);
    m_pump->setSink([this](QByteArrayView chunk) { handOn(m_splitter.feed(chunk)); });
    Spawn spawn;
    const pid_t pid = m_pump->start(spawn, m_launch.program, m_launch.arguments,
                                    m_launch.environment, [this] { endGroup(); });
    m_guard = std::make_unique<GroupGuard>(pid, m_launch.guardProgram);
    m_flow->running = true;
}

// Waits for the guard's start, which has ended by then.
void BuildReader::watchGuard() {
    unwatchGuard();
    const int guardEnd = m_guard->descriptor();
    if (guardEnd < 0) return;
    m_guardWatch = new QSocketNotifier(guardEnd, QSocketNotifier::Read, this);
    connect(m_guardWatch, &QSocketNotifier::activated, this, &BuildReader::replaceGuard);
}

// Before the guard's descriptor is closed, so that no notifier outlives it.
void BuildReader::unwatchGuard() {
    if (!m_guardWatch) return;
    m_guardWatch->setEnabled(false);
    m_guardWatch->deleteLater();
    m_guardWatch = nullptr;
}

// The guard has ended while the script runs (someone killed it): a new one takes over its duty,
// so that the build still ends with this application whatever dies first. One that cannot
// start leaves the build unguarded, with the warning a build's start gives.
void BuildReader::replaceGuard() {
    unwatchGuard();
    ExitWatch* const watch = m_pump->exitWatch();
    if (watch->hasEnded()) return;
    m_guard = std::make_unique<GroupGuard>(watch->pid(), m_launch.guardProgram);
    watchGuard();
}

// A guard that has ended without this reader noticing yet (the quit came first) is replaced
// for the hand-over. False when no guard takes the group.
bool BuildReader::handOverToAGuard() {
    unwatchGuard();
    if (m_guard->handOver()) return true;
    m_guard = std::make_unique<GroupGuard>(m_pump->exitWatch()->pid(), m_launch.guardProgram);
    return m_guard->handOver();
}

// Whatever the script started and left behind in its group is stopped with it; the guard
// leaves while the group's id is still the script's.
void BuildReader::endGroup() {
    m_pump->exitWatch()->signalGroup(SIGTERM);
    unwatchGuard();
    m_guard->release();
}

// The run was abandoned (the application quits) after its group was sent SIGTERM. The guard
// gives the group its grace and kills what is left, also once this process has gone, so the
// script's own cleanup is not cut short and quitting does not wait for it. The script is
// reaped apart, whenever it ends. Without a guard the script is killed and reaped here.
void BuildReader::stopAbandonedScript() {
    ExitWatch* const watch = m_pump->exitWatch();
    if (!handOverToAGuard()) {
        watch->signalGroup(SIGKILL);
        watch->waitForEnded();
        return;
    }
    std::thread([pid = watch->pid()] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

void BuildReader::terminate() {
    if (m_flow->terminated.exchange(true)) return;
    if (m_pump && m_pump->exitWatch()) m_pump->exitWatch()->signalGroup(SIGTERM);
}

// A log that cannot be made leaves the build without one (see BuildLog for who writes where).
// Emptying the earlier log frees all of its pages at once, which takes milliseconds for a large
// one: the reader's thread does it, before it reads any output.
void BuildReader::openLog() {
    m_log.open(m_launch.logPath);
    m_pump->copyTo(m_log.device());
}

void BuildReader::handOn(const LineBatch& lines) {
    if (lines.isEmpty() || m_flow->abandoned) return;
    m_flow->credits.acquire();
    if (m_flow->abandoned) return;
    emit linesRead(lines);
}

// The pump has handed on what the script left in its output (see there).
void BuildReader::handleExit(int status) {
    m_log.close();
    m_flow->running = false;
    emit finished(WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
}
