#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QStringList>
#include <QStringView>

#include <deque>

// The build's latest output lines, oldest first, at most `limit`. Lines arrive in batches;
// each append is one row insertion and at most one removal of the oldest rows, so views over
// the model update once per append, not once per line.
//
// Rows are views into their batch's text, which the model keeps (shared, not copied) while any
// of its rows is in the log; a row becomes a string of its own only when it is read. A text
// whose rows in the log would fill less than half of it is copied down to those rows, so the
// texts kept never hold more than twice the rows' characters.
class LogModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    static constexpr int limit = 4000;

    // Rows and the text they are views into.
    struct Batch {
        QString text;
        QList<QStringView> rows;
    };
    // `rows`, views into `text`; when they would fill less than half of it, in a text of their
    // own (as the log keeps them).
    static Batch kept(const QString& text, const QList<QStringView>& rows);

    explicit LogModel(QObject* parent = nullptr);

    int count() const { return static_cast<int>(m_rows.size()); }
    QString last() const { return m_rows.empty() ? QString() : m_rows.back().toString(); }
    QStringList lines() const;
    // Every line, oldest first, each ended by a line feed: the whole log as one text.
    Q_INVOKABLE QString text() const;

    void append(const QStringList& batch);
    // Appends `rows`, views into `text`, as one batch.
    void append(const QString& text, const QList<QStringView>& rows);
    // Appends the batches' rows in their order as one insertion, and at most one removal.
    void append(const QList<Batch>& batches);
    // Removes every row, as a removal rather than a reset: views over the log keep their
    // delegates for the next build's lines.
    void clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

  signals:
    void countChanged();

  private:
    // One batch's text and how many of the log's rows, and characters in them, are in it.
    struct Block {
        QString text;
        qsizetype rows = 0;
        qsizetype characters = 0;
    };

    void removeOldest(qsizetype count);
    void compactOldest();

    std::deque<QStringView> m_rows;
    std::deque<Block> m_blocks;
};
