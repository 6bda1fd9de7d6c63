#include "setup/Installer.h"

#include "main/Paths.h"
#include "platform/CompilerTools.h"
#include "process/OutputCapture.h"
#include "process/Spawn.h"
#include "setup/BuildRun.h"
#include "setup/LineProtocol.h"

#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <array>

namespace {

struct Tuning {
    QString checkProgram;
    QStringList checkArguments;
    int toolsWatchIntervalMs = 5000;
    int statusTimeoutMs = 30'000;
};

Tuning& tuning() {
    static Tuning value;
    return value;
}

// Exit status 0 of a command run with its output thrown away; false when it cannot run.
bool succeeds(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForFinished(-1)) return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

std::vector<std::string> buildEnvironment() {
    return Spawn::environment({{"ORV_PGROUP", "1"}, {"PYTHONUNBUFFERED", "1"}});
}

} // namespace

Installer::Installer(QObject* parent)
    : QObject(parent), m_log(new LogModel(this)), m_toolsWatch(new QTimer(this)) {
    m_toolsWatch->setSingleShot(true);
    m_toolsWatch->setTimerType(Qt::PreciseTimer);
    connect(m_toolsWatch, &QTimer::timeout, this, &Installer::checkTools);
}

Installer::~Installer() {
    // Runs still going stop with the object that owns them.
    qDeleteAll(findChildren<BuildRun*>(Qt::FindDirectChildrenOnly));
}

void Installer::setPhase(const Phase& phase) {
    m_phase = phase;
    emit phaseChanged();
}
void Installer::setIso(const QUrl& iso) {
    m_iso = iso;
    emit isoChanged();
}
void Installer::setPatch(const QUrl& patch) {
    m_patch = patch;
    emit patchChanged();
}
void Installer::setStep(const QString& step) {
    m_step = step;
    emit stepChanged();
}
void Installer::setStepIndex(qint64 index) {
    m_stepIndex = index;
    emit stepIndexChanged();
}
void Installer::setStepCount(qint64 count) {
    m_stepCount = count;
    emit stepCountChanged();
}
void Installer::setFraction(std::optional<double> fraction) {
    m_fraction = fraction;
    emit fractionChanged();
}
void Installer::appendLog(const QStringList& lines) {
    m_log->append(lines);
    emit logChanged();
}
void Installer::clearLog() {
    m_log->clear();
    emit logChanged();
}
void Installer::setStarted(const QDateTime& started) {
    m_started = started;
    emit startedChanged();
}
void Installer::setNeedsDisc(bool needsDisc) {
    m_needsDisc = needsDisc;
    emit needsDiscChanged();
}
void Installer::setPicking(const QString& id) {
    m_picking = id;
    emit pickingChanged();
}
void Installer::setDropTarget(const QString& id) {
    m_dropTarget = id;
    emit dropTargetChanged();
}
void Installer::setShowDetails(bool show) {
    m_showDetails = show;
    emit showDetailsChanged();
}
void Installer::setOwnFiles(bool ownFiles) {
    m_ownFiles = ownFiles;
    emit ownFilesChanged();
}
void Installer::setAskedForTools(bool asked) {
    m_askedForTools = asked;
    emit askedForToolsChanged();
}
void Installer::setToolsRequestUnavailable(bool unavailable) {
    m_toolsRequestUnavailable = unavailable;
    emit toolsRequestUnavailableChanged();
}

void Installer::start() {
    if (!hasCompiler()) {
        setPhase(Phase::needTools());
        return;
    }
    setPhase(Phase::working());
    clearLog();
    setStep(tr("Starting"));
    setStepIndex(0);
    setStepCount(0);
    setFraction(std::nullopt);
    setStarted(QDateTime::currentDateTime());
    m_cancelled = false;

    // A newer run makes every earlier one's output and exit irrelevant to the setup state.
    const quint64 runId = ++m_runId;
    m_process = nullptr;
    auto* run = new BuildRun(
        {Paths::python(), arguments(modeArguments()), buildEnvironment(), Paths::installLog()},
        this);
    connect(run, &BuildRun::linesRead, this, [this, run, runId](const QString& lines) {
        if (runId == m_runId && run == m_process) applyLines(lines);
    });
    connect(run, &BuildRun::finished, this, [this, run, runId](int status) {
        run->deleteLater();
        if (runId == m_runId && run == m_process) handleExit(status);
    });
    if (!run->start()) {
        const QString error = run->errorString();
        delete run;
        setPhase(Phase::failed(tr("The build could not start: %1").arg(error)));
        return;
    }
    m_process = run;
}

void Installer::cancel() {
    if (!m_process || !m_process->isRunning()) return;
    m_cancelled = true;
    m_process->terminate();
}

QStringList Installer::modeArguments() const {
    if (m_ownFiles && m_iso.isLocalFile() && m_patch.isLocalFile())
        return {QStringLiteral("--iso"), m_iso.toLocalFile(), QStringLiteral("--patch"),
                m_patch.toLocalFile()};
    return {QStringLiteral("--download")};
}

// A chunk's lines are applied in order to the line protocol's state; then each property that
// they assigned is assigned once, with its final value, and the log receives the chunk's output
// lines as one batch: a loud chunk updates the views once, not once per line. Of a long batch
// only the newest lines fit in the log, so only those become texts; the others are remembered
// in a ring that they fall out of.
void Installer::applyLines(const QString& lines) {
    LineProtocol::State state{m_step, m_stepIndex, m_stepCount, m_fraction, m_phase};
    unsigned changes = LineProtocol::NoChange;
    std::array<QStringView, LogModel::limit> newest;
    size_t logged = 0;
    const QStringView text(lines);
    for (qsizetype start = 0; start < text.size();) {
        const qsizetype end = text.indexOf(u'\n', start);
        const QStringView line = text.sliced(start, end - start);
        const unsigned lineChanges = LineProtocol::isPlainOutput(line)
                                         ? unsigned(LineProtocol::Logged)
                                         : LineProtocol::apply(state, line);
        if (lineChanges & LineProtocol::Logged) newest[logged++ % newest.size()] = line;
        changes |= lineChanges;
        start = end + 1;
    }
    assignChanged(state, changes);
    const size_t kept = std::min(logged, newest.size());
    if (kept == 0) return;
    QStringList batch;
    batch.reserve(qsizetype(kept));
    for (size_t i = logged - kept; i < logged; ++i)
        batch.append(newest[i % newest.size()].toString());
    appendLog(batch);
}

void Installer::assignChanged(const LineProtocol::State& state, unsigned changes) {
    if (changes & LineProtocol::StepIndexChanged) setStepIndex(state.stepIndex);
    if (changes & LineProtocol::StepCountChanged) setStepCount(state.stepCount);
    if (changes & LineProtocol::StepChanged) setStep(state.step);
    if (changes & LineProtocol::FractionChanged) setFraction(state.fraction);
    if (changes & LineProtocol::PhaseChanged) setPhase(state.phase);
}

void Installer::handleExit(int status) {
    m_process = nullptr;
    if (m_cancelled) {
        setPhase(m_needsDisc ? Phase::choose() : Phase::failed(tr("The build was cancelled.")));
    } else if (status == 0) {
        setPhase(Phase::ready());
        setNeedsDisc(false);
        if (m_onDone) m_onDone();
    } else if (m_phase.kind() != Phase::Failed) {
        setPhase(
            Phase::failed(tr("The build stopped (exit %1). Its log has the details.").arg(status)));
    }
}

void Installer::installTools() {
    CompilerTools::requestInstall([self = QPointer<Installer>(this)] {
        if (self) self->setToolsRequestUnavailable(true);
    });
    m_toolsWatch->start(0);
}

// One check of the tools watch. The watch moves the setup on only from the tools pane, so a
// watch that finds the tools after the setup has moved on changes nothing and starts no build.
void Installer::checkTools() {
    if (!hasCompiler()) {
        m_toolsWatch->start(tuning().toolsWatchIntervalMs);
        return;
    }
    if (m_phase.kind() != Phase::NeedTools) return;
    if (m_needsDisc) {
        setPhase(Phase::choose());
    } else {
        setPhase(Phase::working());
        start();
    }
}

std::optional<Status> Installer::status() {
    if (!Paths::exists(Paths::python())) return std::nullopt;
    const std::optional<QByteArray> output = OutputCapture::run(
        Paths::python(), arguments({QStringLiteral("--status")}), tuning().statusTimeoutMs);
    if (!output) return std::nullopt;
    return Status::fromOutput(*output);
}

QStringList Installer::arguments(const QStringList& mode) {
    return QStringList{QStringLiteral("-I"),
                       Paths::installer(),
                       QStringLiteral("--dest"),
                       Paths::home(),
                       QStringLiteral("--xlift"),
                       Paths::xlift(),
                       QStringLiteral("--sdl-frameworks"),
                       Paths::frameworks()} +
           mode;
}

bool Installer::hasCompiler() {
    const Tuning& current = tuning();
    if (current.checkProgram.isEmpty()) return CompilerTools::present();
    return succeeds(current.checkProgram, current.checkArguments);
}

void Installer::setCompilerCheck(const QString& program, const QStringList& arguments) {
    tuning().checkProgram = program;
    tuning().checkArguments = arguments;
}

void Installer::setToolsWatchInterval(int milliseconds) {
    tuning().toolsWatchIntervalMs = milliseconds;
}

void Installer::setStatusTimeout(int milliseconds) {
    tuning().statusTimeoutMs = milliseconds;
}
