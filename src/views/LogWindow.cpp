#include "views/LogWindow.h"

LogWindow::LogWindow(QObject* parent) : QAbstractListModel(parent) {}

void LogWindow::setSource(QAbstractItemModel* source) {
    if (source == m_source) return;
    if (m_source) disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &QAbstractItemModel::rowsInserted, this, &LogWindow::sourceRowsInserted);
        connect(source, &QAbstractItemModel::rowsRemoved, this, &LogWindow::sourceRowsRemoved);
        connect(source, &QAbstractItemModel::modelReset, this, &LogWindow::reset);
        connect(source, &QAbstractItemModel::layoutChanged, this, &LogWindow::reset);
        connect(source, &QObject::destroyed, this, &LogWindow::reset);
    }
    reset();
    emit sourceChanged();
}

void LogWindow::setLimit(int limit) {
    limit = std::max(0, limit);
    if (limit == m_limit) return;
    m_limit = limit;
    reset();
    emit limitChanged();
}

int LogWindow::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_shown;
}

QVariant LogWindow::data(const QModelIndex& index, int role) const {
    if (!m_source || !index.isValid() || index.row() >= m_shown) return {};
    return m_source->data(m_source->index(m_offset + index.row(), 0), role);
}

QHash<int, QByteArray> LogWindow::roleNames() const {
    return m_source ? m_source->roleNames() : QAbstractListModel::roleNames();
}

int LogWindow::sourceCount() const {
    return m_source ? m_source->rowCount() : 0;
}

void LogWindow::reset() {
    beginResetModel();
    m_shown = std::min(sourceCount(), m_limit);
    m_offset = sourceCount() - m_shown;
    endResetModel();
    emit countChanged();
}

void LogWindow::dropOldest(int rows) {
    if (rows <= 0) return;
    beginRemoveRows({}, 0, rows - 1);
    m_offset += rows;
    m_shown -= rows;
    endRemoveRows();
}

void LogWindow::sourceRowsInserted(const QModelIndex& parent, int first, int last) {
    if (parent.isValid()) return;
    if (first != m_offset + m_shown) return reset(); // only growth at the end is expected
    const int added = last - first + 1;
    const int total = sourceCount();
    const int shown = std::min(total, m_limit);
    dropOldest(std::min(m_shown, m_shown + added - shown));
    const int inserted = shown - m_shown;
    if (inserted > 0) {
        beginInsertRows({}, m_shown, shown - 1);
        m_offset = total - shown;
        m_shown = shown;
        endInsertRows();
    }
    emit countChanged();
}

void LogWindow::sourceRowsRemoved(const QModelIndex& parent, int first, int last) {
    if (parent.isValid()) return;
    if (first != 0) return reset(); // only removal of the oldest rows is expected
    const int removed = last - first + 1;
    const int lost = std::max(0, removed - m_offset); // shown rows among the removed ones
    m_offset = std::max(0, m_offset - removed);
    if (lost > 0) {
        beginRemoveRows({}, 0, std::min(lost, m_shown) - 1);
        m_shown -= std::min(lost, m_shown);
        endRemoveRows();
        emit countChanged();
    }
}
