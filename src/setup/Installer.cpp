#include "setup/Installer.h"

#include "base/Paths.h"
#include "process/LineBatch.h"
#include "process/Spawn.h"
#include "setup/BuildRun.h"
#include "setup/LineProtocol.h"
#include "setup/StatusQuery.h"
#include "setup/ToolsWatch.h"

#include <QVarLengthArray>

#include <array>

namespace {

// The answer is one line of a few hundred bytes. A script that writes more is not answering;
// past this bound, the one the update feed's download has too, its output is not kept at all.
constexpr qsizetype maxStatusOutput = qsizetype(1) << 20;

// A build started this soon after a check found the compiler tools (as the launch's check
// has, just before it starts one) does not compile to check again.
constexpr std::chrono::seconds freshToolsFinding{5};

std::vector<std::string> buildEnvironment() {
    return Spawn::environment({{"ORV_PGROUP", "1"}, {"PYTHONUNBUFFERED", "1"}});
}

// Applies the newest of `progressLines` (progress and bracket lines, oldest first) that sets the
// progress figure; the ones before it cannot change the figure that remains.
unsigned applyNewestProgress(LineProtocol::State& state, const auto& progressLines) {
    for (auto line = progressLines.rbegin(); line != progressLines.rend(); ++line) {
        const unsigned changes = LineProtocol::apply(state, *line) & ~LineProtocol::Logged;
        if (changes & LineProtocol::FractionChanged) return changes;
    }
    return LineProtocol::NoChange;
}

} // namespace

Installer::Installer(QObject* parent) : Installer(Settings(), parent) {}

Installer::Installer(Settings settings, QObject* parent)
    : QObject(parent), m_log(new LogModel(this)), m_settings(std::move(settings)),
      m_tools(new ToolsWatch(m_settings.compilerCheck, m_settings.toolsWatchIntervalMs, this)) {
    connect(m_tools, &ToolsWatch::checked, this, &Installer::startChecked);
    connect(m_tools, &ToolsWatch::appeared, this, &Installer::toolsAppeared);
    connect(m_tools, &ToolsWatch::requestUnavailable, this,
            [this] { setToolsRequestUnavailable(true); });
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
    m_startPending = true;
    m_tools->checkUnlessFresh(freshToolsFinding);
}

void Installer::startChecked(bool toolsPresent) {
    if (!m_startPending) return;
    m_startPending = false;
    if (toolsPresent) {
        beginRun();
    } else {
        setPhase(Phase::needTools());
    }
}

// The script starts before the setup state is reset: the working pane that the new phase brings
// is built while the script starts up. Everything the run reports arrives queued, so it still
// finds the reset state.
void Installer::beginRun() {
    supersedeRun();
    auto* run = new BuildRun({Paths::python(), arguments(modeArguments()), buildEnvironment(),
                              Paths::installLog(), Paths::guard()},
                             this);
    connect(run, &BuildRun::linesRead, this, &Installer::applyLines);
    connect(run, &BuildRun::finished, this, &Installer::handleExit);
    connect(run, &BuildRun::finished, run, &QObject::deleteLater);
    connect(run, &BuildRun::failedToStart, this, &Installer::handleStartFailure);
    connect(run, &BuildRun::failedToStart, run, &QObject::deleteLater);
    m_run = run;
    run->start();

    setPhase(Phase::working());
    clearLog();
    setStep(tr("Starting"));
    setStepIndex(0);
    setStepCount(0);
    setFraction(std::nullopt);
    setStarted(QDateTime::currentDateTime());
    m_cancelled = false;
}

void Installer::handleStartFailure(const QString& reason) {
    m_run = nullptr;
    setPhase(Phase::failed(tr("The build could not start: %1").arg(reason)));
}

// A newer build makes an earlier one's output and exit irrelevant to the setup state.
void Installer::supersedeRun() {
    if (!m_run) return;
    disconnect(m_run, nullptr, this, nullptr);
    m_run = nullptr;
}

void Installer::cancel() {
    if (m_startPending) {
        m_startPending = false;
        endCancelled();
        return;
    }
    if (!m_run || !m_run->isRunning()) return;
    m_cancelled = true;
    m_run->terminate();
}

QStringList Installer::modeArguments() const {
    if (m_ownFiles && m_iso.isLocalFile() && m_patch.isLocalFile())
        return {QStringLiteral("--iso"), m_iso.toLocalFile(), QStringLiteral("--patch"),
                m_patch.toLocalFile()};
    return {QStringLiteral("--download")};
}

// A chunk's lines are applied in order to the line protocol's state; then each property that
// they assigned is assigned once, with its final value, and the log receives the chunk's output
// lines as one batch: a loud chunk updates the views once, not once per line. Only the last
// step line that takes effect decides the step, so only it is read in full. Progress and
// bracket lines after it decide the progress figure only through the last of them that sets
// it, so only those from the newest back to that one are read. Of a long batch only the newest
// lines fit in the log; the log's rows are views into the batch's text.
//
// Only the first piece of a cut line can be a line of the protocol; the later pieces go to the
// log when the first did, so the tail of a long protocol line (an error message) is not logged.
void Installer::applyLines(const LineBatch& lines) {
    LineProtocol::State state{m_step, m_stepIndex, m_stepCount, m_fraction, m_phase};
    unsigned changes = LineProtocol::NoChange;
    std::array<QStringView, LogModel::limit> newest;
    size_t logged = 0;
    QStringView newestStep;
    QVarLengthArray<QStringView, 64> progressLines; // since the newest step line
    lines.forEachPiece([&](QStringView line, bool continuation) {
        if (!continuation) {
            unsigned lineChanges = LineProtocol::Logged;
            if (LineProtocol::isPlainOutput(line)) {
                // logged as it is
            } else if (LineProtocol::isProgressLine(line)) {
                progressLines.append(line);
                lineChanges = line.startsWith(u'[') ? unsigned(LineProtocol::Logged) : 0;
            } else if (LineProtocol::isStepLine(line)) {
                newestStep = line;
                progressLines.clear();
                lineChanges = LineProtocol::NoChange;
            } else {
                lineChanges = LineProtocol::apply(state, line);
                changes |= lineChanges;
            }
            m_lineLogged = lineChanges & LineProtocol::Logged;
        }
        if (m_lineLogged) newest[logged++ % newest.size()] = line;
    });
    if (!newestStep.isNull()) changes |= LineProtocol::apply(state, newestStep);
    changes |= applyNewestProgress(state, progressLines);
    assignChanged(state, changes);
    const size_t kept = std::min(logged, newest.size());
    if (kept == 0) return;
    QList<QStringView> rows;
    rows.reserve(qsizetype(kept));
    for (size_t i = logged - kept; i < logged; ++i)
        rows.append(newest[i % newest.size()]);
    m_log->append(lines.text(), rows);
    emit logChanged();
}

void Installer::assignChanged(const LineProtocol::State& state, unsigned changes) {
    if (changes & LineProtocol::StepIndexChanged) setStepIndex(state.stepIndex);
    if (changes & LineProtocol::StepCountChanged) setStepCount(state.stepCount);
    if (changes & LineProtocol::StepChanged) setStep(state.step);
    if (changes & LineProtocol::FractionChanged) setFraction(state.fraction);
    if (changes & LineProtocol::PhaseChanged) setPhase(state.phase);
}

void Installer::handleExit(int status) {
    m_run = nullptr;
    if (m_cancelled) {
        endCancelled();
    } else if (status == 0) {
        setPhase(Phase::ready());
        setNeedsDisc(false);
        if (m_onDone) m_onDone();
    } else if (m_phase.kind() != Phase::Failed) {
        setPhase(
            Phase::failed(tr("The build stopped (exit %1). Its log has the details.").arg(status)));
    }
}

void Installer::endCancelled() {
    setPhase(m_needsDisc ? Phase::choose() : Phase::failed(tr("The build was cancelled.")));
}

void Installer::installTools() {
    m_tools->requestInstall();
}

// The watch moves the setup on only from the tools pane, so tools found after the setup has
// moved on change nothing and start no build.
void Installer::toolsAppeared() {
    if (m_phase.kind() != Phase::NeedTools) return;
    if (m_needsDisc) {
        setPhase(Phase::choose());
    } else {
        setPhase(Phase::working());
        start();
    }
}

void Installer::queryStatus() {
    if (m_statusQuery || !Paths::exists(Paths::python())) return;
    m_statusQuery = std::make_unique<StatusQuery>(
        ChildRun::Command{Paths::python(), arguments({QStringLiteral("--status")}), {}},
        ChildRun::Limits{m_settings.statusTimeoutMs, maxStatusOutput});
}

std::optional<Status> Installer::status() {
    queryStatus();
    if (!m_statusQuery) return std::nullopt;
    const std::optional<ChildRun::Result> result = m_statusQuery->answer();
    m_statusQuery.reset();
    if (!result) return std::nullopt;
    return Status::fromOutput(result->output);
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
