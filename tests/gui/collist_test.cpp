// The multi-column list: its layout rules on fixed measures, then the real
// control on screen (offscreen): widths, scroll bars, "...", drags, events.
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <stdexcept>

#include "controls/collist.h"
#include "controls/collist_rows.h"
#include "gui/editor_gui.h"
#include "gui/gui_test.h"

using colList::Arrange;
using colList::Geometry;
using colList::Layout;

namespace {

// Ten pixels a character: "..." is 30 wide.
int TenEach(const QString& s) { return 10 * static_cast<int>(s.size()); }

// The data tables hold QList, while Arrange takes and returns std::vector; both the input widths
// and the expected ones pass through here.
std::vector<int> ToVector(const QList<int>& l) { return {l.begin(), l.end()}; }

// A list shown at a known inner size, with a row per text.
struct Shown {
    ColList list;
    // widths covers the leading columns, from column 1 on. A column left out, normally the last,
    // gets its width from the layout.
    explicit Shown(int cols, QList<int> widths, int innerW, int innerH) {
        list.SetColCount(cols);
        for (int i = 0; i < widths.size(); ++i) list.SetColWidth(i + 1, widths[i]);
        // resize() sets the outer size, frame included, so the frame is added on both sides. With
        // a frame of 2, an inner width of 400 needs 404.
        const int fw = list.frameWidth();
        list.resize(innerW + 2 * fw, innerH + 2 * fw);
        list.show();
    }
};

// Columns count from 1 and header sections from 0, hence col - 1. The x returned is the last pixel
// of the section: a first column 100 wide covers 0 to 99 and gives 99. dragSizesAColumn relies on
// that one pixel.
QPoint SeparatorOf(ColList& l, int col) {
    // The right border of column `col` in the header's viewport.
    const int x = l.header()->sectionViewportPosition(col - 1) + l.header()->sectionSize(col - 1) - 1;
    return {x, l.header()->height() / 2};
}

void Drag(QWidget* w, QPoint from, QPoint to) {
    QTest::mouseMove(w, from);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
    QPoint p = from;
    // In a few steps, as a hand would, so the header sees the motion.
    for (int i = 1; i <= 4; ++i) {
        // Multiplying before dividing makes the fourth step land exactly on the target, where the
        // button is released. A drag from 99 to 199 passes 124, 149, 174 and 199.
        p = from + (to - from) * i / 4;
        QTest::mouseMove(w, p);
    }
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
}

}  // namespace

// Two numberings meet in these tests. ColList counts rows and columns from 1 and uses row 0 for no
// selection, while the Qt model and header underneath count from 0, so indexes shift by one
// between the two. The tests that need a control build their own, so none depends on what another
// left behind.
class ColListTest : public QObject {
    Q_OBJECT
private slots:
    void truncate_data();
    void truncate();
    void arrange_data();
    void arrange();
    void newListIsEmpty();
    void widthsReachTheHeader_data();
    void widthsReachTheHeader();
    void scrollBarsFollowTheLayout_data();
    void scrollBarsFollowTheLayout();
    void truncatesWithDotsInTheRealFont_data();
    void truncatesWithDotsInTheRealFont();
    void dragSizesAColumn_data();
    void dragSizesAColumn();
    void lastSeparatorIsNoHandle();
    void rowsAndKeys();
    void cellIndexOutOfRangeThrows();
    void showsTheRowsOfAModel();
    void selectionStaysAtItsPosition();
    void keysRaiseEvents_data();
    void keysRaiseEvents();
    void rightButton_data();
    void rightButton();
    void headerClickFocusesRows();
    void picture();
};

void ColListTest::truncate_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("shown");
    QTest::newRow("fits") << "abcd" << 100 << "abcd";
    QTest::newRow("exactly the limit") << "abcd" << 40 << "abcd";
    // Five characters need 50 and the limit is 40. The dots take 30, which leaves room for one
    // character.
    QTest::newRow("one over") << "abcde" << 40 << "a...";
    QTest::newRow("dots alone do not fit") << "abcde" << 29 << "";
    // Dots with no character before them would say nothing, so the result is empty although 30 is
    // enough for them.
    QTest::newRow("only the dots fit") << "abcde" << 30 << "";
    // The dots leave 70 of the 100, room for seven characters; the space inside "Lease E" counts
    // as one.
    QTest::newRow("long text") << "Lease Expires" << 100 << "Lease E...";
    QTest::newRow("empty") << "" << 0 << "";
    // A column narrower than its margins can lead to a limit below zero, which has to give an
    // empty text.
    QTest::newRow("negative limit") << "abc" << -5 << "";
}

void ColListTest::truncate() {
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(QString, shown);
    QCOMPARE(colList::Truncate(text, limit, TenEach), shown);
}

void ColListTest::arrange_data() {
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<int>("lastText");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<QList<int>>("drawn");
    QTest::addColumn<bool>("hbar");
    QTest::addColumn<bool>("vbar");
    QTest::addColumn<int>("hrange");
    QTest::addColumn<int>("vrange");
    QTest::addColumn<int>("visible");
    // Measures as designed: header 17, rows 13, bars 17.
    QTest::newRow("new list") << QList<int>{0, 0} << 0 << 0 << 400 << 300 << QList<int>{30, 370} << false << false
                              << 0 << 0 << 0;
    // The fixed columns take 250 of 400 and the last gets the other 150, far more than its text of
    // 20 needs.
    QTest::newRow("last column fills") << QList<int>{150, 100, 0} << 20 << 3 << 400 << 300
                                       << QList<int>{150, 100, 150} << false << false << 0 << 0 << 3;
    // Both 5 and 29 are raised to the minimum of 30 before the last column is worked out: 200 - 60
    // = 140.
    QTest::newRow("narrow widths widened to 30") << QList<int>{5, 29, 0} << 0 << 0 << 200 << 100
                                                 << QList<int>{30, 30, 140} << false << false << 0 << 0 << 0;
    // The last column needs its text plus a margin of 6, so 506. The columns then total 756, which
    // is 356 more than the 400 there is, and that excess is the scroll range.
    QTest::newRow("wide last text brings the horizontal bar")
        << QList<int>{150, 100, 0} << 500 << 3 << 400 << 300 << QList<int>{150, 100, 506} << true << false << 356
        << 0 << 3;
    // 144 plus the margin of 6 is just the 150 left over, so no bar appears. One pixel more would
    // bring it.
    QTest::newRow("last text exactly fills") << QList<int>{150, 100, 0} << 144 << 3 << 400 << 300
                                             << QList<int>{150, 100, 150} << false << false << 0 << 0 << 3;
    // Below the header 183 of the 200 are left, enough for 14 whole rows of 13. The range is
    // counted in rows, 30 - 14 = 16. The bar takes 17 off the width, so the last column gets 383 -
    // 250 = 133.
    QTest::newRow("rows overflow: vertical bar narrows the fill")
        << QList<int>{150, 100, 0} << 20 << 30 << 400 << 200 << QList<int>{150, 100, 133} << false << true << 0
        << 16 << 14;
    // 147 less the header's 17 is 130, exactly ten rows of 13. The next row of the table adds one
    // more row to cross that edge.
    QTest::newRow("rows just fit") << QList<int>{100, 0} << 0 << 10 << 300 << 147 << QList<int>{100, 200} << false
                                   << false << 0 << 0 << 10;
    QTest::newRow("one row more than fits") << QList<int>{100, 0} << 0 << 11 << 300 << 147
                                            << QList<int>{100, 183} << false << true << 0 << 1 << 10;
    // The bars depend on each other. Six rows need 78 and would fit in the 83 below the header.
    // The columns total 506, which brings the horizontal bar and leaves 66, room for five rows, so
    // the vertical bar comes too. That narrows the width to 383, making the horizontal range 506 -
    // 383 = 123.
    QTest::newRow("horizontal bar makes the rows overflow")
        << QList<int>{300, 0} << 200 << 6 << 400 << 100 << QList<int>{300, 206} << true << true << 123 << 1 << 5;
    // The same dependence the other way round. The columns need 360 + 30 = 390, which fits in 400
    // until 30 rows bring the vertical bar. With 383 left the excess is 7, so the horizontal bar
    // follows. The height is then 200 - 17 - 17 = 166, or 12 whole rows, which leaves 18 to
    // scroll.
    QTest::newRow("vertical bar makes the columns overflow")
        << QList<int>{360, 0} << 0 << 30 << 400 << 200 << QList<int>{360, 30} << true << true << 7 << 18 << 12;
}

void ColListTest::arrange() {
    QFETCH(QList<int>, widths);
    QFETCH(int, lastText);
    QFETCH(int, rows);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(QList<int>, drawn);
    QFETCH(bool, hbar);
    QFETCH(bool, vbar);
    QFETCH(int, hrange);
    QFETCH(int, vrange);
    QFETCH(int, visible);
    // A default Geometry carries the measures the table was worked out with, so these results do
    // not depend on the font or style in use.
    const Layout l = Arrange(ToVector(widths), lastText, rows, w, h, Geometry{});
    QCOMPARE(l.Widths, ToVector(drawn));
    QCOMPARE(l.HBar, hbar);
    QCOMPARE(l.VBar, vbar);
    QCOMPARE(l.HRange, hrange);
    QCOMPARE(l.VRange, vrange);
    QCOMPARE(l.VisibleRows, visible);
}

void ColListTest::newListIsEmpty() {
    ColList l;
    l.resize(300, 200);
    l.show();
    QCOMPARE(l.ColCount(), 2);
    QCOMPARE(l.ListCount(), 0);
    // 0 means that no row is selected; the first row is 1.
    QCOMPARE(l.ListIndex(), 0);
    QCOMPARE(l.model()->columnCount(), 2);
    QVERIFY(!l.horizontalScrollBar()->isVisible());
    QVERIFY(!l.verticalScrollBar()->isVisible());
    // The two columns fill the width between them.
    QCOMPARE(l.header()->sectionSize(0) + l.header()->sectionSize(1), l.viewport()->width());
}

void ColListTest::widthsReachTheHeader_data() {
    QTest::addColumn<int>("cols");
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<int>("setCount");  // a ColCount write outside 1..10 is ignored
    QTest::newRow("three columns") << 3 << QList<int>{150, 100} << 3;
    // Nine widths for ten columns, 306 in all. The tenth column is left to fill the rest of the
    // list.
    QTest::newRow("ten columns") << 10 << QList<int>{30, 31, 32, 33, 34, 35, 36, 37, 38} << 10;
    // A refused count leaves the former one in place, so the expected 2 is simply the number of
    // columns of a new list.
    QTest::newRow("eleven ignored") << 2 << QList<int>{80} << 11;
    QTest::newRow("zero ignored") << 2 << QList<int>{80} << 0;
}

void ColListTest::widthsReachTheHeader() {
    QFETCH(int, cols);
    QFETCH(QList<int>, widths);
    QFETCH(int, setCount);
    ColList l;
    l.SetColCount(setCount);
    for (int i = 0; i < widths.size(); ++i) l.SetColWidth(i + 1, widths[i]);
    l.SetColWidth(11, 500);  // ignored
    l.resize(800, 300);
    l.show();
    QCOMPARE(l.ColCount(), cols);
    QCOMPARE(l.model()->columnCount(), cols);
    for (int i = 0; i < widths.size(); ++i) QCOMPARE(l.header()->sectionSize(i), widths[i]);
    // The sections must add up to the width of the viewport exactly. A gap or an overlap of a
    // single pixel would fail here.
    int total = 0;
    for (int i = 0; i < cols; ++i) total += l.header()->sectionSize(i);
    QCOMPARE(total, l.viewport()->width());
    QVERIFY(!l.horizontalScrollBar()->isVisible());
}

void ColListTest::scrollBarsFollowTheLayout_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("lastText");
    QTest::addColumn<bool>("hbar");
    QTest::addColumn<bool>("vbar");
    QTest::newRow("few short rows") << 3 << "x" << false << false;
    QTest::newRow("many rows") << 200 << "x" << false << true;
    QTest::newRow("a wide last text") << 3 << QString(120, 'W') << true << false;
    QTest::newRow("both") << 200 << QString(120, 'W') << true << true;
}

void ColListTest::scrollBarsFollowTheLayout() {
    QFETCH(int, rows);
    QFETCH(QString, lastText);
    QFETCH(bool, hbar);
    QFETCH(bool, vbar);
    Shown s(3, {150, 100}, 400, 300);
    ColList& l = s.list;
    for (int i = 0; i < rows; ++i) l.AddItem(QString("a%1\tb\t%2").arg(i).arg(lastText), i);
    // Lets posted events be handled before the state of the bars is read.
    QApplication::processEvents();
    QCOMPARE(l.CurrentLayout().HBar, hbar);
    QCOMPARE(l.CurrentLayout().VBar, vbar);
    QCOMPARE(l.horizontalScrollBar()->isVisible(), hbar);
    QCOMPARE(l.verticalScrollBar()->isVisible(), vbar);
    const int last = l.header()->sectionSize(2);
    const int textWidth = l.fontMetrics().horizontalAdvance(lastText);
    QVERIFY2(last >= textWidth + colList::kRowSpace, "the last column holds its widest text");
    if (hbar) {
        // Once the columns overflow there is no space left to fill, so the last column is exactly
        // as wide as its widest text and the margin.
        QCOMPARE(last, textWidth + colList::kRowSpace);
        // This range is in pixels: the total width of the columns, 150 + 100 + last, less what the
        // viewport shows.
        QCOMPARE(l.horizontalScrollBar()->maximum(), 250 + last - l.viewport()->width());
    } else {
        // Without the bar the last column stretches, so the three together fill the viewport to
        // the pixel.
        QCOMPARE(150 + 100 + last, l.viewport()->width());
    }
    if (vbar) {
        // Whole rows: the range leaves the last page of rows fully shown.
        const int perPage = l.viewport()->height() / l.CurrentGeometry().Row;
        // The vertical bar counts rows, not pixels. If 20 rows fit on a page, 200 rows give a
        // maximum of 180, and at that value the last row is in full view.
        QCOMPARE(l.verticalScrollBar()->maximum(), rows - perPage);
        QCOMPARE(l.CurrentLayout().VisibleRows, perPage);
    }
}

void ColListTest::truncatesWithDotsInTheRealFont_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("text");
    QTest::newRow("caption in 40") << 40 << "Lease Expires";
    QTest::newRow("caption in 60") << 60 << "Lease Expires";
    QTest::newRow("caption fits") << 200 << "Lease Expires";
    // 30 is the smallest width a column can have, so this is the tightest case the control can
    // reach.
    QTest::newRow("nothing fits") << 30 << "WWWW";
}

void ColListTest::truncatesWithDotsInTheRealFont() {
    QFETCH(int, width);
    QFETCH(QString, text);
    Shown s(2, {width}, 400, 200);
    ColList& l = s.list;
    l.SetColCaption(1, text);
    l.AddItem(text + "\tlast");
    QCOMPARE(l.ColWidth(1), width);
    const QFontMetrics fm(l.font());
    // The width of a character depends on the installed font, so no fixed result can be expected.
    // Instead the text shown must follow the rule for one of three outcomes: whole, empty, or cut
    // with dots. A failed check in the lambda returns from the lambda alone.
    auto checkCut = [&](const QString& shown, int limit) {
        if (fm.horizontalAdvance(text) <= limit) {
            QCOMPARE(shown, text);
            return;
        }
        if (shown.isEmpty()) {
            // Empty is right just when even one character with the dots is too wide.
            QVERIFY(fm.horizontalAdvance(text.left(1) + "...") > limit);
            return;
        }
        QVERIFY(shown.endsWith("..."));
        const QString kept = shown.chopped(3);
        QVERIFY(text.startsWith(kept));
        QVERIFY(fm.horizontalAdvance(shown) <= limit);
        // The longest prefix that fits: one more character would not.
        QVERIFY(fm.horizontalAdvance(text.left(kept.size() + 1) + "...") > limit);
    };
    // Captions and cells keep different margins, so the same text in the same column can be cut at
    // different places.
    checkCut(l.ShownCaption(1), width - colList::kHeaderSpace);
    checkCut(l.ShownText(1, 1), width - colList::kRowSpace);
    // The model keeps the whole text for views and screen readers.
    QCOMPARE(l.model()->data(l.model()->index(0, 0)).toString(), text);
    QCOMPARE(l.model()->headerData(0, Qt::Horizontal).toString(), text);
}

void ColListTest::dragSizesAColumn_data() {
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("toX");  // pointer position in the header
    QTest::addColumn<int>("width");
    QTest::newRow("first column wider") << 1 << 200 << 200;
    QTest::newRow("first column narrower") << 1 << 60 << 60;
    // The pointer asks for a width of 10, and the column stops at the minimum of 30.
    QTest::newRow("first column to x 10 stops at 30") << 1 << 10 << 30;
    // The first column takes 100, so a pointer at 300 leaves 200 for the second.
    QTest::newRow("second column") << 2 << 300 << 200;
}

void ColListTest::dragSizesAColumn() {
    QFETCH(int, col);
    QFETCH(int, toX);
    QFETCH(int, width);
    Shown s(3, {100, 100}, 500, 200);
    ColList& l = s.list;
    l.AddItem("a\tb\tc");
    QWidget* hv = l.header()->viewport();
    const QPoint from = SeparatorOf(l, col);
    // The drag starts on the column's last pixel, one less than its right edge, so the target is
    // shifted by one too. For the first row it goes from 99 to 199, which adds 100 to a width of
    // 100 and gives the expected 200.
    Drag(hv, from, QPoint(toX - 1, from.y()));
    // The column's width is the pointer's x less the columns before it.
    QCOMPARE(l.ColWidth(col), width);
    QCOMPARE(l.header()->sectionSize(col - 1), width);
    // The last column takes up what the drag gave or took.
    int total = 0;
    // The drag must not change the total. What the dragged column gains, the last one loses, and
    // the other way round.
    for (int i = 1; i <= 3; ++i) total += l.ColWidth(i);
    QCOMPARE(total, l.viewport()->width());
}

void ColListTest::lastSeparatorIsNoHandle() {
    Shown s(2, {100}, 300, 200);
    ColList& l = s.list;
    const int before = l.ColWidth(2);
    // The last column gets its width from the layout, so its right border must not be a handle.
    // The drag would make it 100 narrower if it were one; both widths have to stay.
    const QPoint edge = SeparatorOf(l, 2);
    Drag(l.header()->viewport(), edge, QPoint(edge.x() - 100, edge.y()));
    QCOMPARE(l.ColWidth(2), before);
    QCOMPARE(l.ColWidth(1), 100);
}

void ColListTest::rowsAndKeys() {
    ColList l;
    l.SetColCount(10);
    // The text is split at its tabs. Eleven parts meet ten columns, which is the most a list can
    // have.
    l.AddItem("a\tb\tc\td\te\tf\tg\th\ti\tj\tk", QString("eleven"));
    l.AddItem("", 42);
    l.AddItem("one\ttwo", QVariant());
    QCOMPARE(l.ListCount(), 3);
    QCOMPARE(l.ListIndex(), 0);
    // With no row selected, reading gives an empty text and an invalid key, and writing does
    // nothing. Callers need no check of their own before asking.
    QCOMPARE(l.Text(1), QString());
    QVERIFY(!l.Key().isValid());
    l.SetText(1, "ignored");  // no row selected
    l.SetListIndex(1);
    QCOMPARE(l.Text(1), "a");
    QCOMPARE(l.Text(10), "j");  // the eleventh part is dropped
    QCOMPARE(l.Key().toString(), "eleven");
    l.SetListIndex(2);
    // A row with an empty text is still a row, and its key can be read like that of the others.
    QCOMPARE(l.Text(1), QString());
    QCOMPARE(l.Key().toInt(), 42);
    l.SetText(3, "set");
    QCOMPARE(l.Text(3), "set");
    l.SetListIndex(4);  // out of range: ignored
    QCOMPARE(l.ListIndex(), 2);
    l.SetListIndex(-1);
    QCOMPARE(l.ListIndex(), 2);
    // Positions run from 1, so 0 and 4 name no row in a list of three. Both calls are ignored
    // rather than failing.
    l.Remove(0);
    l.Remove(4);
    QCOMPARE(l.ListCount(), 3);
    // Unlike 4 or -1, 0 is accepted and takes the selection away. SetListIndex thus has a range of
    // 0 to ListCount().
    l.SetListIndex(0);
    QCOMPARE(l.ListIndex(), 0);
    l.SetListIndex(3);
    QCOMPARE(l.Text(2), "two");
    // The third row was selected, so this also shows that clearing drops the selection and does
    // not leave an index past the end.
    l.Clear();
    QCOMPARE(l.ListCount(), 0);
    QCOMPARE(l.ListIndex(), 0);
    QCOMPARE(l.Text(1), QString());
    QVERIFY(!l.Key().isValid());
}

// A model of the caller's rows: its captions, cells and keys are the list's,
// its resets lay the list out again, and the own rows stay apart.
void ColListTest::showsTheRowsOfAModel() {
    struct Pet {
        std::string name;
        int legs;
    };
    // Each column is a caption with a function that turns a row into its text. The last function
    // gives a row's key, here the name with "#" in front.
    ListRows<Pet> pets({{"Name", [](const Pet& p) { return QString::fromStdString(p.name); }},
                        {"Legs", [](const Pet& p) { return QString::number(p.legs); }}},
                       [](const Pet& p) { return QVariant(QString::fromStdString("#" + p.name)); });
    Shown s(3, {40, 50}, 200, 120);
    s.list.AddItem("own\trow\tthree", 7);
    s.list.ShowRows(&pets);
    // The number of columns now comes from the model, 2 instead of the 3 set on the list. Its own
    // row is out of sight, so the count of rows is 0 until the model is filled.
    QCOMPARE(s.list.ColCount(), 2);
    QCOMPARE(s.list.ListCount(), 0);
    QCOMPARE(s.list.ShownCaption(2), QString("Legs"));
    pets.Reset({{"cat", 4}, {"a bird with a very long name indeed", 2}});
    QCOMPARE(s.list.ListCount(), 2);
    QCOMPARE(s.list.Cell(2, 1), QString("a bird with a very long name indeed"));
    QCOMPARE(s.list.Cell(1, 2), QString("4"));
    // Widths belong to the list and outlive the change of rows: 40 was set before the model came.
    // The long name is cut to it on screen, while Cell() gives the whole text.
    QCOMPARE(s.list.ColWidth(1), 40);
    QVERIFY(s.list.ShownText(2, 1).endsWith("..."));
    QCOMPARE(s.list.Key(), QVariant());
    // Watching starts after ShowRows, so the single Click counted comes from the selection made in
    // the model's rows.
    QSignalSpy clicks(&s.list, &ColList::Click);
    s.list.SetListIndex(2);
    QCOMPARE(clicks.count(), 1);  // the new selection is watched as the old one was
    QCOMPARE(s.list.Key().toString(), QString("#a bird with a very long name indeed"));
    QCOMPARE(s.list.Text(2), QString("2"));
    // The list's own editing leaves the model alone.
    s.list.AddItem("x\ty");
    s.list.SetText(1, "changed");
    s.list.Remove(1);
    s.list.Clear();
    QCOMPARE(s.list.ListCount(), 2);
    QCOMPARE(s.list.Cell(2, 1), QString("a bird with a very long name indeed"));
    // Row 2 was selected. Emptying the model has to take the selection with it, or the index would
    // point at a row that no longer exists.
    pets.Reset({});
    QCOMPARE(s.list.ListIndex(), 0);
    QCOMPARE(s.list.ListCount(), 0);
    // Back to its own rows, as they were.
    s.list.ShowRows(nullptr);
    // One row with its three texts and its key of 7 shows that the calls made while the model was
    // shown did not reach the own rows either.
    QCOMPARE(s.list.ListCount(), 1);
    QCOMPARE(s.list.Cell(1, 3), QString("three"));
    s.list.SetListIndex(1);
    QCOMPARE(s.list.Key().toInt(), 7);
    // A model that goes first leaves the own rows shown.
    auto gone = std::make_unique<ListRows<Pet>>(std::vector<ListRows<Pet>::Column>{{"Name", [](const Pet& p) {
                                                    return QString::fromStdString(p.name);
                                                }}},
                                                [](const Pet&) { return QVariant(); });
    gone->Reset({{"dog", 4}, {"eel", 0}});
    s.list.ShowRows(gone.get());
    QCOMPARE(s.list.ListCount(), 2);
    // The list must let go of the model by itself at this point. If it kept the pointer, the next
    // calls would read a destroyed object.
    gone.reset();
    QCOMPARE(s.list.ListCount(), 1);
    QCOMPARE(s.list.ColCount(), 3);
    QCOMPARE(s.list.Cell(1, 1), QString("own"));
}

void ColListTest::cellIndexOutOfRangeThrows() {
    ColList l;
    l.AddItem("a\tb");
    // Without a selected row Text() gives an empty string for a valid column, so a row is selected
    // first to make the column number the one thing wrong.
    l.SetListIndex(1);
    for (int col : {0, 11, -1}) {
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, (void)l.Text(col));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, l.SetText(col, "x"));
    }
    // A single item holds ten texts, numbered 1 to 10: 11 throws and 10 is still good. This is
    // stricter than SetColWidth or SetListIndex, which ignore a number out of range.
    clColListItem item;
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, (void)item.Item(11));
    item.SetItem(10, "ten");
    QCOMPARE(item.Item(10), "ten");
}

// The selection is a position, not a particular row. Removing a row above it leaves the index
// alone and so puts another row under it. Code that must stay with one record has to find it
// again, for instance by its key.
void ColListTest::selectionStaysAtItsPosition() {
    ColList l;
    for (const char* t : {"r1", "r2", "r3"}) l.AddItem(t, QString(t));
    l.SetListIndex(2);
    l.AddItem("r4");
    QCOMPARE(l.ListIndex(), 2);
    l.Remove(1);  // the row at position 2 is now r3
    QCOMPARE(l.ListIndex(), 2);
    QCOMPARE(l.Text(1), "r3");
    // The rows are now r2, r3, r4. Taking away the last one, below the selection, changes neither
    // the index nor the row selected.
    l.Remove(3);
    QCOMPARE(l.ListIndex(), 2);
    l.Remove(2);  // the selected row itself, at the end: nothing left there
    QCOMPARE(l.ListCount(), 1);
    QCOMPARE(l.ListIndex(), 0);
}

void ColListTest::keysRaiseEvents_data() {
    QTest::addColumn<int>("select");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("dbl");
    QTest::addColumn<int>("del");
    QTest::newRow("Enter on a row") << 1 << int(Qt::Key_Return) << 1 << 0;
    // Qt has separate key codes for Return and for the Enter of the keypad, so each needs a case
    // of its own.
    QTest::newRow("keypad Enter on a row") << 2 << int(Qt::Key_Enter) << 1 << 0;
    QTest::newRow("Enter without a row") << 0 << int(Qt::Key_Return) << 0 << 0;
    QTest::newRow("Delete on a row") << 2 << int(Qt::Key_Delete) << 0 << 1;
    QTest::newRow("Delete without a row") << 0 << int(Qt::Key_Delete) << 0 << 0;
    QTest::newRow("a letter") << 1 << int(Qt::Key_A) << 0 << 0;
}

// Enter stands in for a double click and Delete raises its own signal, both just when a row is
// selected. Counting the two signals in every case also shows that neither key raises the other's.
void ColListTest::keysRaiseEvents() {
    QFETCH(int, select);
    QFETCH(int, key);
    QFETCH(int, dbl);
    QFETCH(int, del);
    ColList l;
    l.AddItem("a");
    l.AddItem("b");
    l.show();
    l.SetListIndex(select);
    QSignalSpy dblSpy(&l, &ColList::DblClick), delSpy(&l, &ColList::DeleteKey);
    QTest::keyClick(&l, Qt::Key(key));
    QCOMPARE(dblSpy.count(), dbl);
    QCOMPARE(delSpy.count(), del);
}

void ColListTest::rightButton_data() {
    QTest::addColumn<int>("row");  // 0-based row under the pointer; -1 below the rows
    QTest::addColumn<bool>("hit");
    QTest::addColumn<int>("selected");
    QTest::newRow("on the second row") << 1 << true << 2;
    QTest::newRow("on the first row") << 0 << true << 1;
    QTest::newRow("below the rows") << -1 << false << 0;
}

void ColListTest::rightButton() {
    QFETCH(int, row);
    QFETCH(bool, hit);
    QFETCH(int, selected);
    ColList l;
    l.resize(300, 200);
    for (const char* t : {"a", "b", "c"}) l.AddItem(t);
    l.show();
    QSignalSpy right(&l, &ColList::RightClick), click(&l, &ColList::Click);
    const int rh = l.CurrentGeometry().Row;
    // The viewport starts below the header, so row times height is a row's top and half a height
    // more is its middle. With rows of 13, row 1 gives y 19. The -1 case gives 39 + 6 + 10 = 55,
    // clear of the three rows.
    const QPoint at(20, row < 0 ? 3 * rh + rh / 2 + 10 : row * rh + rh / 2);
    QTest::mousePress(l.viewport(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(l.viewport(), Qt::RightButton, Qt::NoModifier, at);
    QCOMPARE(right.count(), 1);
    // The signal is raised even where there is no row; its argument tells the two cases apart.
    QCOMPARE(right.first().first().toBool(), hit);
    QCOMPARE(l.ListIndex(), selected);
    // A right click on a row selects it, and that raises Click once for press and release
    // together. Below the rows nothing is selected, so there is no Click.
    QCOMPARE(click.count(), selected ? 1 : 0);
}

void ColListTest::headerClickFocusesRows() {
    QWidget host;
    // Gives the focus somewhere else to be, so that each click can be seen to bring it back to the
    // list.
    auto* other = new QLineEdit(&host);
    auto* l = new ColList(&host);
    l->setGeometry(0, 30, 300, 150);
    host.resize(300, 200);
    host.show();
    host.activateWindow();
    // A widget has the focus only while its window is active, and activation can arrive later, so
    // the test waits for it.
    QVERIFY(QTest::qWaitForWindowActive(&host));
    other->setFocus();
    QVERIFY(other->hasFocus());
    QTest::mouseClick(l->header()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
    QVERIFY(l->hasFocus());
    // And so does a click on a scroll bar.
    for (int i = 0; i < 40; ++i) l->AddItem(QString::number(i));
    QVERIFY(l->verticalScrollBar()->isVisible());
    other->setFocus();
    QVERIFY(other->hasFocus());
    QScrollBar* bar = l->verticalScrollBar();
    // Clicks near the lower end of the bar, where it also scrolls down. The value above 0 checked
    // at the end shows that the bar still handles the click itself besides passing the focus on.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, bar->height() - 5));
    QVERIFY(l->hasFocus());
    QVERIFY(bar->value() > 0);
}

void ColListTest::picture() {
    // The lease list as the main window shows it: a caption cut to its
    // column, rows past the bottom.
    Shown s(3, {100, 40}, 330, 200);
    ColList& l = s.list;
    l.SetColCaption(1, "IP Address");
    l.SetColCaption(2, "Lease Expires");
    l.SetColCaption(3, "Client Name");
    // The marker %1 appears twice and arg() replaces both, so the address and the name carry the
    // same number, 0 to 29.
    for (int i = 0; i < 30; ++i) l.AddItem(QString("192.168.0.%1\t2026-12-18 20:00:00\tpc-%1.example.com").arg(i));
    l.SetListIndex(3);
    // Makes sure the picture shows what it is meant to, a cut caption and a scroll bar, before it
    // is taken.
    QVERIFY(l.ShownCaption(2).endsWith("..."));
    QVERIFY(l.verticalScrollBar()->isVisible());
    editorgui::Shot(&l, "control-ColList");
}

ORVANEL_GUI_TEST(ColListTest);
#include "collist_test.moc"
