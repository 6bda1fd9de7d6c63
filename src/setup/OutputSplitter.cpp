#include "setup/OutputSplitter.h"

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
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

QStringList OutputSplitter::feed(QByteArrayView chunk) {
    QStringList lines;
    const char* const end = chunk.data() + chunk.size();
    const char* start = chunk.data();
    while (start < end) {
        const auto* feed = static_cast<const char*>(std::memchr(start, '\n', size_t(end - start)));
        const QByteArrayView piece(start, (feed ? feed : end) - start);
        if (feed && m_pending.isEmpty() && piece.size() <= maxLine) {
            lines.append(decode(piece)); // the common case: a whole line inside one chunk
        } else {
            m_pending.append(piece);
            cutOverlongPending(lines);
            if (feed) {
                lines.append(decode(m_pending));
                m_pending.clear();
            }
        }
        if (!feed) break;
        start = feed + 1;
    }
    return lines;
}

void OutputSplitter::cutOverlongPending(QStringList& lines) {
    qsizetype start = 0;
    while (m_pending.size() - start > maxLine) {
        const qsizetype cut = cutPoint(QByteArrayView(m_pending).sliced(start));
        lines.append(decode(QByteArrayView(m_pending).sliced(start, cut)));
        start += cut;
    }
    m_pending.remove(0, start); // once: a large chunk costs one move, not one per piece
}
