#include "setup/LogModel.h"

LogModel::LogModel(QObject* parent) : QAbstractListModel(parent) {}

QStringList LogModel::lines() const {
    return QStringList(m_lines.begin(), m_lines.end());
}

QString LogModel::text() const {
    QString text;
    for (const QString& line : m_lines)
        text += line + u'\n';
    return text;
}

void LogModel::append(const QStringList& batch) {
    if (batch.isEmpty()) return;
    // Only the newest `limit` lines of a large batch can survive.
    const qsizetype skipped = std::max<qsizetype>(0, batch.size() - limit);
    const int added = static_cast<int>(batch.size() - skipped);
    const int overflow = std::max(0, count() + added - limit);
    if (overflow > 0) {
        beginRemoveRows({}, 0, overflow - 1);
        m_lines.erase(m_lines.begin(), m_lines.begin() + overflow);
        endRemoveRows();
    }
    beginInsertRows({}, count(), count() + added - 1);
    m_lines.insert(m_lines.end(), batch.begin() + skipped, batch.end());
    endInsertRows();
    emit countChanged();
}

void LogModel::clear() {
    beginResetModel();
    m_lines.clear();
    endResetModel();
    emit countChanged();
}

int LogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant LogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count() || role != Qt::DisplayRole) return {};
    return m_lines[static_cast<size_t>(index.row())];
}

QHash<int, QByteArray> LogModel::roleNames() const {
    return {{Qt::DisplayRole, "line"}};
}
