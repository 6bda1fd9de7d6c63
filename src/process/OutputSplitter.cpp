#include "process/OutputSplitter.h"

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
// that straddles it, so that no sequence is torn in two and decoding the pieces gives what
// decoding the whole gives. Stray continuation bytes are characters of their own.
qsizetype cutPoint(QByteArrayView bytes) {
    constexpr qsizetype limit = OutputSplitter::maxLine;
    for (qsizetype lead = limit - 1; lead >= limit - 3; --lead) {
        if (isContinuationByte(bytes[lead])) continue;
        return lead + sequenceLength(bytes[lead]) > limit ? lead : limit;
    }
    return limit;
}

} // namespace

QString OutputSplitter::decode(QByteArrayView bytes) {
    // QString::fromUtf8 is the fast decoder, but it drops a leading byte order mark, and after
    // one is taken off the next would be leading: keep every one of them as a character.
    const QByteArrayView byteOrderMark("\xEF\xBB\xBF");
    if (!bytes.startsWith(byteOrderMark)) return QString::fromUtf8(bytes);
    QString text;
    while (bytes.startsWith(byteOrderMark)) {
        text += QChar(0xFEFF);
        bytes = bytes.sliced(byteOrderMark.size());
    }
    return text + QString::fromUtf8(bytes);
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
