#include "setup/OutputSplitter.h"

#include <cstring>

namespace {

bool isContinuationByte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

QString OutputSplitter::decode(QByteArrayView bytes) {
    // QString::fromUtf8 is the fast decoder, but it drops a leading byte order mark.
    const QByteArrayView byteOrderMark("\xEF\xBB\xBF");
    if (bytes.startsWith(byteOrderMark))
        return QChar(0xFEFF) + QString::fromUtf8(bytes.sliced(byteOrderMark.size()));
    return QString::fromUtf8(bytes);
}

QStringList OutputSplitter::lines(const QString& text) {
    QStringList lines = text.split(u'\n');
    lines.removeLast(); // after the last line's line feed
    return lines;
}

QString OutputSplitter::feed(QByteArrayView chunk) {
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
    return text;
}

void OutputSplitter::cutOverlongPending(QString& text) {
    while (m_pending.size() > maxLine) {
        // Back off to the start of a character, so that no sequence is torn in two.
        qsizetype cut = maxLine;
        while (cut > maxLine - 3 && isContinuationByte(m_pending[cut]))
            --cut;
        text += decode(QByteArrayView(m_pending).first(cut));
        text += u'\n';
        m_pending.remove(0, cut);
    }
}
