#include "setup/LineProtocol.h"

#include "process/LineBatch.h"

#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <version>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

// Floating-point from_chars is missing from some C++ libraries (libc++ before LLVM 20, and on
// Apple's platforms until macOS 26), which then leave __cpp_lib_to_chars undefined. Without it
// every number takes the strtod_l path, which gives the same values. ORV_NO_FLOAT_FROM_CHARS
// forces that path where the library has both, so that it is tested here too.
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L &&                                \
    !defined(ORV_NO_FLOAT_FROM_CHARS)
#define ORV_FLOAT_FROM_CHARS 1
#else
#define ORV_FLOAT_FROM_CHARS 0
#endif

namespace {

const QLatin1String stepTag("@step ");
const QLatin1String progressTag("@progress ");
const QLatin1String errorTag("@error ");
const QLatin1String doneLine("@done");

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// The "C" locale, made once: numbers from the script are read the same whatever the user's
// locale is.
locale_t posixLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

// Splits at spaces, dropping empty pieces, into at most four pieces: after the third piece the
// rest of the line behind the next space is the fourth piece, whatever it holds.
QVarLengthArray<QStringView, 4> stepPieces(QStringView line) {
    QVarLengthArray<QStringView, 4> pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] != u' ') continue;
        if (i > start) pieces.append(line.sliced(start, i - start));
        start = i + 1;
        if (pieces.size() == 3) break;
    }
    if (start < line.size()) pieces.append(line.sliced(start));
    return pieces;
}

unsigned applyStep(LineProtocol::State& state, QStringView line) {
    const auto pieces = stepPieces(line);
    if (pieces.size() != 4) return LineProtocol::NoChange;
    state.stepIndex = LineProtocol::integer(pieces[1]);
    state.stepCount = LineProtocol::integer(pieces[2]);
    state.step = pieces[3].toString();
    state.fraction.reset();
    return LineProtocol::StepIndexChanged | LineProtocol::StepCountChanged |
           LineProtocol::StepChanged | LineProtocol::FractionChanged;
}

unsigned applyProgress(LineProtocol::State& state, QStringView value) {
    const std::optional<double> number = LineProtocol::number(value);
    if (number && *number >= 0)
        state.fraction = std::min(*number, 1.0);
    else
        state.fraction.reset();
    return LineProtocol::FractionChanged;
}

// "[61/127] Building ..." sets the progress to 61/127, not limited to 0..1.
unsigned applyBracketProgress(LineProtocol::State& state, QStringView line) {
    if (!line.startsWith(u'[')) return LineProtocol::NoChange;
    const qsizetype slash = line.indexOf(u'/');
    const qsizetype bracket = line.indexOf(u']');
    // A "]" before the first "/" leaves no denominator between them.
    if (slash < 0 || bracket < 0 || bracket < slash) return LineProtocol::NoChange;
    const auto numerator = LineProtocol::number(line.sliced(1, slash - 1));
    const auto denominator = LineProtocol::number(line.sliced(slash + 1, bracket - slash - 1));
    if (!numerator || !denominator || !(*denominator > 0)) return LineProtocol::NoChange;
    const double fraction = *numerator / *denominator;
    if (std::isnan(fraction)) return LineProtocol::NoChange; // infinity over infinity
    state.fraction = fraction;
    return LineProtocol::FractionChanged;
}

// Plain decimal forms, the usual ones, read without strtod's cost. Both round correctly, so the
// value is the one strtod gives; anything else (a leading "+", hexadecimal, a number out of
// range) is left to strtod. Without floating-point from_chars everything is left to strtod.
std::optional<double> decimal([[maybe_unused]] const char* text, [[maybe_unused]] qsizetype size) {
#if ORV_FLOAT_FROM_CHARS
    if (text[0] == '+') return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text, text + size, value);
    if (error != std::errc() || end != text + size || std::isnan(value)) return std::nullopt;
    return value;
#else
    return std::nullopt;
#endif
}

// The lines of a batch whose effect a later line of the batch can undo, set aside until the
// batch has been read: the newest step line that takes effect, and the progress and bracket
// lines after it. The lines applied at once change only the phase, which these never change,
// so applying these last gives the state that the lines in order give.
class SetAside {
  public:
    // Sets `line` aside, or applies it to `state` at once; returns what it changed, Logged
    // included when it goes to the log.
    unsigned take(LineProtocol::State& state, QStringView line) {
        if (LineProtocol::isPlainOutput(line)) return LineProtocol::Logged;
        if (LineProtocol::isProgressLine(line)) {
            m_progressLines.append(line);
            return line.startsWith(u'[') ? LineProtocol::Logged : LineProtocol::NoChange;
        }
        if (LineProtocol::isStepLine(line)) {
            m_newestStep = line;
            m_progressLines.clear();
            return LineProtocol::NoChange;
        }
        return LineProtocol::apply(state, line);
    }

    // Applies the newest step line, then the newest of the progress lines after it that sets
    // the progress figure: the ones before it cannot change the figure that remains.
    unsigned applyTo(LineProtocol::State& state) const {
        unsigned changes = LineProtocol::NoChange;
        if (!m_newestStep.isNull()) changes |= LineProtocol::apply(state, m_newestStep);
        for (auto line = m_progressLines.rbegin(); line != m_progressLines.rend(); ++line) {
            const unsigned progress = LineProtocol::apply(state, *line) & ~LineProtocol::Logged;
            if (progress & LineProtocol::FractionChanged) return changes | progress;
        }
        return changes;
    }

  private:
    QStringView m_newestStep;
    QVarLengthArray<QStringView, 64> m_progressLines; // since the newest step line
};

// The newest `capacity` of the rows added: a ring that is put in order at the end.
class NewestRows {
  public:
    explicit NewestRows(qsizetype capacity) : m_capacity(std::max<qsizetype>(capacity, 0)) {}

    void add(QStringView row) {
        if (m_rows.size() < m_capacity) {
            m_rows.append(row);
        } else if (m_capacity > 0) {
            m_rows[m_oldest] = row;
            m_oldest = m_oldest + 1 == m_capacity ? 0 : m_oldest + 1;
        }
    }

    // The rows, oldest first.
    QList<QStringView> take() && {
        std::rotate(m_rows.begin(), m_rows.begin() + m_oldest, m_rows.end());
        return std::move(m_rows);
    }

  private:
    qsizetype m_capacity;
    qsizetype m_oldest = 0; // once the ring is full
    QList<QStringView> m_rows;
};

} // namespace

namespace LineProtocol {

unsigned apply(State& state, QStringView line) {
    if (line.startsWith(u'@')) {
        if (line.startsWith(stepTag)) return applyStep(state, line);
        if (line.startsWith(progressTag))
            return applyProgress(state, line.sliced(progressTag.size()));
        if (line.startsWith(errorTag)) {
            state.phase = Phase::failed(line.sliced(errorTag.size()).toString());
            return PhaseChanged;
        }
        if (line == doneLine) {
            state.phase = Phase::ready();
            return PhaseChanged;
        }
    }
    return applyBracketProgress(state, line) | Logged;
}

BatchEffect applyBatch(State state, const LineBatch& batch, qsizetype keptRows) {
    unsigned changes = NoChange;
    SetAside setAside;
    NewestRows rows(keptRows);
    batch.forEachPiece([&](QStringView line, bool continuation) {
        if (!continuation) {
            const unsigned lineChanges = setAside.take(state, line);
            changes |= lineChanges & ~Logged;
            state.continuationLogged = lineChanges & Logged;
        }
        if (state.continuationLogged) rows.add(line);
    });
    changes |= setAside.applyTo(state);
    return {std::move(state), changes, std::move(rows).take()};
}

bool isStepLine(QStringView line) {
    return line.startsWith(stepTag) && stepPieces(line).size() == 4;
}

qint64 integer(QStringView text) {
    const bool plus = text.startsWith(u'+');
    const QStringView body = plus ? text.sliced(1) : text;
    const QStringView digits = body.startsWith(u'-') ? body.sliced(1) : body;
    if (plus && digits.size() != body.size()) return 0; // "+-5"
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), isAsciiDigit)) return 0;
    // from_chars takes a "-" but no "+"; the digits are ASCII, so Latin-1 is exact.
    const QByteArray bytes = body.toLatin1();
    qint64 value = 0;
    const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
    if (error != std::errc() || end != bytes.data() + bytes.size()) return 0;
    return value;
}

std::optional<double> number(QStringView text) {
    if (text.isEmpty()) return std::nullopt;
    for (const QChar c : text)
        if (c.unicode() == 0 || c.unicode() > 0x7f) return std::nullopt;
    // strtod skips leading white space; the line protocol does not.
    const QChar first = text.front();
    if (first == u' ' || (first >= u'\t' && first <= u'\r')) return std::nullopt;
    // The characters are ASCII, so Latin-1 is exact; short texts need no heap.
    QVarLengthArray<char, 64> bytes(text.size() + 1);
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = char(text[i].unicode());
    bytes[text.size()] = '\0';
    if (const std::optional<double> value = decimal(bytes.constData(), text.size())) return value;
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, posixLocale());
    if (end != bytes.constData() + text.size() || std::isnan(value)) return std::nullopt;
    return value;
}

} // namespace LineProtocol
