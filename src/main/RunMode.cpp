#include "main/RunMode.h"

RunMode runModeOf(const QProcessEnvironment& environment) {
    if (environment.contains(QStringLiteral("ORV_PLAY"))) return RunMode::Play;
    if (environment.contains(QStringLiteral("ORV_SNAPSHOT"))) return RunMode::Snapshot;
    return RunMode::Application;
}

bool startsRegular(RunMode mode) {
    return mode == RunMode::Play;
}
