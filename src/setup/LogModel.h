#pragma once

#include <QAbstractListModel>
#include <QStringList>

#include <deque>

// The build's latest output lines, oldest first, at most `limit`. Lines arrive in batches;
// each batch is one row insertion and at most one removal of the oldest rows, so views over
// the model update once per batch, not once per line.
class LogModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    static constexpr int limit = 4000;

    explicit LogModel(QObject* parent = nullptr);

    int count() const { return static_cast<int>(m_lines.size()); }
    QString last() const { return m_lines.empty() ? QString() : m_lines.back(); }
    QStringList lines() const;
    // Every line, oldest first, each ended by a line feed: the whole log as one text.
    Q_INVOKABLE QString text() const;

    void append(const QStringList& batch);
    void clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

  signals:
    void countChanged();

  private:
    std::deque<QString> m_lines;
};
