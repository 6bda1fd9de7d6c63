#pragma once

#include "setup/Phase.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

class LineBatch;

// The install script's line protocol: what a line of build output, or a batch of them, does to
// the build's state. Pure functions, usable without an application object.
//
//   "@step <index> <count> <title>"  sets the step; clears the progress figure
//   "@progress <number>"             sets the progress figure (none when unreadable or below 0)
//   "@error <message>"               fails the build with that message
//   "@done"                          marks the build ready
//   anything else                    an output line for the log; "[a/b] ..." sets the progress
namespace LineProtocol {

// The part of the setup state that lines can change, and what a batch leaves for the next one.
struct State {
    QString step;
    qint64 stepIndex = 0;
    qint64 stepCount = 0;
    std::optional<double> fraction;
    Phase phase;
    // The newest line went to the log, so its later pieces, which may come with the next batch,
    // go there too. Kept by `applyBatch`; a single line has no pieces.
    bool continuationLogged = false;

    friend bool operator==(const State&, const State&) = default;
};

// What applying one line did, so that an observer can notify exactly the changed members.
enum Change : unsigned {
    NoChange = 0,
    StepIndexChanged = 1u << 0,
    StepCountChanged = 1u << 1,
    StepChanged = 1u << 2,
    FractionChanged = 1u << 3,
    PhaseChanged = 1u << 4,
    // The line is ordinary output and belongs in the log.
    Logged = 1u << 5,
};

// Applies `line` to `state` and says which members it assigned (possibly to the same value).
unsigned apply(State& state, QStringView line);

// What a batch of lines did: the state its lines leave, the members they assigned (Change bits,
// without Logged) and the lines that go to the log.
struct BatchEffect {
    State state;
    unsigned changes = NoChange;
    // The newest `keptRows` of the batch's lines for the log, oldest first: views into the
    // batch's text.
    QList<QStringView> rows;
};

// Applies the lines of `batch` to `state` with the effect of applying them one by one: the same
// final state, the same members assigned and, of the lines logged, the newest `keptRows`.
// Only what decides the final state is read in full: of the step lines that take effect only
// the newest, and of the progress and bracket lines after it only those from the newest back to
// the newest one that sets the progress figure.
//
// Only the first piece of a cut line can be a line of the protocol; the later pieces go to the
// log when the first did, so the tail of a long protocol line (an error message) is not logged.
BatchEffect applyBatch(State state, const LineBatch& batch, qsizetype keptRows);

// True for a line that only goes to the log: it cannot be a protocol or a bracket line.
inline bool isPlainOutput(QStringView line) {
    return line.isEmpty() || (line.front() != u'@' && line.front() != u'[');
}

// True for a line that can set the progress figure without being a step line: a progress line
// or a bracket line. Of those in a row, only the last that sets the figure decides it.
inline bool isProgressLine(QStringView line) {
    return line.startsWith(u'[') || line.startsWith(u"@progress ");
}

// True for a step line that takes effect (one that `apply` reads as a step). Of those in a row,
// the last decides the step; only it needs to be applied.
bool isStepLine(QStringView line);

// An optional "+" or "-" and one or more ASCII digits, within the 64-bit signed range; else 0.
qint64 integer(QStringView text);

// The whole of `text` read as POSIX strtod reads it in the "C" locale (decimal, exponent,
// hexadecimal, infinity), with no white space around it. Not-a-number counts as unreadable:
// it orders with nothing, so it can be neither a progress figure nor a limit.
std::optional<double> number(QStringView text);

} // namespace LineProtocol
