// The address box: texts written and read, typing with its keyboard rules
// (dots, Backspace and arrows across the boxes, digits only), leaving a box
// and leaving the control.
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "controls/ctlip.h"
#include "gui/field_host.h"
#include "gui/gui_test.h"

namespace {

// The address control and what its four boxes show.
struct Host : guitest::FieldHost<ctlIP> {
    ctlIP* const ip = control;
    [[nodiscard]] QStringList Boxes() const {
        return {ip->Box(0)->text(), ip->Box(1)->text(), ip->Box(2)->text(), ip->Box(3)->text()};
    }
    [[nodiscard]] int FocusBox() const {
        for (int i = 0; i < 4; ++i)
            if (ip->Box(i)->hasFocus()) return i;
        return -1;
    }
};

}  // namespace

// Qt Test finds the private slots through the meta-object and runs each X once per row of X_data
// where that exists. The class lives in a .cpp, so the moc file must be included at the end.
class CtlIPTest : public QObject {
    Q_OBJECT
private slots:
    void writeAndRead_data();
    void writeAndRead();
    void typing_data();
    void typing();
    void backspaceAtTheStart();
    void arrowsCrossAtTheEdges();
    void leavingABoxAndTheControl();
    void normaliseForAnOKButton();
};

void CtlIPTest::writeAndRead_data() {
    QTest::addColumn<QString>("written");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("read");
    // Parts are read as decimal, so 010 becomes 10 and not octal 8, and 000 shrinks to a single 0.
    QTest::newRow("leading zeros") << "192.168.000.010" << QStringList{"192", "168", "0", "10"} << "192.168.0.10";
    QTest::newRow("empty") << "" << QStringList{"", "", "", ""} << "";
    // An all-zero address counts as no address: the boxes go blank instead of showing four zeros,
    // and the text reads back empty.
    QTest::newRow("no address") << "0.0.0.0" << QStringList{"", "", "", ""} << "";
    QTest::newRow("no digits") << "abc" << QStringList{"", "", "", ""} << "";
    QTest::newRow("plain") << "10.1.2.3" << QStringList{"10", "1", "2", "3"} << "10.1.2.3";
}

// No window is needed here, since only texts are compared and the focus plays no part.
void CtlIPTest::writeAndRead() {
    QFETCH(QString, written);
    QFETCH(QStringList, boxes);
    QFETCH(QString, read);
    ctlIP ip;
    ip.SetText(written);
    // The extra parentheses keep the commas inside the braces from splitting the QCOMPARE macro's
    // arguments.
    QCOMPARE((QStringList{ip.Box(0)->text(), ip.Box(1)->text(), ip.Box(2)->text(), ip.Box(3)->text()}), boxes);
    QCOMPARE(ip.Text(), read);
}

void CtlIPTest::typing_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("boxes");  // before the control is left
    QTest::addColumn<int>("focus");
    QTest::addColumn<QString>("read");
    // The second dot opens box 2 and the third leaves it empty, which turns it into 0 at once. The
    // 5 then lands in box 3.
    QTest::newRow("dots move on, an empty box shows 0")
        << "10.1..5" << QStringList{"10", "1", "0", "5"} << 3 << "10.1.0.5";
    // The fourth dot has no box to move to, so the 5 after it joins the 4 and makes 45.
    QTest::newRow("a dot in the last box is dropped") << "1.2.3.4.5" << QStringList{"1", "2", "3", "45"} << 3 << "1.2.3.45";
    // Boxes 2 and 3 were never visited and stay blank, yet Text() already reads them as 0 because
    // the address has other parts.
    QTest::newRow("letters dropped") << "1a0.x2" << QStringList{"10", "2", "", ""} << 1 << "10.2.0.0";
    // A full box does not pass the focus on; the 4 is lost and box 0 keeps the focus.
    QTest::newRow("no fourth digit, no moving on") << "1234" << QStringList{"123", "", "", ""} << 0 << "123.0.0.0";
}

void CtlIPTest::typing() {
    QFETCH(QString, keys);
    QFETCH(QStringList, boxes);
    QFETCH(int, focus);
    QFETCH(QString, read);
    Host h;
    QVERIFY(h.Active());
    h.ip->FocusBox(0);
    // Each key goes to whichever widget has the focus at that moment, because a dot may just have
    // moved it. Sending the whole string to one box would never reach the next.
    for (QChar c : keys) QTest::keyClicks(QApplication::focusWidget(), QString(c));
    QCOMPARE(h.Boxes(), boxes);
    QCOMPARE(h.FocusBox(), focus);
    QCOMPARE(h.ip->Text(), read);
}

void CtlIPTest::backspaceAtTheStart() {
    Host h;
    QVERIFY(h.Active());
    h.ip->SetText("10.20.30.40");
    h.ip->FocusBox(2);
    // Setting the cursor also clears any selection, so the key meets a bare cursor at 0 and not
    // the selection case tested below.
    h.ip->Box(2)->setCursorPosition(0);
    QTest::keyClick(h.ip->Box(2), Qt::Key_Backspace);
    QCOMPARE(h.FocusBox(), 1);
    // Crossing over only moves the focus: box 1 still holds 20, so the same key press must not
    // delete its last digit.
    QCOMPARE(h.Boxes(), (QStringList{"10", "20", "30", "40"}));

    // With text selected, Backspace deletes the selection where it is.
    h.ip->FocusBox(2);
    h.ip->Box(2)->selectAll();
    QTest::keyClick(h.ip->Box(2), Qt::Key_Backspace);
    QCOMPARE(h.FocusBox(), 2);
    QCOMPARE(h.ip->Box(2)->text(), QString());

    // In the first box there is nowhere to go.
    h.ip->FocusBox(0);
    h.ip->Box(0)->setCursorPosition(0);
    QTest::keyClick(h.ip->Box(0), Qt::Key_Backspace);
    QCOMPARE(h.FocusBox(), 0);
    QCOMPARE(h.ip->Box(0)->text(), QString("10"));
}

void CtlIPTest::arrowsCrossAtTheEdges() {
    Host h;
    QVERIFY(h.Active());
    h.ip->SetText("10.20.30.40");
    h.ip->FocusBox(1);
    // Puts the cursor between the 2 and the 0 of "20", so the first Left still has room inside the
    // box and only the second one crosses.
    h.ip->Box(1)->setCursorPosition(1);
    QTest::keyClick(h.ip->Box(1), Qt::Key_Left);  // to the start, inside the box
    QCOMPARE(h.FocusBox(), 1);
    QTest::keyClick(h.ip->Box(1), Qt::Key_Left);  // at the start: to box 0
    QCOMPARE(h.FocusBox(), 0);
    // "10" has two characters, so position 2 is its end, from where Right crosses.
    h.ip->Box(0)->setCursorPosition(2);
    QTest::keyClick(h.ip->Box(0), Qt::Key_Right);  // at the end: to box 1
    QCOMPARE(h.FocusBox(), 1);
    h.ip->FocusBox(3);
    h.ip->Box(3)->setCursorPosition(2);
    QTest::keyClick(h.ip->Box(3), Qt::Key_Right);  // the last box keeps it
    QCOMPARE(h.FocusBox(), 3);
    h.ip->FocusBox(0);
    h.ip->Box(0)->setCursorPosition(0);
    QTest::keyClick(h.ip->Box(0), Qt::Key_Left);  // the first box keeps it
    QCOMPARE(h.FocusBox(), 0);
    QCOMPARE(h.ip->Text(), QString("10.20.30.40"));
}

void CtlIPTest::leavingABoxAndTheControl() {
    Host h;
    QVERIFY(h.Active());
    // Puts the focus outside before the spies are attached, so the counts below start from a known
    // state.
    h.Leave();
    QSignalSpy entered(h.ip, &ctlIP::Entered);
    QSignalSpy left(h.ip, &ctlIP::Left);
    h.ip->FocusBox(0);
    // Three digits can be typed even when they exceed 255; the value is cut to 255 when the focus
    // moves to the next box.
    QTest::keyClicks(h.ip->Box(0), "300");
    h.ip->FocusBox(1);
    QCOMPARE(h.ip->Box(0)->text(), QString("255"));
    h.ip->FocusBox(2);  // box 1 left empty
    QCOMPARE(h.ip->Box(1)->text(), QString("0"));
    // Moving from box 0 to 1 to 2 stays within the control, so it counts as one entry and no
    // leaving.
    QCOMPARE(entered.count(), 1);
    QCOMPARE(left.count(), 0);
    h.Leave();
    QCOMPARE(left.count(), 1);
    // Box 3 was never visited, but leaving the control fills it with 0 because the address is not
    // all zeros.
    QCOMPARE(h.Boxes(), (QStringList{"255", "0", "0", "0"}));
    QCOMPARE(h.ip->Text(), QString("255.0.0.0"));

    // All zeros: the four boxes empty once the control is left.
    h.ip->SetText("");
    h.ip->FocusBox(0);
    QTest::keyClicks(h.ip->Box(0), "0");
    h.Leave();
    QCOMPARE(h.Boxes(), (QStringList{"", "", "", ""}));
    QCOMPARE(entered.count(), 2);

    // Only the last box typed: leading dots are dropped when read.
    h.ip->FocusBox(3);
    // The empty boxes before the 5 do not count as zeros, so 5 becomes the first part and zeros
    // fill up the end.
    QTest::keyClicks(h.ip->Box(3), "5");
    QCOMPARE(h.ip->Text(), QString("5.0.0.0"));
}

void CtlIPTest::normaliseForAnOKButton() {
    Host h;
    QVERIFY(h.Active());
    h.ip->FocusBox(0);
    for (QChar c : QString("192.168.1.999")) QTest::keyClicks(QApplication::focusWidget(), QString(c));
    // The last box still has the focus and holds 999, so no leaving has corrected it yet.
    // Normalise() cuts it to 255 without a focus change.
    h.ip->Normalise();
    QCOMPARE(h.Boxes(), (QStringList{"192", "168", "1", "255"}));
    QCOMPARE(h.ip->Text(), QString("192.168.1.255"));
}

ORVANEL_GUI_TEST(CtlIPTest);
#include "ctlip_test.moc"
