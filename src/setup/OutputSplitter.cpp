#include "setup/OutputSplitter.h"

#include <QStringDecoder>

#include <cstring>

namespace {

bool isContinuationByte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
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
    while (m_pending.size() > maxLine) {
        // Back off to the start of a character, so that no sequence is torn in two.
        qsizetype cut = maxLine;
        while (cut > maxLine - 3 && isContinuationByte(m_pending[cut]))
            --cut;
        lines.append(decode(QByteArrayView(m_pending).first(cut)));
        m_pending.remove(0, cut);
    }
}
