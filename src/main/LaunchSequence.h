#pragma once

#include "main/LaunchDecision.h"
#include "setup/Phase.h"

#include <QObject>

#include <cstdint>
#include <functional>

class Installer;
class SetupWindow;

// What a launch gets, decided once the build status and the compiler tools are known and acted
// on once. A game that is ready needs no compiler: the decision acts at once. Otherwise it is
// made again with the tools check's answer, and until then the installer is `deciding` (the
// window shows no pane, so nothing the player sees is taken back). Whatever starts a build in
// the meantime comes first: the decision then starts, stops or replaces nothing.
class LaunchSequence final : public QObject {
    Q_OBJECT

  public:
    explicit LaunchSequence(Installer* installer, QObject* parent = nullptr);

    // Before the status is known (`facts` without it): a launch that cannot end up ready and is
    // likely to build at once checks the compiler tools now, alongside the status query and the
    // window's loading, so that the build waits less for the check.
    void checkToolsAhead(const LaunchFacts& facts);

    // Decides from `facts` (without the tools' answer) and sets what follows from that before the
    // window shows: the preset files, `needsDisc`, the phase (ready, or the choice of files), and
    // what a build that ends well leads to.
    LaunchPlan prepare(const LaunchFacts& facts);

    // Acts on `plan`, made by `prepare` from `facts`: at once when the game is ready, else once
    // the compiler tools check answers. A newer decision replaces one still waiting. The check
    // waits for the first frame of `drawn` when there is one, so that it never delays it.
    void act(const LaunchFacts& facts, const LaunchPlan& plan, SetupWindow* drawn = nullptr);

  signals:
    // The game is to start: at once (ORV_PLAY_NOW and a ready game) or after a build ended well.
    void playWanted();
    // A build ended well without ORV_PLAY_NOW: the window is to come to the front.
    void windowWanted();
    // A decision has acted (or left the setup to whatever came first); once per `act` that was
    // not replaced.
    void acted();

  private:
    void whenToolsChecked(std::function<void(bool)> then, SetupWindow* drawn);
    void checkToolsOnceDrawn(SetupWindow* drawn);
    void finish(const LaunchFacts& facts, bool toolsPresent);
    bool overtaken() const;
    void perform(LaunchPlan::Action action);
    void keepDecidingUntilTheBuildBegins();

    Installer* m_installer;
    // The compiler tools check asked before the launch's decision, and its answer once given.
    enum class ToolsAhead { NotAsked, Asked, Present, Missing };
    ToolsAhead m_toolsAhead = ToolsAhead::NotAsked;
    // Counts the decisions: one waiting for the tools acts only while it is the newest.
    std::uint64_t m_decisions = 0;
    Phase m_phaseLeft; // the phase the waiting decision left the setup in
};
