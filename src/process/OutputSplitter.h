#pragma once

#include "process/LineBatch.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Cuts a stream of output bytes into lines at line feeds and decodes them as UTF-8, each
// invalid sequence replaced by U+FFFD. Bytes after the last line feed wait for the next chunk,
// so a line or a UTF-8 sequence split across chunks arrives whole. A carriage return before a
// line feed stays part of its line. A line that grows beyond `maxLine` bytes without a line
// feed is cut there (at a character boundary) and handed on in pieces, so the pending bytes
// stay bounded whatever the stream holds.
//
// The lines of one chunk come as one LineBatch.
class OutputSplitter {
  public:
    // The log keeps its last 4000 lines, so this limit also bounds the log's memory: 4000 lines
    // of 4 KiB are at most 32 MiB of text, where lines of a mebibyte would allow gigabytes.
    static constexpr qsizetype maxLine = qsizetype(4) << 10;

    // The lines that `chunk` completes, in order.
    LineBatch feed(QByteArrayView chunk);

    // Bytes not yet ended by a line feed.
    const QByteArray& pending() const { return m_pending; }

    // UTF-8 with one U+FFFD for each maximal ill-formed part (the longest start of a sequence
    // that could still be valid, else a single byte), as Unicode recommends and Python does;
    // every byte order mark is kept as a character.
    static QString decode(QByteArrayView bytes);

  private:
    void cutOverlongPending(QString& text);

    QByteArray m_pending;
};
