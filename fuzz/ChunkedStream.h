#pragma once

#include "process/OutputSplitter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <algorithm>
#include <cstdint>

// A stream of output from a fuzzer's input, and its cut into chunks as a pipe might deliver it.
// One byte of settings: bit 7 repeats the pattern to up to five times the splitter's line limit,
// so that overlong lines occur; the other bits seed the chunk sizes.

inline QByteArray stream(uint8_t settings, QByteArrayView pattern) {
    QByteArray bytes = pattern.toByteArray();
    if ((settings & 0x80) && !pattern.isEmpty()) {
        const qsizetype target =
            OutputSplitter::maxLine + (settings & 0x7f) * OutputSplitter::maxLine / 32;
        while (bytes.size() < target)
            bytes += pattern;
    }
    return bytes;
}

// Chunk sizes from a small linear congruential generator: from 1 byte to 96 KiB.
inline QList<QByteArrayView> chunks(const QByteArray& bytes, uint8_t seed) {
    QList<QByteArrayView> pieces;
    uint32_t state = seed * 2654435761u + 1;
    for (qsizetype at = 0; at < bytes.size();) {
        state = state * 1664525u + 1013904223u;
        const qsizetype length = std::min<qsizetype>(
            bytes.size() - at, 1 + (state >> 8) % ((seed & 0x81) == 1 ? 7 : 98304));
        pieces.append(QByteArrayView(bytes).sliced(at, length));
        at += length;
    }
    return pieces;
}
