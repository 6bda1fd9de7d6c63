#include "main/LaunchSequence.h"

#include "main/SetupWindow.h"
#include "setup/Installer.h"
#include "setup/ToolsWatch.h"

#include <QPointer>
#include <QTimer>

#include <utility>

namespace {

// How long the launch's compiler check waits for the window's first frame at most.
constexpr int firstFrameWaitMs = 1000;

} // namespace

LaunchSequence::LaunchSequence(Installer* installer, QObject* parent)
    : QObject(parent), m_installer(installer) {}

// A launch that will ask for the compiler tools (with "--setup", or without the built library)
// asks ahead when a build is then likely to start at once (asked for by the environment, or a
// rebuild from the game's data on disk). Its answer serves the launch's decision only. Other
// launches check once the window is shown, as the player reads it.
void LaunchSequence::checkToolsAhead(const LaunchFacts& facts) {
    const bool notReady =
        facts.arguments.contains(QStringLiteral("--setup")) || !facts.libraryExists;
    const bool buildLikely = facts.environment.contains(QStringLiteral("ORV_BUILD_NOW")) ||
                             (facts.environment.contains(QStringLiteral("ORV_ISO")) &&
                              facts.environment.contains(QStringLiteral("ORV_PATCH"))) ||
                             facts.gameFolderExists;
    if (!notReady || !buildLikely || m_toolsAhead != ToolsAhead::NotAsked) return;
    m_toolsAhead = ToolsAhead::Asked;
    connect(
        m_installer->tools(), &ToolsWatch::checked, this,
        [this](bool present) {
            if (m_toolsAhead == ToolsAhead::Asked)
                m_toolsAhead = present ? ToolsAhead::Present : ToolsAhead::Missing;
        },
        Qt::SingleShotConnection);
    m_installer->tools()->check();
}

LaunchPlan LaunchSequence::prepare(const LaunchFacts& facts) {
    const LaunchPlan plan = LaunchDecision::decide(facts);
    if (plan.iso && plan.patch) {
        m_installer->setIso(*plan.iso);
        m_installer->setPatch(*plan.patch);
        m_installer->setOwnFiles(true);
    }
    m_installer->setNeedsDisc(plan.needsDisc);
    m_installer->setPhase(plan.ready ? Phase::ready() : Phase::choose());
    m_installer->setOnDone([self = QPointer<LaunchSequence>(this), play = plan.playAfterBuild] {
        if (!self) return;
        if (play)
            emit self->playWanted();
        else
            emit self->windowWanted();
    });
    return plan;
}

void LaunchSequence::act(const LaunchFacts& facts, const LaunchPlan& plan, SetupWindow* drawn) {
    const std::uint64_t decision = ++m_decisions;
    if (plan.ready) {
        m_installer->setDeciding(false);
        perform(plan.action);
        emit acted();
        return;
    }
    m_installer->setDeciding(true);
    m_phaseLeft = m_installer->phase();
    whenToolsChecked(
        [this, decision, facts](bool present) {
            if (decision == m_decisions) finish(facts, present);
        },
        drawn);
}

// The decision is made again with the check's answer; the facts it was made from stay as they
// were.
void LaunchSequence::finish(const LaunchFacts& facts, bool toolsPresent) {
    LaunchPlan::Action action = LaunchPlan::Action::Wait;
    if (!overtaken()) {
        LaunchFacts checked = facts;
        checked.hasCompiler = [toolsPresent] { return toolsPresent; };
        action = LaunchDecision::decide(checked).action;
    }
    const bool build = action == LaunchPlan::Action::Build;
    if (build) keepDecidingUntilTheBuildBegins();
    perform(action);
    if (!build) m_installer->setDeciding(false);
    emit acted();
}

// While the tools were checked, a build started (the player's, or one the installer started
// itself) or the setup moved to another phase: that came first.
bool LaunchSequence::overtaken() const {
    return m_installer->buildUnderWay() || m_installer->phase() != m_phaseLeft;
}

// The launch's one check of the compiler tools: the one asked ahead when there was one (its
// answer, or the answer it is about to give), else one asked once `drawn` is drawn.
void LaunchSequence::whenToolsChecked(std::function<void(bool)> then, SetupWindow* drawn) {
    const ToolsAhead ahead = std::exchange(m_toolsAhead, ToolsAhead::NotAsked);
    if (ahead == ToolsAhead::Present || ahead == ToolsAhead::Missing)
        return then(ahead == ToolsAhead::Present);
    connect(m_installer->tools(), &ToolsWatch::checked, this, std::move(then),
            Qt::SingleShotConnection);
    if (ahead == ToolsAhead::NotAsked) checkToolsOnceDrawn(drawn);
}

// Spawning the compiler waits for the window's first frame, so that it never holds up what the
// player sees first; a window that is not drawn within a second (not exposed) waits no longer.
void LaunchSequence::checkToolsOnceDrawn(SetupWindow* drawn) {
    auto* start = new QTimer(this);
    start->setSingleShot(true);
    connect(start, &QTimer::timeout, m_installer->tools(), &ToolsWatch::check);
    connect(start, &QTimer::timeout, start, &QObject::deleteLater);
    if (drawn) connect(drawn, &SetupWindow::firstFrameShown, start, [start] { start->start(0); });
    start->start(drawn ? firstFrameWaitMs : 0);
}

void LaunchSequence::perform(LaunchPlan::Action action) {
    switch (action) {
    case LaunchPlan::Action::Wait:
        break;
    case LaunchPlan::Action::Play:
        emit playWanted();
        break;
    case LaunchPlan::Action::NeedTools:
        m_installer->setPhase(Phase::needTools());
        break;
    case LaunchPlan::Action::Build:
        m_installer->start();
        break;
    }
}

// The build begins once the installer has heard from the compiler tools (soon, after the fresh
// finding the decision was made from): until its phase moves on (working, or the tools pane),
// the window goes on showing no pane rather than the one the build replaces.
void LaunchSequence::keepDecidingUntilTheBuildBegins() {
    connect(
        m_installer, &Installer::phaseChanged, this,
        [this, decision = m_decisions] {
            if (decision == m_decisions) m_installer->setDeciding(false);
        },
        Qt::SingleShotConnection);
}
