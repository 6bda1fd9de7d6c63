// A batch of lines has the effect of its lines applied one by one: the same final state, the
// same members assigned and, of the lines for the log, the newest that the log keeps. Checked
// for the batches of a splitter that hands on every line, and for those of a splitter made for
// the log, as the build reader uses it, which leaves out what the log cannot show: the log must
// end up the same.
//
// Input: one byte that chooses the state the lines meet (its top two bits the log's size),
// then one byte of settings for the stream and its chunks (ChunkedStream.h), then the stream's
// pattern.
#include "ChunkedStream.h"
#include "FuzzCheck.h"
#include "LineStates.h"
#include "process/LineBatch.h"
#include "process/OutputSplitter.h"
#include "setup/LineProtocol.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

struct Effect {
    unsigned changes = LineProtocol::NoChange;
    QStringList rows;
};

// Every line read in full, in order, each one's effect taken at once; every line for the log
// kept.
Effect oneByOne(LineProtocol::State& state, const LineBatch& batch) {
    Effect effect;
    batch.forEachPiece([&](QStringView line, bool continuation) {
        if (!continuation) {
            const unsigned changes = LineProtocol::apply(state, line);
            effect.changes |= changes & ~LineProtocol::Logged;
            state.continuationLogged = changes & LineProtocol::Logged;
        }
        if (state.continuationLogged) effect.rows.append(line.toString());
    });
    return effect;
}

QStringList newest(const QStringList& rows, qsizetype count) {
    return rows.sliced(std::max<qsizetype>(0, rows.size() - count));
}

// A log of at most `limit` rows, the newest kept.
void append(QStringList& log, const QStringList& rows, qsizetype limit) {
    log = newest(log + rows, limit);
}

// Applies `batch` as a whole to `state`, checks its effect against that of the lines applied one
// by one, and returns the rows it gives the log.
QStringList checkBatch(LineProtocol::State& state, const LineBatch& batch, qsizetype limit,
                       const LineProtocol::State& oneByOneState, const Effect& oneByOneEffect) {
    const LineProtocol::BatchEffect effect = LineProtocol::applyBatch(state, batch, limit);
    check(effect.state == oneByOneState);
    check(effect.changes == oneByOneEffect.changes);
    check(effect.rows.size() <= limit);
    QStringList rows;
    for (const QStringView row : effect.rows) {
        check(row.data() >= batch.text().constData() &&
              row.data() + row.size() <= batch.text().constData() + batch.text().size());
        rows.append(row.toString());
    }
    state = effect.state;
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const qsizetype limits[] = {1, 2, 5, 4000}; // 4000: the build log's own
    const qsizetype limit = limits[data[0] >> 6];
    const QByteArray input = stream(data[1], QByteArrayView(data + 2, qsizetype(size - 2)));

    OutputSplitter everyLine;
    OutputSplitter forTheLog(limit);
    LineProtocol::State expected = initialState(data[0]);
    LineProtocol::State whole = expected, fewer = expected;
    QStringList expectedLog, fewerLog;
    for (QByteArrayView chunk : chunks(input, data[1])) {
        const LineBatch batch = everyLine.feed(chunk);
        const Effect effect = oneByOne(expected, batch);
        append(expectedLog, effect.rows, limit);
        check(checkBatch(whole, batch, limit, expected, effect) == newest(effect.rows, limit));
        append(fewerLog, checkBatch(fewer, forTheLog.feed(chunk), limit, expected, effect), limit);
        check(fewerLog == expectedLog);
    }
    return 0;
}
