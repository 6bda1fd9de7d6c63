#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// The complete lines that one chunk of output brought, in order, held as one text in which
// every line is followed by a line feed (a line itself never holds one): one allocation per
// chunk rather than one per line. Made by OutputSplitter; walked with `forEachLine`.
//
// A line longer than the splitter's limit arrives as several pieces, each one a line here; the
// pieces after the first are marked as continuing the line before them.
class LineBatch {
  public:
    LineBatch() = default;
    // `text` must be lines each followed by a line feed, as OutputSplitter makes them;
    // `continued` the ascending indices of the lines that continue the line before them.
    explicit LineBatch(QString text, QList<qsizetype> continued = {})
        : m_text(std::move(text)), m_continued(std::move(continued)) {}

    bool isEmpty() const { return m_text.isEmpty(); }
    // The lines with their line feeds. Views of it stay valid while a copy of it lives.
    const QString& text() const { return m_text; }

    // Calls `visit(QStringView line)` for each line, in order; the views point into the batch.
    template <typename Visit> void forEachLine(Visit&& visit) const {
        forEachPiece([&](QStringView line, bool) { visit(line); });
    }

    // Calls `visit(QStringView line, bool continuation)` for each line, in order, where
    // `continuation` marks a piece that continues the line before it.
    template <typename Visit> void forEachPiece(Visit&& visit) const {
        const QStringView text(m_text);
        auto next = m_continued.cbegin();
        qsizetype index = 0;
        for (qsizetype start = 0; start < text.size(); ++index) {
            const qsizetype end = text.indexOf(u'\n', start);
            const bool continuation = next != m_continued.cend() && *next == index;
            if (continuation) ++next;
            visit(text.sliced(start, end - start), continuation);
            start = end + 1;
        }
    }

    QStringList lines() const;

  private:
    QString m_text;
    QList<qsizetype> m_continued;
};
