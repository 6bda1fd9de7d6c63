#pragma once

#include "process/ChildRun.h"
#include "setup/LineProtocol.h"
#include "setup/LogModel.h"
#include "setup/Phase.h"
#include "setup/Status.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class BuildRun;
class LineBatch;
class StatusQuery;
class ToolsWatch;

// The setup state that the setup window shows and changes, and the operations that drive a
// build: a facade over the current build's run (BuildRun) and the compiler tools (ToolsWatch).
// Lives on the main thread; every assignment to a property notifies, also when the value is
// unchanged.
//
// The build's progress (its step, fraction and log) is published in one signal,
// `progressChanged`. What the build's output changes is published at once when it comes after
// a pause, and while output keeps coming at most every `publishGapMs`, all that came since in
// one go: a loud build does not make the views follow every chunk of its output. Everything
// output changed is published, in order, before the phase changes.
class Installer : public QObject {
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase WRITE setPhase NOTIFY phaseChanged)
    Q_PROPERTY(QUrl iso READ iso WRITE setIso NOTIFY isoChanged)
    Q_PROPERTY(QUrl patch READ patch WRITE setPatch NOTIFY patchChanged)
    Q_PROPERTY(QString step READ step WRITE setStep NOTIFY progressChanged)
    Q_PROPERTY(qint64 stepIndex READ stepIndex WRITE setStepIndex NOTIFY progressChanged)
    Q_PROPERTY(qint64 stepCount READ stepCount WRITE setStepCount NOTIFY progressChanged)
    // Whether there is a progress figure, and the figure (0 without one).
    Q_PROPERTY(bool hasFraction READ hasFraction NOTIFY progressChanged)
    Q_PROPERTY(double fraction READ fractionValue NOTIFY progressChanged)
    // The build's latest output lines (at most 4000), as a list model.
    Q_PROPERTY(LogModel* log READ log CONSTANT)
    Q_PROPERTY(QString lastLine READ lastLine NOTIFY progressChanged)
    Q_PROPERTY(QDateTime started READ started WRITE setStarted NOTIFY startedChanged)
    Q_PROPERTY(bool needsDisc READ needsDisc WRITE setNeedsDisc NOTIFY needsDiscChanged)
    Q_PROPERTY(QString picking READ picking WRITE setPicking NOTIFY pickingChanged)
    Q_PROPERTY(QString dropTarget READ dropTarget WRITE setDropTarget NOTIFY dropTargetChanged)
    Q_PROPERTY(bool showDetails READ showDetails WRITE setShowDetails NOTIFY showDetailsChanged)
    // True once the keyboard (Tab, Shift+Tab) has moved the focus in the setup window, until the
    // next click there: only then does the focused control show its ring and take Return.
    Q_PROPERTY(
        bool keyboardFocus READ keyboardFocus WRITE setKeyboardFocus NOTIFY keyboardFocusChanged)
    Q_PROPERTY(bool ownFiles READ ownFiles WRITE setOwnFiles NOTIFY ownFilesChanged)
    Q_PROPERTY(
        bool askedForTools READ askedForTools WRITE setAskedForTools NOTIFY askedForToolsChanged)
    // True once the platform could not be asked to install the compiler tools (no package
    // service on Linux): the tools pane then tells the player how to install them by hand.
    Q_PROPERTY(bool toolsRequestUnavailable READ toolsRequestUnavailable NOTIFY
                   toolsRequestUnavailableChanged)
    // True while the launch's decision waits for the compiler tools check: the window then shows
    // no pane, since the decision may replace whatever pane it showed.
    Q_PROPERTY(bool deciding READ deciding WRITE setDeciding NOTIFY decidingChanged)

  public:
    // The least time between two publications of what a loud build's output changed.
    static constexpr int publishGapMs = 64;
    // Unpublished log rows of more characters than this are published at once: the log and
    // what waits for it would otherwise hold twice the log's longest lines.
    static constexpr qsizetype unpublishedCharacterLimit = qsizetype(1) << 20;

    // What the installer works with; the defaults are the real ones.
    struct Settings {
        // The command whose exit status 0 says that the compiler tools are there; an empty
        // program means the platform's own check.
        ChildRun::Command compilerCheck;
        int toolsWatchIntervalMs = 5000;
        int statusTimeoutMs = 30'000;
    };

    explicit Installer(QObject* parent = nullptr);
    explicit Installer(Settings settings, QObject* parent = nullptr);
    ~Installer() override;

    Phase phase() const { return m_phase; }
    void setPhase(const Phase& phase);
    QUrl iso() const { return m_iso; }
    void setIso(const QUrl& iso);
    QUrl patch() const { return m_patch; }
    void setPatch(const QUrl& patch);
    QString step() const { return m_step; }
    void setStep(const QString& step);
    qint64 stepIndex() const { return m_stepIndex; }
    void setStepIndex(qint64 index);
    qint64 stepCount() const { return m_stepCount; }
    void setStepCount(qint64 count);
    std::optional<double> fraction() const { return m_fraction; }
    bool hasFraction() const { return m_fraction.has_value(); }
    void setFraction(std::optional<double> fraction);
    LogModel* log() const { return m_log; }
    QString lastLine() const { return m_log->last(); }
    void appendLog(const QStringList& lines);
    void clearLog();
    QDateTime started() const { return m_started; }
    void setStarted(const QDateTime& started);
    bool needsDisc() const { return m_needsDisc; }
    void setNeedsDisc(bool needsDisc);
    QString picking() const { return m_picking; }
    void setPicking(const QString& id);
    QString dropTarget() const { return m_dropTarget; }
    void setDropTarget(const QString& id);
    bool showDetails() const { return m_showDetails; }
    void setShowDetails(bool show);
    bool keyboardFocus() const { return m_keyboardFocus; }
    void setKeyboardFocus(bool keyboard);
    bool ownFiles() const { return m_ownFiles; }
    void setOwnFiles(bool ownFiles);
    bool askedForTools() const { return m_askedForTools; }
    void setAskedForTools(bool asked);
    bool toolsRequestUnavailable() const { return m_toolsRequestUnavailable; }
    void setToolsRequestUnavailable(bool unavailable);
    bool deciding() const { return m_deciding; }
    void setDeciding(bool deciding);

    // Run once after each build that ends with exit status 0, on the main thread.
    void setOnDone(std::function<void()> onDone) { m_onDone = std::move(onDone); }

    // Begins a build, once the compiler tools were found (else the tools pane follows): from
    // `iso` and `patch` when `ownFiles` and both are set, else by download. Returns at once:
    // the check runs first. A build that still runs then goes on unheard.
    Q_INVOKABLE void start();
    // Stops the running build, or the build about to start, if any.
    Q_INVOKABLE void cancel();
    // A build runs, or one is about to start once the compiler tools check answers.
    bool buildUnderWay() const { return m_startPending || m_run != nullptr; }
    // Asks the platform to install the compiler tools and watches until they are there.
    Q_INVOKABLE void installTools();

    // Asks the install script for its status in the background; the next `status()` collects
    // that answer instead of asking again.
    void queryStatus();
    // The install script's answer in status mode; none on any failure. Blocks until it is there.
    std::optional<Status> status();
    // The install script's fixed arguments followed by `mode`.
    static QStringList arguments(const QStringList& mode);
    // The compiler tools: their check, the offer to install them and their watch.
    ToolsWatch* tools() const { return m_tools; }

  signals:
    void phaseChanged();
    void isoChanged();
    void patchChanged();
    // The step, its index or count, the fraction or the log changed.
    void progressChanged();
    void startedChanged();
    void needsDiscChanged();
    void pickingChanged();
    void dropTargetChanged();
    void showDetailsChanged();
    void keyboardFocusChanged();
    void ownFilesChanged();
    void askedForToolsChanged();
    void toolsRequestUnavailableChanged();
    void decidingChanged();

  private:
    double fractionValue() const { return m_fraction.value_or(0); }
    QStringList modeArguments() const;
    void startChecked(bool toolsPresent);
    void beginRun();
    void supersedeRun();
    void applyLines(const LineBatch& lines);
    void keepUnpublished(const QString& text, const QList<QStringView>& rows,
                         const LineProtocol::State& state, unsigned changes);
    void schedulePublication();
    void publishProgress();
    void handleExit(int status);
    void handleStartFailure(const QString& reason);
    void endCancelled();
    void toolsAppeared();

    Phase m_phase = Phase::choose();
    QUrl m_iso;
    QUrl m_patch;
    QString m_step;
    qint64 m_stepIndex = 0;
    qint64 m_stepCount = 0;
    std::optional<double> m_fraction;
    LogModel* m_log;
    QDateTime m_started = QDateTime::currentDateTime();
    bool m_needsDisc = true;
    QString m_picking;
    QString m_dropTarget;
    bool m_showDetails = false;
    bool m_keyboardFocus = false;
    bool m_ownFiles = false;
    bool m_askedForTools = false;
    bool m_toolsRequestUnavailable = false;
    bool m_deciding = false;
    std::function<void()> m_onDone;

    Settings m_settings;
    // The current build's run. Earlier runs that still run are children until they end,
    // disconnected: what they print or how they end no longer reaches the setup state.
    BuildRun* m_run = nullptr;
    bool m_startPending = false; // a start waits for the tools check
    // The line whose later pieces may still arrive went to the log: so do those pieces.
    bool m_lineLogged = false;
    bool m_cancelled = false;
    // What the build's output changed and is not yet published: the log's new rows and whether
    // the step or fraction changed.
    QList<LogModel::Batch> m_unpublishedLog;
    qsizetype m_unpublishedRows = 0;
    qsizetype m_unpublishedCharacters = 0;
    bool m_unpublished = false;
    QTimer m_publication;
    QElapsedTimer m_sincePublished;
    ToolsWatch* m_tools;
    std::unique_ptr<StatusQuery> m_statusQuery; // asked, not yet collected
};
