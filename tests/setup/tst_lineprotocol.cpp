#include "TestEnvironment.h"
#include "process/LineBatch.h"
#include "process/OutputSplitter.h"
#include "setup/LineProtocol.h"

#include <QtTest>

#include <cmath>
#include <limits>

using LineProtocol::State;

Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(LineProtocol::State)
Q_DECLARE_METATYPE(LineBatch)

namespace {

// Every line is applied to this state; an effect is what differs afterwards.
State before() {
    State state;
    state.step = "Earlier step";
    state.stepIndex = 7;
    state.stepCount = 9;
    state.fraction = 0.5;
    state.phase = Phase::working();
    return state;
}

const unsigned stepLine = LineProtocol::StepIndexChanged | LineProtocol::StepCountChanged |
                          LineProtocol::StepChanged | LineProtocol::FractionChanged;

// `before()` with the members that lines are expected to set.
struct Expected {
    State state = before();

    Expected& step(qint64 index, qint64 count, const QString& title) {
        state.stepIndex = index;
        state.stepCount = count;
        state.step = title;
        state.fraction.reset();
        return *this;
    }
    Expected& fraction(std::optional<double> value) {
        state.fraction = value;
        return *this;
    }
    Expected& phase(const Phase& value) {
        state.phase = value;
        return *this;
    }
};

// The members that lines set, one by one, so that a failure names the member.
void compareStates(const State& state, const State& after) {
    QCOMPARE(state.step, after.step);
    QCOMPARE(state.stepIndex, after.stepIndex);
    QCOMPARE(state.stepCount, after.stepCount);
    QCOMPARE(state.fraction.has_value(), after.fraction.has_value());
    if (after.fraction) QCOMPARE(*state.fraction, *after.fraction);
    QCOMPARE(state.phase, after.phase);
    QCOMPARE(state.phase.message(), after.phase.message());
}

QStringList strings(const QList<QStringView>& views) {
    QStringList list;
    for (const QStringView view : views)
        list.append(view.toString());
    return list;
}

} // namespace

// The line protocol and the cutting of output into lines: pure functions, no processes.
class TestLineProtocol : public QObject {
    Q_OBJECT

  private slots:
    void appliesLines_data();
    void appliesLines();
    void appliesBatches_data();
    void appliesBatches();
    void carriesACutLineIntoTheNextBatch_data();
    void carriesACutLineIntoTheNextBatch();
    void readsIntegers_data();
    void readsIntegers();
    void readsNumbers_data();
    void readsNumbers();
    void splitsOutput_data();
    void splitsOutput();
    void splitsOutputForTheLog_data();
    void splitsOutputForTheLog();
    void cutsOverlongLinesAtCharacterBoundaries();
    void decodesIllFormedBytes_data();
    void decodesIllFormedBytes();
};

void TestLineProtocol::appliesLines_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<unsigned>("changes");
    QTest::addColumn<State>("after");

    const auto row = [](const char* name, const QString& line, unsigned changes, auto change) {
        State after = before();
        change(after);
        QTest::newRow(name) << line << changes << after;
    };
    const auto same = [](State&) {};
    const auto step = [](qint64 index, qint64 count, const QString& title) {
        return [=](State& s) {
            s.stepIndex = index;
            s.stepCount = count;
            s.step = title;
            s.fraction.reset();
        };
    };
    const auto fraction = [](std::optional<double> value) {
        return [=](State& s) { s.fraction = value; };
    };
    const auto phase = [](Phase value) { return [=](State& s) { s.phase = value; }; };
    const unsigned progress = LineProtocol::FractionChanged;
    const unsigned logged = LineProtocol::Logged;

    row("step", "@step 3 12 Unpacking the disc", stepLine, step(3, 12, "Unpacking the disc"));
    row("step title keeps inner spaces", "@step 3 12 Two  spaces  inside", stepLine,
        step(3, 12, "Two  spaces  inside"));
    row("step two spaces before the title", "@step 3 12  Title", stepLine, step(3, 12, " Title"));
    row("step two spaces after the tag", "@step  3 12 Title", stepLine, step(3, 12, "Title"));
    row("step repeated spaces between numbers", "@step 3    12 Title", stepLine,
        step(3, 12, "Title"));
    row("step title of spaces only", "@step 3 12  ", stepLine, step(3, 12, " "));
    row("step without title", "@step 3 12", LineProtocol::NoChange, same);
    row("step ending in a space after the count", "@step 3 12 ", LineProtocol::NoChange, same);
    row("step with only the tag", "@step ", LineProtocol::NoChange, same);
    row("step number in letters", "@step three 12 Title", stepLine, step(0, 12, "Title"));
    row("step signs", "@step +3 -12 Title", stepLine, step(3, -12, "Title"));
    row("step largest integers", "@step 9223372036854775807 -9223372036854775808 T", stepLine,
        step(std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(), "T"));
    row("step integer out of range", "@step 9223372036854775808 -9223372036854775809 T", stepLine,
        step(0, 0, "T"));
    row("step decimal number", "@step 3.5 1e2 T", stepLine, step(0, 0, "T"));
    row("step tab is no separator", "@step 3\t12 Title x", stepLine, step(0, 0, "x"));
    row("tag without its space", "@step", logged, same);
    row("tag in other case", "@Step 1 2 Title", logged, same);

    row("progress", "@progress 0.25", progress, fraction(0.25));
    row("progress zero", "@progress 0", progress, fraction(0.0));
    row("progress above one is limited", "@progress 1.5", progress, fraction(1.0));
    row("progress exponent", "@progress 25e-2", progress, fraction(0.25));
    row("progress hexadecimal", "@progress 0x1p-2", progress, fraction(0.25));
    row("progress plus sign", "@progress +0.5", progress, fraction(0.5));
    row("progress infinity", "@progress inf", progress, fraction(1.0));
    row("progress negative zero", "@progress -0", progress, fraction(-0.0));
    row("progress negative", "@progress -0.1", progress, fraction(std::nullopt));
    row("progress negative infinity", "@progress -infinity", progress, fraction(std::nullopt));
    row("progress not a number", "@progress nan", progress, fraction(std::nullopt));
    row("progress letters", "@progress half", progress, fraction(std::nullopt));
    row("progress decimal comma", "@progress 0,5", progress, fraction(std::nullopt));
    row("progress second space", "@progress  0.25", progress, fraction(std::nullopt));
    row("progress trailing space", "@progress 0.25 ", progress, fraction(std::nullopt));
    row("progress empty", "@progress ", progress, fraction(std::nullopt));
    row("progress trailing carriage return", "@progress 0.25\r", progress, fraction(std::nullopt));

    row("error", "@error The disc image is unreadable.", LineProtocol::PhaseChanged,
        phase(Phase::failed("The disc image is unreadable.")));
    row("error with nothing after it", "@error ", LineProtocol::PhaseChanged,
        phase(Phase::failed("")));
    row("error keeps spaces", "@error  two  ", LineProtocol::PhaseChanged,
        phase(Phase::failed(" two  ")));
    row("error tag without its space", "@error", logged, same);
    row("done", "@done", LineProtocol::PhaseChanged, phase(Phase::ready()));
    row("done with a space", "@done ", logged, same);
    row("done with a carriage return", "@done\r", logged, same);
    row("protocol line after other text", " @done", logged, same);

    row("output", "Compiling recomp_0042.c", logged, same);
    row("empty output", "", logged, same);
    row("bracket progress", "[61/127] Building C object recomp_0042.c.o", logged | progress,
        fraction(61.0 / 127.0));
    row("bracket progress above one", "[5/4] x", logged | progress, fraction(1.25));
    row("bracket negative numerator", "[-1/4] x", logged | progress, fraction(-0.25));
    row("bracket zero denominator", "[5/0] x", logged, same);
    row("bracket negative denominator", "[5/-4] x", logged, same);
    row("bracket letters numerator", "[five/4] x", logged, same);
    row("bracket letters denominator", "[5/four] x", logged, same);
    row("bracket spaces", "[ 5/4] x", logged, same);
    row("bracket not a number", "[nan/4] x", logged, same);
    row("bracket infinity over infinity", "[inf/inf] x", logged, same);
    row("bracket closing before the slash", "[5]/4] x", logged, same);
    row("bracket without closing", "[5/4 x", logged, same);
    row("bracket without slash", "[54] x", logged, same);
    row("bracket later slash is not used", "[5/4/2] x", logged, same);
    row("bracket not at the start", "x [5/4]", logged, same);
}

void TestLineProtocol::appliesLines() {
    QFETCH(QString, line);
    QFETCH(unsigned, changes);
    QFETCH(State, after);

    State state = before();
    QCOMPARE(LineProtocol::apply(state, line), changes);
    if (LineProtocol::isPlainOutput(line)) QCOMPARE(changes, unsigned(LineProtocol::Logged));
    compareStates(state, after);
}

// A batch has the effect of its lines applied one by one: each member that they set ends with
// the value that the last of them gave it, and the log receives the newest of the lines it would
// have received.
void TestLineProtocol::appliesBatches_data() {
    QTest::addColumn<LineBatch>("batch");
    QTest::addColumn<qsizetype>("keptRows");
    QTest::addColumn<unsigned>("changes");
    QTest::addColumn<State>("after");
    QTest::addColumn<QStringList>("rows");

    const auto row = [](const char* name, const LineBatch& batch, qsizetype keptRows,
                        unsigned changes, const Expected& after, const QStringList& rows) {
        QTest::newRow(name) << batch << keptRows << changes << after.state << rows;
    };
    const unsigned progress = LineProtocol::FractionChanged;
    const unsigned phase = LineProtocol::PhaseChanged;
    const qsizetype all = 100;

    row("empty batch", LineBatch(), all, LineProtocol::NoChange, Expected(), {});
    row("newer step lines supersede older ones and their progress",
        LineBatch("@step 1 3 First\n@progress 0.25\n@step 2 3 Second\n@step 3 3\n"), all, stepLine,
        Expected().step(2, 3, "Second"), {});
    row("the newest line that sets the progress decides it",
        LineBatch("[1/4] a\n@progress 0.25\n[3/4] b\n[x/4] c\n"), all, progress,
        Expected().fraction(0.75), {"[1/4] a", "[3/4] b", "[x/4] c"});
    row("an unreadable newest progress line clears the figure",
        LineBatch("[3/4] a\n@progress half\n[x/4] b\n"), all, progress,
        Expected().fraction(std::nullopt), {"[3/4] a", "[x/4] b"});
    row("lines after an error line still take effect",
        LineBatch("@error Broken\nplain\n@step 4 5 Later\n[1/2] c\n"), all, stepLine | phase,
        Expected().step(4, 5, "Later").fraction(0.5).phase(Phase::failed("Broken")),
        {"plain", "[1/2] c"});
    row("the last of error and done lines decides the phase",
        LineBatch("@error First\n@done\n@error Last\n"), all, phase,
        Expected().phase(Phase::failed("Last")), {});
    row("done, and done with a space", LineBatch("@done\n@done \n"), all, phase,
        Expected().phase(Phase::ready()), {"@done "});
    row("later pieces of a protocol line are neither protocol nor logged",
        LineBatch("@error Disc\n unreadable\n@done\nplain\n", {1, 2}), all, phase,
        Expected().phase(Phase::failed("Disc")), {"plain"});
    row("later pieces of an output line are logged, never protocol",
        LineBatch("[1/2] ab\n@done\n@step 1 2 X\n", {1, 2}), all, progress,
        Expected().fraction(0.5), {"[1/2] ab", "@done", "@step 1 2 X"});
    row("only the newest rows are kept; protocol lines do not count",
        LineBatch("a\nb\n@progress 0.5\nc\n@done\nd\n"), 2, progress | phase,
        Expected().fraction(0.5).phase(Phase::ready()), {"c", "d"});
    // An error line cut in two, a title-less step line after the one that counts, a bracket
    // line that sets no figure after one that does, and an output line cut in two at the end.
    row("all of it in one batch",
        LineBatch("[1/8] a\n@step 1 3 Fetch\n@progress 0.5\n@error Late\n disc\nplain\n"
                  "@step 2 3 Unpack\n[5/4] b\n@step 3 3\n[x/2] c\ntail\n",
                  {4, 10}),
        3, stepLine | phase,
        Expected().step(2, 3, "Unpack").fraction(1.25).phase(Phase::failed("Late")),
        {"[5/4] b", "[x/2] c", "tail"});
}

void TestLineProtocol::appliesBatches() {
    QFETCH(LineBatch, batch);
    QFETCH(qsizetype, keptRows);
    QFETCH(State, after);

    const LineProtocol::BatchEffect effect = LineProtocol::applyBatch(before(), batch, keptRows);
    QTEST(effect.changes, "changes");
    QTEST(strings(effect.rows), "rows");
    compareStates(effect.state, after);
}

// The later pieces of a cut line may come with the next batch; they go to the log when the
// line's first piece did.
void TestLineProtocol::carriesACutLineIntoTheNextBatch_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QStringList>("rows"); // of the second batch
    QTest::addColumn<Phase>("phase");

    QTest::newRow("output line") << "[1/2] Compiling" << QStringList{" the rest", "after"}
                                 << Phase::working();
    QTest::newRow("protocol line")
        << "@error The disc" << QStringList{"after"} << Phase::failed("The disc");
}

void TestLineProtocol::carriesACutLineIntoTheNextBatch() {
    QFETCH(QString, first);
    const auto firstEffect = LineProtocol::applyBatch(before(), LineBatch(first + u'\n'), 100);
    const LineBatch second(" the rest\nafter\n", {0});
    const auto effect = LineProtocol::applyBatch(firstEffect.state, second, 100);
    QTEST(strings(effect.rows), "rows");
    QTEST(effect.state.phase, "phase");
}

void TestLineProtocol::readsIntegers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value");
    QTest::newRow("digits") << "42" << qint64(42);
    QTest::newRow("leading zeros") << "007" << qint64(7);
    QTest::newRow("plus") << "+5" << qint64(5);
    QTest::newRow("minus") << "-5" << qint64(-5);
    QTest::newRow("two signs") << "+-5" << qint64(0);
    QTest::newRow("sign alone") << "-" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
    QTest::newRow("space") << " 5" << qint64(0);
    QTest::newRow("trailing letter") << "5a" << qint64(0);
    QTest::newRow("other script digits") << QString::fromUtf8("\u0663") << qint64(0);
    QTest::newRow("overflow") << "99999999999999999999" << qint64(0);
}

void TestLineProtocol::readsIntegers() {
    QFETCH(QString, text);
    QTEST(LineProtocol::integer(text), "value");
}

void TestLineProtocol::readsNumbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<double>>("value");
    QTest::newRow("decimal") << "0.5" << std::optional(0.5);
    QTest::newRow("subnormal") << "4.9406564584124654e-324"
                               << std::optional(std::numeric_limits<double>::denorm_min());
    QTest::newRow("underflow is zero") << "1e-400" << std::optional(0.0);
    QTest::newRow("leading point") << ".5" << std::optional(0.5);
    QTest::newRow("trailing point") << "5." << std::optional(5.0);
    QTest::newRow("exponent") << "5E-1" << std::optional(0.5);
    QTest::newRow("hexadecimal") << "0X.8" << std::optional(0.5);
    QTest::newRow("infinity") << "INFINITY"
                              << std::optional(std::numeric_limits<double>::infinity());
    QTest::newRow("overflow is infinity")
        << "1e999" << std::optional(std::numeric_limits<double>::infinity());
    QTest::newRow("nan with payload") << "nan(1)" << std::optional<double>();
    QTest::newRow("leading tab") << "\t0.5" << std::optional<double>();
    QTest::newRow("leading newline") << "\n0.5" << std::optional<double>();
    QTest::newRow("embedded nul") << QString::fromLatin1("0.5\0"
                                                         "1",
                                                         5)
                                  << std::optional<double>();
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("\uff10.5") << std::optional<double>();
    QTest::newRow("exponent without digits") << "5e" << std::optional<double>();
}

void TestLineProtocol::readsNumbers() {
    QFETCH(QString, text);
    QFETCH(std::optional<double>, value);
    const std::optional<double> read = LineProtocol::number(text);
    QCOMPARE(read.has_value(), value.has_value());
    if (value) QCOMPARE(*read, *value);
}

void TestLineProtocol::splitsOutput_data() {
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("pending");

    QTest::newRow("whole lines") << QByteArrayList{"one\ntwo\n"} << QStringList{"one", "two"}
                                 << QByteArray();
    QTest::newRow("line split across chunks")
        << QByteArrayList{"on", "e\ntw", "o\n"} << QStringList{"one", "two"} << QByteArray();
    QTest::newRow("character split across chunks")
        << QByteArrayList{"caf\xc3", "\xa9 \xf0\x9f", "\x98", "\x80\n"}
        << QStringList{QString::fromUtf8("café 😀")} << QByteArray();
    QTest::newRow("invalid bytes")
        << QByteArrayList{"a\xff"
                          "b\n\xc3(\n"}
        << QStringList{QString::fromUtf8("a\uFFFDb"), QString::fromUtf8("\uFFFD(")} << QByteArray();
    QTest::newRow("truncated sequence before the line feed")
        << QByteArrayList{"\xe2\x82", "\n"} << QStringList{QString::fromUtf8("\uFFFD")}
        << QByteArray();
    QTest::newRow("truncated sequences inside one chunk")
        << QByteArrayList{"a\xe2\x82\nb\xf0\n\xc3\n"}
        << QStringList{QString::fromUtf8("a\uFFFD"), QString::fromUtf8("b\uFFFD"),
                       QString::fromUtf8("\uFFFD")}
        << QByteArray();
    QTest::newRow("overlong line cut before a truncated sequence")
        << QByteArrayList{QByteArray(OutputSplitter::maxLine - 1, 'y') + "\xf0\x9f\x98" + "A\n"}
        << QStringList{QString(OutputSplitter::maxLine - 1, 'y'), QStringLiteral("\uFFFDA")}
        << QByteArray();
    QTest::newRow("carriage return stays")
        << QByteArrayList{"dos\r\n"} << QStringList{"dos\r"} << QByteArray();
    QTest::newRow("empty lines") << QByteArrayList{"\n\n"} << QStringList{"", ""} << QByteArray();
    QTest::newRow("byte order mark kept")
        << QByteArrayList{"\xef\xbb\xbfx\n"} << QStringList{QChar(0xFEFF) + QString("x")}
        << QByteArray();
    QTest::newRow("last line without line feed")
        << QByteArrayList{"one\ntw", "o"} << QStringList{"one"} << QByteArray("two");
    QTest::newRow("overlong line ending in the same chunk")
        << QByteArrayList{QByteArray(OutputSplitter::maxLine + 2, 'y') + "\nz\n"}
        << QStringList{QString(OutputSplitter::maxLine, 'y'), "yy", "z"} << QByteArray();
    QTest::newRow("nul byte inside a line")
        << QByteArrayList{QByteArray("a\0b\n", 4)} << QStringList{QString::fromLatin1("a\0b", 3)}
        << QByteArray();
}

void TestLineProtocol::splitsOutput() {
    QFETCH(QByteArrayList, chunks);
    OutputSplitter splitter;
    QStringList lines;
    for (const QByteArray& chunk : chunks)
        lines += splitter.feed(chunk).lines();
    QTEST(lines, "lines");
    QTEST(splitter.pending(), "pending");
}

// A splitter for a log of `kept` lines leaves out of a chunk what cannot reach the log or move
// the setup; the log receives what it would have received of every line.
void TestLineProtocol::splitsOutputForTheLog_data() {
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<qsizetype>("kept");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("older output lines are left out, protocol lines come whole")
        << QByteArray("a\n@step 1 2 Title\nb\n@done\nc\nd\n") << qsizetype(2)
        << QStringList{"@step 1 2 Title", "@done", "c", "d"} << QStringList{"c", "d"};
    QTest::newRow("older bracket lines keep what sets the progress")
        << QByteArray("[1/2] a\n[3/4 b\nc\n") << qsizetype(1) << QStringList{"[1/2]", "c"}
        << QStringList{"c"};
    // The pieces of the long line: its first, one more, then "tail", the only one that fits.
    const QByteArray piece(OutputSplitter::maxLine, 'p');
    QTest::newRow("a line cut into pieces keeps its first piece")
        << "@error x\n" + piece + piece + "tail\n"
        << qsizetype(1) << QStringList{"@error x", piece, "tail"} << QStringList{"tail"};
}

void TestLineProtocol::splitsOutputForTheLog() {
    QFETCH(QByteArray, chunk);
    QFETCH(qsizetype, kept);
    OutputSplitter splitter(kept);
    const LineBatch batch = splitter.feed(chunk);
    QTEST(batch.lines(), "lines");
    QTEST(strings(LineProtocol::applyBatch(before(), batch, kept).rows), "rows");
}

// A line that never ends is handed on in pieces of at most `maxLine` bytes; no piece tears a
// character, and the pending bytes stay bounded.
void TestLineProtocol::cutsOverlongLinesAtCharacterBoundaries() {
    OutputSplitter splitter;
    const QByteArray euro("\xe2\x82\xac");
    QByteArray sent;
    QStringList lines;
    // 'x' then euro signs, so that 1 MiB falls inside a three-byte character.
    const QByteArray chunk = "x" + euro.repeated(21'845); // 65 536 bytes
    for (int i = 0; i < 80; ++i) {
        lines += splitter.feed(chunk).lines();
        sent += chunk;
        QVERIFY(splitter.pending().size() <= OutputSplitter::maxLine);
    }
    lines += splitter.feed("\n").lines();
    QVERIFY(lines.size() >= 5);
    QString joined;
    for (const QString& line : lines) {
        QVERIFY(line.toUtf8().size() <= OutputSplitter::maxLine);
        QVERIFY(!line.contains(QChar::ReplacementCharacter));
        joined += line;
    }
    QCOMPARE(joined.toUtf8(), sent);
    QVERIFY(splitter.pending().isEmpty());
}

// One U+FFFD per maximal ill-formed part: the longest start of a sequence that could still be
// valid, else a single byte. The expected texts are what Python's bytes.decode("utf-8",
// "replace") gives for the same bytes.
void TestLineProtocol::decodesIllFormedBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("truncated three-byte sequence before ASCII") << QByteArray("\xe2\x82"
                                                                              "A")
                                                                << QStringLiteral("\uFFFDA");
    QTest::newRow("truncated four-byte sequence at the end")
        << QByteArray("\xf0\x9f\x92") << QStringLiteral("\uFFFD");
    QTest::newRow("truncated sequence before a whole one")
        << QByteArray("\xf0\x9f\x92\xf0\x9f\x92\x80") << QStringLiteral("\uFFFD\U0001F480");
    QTest::newRow("whole character before a truncated one")
        << QByteArray("\xf0\x9f\x98\x80\xf0\x9f\x98") << QStringLiteral("\U0001F600\uFFFD");
    QTest::newRow("truncated sequence inside ASCII")
        << QByteArray("caf\xc3 ok") << QStringLiteral("caf\uFFFD ok");
    QTest::newRow("truncated sequence below the surrogates")
        << QByteArray("\xed\x9f") << QStringLiteral("\uFFFD");
    QTest::newRow("mixed (Unicode's own example)")
        << QByteArray("a\xf1\x80\x80\xe1\x80\xc2"
                      "b\x80"
                      "c\x80\xbf"
                      "d")
        << QStringLiteral("a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd");
    QTest::newRow("overlong four-byte start (F0 80 80)")
        << QByteArray("\xf0\x80\x80") << QStringLiteral("\uFFFD\uFFFD\uFFFD");
    QTest::newRow("overlong three bytes (E0 9F 80)")
        << QByteArray("\xe0\x9f\x80") << QStringLiteral("\uFFFD\uFFFD\uFFFD");
    QTest::newRow("encoded surrogate (ED A0 80)")
        << QByteArray("\xed\xa0\x80") << QStringLiteral("\uFFFD\uFFFD\uFFFD");
    QTest::newRow("overlong slash (C0 AF)")
        << QByteArray("\xc0\xaf") << QStringLiteral("\uFFFD\uFFFD");
    QTest::newRow("above U+10FFFF (F4 90 80 80)")
        << QByteArray("\xf4\x90\x80\x80") << QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD");
    QTest::newRow("F5 lead") << QByteArray("\xf5\x80") << QStringLiteral("\uFFFD\uFFFD");
    QTest::newRow("largest code point")
        << QByteArray("\xf4\x8f\xbf\xbf") << QStringLiteral("\U0010FFFF");
    QTest::newRow("byte order mark after an invalid byte") << QByteArray("\xff\xef\xbb\xbf"
                                                                         "A")
                                                           << QStringLiteral("\uFFFD\uFEFFA");
    QTest::newRow("leading byte order marks")
        << QByteArray("\xef\xbb\xbf\xef\xbb\xbf") << QStringLiteral("\uFEFF\uFEFF");
}

void TestLineProtocol::decodesIllFormedBytes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(OutputSplitter::decode(bytes), text);
    OutputSplitter splitter; // the same text when the bytes come one at a time as a line
    QString fed;
    for (const char byte : bytes + '\n')
        fed += splitter.feed(QByteArrayView(&byte, 1)).text();
    QCOMPARE(fed, text + u'\n');
}

QTEST_GUILESS_MAIN(TestLineProtocol)
#include "tst_lineprotocol.moc"
