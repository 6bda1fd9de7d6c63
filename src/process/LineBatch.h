#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The complete lines that one chunk of output brought, in order, held as one text in which
// every line is followed by a line feed (a line itself never holds one): one allocation per
// chunk rather than one per line. Made by OutputSplitter; walked with `forEachLine`.
class LineBatch {
  public:
    LineBatch() = default;
    // `text` must be lines each followed by a line feed, as OutputSplitter makes them.
    explicit LineBatch(QString text) : m_text(std::move(text)) {}

    bool isEmpty() const { return m_text.isEmpty(); }
    // The lines with their line feeds.
    const QString& text() const { return m_text; }

    // Calls `visit(QStringView line)` for each line, in order; the views point into the batch.
    template <typename Visit> void forEachLine(Visit&& visit) const {
        const QStringView text(m_text);
        for (qsizetype start = 0; start < text.size();) {
            const qsizetype end = text.indexOf(u'\n', start);
            visit(text.sliced(start, end - start));
            start = end + 1;
        }
    }

    QStringList lines() const;

  private:
    QString m_text;
};
