// ListRows: a table model over a list of the caller's own rows, for a
// ColList to show (ColList::ShowRows): each column a caption and the text
// it takes from a row, and each row a key the list hands back; rows the
// caller marks as muted are drawn in the palette's disabled text colour.
// The rows are replaced whole, as the window rebuilds its list.
#pragma once

#include <QAbstractTableModel>
#include <QBrush>
#include <QPalette>
#include <QString>
#include <QVariant>

#include <functional>
#include <utility>
#include <vector>

#include "controls/collist.h"

template <class Row>
class ListRows : public QAbstractTableModel {
public:
    struct Column {
        QString caption;
        std::function<QString(const Row&)> text;
    };
    ListRows(std::vector<Column> columns, std::function<QVariant(const Row&)> key, QObject* parent = nullptr)
        : QAbstractTableModel(parent), columns_(std::move(columns)), key_(std::move(key)) {}

    void SetMuted(std::function<bool(const Row&)> muted) { muted_ = std::move(muted); }

    void Reset(std::vector<Row> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    [[nodiscard]] const std::vector<Row>& Rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(columns_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
        const Row& row = rows_[static_cast<size_t>(index.row())];
        if (role == colList::KeyRole) return key_(row);
        if (colList::IsTextRole(role)) return columns_[static_cast<size_t>(index.column())].text(row);
        if (role == Qt::ForegroundRole && muted_ && muted_(row))
            return QBrush(QPalette().color(QPalette::Disabled, QPalette::Text));
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= columnCount() || role != Qt::DisplayRole)
            return {};
        return columns_[static_cast<size_t>(section)].caption;
    }

private:
    std::vector<Column> columns_;
    std::function<QVariant(const Row&)> key_;
    std::function<bool(const Row&)> muted_;
    std::vector<Row> rows_;
};
