// ColList: rows of text in up to ten columns under a header with captions.
// Column widths follow the header's separators; the last column widens to
// its longest text and fills what is left. Rows scroll whole, columns by
// pixels; texts that do not fit end in "...". Each row keeps a key the list
// never looks into.
#pragma once

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVariant>

#include <array>
#include <functional>
#include <vector>

// One row: the cell texts of columns 1 to 10 and the caller's key.
struct clColListItem {
    // Throws std::out_of_range for a column outside 1 to 10.
    [[nodiscard]] const QString& Item(int col) const;
    void SetItem(int col, const QString& text);

    std::array<QString, 10> Cells;
    QVariant Key;
};

namespace colList {

constexpr int kMaxColumns = 10;
constexpr int kMinWidth = 30;
constexpr int kRowSpace = 6;     // kept free in a cell
constexpr int kHeaderSpace = 10; // kept free in a header cell

// The role under which a row's first cell holds the row's key.
constexpr int KeyRole = Qt::UserRole;
// The roles a cell answers with its whole text: shown to item views and
// screen readers alike; only the painting truncates.
[[nodiscard]] constexpr bool IsTextRole(int role) {
    return role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole;
}

// `text` cut from its end until it and "..." fit in `limit`, then "..."
// appended; a text that fits stays whole, one of which nothing fits is empty.
[[nodiscard]] QString Truncate(const QString& text, int limit, const std::function<int(const QString&)>& width);

struct Geometry {
    int Header = 17;     // header height
    int Row = 13;        // row height
    int ScrollBar = 17;  // horizontal bar height, vertical bar width
};

struct Layout {
    std::vector<int> Widths;  // every column's width as drawn
    bool HBar = false, VBar = false;
    int W = 0, H = 0;         // the width and height left for header and rows
    int VisibleRows = 0;      // whole rows under the header (all rows when VBar is off)
    int HRange = 0, VRange = 0;
};

// The columns and scroll bars for `widths` (the last entry is replaced),
// the widest last-column text, `rows` rows and an inner size of w x h.
[[nodiscard]] Layout Arrange(std::vector<int> widths, int lastTextWidth, int rows, int w, int h, const Geometry& g);

}  // namespace colList

// The rows and captions behind a ColList. Cells are shown whole to item views
// and screen readers; only the painting truncates them.
class ColListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void SetColCount(int n);
    void SetCaption(int col, const QString& caption);
    void Append(clColListItem item);
    void SetCell(int row, int col, const QString& text);
    void RemoveRow(int row);
    void Clear();
    [[nodiscard]] const clColListItem& Row(int row) const { return rows_[static_cast<size_t>(row)]; }
    [[nodiscard]] const std::vector<clColListItem>& Rows() const { return rows_; }

private:
    int cols_ = 2;
    std::array<QString, colList::kMaxColumns> captions_;
    std::vector<clColListItem> rows_;
};

class ColList : public QTreeView {
    Q_OBJECT
public:
    explicit ColList(QWidget* parent = nullptr);

    [[nodiscard]] int ColCount() const { return cols_; }
    void SetColCount(int n);                        // 1 to 10; other values ignored
    void SetColCaption(int col, const QString& caption);
    void SetColWidth(int col, int width);
    [[nodiscard]] int ColWidth(int col) const;      // as drawn; 0 outside 1 to ColCount
    // How much wider the list must be to show every column whole; 0 when it does.
    [[nodiscard]] int Shortfall() const { return layout_.HBar ? layout_.HRange : 0; }

    // Shows the rows of `rows` (captions, cells and keys under
    // colList::KeyRole), a model of the caller's data, instead of the list's
    // own rows; its column count is the list's. Null, or the model's end,
    // shows the own rows again. While other rows are shown, SetColCount,
    // AddItem, SetText, Remove and Clear do nothing.
    void ShowRows(QAbstractItemModel* rows);

    // Appends a row of tab-separated cells (at most ten) with the caller's key.
    void AddItem(const QString& text, const QVariant& key = {});
    // The selected row's cell; "" with no row selected. Throws
    // std::out_of_range for a column outside 1 to 10.
    [[nodiscard]] QString Text(int col) const;
    void SetText(int col, const QString& text);     // does nothing with no row selected
    [[nodiscard]] QVariant Key() const;             // invalid with no row selected
    [[nodiscard]] int ListIndex() const;            // 1-based, 0 for none
    void SetListIndex(int index);                   // 0 to ListCount; other values ignored
    [[nodiscard]] int ListCount() const;
    void Clear();
    void Remove(int index);                         // 1-based; out of range ignored
    // Lays out columns and scroll bars again; runs after every change of
    // rows or widths and on every resize.
    void PaintMe();

    [[nodiscard]] const colList::Layout& CurrentLayout() const { return layout_; }
    [[nodiscard]] colList::Geometry CurrentGeometry() const;
    [[nodiscard]] ColListModel& Model() { return model_; }
    // A cell's whole text, of row 1 to ListCount.
    [[nodiscard]] QString Cell(int row, int col) const;
    // A cell's text as drawn (truncated to its column).
    [[nodiscard]] QString ShownText(int row, int col) const;
    [[nodiscard]] QString ShownCaption(int col) const;

signals:
    void RightClick(bool hit);
    void Click();
    void DblClick();
    void DeleteKey();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    int RowHeight() const;
    int TextWidth(const QString& s) const;
    void OnSectionResized(int logical, int oldSize, int newSize);
    void RemeasureLastColumn();
    void WatchSelection();
    void Show(QAbstractItemModel* rows);
    void RowsChanged();

    ColListModel model_;
    QAbstractItemModel* rows_ = &model_;  // what is shown
    int cols_ = 2;
    std::array<int, colList::kMaxColumns> widths_{};
    int lastTextWidth_ = 0;  // widest text of the last column, kept as rows come and go
    colList::Layout layout_;
    bool laying_ = false;
    bool rowChangedByPress_ = false;
};
