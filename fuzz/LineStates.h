#pragma once

#include "setup/LineProtocol.h"

#include <cstdint>

// The states that fuzzed lines meet, chosen by one byte: each phase, with and without a progress
// figure (within 0..1 or above it, as a bracket line leaves it) and an earlier step.
inline LineProtocol::State initialState(uint8_t choice) {
    LineProtocol::State state;
    const Phase phases[] = {Phase::needTools(),
                            Phase::choose(),
                            Phase::working(),
                            Phase::ready(),
                            Phase::failed(QStringLiteral("earlier")),
                            Phase::failed(QString())};
    state.phase = phases[choice % 6];
    if (choice & 0x08) state.fraction = (choice & 0x10) ? 0.5 : 7.0;
    if (choice & 0x20) {
        state.step = QStringLiteral("Linking");
        state.stepIndex = -3;
        state.stepCount = 12;
    }
    return state;
}
