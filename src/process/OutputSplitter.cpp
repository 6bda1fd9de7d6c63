#include "process/OutputSplitter.h"

#include <QStringDecoder>

#include <cstring>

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

} // namespace

QString OutputSplitter::decode(QByteArrayView bytes) {
    QStringDecoder decoder = keepingByteOrderMarks();
    if (bytes.isValidUtf8()) return decoder.decode(bytes);
    // Qt replaces each byte of a cut-short sequence ("E2 82" before "A" gives two U+FFFD); the
    // Unicode practice, which Python follows too, is one U+FFFD per maximal ill-formed part. So
    // the valid runs go through Qt's decoder and each ill-formed part becomes one U+FFFD here.
    // Room for what Qt's decoder would write for all the bytes: an ill-formed part takes one
    // unit here, no more than Qt gives its bytes.
    QString text(decoder.requiredSpace(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    qsizetype validFrom = 0;
    for (qsizetype at = 0; at < bytes.size();) {
        const SequenceStart start = sequenceStart(bytes.sliced(at));
        if (!start.complete) {
            out = decoder.appendToBuffer(out, bytes.sliced(validFrom, at - validFrom));
            *out++ = QChar::ReplacementCharacter;
            validFrom = at + start.length;
        }
        at += start.length;
    }
    out = decoder.appendToBuffer(out, bytes.sliced(validFrom));
    text.truncate(out - text.constData());
    return text;
}

LineBatch OutputSplitter::feed(QByteArrayView chunk) {
    QString text;
    const char* const end = chunk.data() + chunk.size();
    const char* start = chunk.data();
    // Whole lines of ordinary length are decoded together, line feeds included: the decoder
    // never lets an invalid sequence swallow a line feed, so this equals decoding them one by one.
    const char* region = start;
    const auto decodeRegion = [&](const char* upTo) {
        if (upTo > region) text += decode(QByteArrayView(region, upTo - region));
    };
    while (start < end) {
        const auto* feed = static_cast<const char*>(std::memchr(start, '\n', size_t(end - start)));
        const QByteArrayView piece(start, (feed ? feed : end) - start);
        if (feed && m_pending.isEmpty() && piece.size() <= maxLine) {
            start = feed + 1;
            continue;
        }
        decodeRegion(start);
        m_pending.append(piece);
        cutOverlongPending(text);
        start = feed ? feed + 1 : end;
        region = start;
        if (!feed) break;
        text += decode(m_pending);
        text += u'\n';
        m_pending.clear();
    }
    decodeRegion(start);
    return LineBatch(std::move(text));
}

void OutputSplitter::cutOverlongPending(QString& text) {
    qsizetype start = 0;
    while (m_pending.size() - start > maxLine) {
        const qsizetype cut = cutPoint(QByteArrayView(m_pending).sliced(start));
        text += decode(QByteArrayView(m_pending).sliced(start, cut));
        text += u'\n';
        start += cut;
    }
    m_pending.remove(0, start); // once: a large chunk costs one move, not one per piece
}
