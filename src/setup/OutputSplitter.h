#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

// Cuts a stream of output bytes into lines at line feeds and decodes them as UTF-8, each
// invalid sequence replaced by U+FFFD. Bytes after the last line feed wait for the next chunk,
// so a line or a UTF-8 sequence split across chunks arrives whole. A carriage return before a
// line feed stays part of its line. A line that grows beyond `maxLine` bytes without a line
// feed is cut there (at a character boundary) and handed on in pieces, so the pending bytes
// stay bounded whatever the stream holds.
class OutputSplitter {
  public:
    static constexpr qsizetype maxLine = qsizetype(1) << 20;

    // The lines that `chunk` completes, in order.
    QStringList feed(QByteArrayView chunk);

    // Bytes not yet ended by a line feed.
    const QByteArray& pending() const { return m_pending; }

    // UTF-8 with U+FFFD for invalid sequences; a leading byte order mark is kept as a character.
    static QString decode(QByteArrayView bytes);

  private:
    void cutOverlongPending(QStringList& lines);

    QByteArray m_pending;
};
