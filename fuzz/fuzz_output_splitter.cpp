// The output splitter and decoder, for any byte stream cut into any chunks. The lines handed on
// plus the pending bytes must account for the whole input, decoding in pieces must give what
// decoding the whole gives, and the cut into chunks must not matter. The decoder must agree with
// a slow reference built on Qt's own test of well-formed UTF-8: one U+FFFD for each longest
// start of a sequence that could still be completed, else for one byte.
//
// Only a line's first piece may be taken for a line of the protocol, so the marks on the pieces
// must join them back into the input's lines.
//
// A splitter for a log of a few lines must hand on of each chunk exactly what its rule keeps of
// what a splitter for every line hands on.
//
// Input: one byte of settings, then the stream's pattern. Settings bit 7 repeats the pattern to
// up to five times the splitter's line limit, so that overlong lines occur; the other bits seed
// the chunk sizes.
#include "ChunkedStream.h"
#include "FuzzCheck.h"
#include "process/OutputSplitter.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// True when some run of bytes without a line feed, within what was handed on, exceeds the limit.
bool hasOverlongLine(QByteArrayView bytes) {
    qsizetype run = 0;
    for (const char byte : bytes) {
        run = byte == '\n' ? 0 : run + 1;
        if (run > OutputSplitter::maxLine) return true;
    }
    return false;
}

// True when some bytes after `start` make it one whole character. The second byte's allowed
// range always holds one of these values, and any continuation byte may follow it.
bool couldBeCompleted(QByteArrayView start) {
    char bytes[4];
    std::copy(start.begin(), start.end(), bytes);
    for (const char fill : {'\x80', '\x90', '\xa0', '\xbf'}) {
        for (qsizetype length = start.size() + 1; length <= 4; ++length) {
            std::fill(bytes + start.size(), bytes + length, fill);
            if (QByteArrayView(bytes, length).isValidUtf8()) return true;
        }
    }
    return false;
}

QString referenceDecode(QByteArrayView bytes) {
    QStringDecoder keepingByteOrderMarks(QStringDecoder::Utf8,
                                         QStringDecoder::Flag::Stateless |
                                             QStringDecoder::Flag::ConvertInitialBom);
    QString text;
    for (qsizetype at = 0; at < bytes.size();) {
        qsizetype whole = 0, start = 1;
        for (qsizetype length = 1; length <= 4 && at + length <= bytes.size(); ++length) {
            const QByteArrayView part = bytes.sliced(at, length);
            if (part.isValidUtf8()) {
                whole = length;
                break;
            }
            if (!couldBeCompleted(part)) break;
            start = length;
        }
        if (whole) {
            text += keepingByteOrderMarks.decode(bytes.sliced(at, whole));
            at += whole;
        } else {
            text += QChar::ReplacementCharacter;
            at += start;
        }
    }
    return text;
}

// The input's lines as handed on so far: every complete line, then what was handed on of the
// line not yet ended.
QStringList expectedWholeLines(QByteArrayView input, QByteArrayView pending) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype feed; (feed = input.indexOf('\n', start)) >= 0; start = feed + 1)
        lines.append(OutputSplitter::decode(input.sliced(start, feed - start)));
    const QByteArrayView handedOn = input.sliced(start).chopped(pending.size());
    if (!handedOn.isEmpty()) lines.append(OutputSplitter::decode(handedOn));
    return lines;
}

void joinPieces(const LineBatch& batch, QStringList& lines) {
    batch.forEachPiece([&](QStringView piece, bool continuation) {
        if (!continuation) {
            lines.append(piece.toString());
            return;
        }
        check(!lines.isEmpty());
        if (!lines.isEmpty()) lines.last() += piece;
    });
}

struct Piece {
    QString text;
    bool continuation = false;
    bool protocolLine = false; // its line's first piece begins with "@"
    bool operator==(const Piece& other) const {
        return text == other.text && continuation == other.continuation;
    }
};

// `protocolLine` carries whether the line continued from the batch before began with "@".
QList<Piece> piecesOf(const LineBatch& batch, bool& protocolLine) {
    QList<Piece> pieces;
    batch.forEachPiece([&](QStringView text, bool continuation) {
        if (!continuation) protocolLine = text.startsWith(u'@');
        pieces.append({text.toString(), continuation, protocolLine});
    });
    return pieces;
}

// Before the newest `kept` pieces of lines not beginning with "@": those of lines beginning
// with "@" whole, the first piece of the line that the oldest kept piece continues whole, the
// first pieces of bracket lines up to their first "]", nothing else.
QList<Piece> keptPieces(QList<Piece> pieces, qsizetype kept) {
    QList<Piece> result;
    qsizetype newer = 0;
    bool firstPieceNeeded = false;
    for (qsizetype i = pieces.size() - 1; i >= 0; --i) {
        Piece& piece = pieces[i];
        if (newer < kept || piece.protocolLine) {
            if (!piece.protocolLine) firstPieceNeeded = piece.continuation;
            newer += piece.protocolLine ? 0 : 1;
            result.prepend(piece);
            continue;
        }
        if (firstPieceNeeded && !piece.continuation) {
            firstPieceNeeded = false;
            result.prepend(piece);
            continue;
        }
        const qsizetype bracket =
            !piece.continuation && piece.text.startsWith(u'[') ? piece.text.indexOf(u']') : -1;
        if (bracket < 0) continue;
        piece.text.truncate(bracket + 1);
        result.prepend(piece);
    }
    return result;
}

void checkDecoding(QByteArrayView bytes) {
    const QString text = OutputSplitter::decode(bytes);
    check(text == referenceDecode(bytes));
    if (bytes.isValidUtf8()) check(text.toUtf8() == bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const QByteArrayView pattern(data + 1, qsizetype(size - 1));
    checkDecoding(pattern);
    const QByteArray input = stream(data[0], pattern);

    OutputSplitter pieces;
    const qsizetype kept = 1 + (data[0] & 3);
    OutputSplitter fewKept(kept);
    bool protocolLine = false, protocolLineFewKept = false;
    QStringList lines;
    QStringList wholeLines;
    for (QByteArrayView chunk : chunks(input, data[0])) {
        const LineBatch batch = pieces.feed(chunk);
        const LineBatch fewer = fewKept.feed(chunk);
        check(piecesOf(fewer, protocolLineFewKept) ==
              keptPieces(piecesOf(batch, protocolLine), kept));
        check(fewer.text().isEmpty() || fewer.text().endsWith(u'\n'));
        const QString& text = batch.text();
        check(text.isEmpty() || text.endsWith(u'\n')); // every line handed on ends with one
        lines += batch.lines();
        joinPieces(batch, wholeLines);
    }
    check(wholeLines == expectedWholeLines(input, pieces.pending()));
    check(fewKept.pending() == pieces.pending());

    OutputSplitter whole;
    check(whole.feed(input).lines() == lines);
    check(whole.pending() == pieces.pending());

    // The pending bytes are the input's tail; everything before them was handed on.
    const QByteArray& pending = pieces.pending();
    check(input.endsWith(pending));
    check(pending.size() <= OutputSplitter::maxLine);
    const QByteArrayView handedOn = QByteArrayView(input).first(input.size() - pending.size());
    if (!hasOverlongLine(input)) {
        check(!pending.contains('\n'));
        check(handedOn.isEmpty() || handedOn.endsWith('\n'));
        const QString decoded = OutputSplitter::decode(handedOn);
        check(lines.join(u'\n') + (lines.isEmpty() ? QString() : QStringLiteral("\n")) == decoded);
    } else {
        // Overlong lines arrive in pieces without their line feeds: the text must still add up.
        QString decoded = OutputSplitter::decode(handedOn);
        decoded.remove(u'\n');
        check(lines.join(QString()).remove(u'\n') == decoded);
        for (const QString& line : lines)
            check(line.size() <= OutputSplitter::maxLine);
    }
    return 0;
}
