#include "setup/LogModel.h"

namespace {

qsizetype characters(auto begin, auto end) {
    qsizetype total = 0;
    for (auto row = begin; row != end; ++row)
        total += row->size();
    return total;
}

// A text of its own for `rows`, which are pointed at it.
template <typename Iterator> QString copyRows(Iterator begin, Iterator end, qsizetype size) {
    QString text;
    text.reserve(size);
    for (auto row = begin; row != end; ++row) {
        const qsizetype at = text.size();
        text += *row;
        *row = QStringView(text.constData() + at, row->size());
    }
    return text;
}

} // namespace

LogModel::LogModel(QObject* parent) : QAbstractListModel(parent) {}

LogModel::Batch LogModel::kept(const QString& text, const QList<QStringView>& rows) {
    Batch batch{text, rows};
    const qsizetype size = characters(batch.rows.cbegin(), batch.rows.cend());
    if (size * 2 < text.size()) batch.text = copyRows(batch.rows.begin(), batch.rows.end(), size);
    return batch;
}

QStringList LogModel::lines() const {
    QStringList lines;
    lines.reserve(count());
    for (const QStringView row : m_rows)
        lines.append(row.toString());
    return lines;
}

QString LogModel::text() const {
    QString text;
    for (const QStringView row : m_rows) {
        text += row;
        text += u'\n';
    }
    return text;
}

void LogModel::append(const QStringList& batch) {
    QString text = batch.join(u'\n');
    QList<QStringView> rows;
    qsizetype at = 0;
    for (const QString& line : batch) {
        rows.append(QStringView(text).sliced(at, line.size()));
        at += line.size() + 1;
    }
    append(text, rows);
}

void LogModel::append(const QString& text, const QList<QStringView>& rows) {
    append(QList<Batch>{{text, rows}});
}

void LogModel::append(const QList<Batch>& batches) {
    qsizetype total = 0;
    for (const Batch& batch : batches)
        total += batch.rows.size();
    if (total == 0) return;
    // Only the newest `limit` lines of what comes can survive.
    qsizetype skipped = std::max<qsizetype>(0, total - limit);
    const int added = int(total - skipped);
    const int overflow = std::max(0, count() + added - limit);
    if (overflow > 0) {
        beginRemoveRows({}, 0, overflow - 1);
        removeOldest(overflow);
        endRemoveRows();
    }
    beginInsertRows({}, count(), count() + added - 1);
    for (const Batch& batch : batches) {
        const qsizetype skip = std::min(skipped, batch.rows.size());
        skipped -= skip;
        if (skip == batch.rows.size()) continue;
        const Batch shown = kept(batch.text, batch.rows.sliced(skip));
        m_rows.insert(m_rows.end(), shown.rows.cbegin(), shown.rows.cend());
        m_blocks.push_back(
            {shown.text, shown.rows.size(), characters(shown.rows.cbegin(), shown.rows.cend())});
    }
    endInsertRows();
    emit countChanged();
}

void LogModel::removeOldest(qsizetype count) {
    const auto removed = m_rows.begin() + std::ptrdiff_t(count);
    for (auto row = m_rows.cbegin(); row != removed; ++row) {
        Block& oldest = m_blocks.front();
        oldest.characters -= row->size();
        if (--oldest.rows == 0) m_blocks.pop_front();
    }
    m_rows.erase(m_rows.begin(), removed);
    compactOldest();
}

// Rows leave from the oldest block only, so only it can become mostly unused.
void LogModel::compactOldest() {
    if (m_blocks.empty()) return;
    Block& oldest = m_blocks.front();
    if (oldest.characters * 2 >= oldest.text.size()) return;
    oldest.text =
        copyRows(m_rows.begin(), m_rows.begin() + std::ptrdiff_t(oldest.rows), oldest.characters);
}

void LogModel::clear() {
    if (m_rows.empty()) return;
    beginRemoveRows({}, 0, count() - 1);
    m_rows.clear();
    m_blocks.clear();
    endRemoveRows();
    emit countChanged();
}

int LogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant LogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count() || role != Qt::DisplayRole) return {};
    return m_rows[static_cast<size_t>(index.row())].toString();
}

QHash<int, QByteArray> LogModel::roleNames() const {
    return {{Qt::DisplayRole, "line"}};
}
