/*
 * Builds what the updater tests serve: an RSS feed whose items carry a version, system, length and
 * signature, and a repeatable byte pattern that passes for an archive.
 */
#include "TestFeed.h"

QByteArray TestFeedItem::feed(const QList<TestFeedItem>& items) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                     "<rss version=\"2.0\" xmlns:orv=\"https://orvanta.invalid/xmlns/update\">\n"
                     "<channel><title>Orvanta</title>\n";
    for (const TestFeedItem& item : items) {
        xml += "<item><title>Orvanta " + item.version.toUtf8() + "</title>";
        xml += "<orv:version>" + item.version.toUtf8() + "</orv:version>";
        xml += "<orv:shortVersionString>" + item.version.toUtf8() + "</orv:shortVersionString>";
        if (!item.minimumSystem.isEmpty())
            xml += "<orv:minimumSystemVersion>" + item.minimumSystem.toUtf8() +
                   "</orv:minimumSystemVersion>";
        xml += "<orv:releaseNotesLink>https://example.org/notes</orv:releaseNotesLink>";
        xml += "<enclosure url=\"" + item.url.toHtmlEscaped().toUtf8() + "\" length=\"" +
               QByteArray::number(item.length) + "\" type=\"application/gzip\" orv:os=\"" +
               item.os.toUtf8() + "\"";
        // Null leaves the attribute out, while an empty but non-null string still writes it with
        // no value.
        if (!item.signature.isNull()) xml += " orv:edSignature=\"" + item.signature.toUtf8() + "\"";
        xml += "/></item>\n";
    }
    return xml + "</channel></rss>\n";
}

QByteArray TestFeedItem::archive() {
    QByteArray bytes;
    // Pure arithmetic, so each call returns equal bytes. The i / 251 term shifts the pattern: byte
    // 256 is 1792 + 1, stored as 1, where byte 0 is 0.
    for (int i = 0; i < 300000; ++i)
        bytes.append(char(i * 7 + i / 251));
    return bytes;
}
