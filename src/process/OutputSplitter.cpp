#include "process/OutputSplitter.h"

#include <QStringDecoder>

#include <cstring>
#include <iterator>

namespace {

bool isContinuationByte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence that `lead` begins; 1 for a byte that begins none.
qsizetype sequenceLength(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    if (byte >= 0xF0 && byte <= 0xF7) return 4;
    if (byte >= 0xE0) return byte <= 0xEF ? 3 : 1;
    if (byte >= 0xC0) return 2;
    return 1;
}

// Where to cut `bytes`, which hold more than `maxLine`: at the limit, or before the character
// (or the ill-formed start of one) that straddles it, so that no sequence is torn in two and
// decoding the pieces gives what decoding the whole gives: every byte after the first of a
// sequence or an ill-formed start is a continuation byte, and stray continuation bytes stand
// alone.
qsizetype cutPoint(QByteArrayView bytes) {
    constexpr qsizetype limit = OutputSplitter::maxLine;
    for (qsizetype lead = limit - 1; lead >= limit - 3; --lead) {
        if (isContinuationByte(bytes[lead])) continue;
        return lead + sequenceLength(bytes[lead]) > limit ? lead : limit;
    }
    return limit;
}

// The well-formed start of the UTF-8 sequence at the beginning of `bytes`: its length, and
// whether it is a whole character. A byte that can begin no sequence (a continuation byte, C0,
// C1, F5 to FF) is an ill-formed start of length 1. The second byte's range rules out overlong
// forms (after E0, F0), surrogates (after ED) and values above U+10FFFF (after F4).
struct SequenceStart {
    qsizetype length = 1;
    bool complete = false;
};

SequenceStart sequenceStart(QByteArrayView bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) return {1, true};
    qsizetype length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {};
    }
    qsizetype at = 1;
    for (; at < length && at < bytes.size(); ++at) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (at == 1 ? byte < low || byte > high : !isContinuationByte(bytes[at])) break;
    }
    return {at, at == length};
}

// QString::fromUtf8 drops a leading byte order mark; a line keeps every one as a character.
QStringDecoder keepingByteOrderMarks() {
    return QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                    QStringDecoder::Flag::ConvertInitialBom);
}

// The index of the first byte from `at` on that is not ASCII, or the size of `bytes`. Eight
// bytes at a time: most output is ASCII.
qsizetype nextNonAscii(QByteArrayView bytes, qsizetype at) {
    constexpr quint64 highBits = 0x8080808080808080u;
    for (; at + 8 <= bytes.size(); at += 8) {
        quint64 word = 0;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        if (word & highBits) break;
    }
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80)
        ++at;
    return at;
}

// Writes the decoded `bytes` at `out` and returns the end of what it wrote: at most one unit
// for each byte.
QChar* decodeInto(QChar* out, QByteArrayView bytes) {
    QStringDecoder decoder = keepingByteOrderMarks();
    // Qt replaces each byte of a cut-short sequence ("E2 82" before "A" gives two U+FFFD); the
    // Unicode practice, which Python follows too, is one U+FFFD per maximal ill-formed part. So
    // the valid runs go through Qt's decoder and each ill-formed part becomes one U+FFFD here.
    qsizetype validFrom = 0;
    for (qsizetype at = nextNonAscii(bytes, 0); at < bytes.size(); at = nextNonAscii(bytes, at)) {
        const SequenceStart start = sequenceStart(bytes.sliced(at));
        if (!start.complete) {
            out = decoder.appendToBuffer(out, bytes.sliced(validFrom, at - validFrom));
            *out++ = QChar::ReplacementCharacter;
            validFrom = at + start.length;
        }
        at += start.length;
    }
    return decoder.appendToBuffer(out, bytes.sliced(validFrom));
}

// Room for what Qt's decoder may write for `bytes` bytes: an ill-formed part takes one unit,
// no more than Qt gives its bytes.
qsizetype decodedSpace(qsizetype bytes) {
    return keepingByteOrderMarks().requiredSpace(bytes);
}

} // namespace

QString OutputSplitter::decode(QByteArrayView bytes) {
    QString text(decodedSpace(bytes.size()), Qt::Uninitialized);
    text.truncate(decodeInto(text.data(), bytes) - text.constData());
    return text;
}

LineBatch OutputSplitter::feed(QByteArrayView chunk) {
    m_pieces.clear();
    const char* const end = chunk.data() + chunk.size();
    const char* start = chunk.data();
    while (start < end) {
        const auto* feed = static_cast<const char*>(std::memchr(start, '\n', size_t(end - start)));
        const QByteArrayView line(start, (feed ? feed : end) - start);
        start = feed ? feed + 1 : end;
        if (m_pending.isEmpty()) {
            addLine(line, feed != nullptr, true);
            continue;
        }
        // Joined in a buffer of its own: the pieces handed on may point into it.
        m_joined.resize(0); // keeps its capacity
        m_joined.append(m_pending).append(line);
        m_pending.resize(0);
        addLine(m_joined, feed != nullptr, false);
    }
    if (m_keptLines != everyLine) leaveOutOlderLines();
    return decodePieces();
}

// Cuts what exceeds the limit into pieces; the rest is the last piece when the line has ended,
// else it waits for more.
void OutputSplitter::addLine(QByteArrayView bytes, bool ended, bool inChunk) {
    while (bytes.size() > maxLine) {
        const qsizetype cut = cutPoint(bytes);
        addPiece(bytes.first(cut), false);
        bytes = bytes.sliced(cut);
    }
    if (!ended) {
        m_pending = bytes.toByteArray();
        return;
    }
    addPiece(bytes, inChunk);
    m_continuing = false;
}

void OutputSplitter::addPiece(QByteArrayView bytes, bool beforeLineFeed) {
    if (!m_continuing) m_continuingProtocol = bytes.startsWith('@');
    m_pieces.push_back({bytes, m_continuing, m_continuingProtocol, true, beforeLineFeed});
    m_continuing = true;
}

void OutputSplitter::leaveOutOlderLines() {
    qsizetype newer = 0; // kept lines after the current one that do not begin with "@"
    auto piece = m_pieces.rbegin();
    for (; piece != m_pieces.rend() && newer < m_keptLines; ++piece)
        if (!piece->protocolLine) ++newer;
    // The oldest kept piece may continue a line that began in this chunk. The line's first piece
    // stays whole: without it the kept piece would seem to continue the line before, and go to
    // the log or not as that line did.
    bool firstPieceNeeded = piece != m_pieces.rbegin() && std::prev(piece)->continuation;
    for (; piece != m_pieces.rend(); ++piece) {
        if (piece->protocolLine) continue;
        if (firstPieceNeeded && !piece->continuation) {
            firstPieceNeeded = false;
            continue;
        }
        const bool bracketLine = !piece->continuation && piece->bytes.startsWith('[');
        const qsizetype bracket = bracketLine ? piece->bytes.indexOf(']') : -1;
        if (bracket < 0) {
            piece->kept = false;
        } else {
            piece->bytes = piece->bytes.first(bracket + 1);
            piece->beforeLineFeed = false;
        }
    }
}

LineBatch OutputSplitter::decodePieces() const {
    qsizetype bytes = 0;
    for (const Piece& piece : m_pieces)
        if (piece.kept) bytes += piece.bytes.size() + 1;
    if (bytes == 0) return {};
    QString text(decodedSpace(bytes), Qt::Uninitialized);
    QChar* out = text.data();
    QList<qsizetype> continued;
    // Whole lines that lie one after the other in the input are decoded together, line feeds
    // included: the decoder never lets an invalid sequence swallow a line feed, so this equals
    // decoding them one by one.
    const char* run = nullptr;
    const char* runEnd = nullptr;
    bool runBeforeLineFeed = false;
    const auto decodeRun = [&] {
        if (!run) return;
        out = decodeInto(out, QByteArrayView(run, runEnd - run));
        *out++ = u'\n';
    };
    qsizetype index = 0;
    for (const Piece& piece : m_pieces) {
        if (!piece.kept) continue;
        if (piece.continuation) continued.append(index);
        ++index;
        const char* const begin = piece.bytes.data();
        if (!(runBeforeLineFeed && begin == runEnd + 1)) {
            decodeRun();
            run = begin;
        }
        runEnd = begin + piece.bytes.size();
        runBeforeLineFeed = piece.beforeLineFeed;
    }
    decodeRun();
    text.truncate(out - text.constData());
    return LineBatch(std::move(text), std::move(continued));
}
