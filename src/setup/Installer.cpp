#include "setup/Installer.h"

#include "base/Paths.h"
#include "process/LineBatch.h"
#include "process/Spawn.h"
#include "setup/BuildRun.h"
#include "setup/LineProtocol.h"
#include "setup/StatusQuery.h"
#include "setup/ToolsWatch.h"

#include <utility>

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

} // namespace

Installer::Installer(QObject* parent) : Installer(Settings(), parent) {}

Installer::Installer(Settings settings, QObject* parent)
    : QObject(parent), m_log(new LogModel(this)), m_settings(std::move(settings)),
      m_tools(new ToolsWatch(m_settings.compilerCheck, m_settings.toolsWatchIntervalMs, this)) {
    connect(m_tools, &ToolsWatch::checked, this, &Installer::startChecked);
    connect(m_tools, &ToolsWatch::appeared, this, &Installer::toolsAppeared);
    connect(m_tools, &ToolsWatch::requestUnavailable, this,
            [this] { setToolsRequestUnavailable(true); });
    m_publication.setSingleShot(true);
    connect(&m_publication, &QTimer::timeout, this, &Installer::publishProgress);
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
    emit progressChanged();
}
void Installer::setStepIndex(qint64 index) {
    m_stepIndex = index;
    emit progressChanged();
}
void Installer::setStepCount(qint64 count) {
    m_stepCount = count;
    emit progressChanged();
}
void Installer::setFraction(std::optional<double> fraction) {
    m_fraction = fraction;
    emit progressChanged();
}
// After what the build's output logged, as the lines would have come.
void Installer::appendLog(const QStringList& lines) {
    publishProgress();
    m_log->append(lines);
    emit progressChanged();
}
// With what the build's output logged and is not yet published.
void Installer::clearLog() {
    m_unpublishedLog.clear();
    m_unpublishedRows = 0;
    m_unpublishedCharacters = 0;
    m_log->clear();
    emit progressChanged();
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
void Installer::setKeyboardFocus(bool keyboard) {
    m_keyboardFocus = keyboard;
    emit keyboardFocusChanged();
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
void Installer::setDeciding(bool deciding) {
    m_deciding = deciding;
    emit decidingChanged();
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
    publishProgress();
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

// Each property that a chunk's lines assigned takes its final value, and the chunk's output
// lines are kept for the log as one batch, views into the batch's text; they are published
// with what other chunks changed (see publishProgress), and before a phase that the chunk
// set.
void Installer::applyLines(const LineBatch& lines) {
    const LineProtocol::BatchEffect effect = LineProtocol::applyBatch(
        {m_step, m_stepIndex, m_stepCount, m_fraction, m_phase, m_lineLogged}, lines,
        LogModel::limit);
    m_lineLogged = effect.state.continuationLogged;
    keepUnpublished(lines.text(), effect.rows, effect.state, effect.changes);
    if (effect.changes & LineProtocol::PhaseChanged) {
        publishProgress();
        setPhase(effect.state.phase);
    } else if (m_unpublishedCharacters > unpublishedCharacterLimit) {
        publishProgress();
    } else {
        schedulePublication();
    }
}

void Installer::keepUnpublished(const QString& text, const QList<QStringView>& rows,
                                const LineProtocol::State& state, unsigned changes) {
    if (!rows.isEmpty()) {
        m_unpublishedLog.append(LogModel::kept(text, rows));
        m_unpublishedRows += rows.size();
        for (const QStringView row : rows)
            m_unpublishedCharacters += row.size();
        m_unpublished = true;
    }
    if (changes & LineProtocol::StepIndexChanged) m_stepIndex = state.stepIndex;
    if (changes & LineProtocol::StepCountChanged) m_stepCount = state.stepCount;
    if (changes & LineProtocol::StepChanged) m_step = state.step;
    if (changes & LineProtocol::FractionChanged) m_fraction = state.fraction;
    if (changes & ~unsigned(LineProtocol::PhaseChanged)) m_unpublished = true;
    // Batches all of whose rows newer ones push out of the log need not wait.
    while (!m_unpublishedLog.isEmpty() &&
           m_unpublishedRows - m_unpublishedLog.front().rows.size() >= LogModel::limit) {
        m_unpublishedRows -= m_unpublishedLog.front().rows.size();
        for (const QStringView row : m_unpublishedLog.front().rows)
            m_unpublishedCharacters -= row.size();
        m_unpublishedLog.removeFirst();
    }
}

// At once after a pause, else `publishGapMs` after the last publication.
void Installer::schedulePublication() {
    if (!m_unpublished || m_publication.isActive()) return;
    const qint64 since = m_sincePublished.isValid() ? m_sincePublished.elapsed() : publishGapMs;
    if (since >= publishGapMs)
        publishProgress();
    else
        m_publication.start(int(publishGapMs - since));
}

void Installer::publishProgress() {
    m_publication.stop();
    if (!m_unpublished) return;
    m_unpublished = false;
    m_log->append(std::exchange(m_unpublishedLog, {}));
    m_unpublishedRows = 0;
    m_unpublishedCharacters = 0;
    m_sincePublished.start();
    emit progressChanged();
}

void Installer::handleExit(int status) {
    m_run = nullptr;
    publishProgress();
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
