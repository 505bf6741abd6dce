/*
 * Draws and runs a list of text rows under a header, with its own arithmetic for column widths and
 * scroll bars in place of Qt's. A change of rows, widths or size ends in ColList::PaintMe, which
 * passes the wanted widths, the widest last-column text and the row count to colList::Arrange,
 * then applies the resulting layout to header and scroll bars. The last column's text width must
 * therefore be up to date before PaintMe runs. Rows come from the list's own ColListModel or from
 * a caller's model, and rows_ points at the one shown. Callers count rows and columns from 1, Qt
 * from 0, so the conversions sit at the border between the two.
 */
#include "controls/collist.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <stdexcept>

const QString& clColListItem::Item(int col) const {
    if (col < 1 || col > colList::kMaxColumns) throw std::out_of_range("clColListItem Item: column out of range");
    return Cells[static_cast<size_t>(col - 1)];
}

void clColListItem::SetItem(int col, const QString& text) {
    if (col < 1 || col > colList::kMaxColumns) throw std::out_of_range("clColListItem Item: column out of range");
    Cells[static_cast<size_t>(col - 1)] = text;
}

namespace colList {

QString Truncate(const QString& text, int limit, const std::function<int(const QString&)>& width) {
    if (width(text) <= limit) return text;
    // The dots are measured together with the text on each pass. With 10 pixels a character and a
    // limit of 60, "abcdefgh" (80) is cut to "abc...", which is exactly 60.
    QString t = text;
    while (!t.isEmpty() && width(t + "...") > limit) t.chop(1);
    // When not even one character fits beside the dots the result is empty, not bare dots: at 10
    // pixels a character, a limit of 39 gives "".
    if (!t.isEmpty()) t += "...";
    return t;
}

// Works on plain numbers without a widget. For example, widths {100, 0}, last text 50, 10 rows,
// 200 x 100 and the default Geometry: the last column becomes 56 and the total 156; 83 pixels
// under the header cannot hold 130 of rows, so a vertical bar leaves W at 183, 6 rows are visible,
// VRange is 4, and the last column grows by 27 to 83.
Layout Arrange(std::vector<int> widths, int lastTextWidth, int rows, int w, int h, const Geometry& g) {
    Layout out;
    if (widths.empty()) return out;
    // The space added here is what painting takes off again, so the longest text stays whole: text
    // of 50 gives a column of 56, and 56 less 6 is 50.
    widths.back() = std::max(kMinWidth, lastTextWidth + kRowSpace);
    int total = 0;
    for (int& x : widths) {
        x = std::max(x, kMinWidth);
        total += x;
    }
    // Each bar takes room from the other direction, so the order matters:
    // the horizontal bar first, then the vertical one, then the horizontal
    // one again now that the width has shrunk.
    int H = h, W = w;
    if (W < total) H -= g.ScrollBar;
    // Widened before multiplying, so a very long list cannot overflow an int.
    const long long rowsHeight = static_cast<long long>(g.Row) * rows;
    if (H - g.Header < rowsHeight) W -= g.ScrollBar;
    // Set from h, not subtracted from H, so a bar already counted in the first step is not taken
    // off twice. In the example above with w at 160, all 156 fit at first, but the vertical bar
    // leaves 143, so a horizontal bar comes too: H is 83, 5 rows are visible and HRange is 13.
    if (W < total) H = h - g.ScrollBar;

    if (H - g.Header >= rowsHeight) {
        out.VisibleRows = rows;
    } else {
        out.VBar = true;
        // H less the header is negative when the list is lower than its header; the count then
        // stays at 0.
        out.VisibleRows = std::max(0, (H - g.Header) / g.Row);
        out.VRange = rows - out.VisibleRows;
    }
    if (W < total) {
        out.HBar = true;
        out.HRange = total - W;
    } else {
        // The spare width goes to the last column, so the columns together are exactly W wide.
        widths.back() += W - total;
    }
    out.Widths = std::move(widths);
    out.W = W;
    out.H = H;
    return out;
}

}  // namespace colList

// ---- model

int ColListModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children; answering 0 for a valid parent keeps the tree view flat.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ColListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols_; }

QVariant ColListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= cols_) return {};
    const clColListItem& row = rows_[static_cast<size_t>(index.row())];
    // The key belongs to the row but is answered from column 0 alone, which is where ColList::Key
    // asks for it.
    if (role == colList::KeyRole) return index.column() == 0 ? row.Key : QVariant();
    if (colList::IsTextRole(role)) return row.Cells[static_cast<size_t>(index.column())];
    return {};
}

QVariant ColListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= cols_) return {};
    if (role == Qt::DisplayRole) return captions_[static_cast<size_t>(section)];
    return {};
}

// Changes only how many columns are announced. Rows and captions keep all ten entries, so texts in
// columns dropped here come back when the count grows again.
void ColListModel::SetColCount(int n) {
    if (n == cols_) return;
    if (n > cols_) {
        // Both ends of the range are inclusive and count from 0: going from 2 to 5 columns
        // announces 2 to 4.
        beginInsertColumns({}, cols_, n - 1);
        cols_ = n;
        endInsertColumns();
    } else {
        beginRemoveColumns({}, n, cols_ - 1);
        cols_ = n;
        endRemoveColumns();
    }
}

void ColListModel::SetCaption(int col, const QString& caption) {
    captions_[static_cast<size_t>(col - 1)] = caption;
    // A caption for a column beyond the count is stored silently, as the views have no such
    // section to refresh.
    if (col <= cols_) emit headerDataChanged(Qt::Horizontal, col - 1, col - 1);
}

void ColListModel::Append(clColListItem item) {
    const int n = rowCount();
    beginInsertRows({}, n, n);
    rows_.push_back(std::move(item));
    endInsertRows();
}

// `row` counts from 0 but `col` from 1, as SetItem takes it. The row must exist; ColList::SetText
// passes the selected one.
void ColListModel::SetCell(int row, int col, const QString& text) {
    rows_[static_cast<size_t>(row)].SetItem(col, text);
    if (col <= cols_) emit dataChanged(index(row, col - 1), index(row, col - 1));
}

void ColListModel::RemoveRow(int row) {
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

void ColListModel::Clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

// ---- painting

namespace {

// Captions are cut to their cell less its margins, ending in "...".
class ColListHeader : public QHeaderView {
public:
    ColListHeader() : QHeaderView(Qt::Horizontal) {}

protected:
    // The header never keeps the focus; the rows take it.
    void mousePressEvent(QMouseEvent* e) override {
        if (parentWidget()) parentWidget()->setFocus(Qt::MouseFocusReason);
        QHeaderView::mousePressEvent(e);
    }
    void paintSection(QPainter* p, const QRect& rect, int logical) const override {
        if (!rect.isValid()) return;
        QStyleOptionHeaderV2 opt;
        initStyleOption(&opt);
        initStyleOptionForIndex(&opt, logical);
        opt.rect = rect;
        const QFontMetrics fm(font());
        opt.text = colList::Truncate(opt.text, rect.width() - colList::kHeaderSpace,
                                     [&fm](const QString& s) { return fm.horizontalAdvance(s); });
        // The text is already cut, so the style must not shorten it a second time.
        opt.textElideMode = Qt::ElideNone;
        opt.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        p->save();
        style()->drawControl(QStyle::CE_Header, &opt, p, this);
        p->restore();
    }
};

class ColListDelegate : public QStyledItemDelegate {
public:
    explicit ColListDelegate(QObject* parent) : QStyledItemDelegate(parent) {}
    // Must give the same height as ColList::RowHeight: the view places rows by this one, while
    // Arrange counts the visible rows by the other.
    static int RowHeight(const QFontMetrics& fm) { return fm.height() + 4; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QFontMetrics& fm = opt.fontMetrics;
        // Only this copy of the option is cut; the model goes on answering with the whole text.
        opt.text = colList::Truncate(opt.text, opt.rect.width() - colList::kRowSpace,
                                     [&fm](const QString& s) { return fm.horizontalAdvance(s); });
        opt.textElideMode = Qt::ElideNone;
        const QWidget* w = opt.widget;
        QStyle* style = w ? w->style() : nullptr;
        if (style) style->drawControl(QStyle::CE_ItemViewItem, &opt, p, w);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(RowHeight(option.fontMetrics));
        return s;
    }
};

}  // namespace

// ---- the control

ColList::ColList(QWidget* parent) : QTreeView(parent) {
    auto* h = new ColListHeader;
    setHeader(h);
    h->setParent(this);
    setModel(&model_);
    setItemDelegate(new ColListDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // One height for all rows is also what Arrange assumes when it multiplies the row height by
    // the row count.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideNone);
    // Scrolling by whole rows matches Layout::VRange, which counts rows, while HRange counts
    // pixels.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Arrange already gives the spare width to the last column, so Qt's own stretching stays off.
    h->setStretchLastSection(false);
    h->setSectionsMovable(false);
    h->setSectionsClickable(false);
    h->setMinimumSectionSize(colList::kMinWidth);
    h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalScrollBar()->setSingleStep(15);
    // This signal also comes from the resizing PaintMe does itself; OnSectionResized tells the two
    // apart by laying_.
    connect(h, &QHeaderView::sectionResized, this, &ColList::OnSectionResized);
    // A click on a scroll bar, as on the header, leaves the keys with the rows.
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
        connect(bar, &QScrollBar::sliderPressed, this, [this] { setFocus(Qt::MouseFocusReason); });
        connect(bar, &QScrollBar::actionTriggered, this, [this] { setFocus(Qt::MouseFocusReason); });
    }
    WatchSelection();
    // A press on the row that is already current changes nothing, so WatchSelection stays silent
    // and the click is reported from here.
    connect(this, &QAbstractItemView::clicked, this, [this] {
        if (!rowChangedByPress_) emit Click();
    });
    PaintMe();
}

// Has to run after each setModel, because the connection belongs to the selection model that call
// creates. It reports every change of the current row, so the keyboard and SetListIndex raise
// Click as well.
void ColList::WatchSelection() {
    // One Click per click: a click that changes the row reports it once.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        rowChangedByPress_ = true;
        emit Click();
    });
}

void ColList::ShowRows(QAbstractItemModel* rows) {
    if (!rows) rows = &model_;
    if (rows == rows_) return;
    // Cuts every connection from the old model to this list, the one on its destruction included;
    // otherwise a model no longer shown could still trigger a layout or switch the list back to
    // its own rows.
    if (rows_ != &model_) disconnect(rows_, nullptr, this, nullptr);
    Show(rows);
}

// Also called directly when a shown model is destroyed, whose connections vanish with it. Widths
// set so far are kept and apply to the new rows.
void ColList::Show(QAbstractItemModel* rows) {
    rows_ = rows;
    setModel(rows_);  // a new selection model comes with it
    WatchSelection();
    // The own rows lay the list out as they change; others are measured anew.
    if (rows_ != &model_) {
        connect(rows_, &QAbstractItemModel::modelReset, this, &ColList::RowsChanged);
        connect(rows_, &QAbstractItemModel::layoutChanged, this, &ColList::RowsChanged);
        connect(rows_, &QAbstractItemModel::rowsInserted, this, &ColList::RowsChanged);
        connect(rows_, &QAbstractItemModel::rowsRemoved, this, &ColList::RowsChanged);
        connect(rows_, &QAbstractItemModel::dataChanged, this, &ColList::RowsChanged);
        // A window's members go before its child widgets: never read a model that is gone.
        connect(rows_, &QObject::destroyed, this, [this] { Show(&model_); });
    }
    // Keeps the count within widths_ and at least 1, since cols_ - 1 is used as an index. On
    // return to the own rows this picks up their former count, which SetColCount could not change
    // meanwhile.
    cols_ = std::clamp(rows_->columnCount(), 1, colList::kMaxColumns);
    RowsChanged();
}

void ColList::RowsChanged() {
    RemeasureLastColumn();
    PaintMe();
}

void ColList::SetColCount(int n) {
    if (n < 1 || n > colList::kMaxColumns || rows_ != &model_) return;
    cols_ = n;
    model_.SetColCount(n);
    // Another column is now the last one, so the width measured before no longer applies.
    RemeasureLastColumn();
    PaintMe();
}

void ColList::SetColCaption(int col, const QString& caption) {
    if (col < 1 || col > colList::kMaxColumns) return;
    model_.SetCaption(col, caption);
}

void ColList::SetColWidth(int col, int width) {
    if (col < 1 || col > colList::kMaxColumns) return;
    // Stored as given; the limits are applied in Arrange. A width of 10 for a column before the
    // last is drawn, and returned by ColWidth, as 30. For the last column the value is kept but
    // has no effect until another column follows it.
    widths_[static_cast<size_t>(col - 1)] = width;
    PaintMe();
}

int ColList::ColWidth(int col) const {
    if (col < 1 || col > static_cast<int>(layout_.Widths.size())) return 0;
    return layout_.Widths[static_cast<size_t>(col - 1)];
}

// Missing cells stay empty and those after the tenth are dropped. With two columns, "a", "b" and
// "c" separated by tabs store all three, the third unseen until the column count grows.
void ColList::AddItem(const QString& text, const QVariant& key) {
    if (rows_ != &model_) return;
    clColListItem item;
    const QStringList parts = text.split('\t');
    for (int i = 0; i < std::min<int>(parts.size(), colList::kMaxColumns); ++i)
        item.Cells[static_cast<size_t>(i)] = parts[i];
    item.Key = key;
    // A new row can only raise the maximum, so comparing this one text is enough and filling a
    // list does not measure all rows each time. It must be done before the item is moved away.
    lastTextWidth_ = std::max(lastTextWidth_, TextWidth(item.Cells[static_cast<size_t>(cols_ - 1)]));
    model_.Append(std::move(item));
    PaintMe();
}

QString ColList::Text(int col) const {
    if (col < 1 || col > colList::kMaxColumns) throw std::out_of_range("clColListItem Item: column out of range");
    const int i = ListIndex();
    return i == 0 ? QString() : Cell(i, col);
}

QString ColList::Cell(int row, int col) const {
    // The own rows keep all ten cells, whatever the column count.
    if (rows_ == &model_) return model_.Row(row - 1).Item(col);
    return rows_->index(row - 1, col - 1).data(Qt::DisplayRole).toString();
}

void ColList::SetText(int col, const QString& text) {
    if (col < 1 || col > colList::kMaxColumns) throw std::out_of_range("clColListItem Item: column out of range");
    const int i = ListIndex();
    if (i == 0 || rows_ != &model_) return;
    model_.SetCell(i - 1, col, text);
    // The replaced text may have been the widest, so the maximum has to be found again from all
    // rows.
    RemeasureLastColumn();
    PaintMe();
}

QVariant ColList::Key() const {
    const int i = ListIndex();
    return i == 0 ? QVariant() : rows_->index(i - 1, 0).data(colList::KeyRole);
}

int ColList::ListIndex() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? 0 : rows.first().row() + 1;
}

void ColList::SetListIndex(int index) {
    if (index < 0 || index > ListCount()) return;
    if (index == 0) {
        selectionModel()->clearSelection();
        // Clearing the selection leaves the current row in place; dropping that too makes a later
        // choice of the same row count as a change.
        selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
        return;
    }
    const QModelIndex at = rows_->index(index - 1, 0);
    // Selects the whole row, since ListIndex asks for selected rows and one selected cell would
    // not count.
    selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(at);
}

int ColList::ListCount() const { return rows_->rowCount(); }

void ColList::Clear() {
    if (rows_ != &model_) return;
    model_.Clear();
    // With no text to fit, the last column starts again from kMinWidth and takes whatever width is
    // left.
    lastTextWidth_ = 0;
    PaintMe();
}

void ColList::Remove(int index) {
    if (index < 1 || index > ListCount() || rows_ != &model_) return;
    // The selection stays at its position, not with its row.
    const int selected = ListIndex();
    model_.RemoveRow(index - 1);
    RemeasureLastColumn();
    PaintMe();
    // With row 3 of 5 selected, removing row 3 or row 1 selects what is now the third row. With
    // row 5 selected, any removal leaves only four rows, so nothing stays selected.
    if (selected > 0) SetListIndex(selected <= ListCount() ? selected : 0);
}

colList::Geometry ColList::CurrentGeometry() const {
    colList::Geometry g;
    g.Header = header()->sizeHint().height();
    g.Row = RowHeight();
    g.ScrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return g;
}

void ColList::PaintMe() {
    // Resizing sections and switching scroll bars can lead back here through OnSectionResized and
    // resizeEvent. Without the flag the layout would re-enter itself, and computed widths would be
    // stored as if the user had dragged them.
    if (laying_) return;
    laying_ = true;
    std::vector<int> widths(widths_.begin(), widths_.begin() + cols_);
    const int fw = frameWidth();
    // Measured from the outer size less the frame, not from the viewport, whose size depends on
    // the scroll bars being decided here.
    layout_ = colList::Arrange(std::move(widths), lastTextWidth_, ListCount(), width() - 2 * fw, height() - 2 * fw,
                               CurrentGeometry());
    // The user's drags and the callers' widths stand for the first columns;
    // the last one is always the list's own.
    for (int i = 0; i < cols_; ++i) header()->resizeSection(i, layout_.Widths[static_cast<size_t>(i)]);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    // Must follow the call for all sections, which would otherwise make the last separator
    // draggable again.
    header()->setSectionResizeMode(cols_ - 1, QHeaderView::Fixed);
    // Forced on or off so that Qt does not decide for itself and contradict the widths just
    // computed.
    setHorizontalScrollBarPolicy(layout_.HBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(layout_.VBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    horizontalScrollBar()->setSingleStep(15);
    viewport()->update();
    header()->viewport()->update();
    laying_ = false;
}

// Repeats the cut made in ColListDelegate::paint; the two have to change together for this to be
// the text on screen.
QString ColList::ShownText(int row, int col) const {
    const QFontMetrics fm(font());
    return colList::Truncate(Cell(row, col), ColWidth(col) - colList::kRowSpace,
                             [&fm](const QString& s) { return fm.horizontalAdvance(s); });
}

// The counterpart for ColListHeader::paintSection, with the header's own font and margin.
QString ColList::ShownCaption(int col) const {
    const QFontMetrics fm(header()->font());
    return colList::Truncate(rows_->headerData(col - 1, Qt::Horizontal, Qt::DisplayRole).toString(),
                             ColWidth(col) - colList::kHeaderSpace,
                             [&fm](const QString& s) { return fm.horizontalAdvance(s); });
}

int ColList::RowHeight() const { return fontMetrics().height() + 4; }

int ColList::TextWidth(const QString& s) const { return fontMetrics().horizontalAdvance(s); }

// Visits every row through Cell, so it works for the own rows and for a caller's model, at a cost
// that grows with the row count.
void ColList::RemeasureLastColumn() {
    lastTextWidth_ = 0;
    for (int row = 1; row <= ListCount(); ++row) lastTextWidth_ = std::max(lastTextWidth_, TextWidth(Cell(row, cols_)));
}

void ColList::OnSectionResized(int logical, int /*oldSize*/, int newSize) {
    // The last column is skipped because its width is always computed.
    if (laying_ || logical >= cols_ - 1) return;
    widths_[static_cast<size_t>(logical)] = std::max(newSize, colList::kMinWidth);
    // The new layout lets the last column take or give up the difference: with 183 to fill,
    // dragging the first of two columns from 100 to 80 widens the last from 83 to 103, if its text
    // needs no more.
    PaintMe();
}

void ColList::resizeEvent(QResizeEvent* e) {
    QTreeView::resizeEvent(e);
    PaintMe();
}

void ColList::keyPressEvent(QKeyEvent* e) {
    // Enter acts as a double click on the selected row; with none selected the key goes on to the
    // tree view.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && ListIndex() > 0) {
        emit DblClick();
        return;
    }
    if (e->key() == Qt::Key_Delete) {
        if (ListIndex() > 0) emit DeleteKey();
        // Delete is swallowed even with nothing selected.
        return;
    }
    QTreeView::keyPressEvent(e);
}

void ColList::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        const QModelIndex at = indexAt(e->position().toPoint());
        // A right press selects the row under it, so a handler of RightClick finds that row in
        // ListIndex; off the rows the selection stays. The base class does not see this press.
        if (at.isValid()) SetListIndex(at.row() + 1);
        setFocus(Qt::MouseFocusReason);
        return;
    }
    // Must be cleared before the base call, during which the current row may change and set it
    // again.
    rowChangedByPress_ = false;
    QTreeView::mousePressEvent(e);
}

void ColList::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        // Reported on release, after the press has moved the selection; the argument is false when
        // the pointer is not over a row.
        emit RightClick(indexAt(e->position().toPoint()).isValid());
        return;
    }
    QTreeView::mouseReleaseEvent(e);
}

void ColList::mouseDoubleClickEvent(QMouseEvent* e) {
    QTreeView::mouseDoubleClickEvent(e);
    if (e->button() == Qt::LeftButton && indexAt(e->position().toPoint()).isValid()) emit DblClick();
}
