#include "main/LaunchDecision.h"

#include <QDir>

namespace {

QUrl fileLocation(const QString& path) {
    return QUrl::fromLocalFile(QDir::current().absoluteFilePath(path));
}

void presetFiles(const QProcessEnvironment& environment, LaunchPlan& plan) {
    const QString iso = QStringLiteral("ORV_ISO");
    const QString patch = QStringLiteral("ORV_PATCH");
    if (!environment.contains(iso) || !environment.contains(patch)) return;
    plan.iso = fileLocation(environment.value(iso));
    plan.patch = fileLocation(environment.value(patch));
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
    presetFiles(facts.environment, plan);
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
