// The line protocol, for any line applied to any state. The first byte chooses the state the
// lines meet; the rest is decoded as the output reader decodes it and applied line by line.
#include "FuzzCheck.h"
#include "LineStates.h"
#include "process/OutputSplitter.h"
#include "setup/LineProtocol.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

bool isProtocolLine(QStringView line) {
    return line.startsWith(u"@step ") || line.startsWith(u"@progress ") ||
           line.startsWith(u"@error ") || line == u"@done";
}

void checkLine(const LineProtocol::State& before, const LineProtocol::State& after,
               QStringView line, unsigned changes) {
    check(bool(changes & LineProtocol::Logged) == !isProtocolLine(line));
    check(!after.fraction || !std::isnan(*after.fraction));
    const bool stepUnchanged = after.step == before.step && after.stepIndex == before.stepIndex &&
                               after.stepCount == before.stepCount;
    if (line.startsWith(u"@error ")) {
        check(after.phase == Phase::failed(line.sliced(7).toString()));
    } else if (line == u"@done") {
        check(after.phase == Phase::ready());
    } else {
        check(after.phase == before.phase);
        check(after.phase.message() == before.phase.message());
    }
    if (line.startsWith(u"@progress ")) {
        check(!after.fraction || (*after.fraction >= 0 && *after.fraction <= 1));
        check(stepUnchanged);
    } else if (line.startsWith(u"@step ")) {
        if (changes == LineProtocol::NoChange) {
            check(stepUnchanged && after.fraction == before.fraction);
        } else {
            check(!after.fraction && !after.step.isEmpty() && line.endsWith(after.step));
        }
    } else {
        check(stepUnchanged);
        if (!line.startsWith(u'[')) check(after.fraction == before.fraction);
        if (after.fraction != before.fraction) check(changes & LineProtocol::FractionChanged);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    LineProtocol::State state = initialState(data[0]);
    const QString text = OutputSplitter::decode(QByteArrayView(data + 1, qsizetype(size - 1)));
    for (QStringView line : QStringView(text).split(u'\n')) {
        const LineProtocol::State before = state;
        const unsigned changes = LineProtocol::apply(state, line);
        checkLine(before, state, line, changes);
        check(LineProtocol::isStepLine(line) == bool(changes & LineProtocol::StepChanged));
        if (LineProtocol::isPlainOutput(line)) check(changes == LineProtocol::Logged);
    }
    return 0;
}
