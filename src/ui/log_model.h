// The log list's rows: the latest 300 activity log lines, oldest first.
// Lines arrive in batches at any rate; the rows change only when Apply runs,
// which the window does a few times a second at most, so a busy server
// costs the window a few repaints a second, not one per line.
#pragma once

#include <QAbstractListModel>
#include <QStringList>

#include <deque>
#include <string>
#include <vector>

class LogModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 300;
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Lines waiting for the next Apply; only the latest 300 are kept.
    void Add(const std::vector<std::string>& lines);
    [[nodiscard]] bool Pending() const { return !pending_.empty(); }
    // Moves the waiting lines into the rows; false when none waited.
    bool Apply();
    void Clear();

private:
    std::deque<QString> rows_;
    std::deque<std::string> pending_;
};
