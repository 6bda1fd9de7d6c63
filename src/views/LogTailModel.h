#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// The newest `limit` rows of a list model, numbered from 0 for the oldest of them. The source
// only grows at its end and shrinks at its start (or is reset); each such change becomes at most
// one removal at the start and one insertion at the end here. A row's text is shown up to
// `shownLineLimit` characters, longer ones cut there and ended by an ellipsis.
class LogTailModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int limit READ limit WRITE setLimit NOTIFY limitChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    // A row is laid out on the main thread, wrapped to the view's width: a few kilobytes take
    // a moment, a megabyte without a place to break it took tens of seconds. The build's
    // output comes cut at this length already (OutputSplitter::maxLine bytes), and so does a
    // log file's (LogFileWindow).
    static constexpr int shownLineLimit = 4096;

    explicit LogTailModel(QObject* parent = nullptr);

    QAbstractItemModel* source() const { return m_source; }
    void setSource(QAbstractItemModel* source);
    int limit() const { return m_limit; }
    void setLimit(int limit);
    int count() const { return m_shown; }
    // Every row, oldest first, each ended by a line feed: the shown lines as one text.
    Q_INVOKABLE QString text() const;
    // Announces the new text of rows that got it in place since the last announcement.
    Q_INVOKABLE void announceText();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

  signals:
    void sourceChanged();
    void limitChanged();
    void countChanged();
    // Rows got new text in place; it is announced on the next announceText().
    void textPending();

  private:
    int sourceCount() const;
    void reset();
    void sourceRowsInserted(const QModelIndex& parent, int first, int last);
    void sourceRowsRemoved(const QModelIndex& parent, int first, int last);
    void settle();
    void replaceAll(int offset, int shown);
    void shift(int dropped, int offset, int shown);
    void announceNewText();

    QPointer<QAbstractItemModel> m_source;
    int m_limit = 800;
    int m_offset = 0; // source row of row 0
    int m_shown = 0;
    bool m_settlePending = false; // rows lost from the source, not yet removed here
    bool m_textPending = false;   // rows given new text, not yet announced
};
