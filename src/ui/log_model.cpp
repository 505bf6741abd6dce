/*
 * Holds incoming log lines in a queue and moves them into the visible rows in one step, so views
 * hear of one removal and one insertion per batch.
 */
#include "ui/log_model.h"

int LogModel::rowCount(const QModelIndex& parent) const {
    // A flat list: rows have no children, so a valid parent gives 0.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant LogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
        return rows_[static_cast<size_t>(index.row())];
    return {};
}

void LogModel::Add(const std::vector<std::string>& lines) {
    // Older lines would be pushed out before anyone saw them.
    size_t from = lines.size() > kMaxLines ? lines.size() - kMaxLines : 0;
    for (size_t i = from; i < lines.size(); ++i) pending_.push_back(lines[i]);
    while (pending_.size() > kMaxLines) pending_.pop_front();
}

bool LogModel::Apply() {
    if (pending_.empty()) return false;
    const size_t incoming = pending_.size();
    // Add caps the queue at 300, so the subtraction cannot wrap. With 290 rows and 20 waiting, 280
    // are kept, 10 dropped, and the list ends at 300.
    const size_t keep = std::min(rows_.size(), kMaxLines - incoming);
    const size_t drop = rows_.size() - keep;
    if (drop > 0) {
        beginRemoveRows({}, 0, static_cast<int>(drop) - 1);
        rows_.erase(rows_.begin(), rows_.begin() + static_cast<long>(drop));
        endRemoveRows();
    }
    const int first = static_cast<int>(rows_.size());
    // Views need the range before the rows change, with both ends included, hence the - 1.
    beginInsertRows({}, first, first + static_cast<int>(incoming) - 1);
    for (auto& l : pending_) rows_.push_back(QString::fromUtf8(l.data(), static_cast<qsizetype>(l.size())));
    pending_.clear();
    endInsertRows();
    return true;
}

void LogModel::Clear() {
    beginResetModel();
    rows_.clear();
    pending_.clear();
    endResetModel();
}
