#include "views/LogTailModel.h"

#include <algorithm>
#include <utility>

LogTailModel::LogTailModel(QObject* parent) : QAbstractListModel(parent) {}

void LogTailModel::setSource(QAbstractItemModel* source) {
    if (source == m_source) return;
    if (m_source) disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &QAbstractItemModel::rowsInserted, this, &LogTailModel::sourceRowsInserted);
        connect(source, &QAbstractItemModel::rowsRemoved, this, &LogTailModel::sourceRowsRemoved);
        connect(source, &QAbstractItemModel::modelReset, this, &LogTailModel::reset);
        connect(source, &QAbstractItemModel::layoutChanged, this, &LogTailModel::reset);
        connect(source, &QObject::destroyed, this, &LogTailModel::reset);
    }
    reset();
    emit sourceChanged();
}

void LogTailModel::setLimit(int limit) {
    limit = std::max(0, limit);
    if (limit == m_limit) return;
    m_limit = limit;
    reset();
    emit limitChanged();
}

void LogTailModel::setPaced(bool paced) {
    if (paced == m_paced) return;
    m_paced = paced;
    if (!paced) settle();
    emit pacedChanged();
}

int LogTailModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_shown;
}

QVariant LogTailModel::data(const QModelIndex& index, int role) const {
    if (!m_source || !index.isValid() || index.row() >= m_shown) return {};
    const int row = m_offset + index.row();
    if (row < 0) return {}; // gone from the source, until the tail settles
    const QVariant value = m_source->data(m_source->index(row, 0), role);
    if (role != Qt::DisplayRole || value.typeId() != QMetaType::QString) return value;
    QString text = value.toString();
    if (text.size() <= shownLineLimit) return text;
    text.truncate(shownLineLimit);
    if (text.back().isHighSurrogate()) text.chop(1);
    return QString(text + QChar(0x2026));
}

QString LogTailModel::text() const {
    QString text;
    for (int row = 0; row < m_shown; ++row) {
        text += data(index(row)).toString();
        text += u'\n';
    }
    return text;
}

QHash<int, QByteArray> LogTailModel::roleNames() const {
    return m_source ? m_source->roleNames() : QAbstractListModel::roleNames();
}

int LogTailModel::sourceCount() const {
    return m_source ? m_source->rowCount() : 0;
}

void LogTailModel::reset() {
    m_settlePending = false;
    m_rowsPending = false;
    m_textPending = false;
    beginResetModel();
    m_shown = std::min(sourceCount(), m_limit);
    m_offset = sourceCount() - m_shown;
    endResetModel();
    emit countChanged();
}

// Brings the rows in line with the newest rows of the source. The rows that are still among them
// keep their places (the older ones leave at the start, new ones come at the end); when none
// are, the rows are given the new lines in place, so that a view keeps its delegates and only
// their text changes, instead of removing every row and making new ones.
void LogTailModel::settle() {
    m_rowsPending = false;
    if (!m_settlePending && m_offset >= 0 && m_offset + m_shown == sourceCount()) return;
    m_settlePending = false;
    const int total = sourceCount();
    const int shown = std::min(total, m_limit);
    const int oldest = std::max({total - shown, m_offset, 0});
    const int kept = std::clamp(m_offset + m_shown - oldest, 0, m_shown);
    const int before = m_shown;
    if (kept == 0 && m_shown > 0 && shown > 0)
        replaceAll(total - shown, shown);
    else
        shift(m_shown - kept, total - shown, shown);
    if (m_shown != before) emit countChanged();
}

void LogTailModel::replaceAll(int offset, int shown) {
    m_offset = offset;
    if (shown < m_shown) {
        beginRemoveRows({}, shown, m_shown - 1);
        m_shown = shown;
        endRemoveRows();
    } else if (shown > m_shown) {
        beginInsertRows({}, m_shown, shown - 1);
        m_shown = shown;
        endInsertRows();
    }
    announceNewText();
}

// Several batches that reach the tail before their text is shown have it announced once,
// not once each: the view asks for the announcement when it lays out its rows, once per frame.
void LogTailModel::announceNewText() {
    if (!std::exchange(m_textPending, true)) emit textPending();
}

void LogTailModel::announceText() {
    if (!std::exchange(m_textPending, false) || m_shown == 0) return;
    emit dataChanged(index(0), index(m_shown - 1));
}

void LogTailModel::shift(int dropped, int offset, int shown) {
    if (dropped > 0) {
        beginRemoveRows({}, 0, dropped - 1);
        m_offset += dropped;
        m_shown -= dropped;
        endRemoveRows();
    }
    m_offset = offset;
    if (shown > m_shown) {
        beginInsertRows({}, m_shown, shown - 1);
        m_shown = shown;
        endInsertRows();
    }
}

void LogTailModel::sourceRowsInserted(const QModelIndex& parent, int first, int last) {
    if (parent.isValid()) return;
    // Only growth at the end is expected, after the rows of a paced tail that wait to be taken.
    if (last < first || last + 1 != sourceCount() || first < m_offset + m_shown) return reset();
    if (!m_paced) return settle();
    if (!std::exchange(m_rowsPending, true)) emit rowsPending();
}

// The oldest rows leave the source. Rows of this tail among them are not removed here: a
// source that makes room for new rows (the log at its limit) inserts them next, and the two
// become one change. Without such an insertion, the tail settles when control returns to the
// event loop; until then the lost rows read as empty. A source emptied (a new build's log) empties
// the tail at once, as a removal: a view keeps its delegates for the rows that come next.
void LogTailModel::sourceRowsRemoved(const QModelIndex& parent, int first, int last) {
    if (parent.isValid()) return;
    if (first != 0) return reset(); // only removal of the oldest rows is expected
    m_offset -= last - first + 1;
    if (sourceCount() == 0) return settle(); // emptied: nothing comes to make one change with
    if (m_offset >= 0 || m_settlePending) return;
    m_settlePending = true;
    QMetaObject::invokeMethod(this, &LogTailModel::settle, Qt::QueuedConnection);
}
