#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// The newest `limit` rows of a list model, numbered from 0 for the oldest of them. The source
// only grows at its end and shrinks at its start (or is reset); each such change becomes at most
// one removal at the start and one insertion at the end here. A row's text is shown up to
// `shownLineLimit` characters, longer ones cut there and ended by an ellipsis.
//
// A `paced` tail takes the source's new rows only when asked to (takeRows()), so that a view
// can take a loud build's output a few times a second instead of at each batch; until then it
// keeps showing the rows it has. Rows that leave the source before they were taken settle at
// once, as without pacing: a row the tail shows never reads as empty for longer than that.
class LogTailModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int limit READ limit WRITE setLimit NOTIFY limitChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool paced READ paced WRITE setPaced NOTIFY pacedChanged)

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
    bool paced() const { return m_paced; }
    void setPaced(bool paced);
    // Brings the rows in line with the newest rows of the source (a paced tail's new rows).
    Q_INVOKABLE void takeRows() { settle(); }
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
    void pacedChanged();
    // A paced tail's source has rows it has not taken yet (see takeRows()).
    void rowsPending();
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
    bool m_paced = false;
    bool m_rowsPending = false; // a paced tail's new source rows, not yet taken
};
