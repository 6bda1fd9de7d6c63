#include "main/LaunchDecision.h"

#include "process/NativePath.h"

namespace {

void presetFiles(const LaunchFacts& facts, LaunchPlan& plan) {
    const QString iso = QStringLiteral("ORV_ISO");
    const QString patch = QStringLiteral("ORV_PATCH");
    if (!facts.environment.contains(iso) || !facts.environment.contains(patch)) return;
    const auto location = [&](const QString& name) {
        return QUrl::fromLocalFile(
            NativePath::absolute(facts.environment.value(name), facts.currentFolder));
    };
    plan.iso = location(iso);
    plan.patch = location(patch);
}

LaunchPlan::Action actionWhenNotReady(const LaunchFacts& facts, const LaunchPlan& plan) {
    if (!facts.hasCompiler || !facts.hasCompiler()) return LaunchPlan::Action::NeedTools;
    if (!plan.needsDisc) return LaunchPlan::Action::Build;
    if (plan.iso && plan.patch) return LaunchPlan::Action::Build;
    if (facts.environment.contains(QStringLiteral("ORV_BUILD_NOW")))
        return LaunchPlan::Action::Build;
    return LaunchPlan::Action::Wait;
}

} // namespace

namespace LaunchDecision {

LaunchPlan decide(const LaunchFacts& facts) {
    LaunchPlan plan;
    const bool built = facts.status ? facts.status->ready : facts.libraryExists;
    presetFiles(facts, plan);
    plan.playAfterBuild = facts.environment.contains(QStringLiteral("ORV_PLAY_NOW"));
    plan.ready = built && !facts.arguments.contains(QStringLiteral("--setup"));
    if (plan.ready) {
        plan.needsDisc = false;
        plan.action = plan.playAfterBuild ? LaunchPlan::Action::Play : LaunchPlan::Action::Wait;
        return plan;
    }
    plan.needsDisc = facts.status ? facts.status->needs_disc : !facts.gameFolderExists;
    plan.action = actionWhenNotReady(facts, plan);
    return plan;
}

} // namespace LaunchDecision
