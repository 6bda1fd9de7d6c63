#pragma once

#include "process/LineBatch.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <limits>
#include <vector>

// Cuts a stream of output bytes into lines at line feeds and decodes them as UTF-8, each
// invalid sequence replaced by U+FFFD. Bytes after the last line feed wait for the next chunk,
// so a line or a UTF-8 sequence split across chunks arrives whole. A carriage return before a
// line feed stays part of its line. A line that grows beyond `maxLine` bytes without a line
// feed is cut there (at a character boundary) and handed on in pieces, so the pending bytes
// stay bounded whatever the stream holds; the pieces after the first are marked as such.
//
// The lines of one chunk come as one LineBatch.
//
// A splitter made for a log that keeps only its newest `keptLines` lines leaves out what cannot
// matter to a reader of the line protocol: of the lines of a chunk that come before its newest
// `keptLines` lines not beginning with "@", plain lines (beginning with neither "@" nor "[",
// and the later pieces of a cut line that did not) are not handed on at all, and lines
// beginning with "[" only up to their first "]" (the part that bracket progress reads), or not
// at all when they hold none. Lines beginning with "@", and the later pieces of such a line,
// always come whole, and so does the first piece of a line whose later piece is kept. Nothing
// left out is decoded.
class OutputSplitter {
  public:
    // The log keeps its last 4000 lines, so this limit also bounds the log's memory: 4000 lines
    // of 4 KiB are at most 32 MiB of text, where lines of a mebibyte would allow gigabytes.
    static constexpr qsizetype maxLine = qsizetype(4) << 10;
    static constexpr qsizetype everyLine = std::numeric_limits<qsizetype>::max();

    explicit OutputSplitter(qsizetype keptLines = everyLine) : m_keptLines(keptLines) {}

    // The lines that `chunk` completes, in order.
    LineBatch feed(QByteArrayView chunk);

    // Bytes not yet ended by a line feed.
    const QByteArray& pending() const { return m_pending; }

    // UTF-8 with one U+FFFD for each maximal ill-formed part (the longest start of a sequence
    // that could still be valid, else a single byte), as Unicode recommends and Python does;
    // every byte order mark is kept as a character.
    static QString decode(QByteArrayView bytes);

  private:
    struct Piece {
        QByteArrayView bytes;
        bool continuation = false;
        bool protocolLine = false; // the line's first piece begins with "@"
        bool kept = true;
        // Whole in the chunk and followed there by its line feed, so that a run of such pieces
        // decodes in one go.
        bool beforeLineFeed = false;
    };

    void addLine(QByteArrayView bytes, bool ended, bool inChunk);
    void addPiece(QByteArrayView bytes, bool beforeLineFeed);
    void leaveOutOlderLines();
    LineBatch decodePieces() const;

    qsizetype m_keptLines;
    QByteArray m_pending;
    // Pieces of the current line were handed on already; the first of them began with "@".
    bool m_continuing = false;
    bool m_continuingProtocol = false;
    // Reused from chunk to chunk.
    QByteArray m_joined;
    std::vector<Piece> m_pieces;
};
