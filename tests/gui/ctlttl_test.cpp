// The time-span box: spans written and shown, typing, leaving a box, the
// spin arrows, and the parts' names.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyleOptionSpinBox>
#include <QTest>

#include <climits>

#include "controls/ctlttl.h"
#include "gui/editor_gui.h"
#include "gui/field_host.h"
#include "gui/gui_test.h"

namespace {

// The time-span control, its boxes' texts, typing into a box and its arrows.
struct Host : guitest::FieldHost<ctlTTL> {
    // Taken from the base's control, which is already set because a base is constructed before the
    // members of the type derived from it.
    ctlTTL* const ttl = control;
    // Days, hours, minutes: the expected lists in the tests below are written in this order.
    [[nodiscard]] QStringList Texts() const {
        return {ttl->Box(ctlTTL::Days)->Edit()->text(), ttl->Box(ctlTTL::Hours)->Edit()->text(),
                ttl->Box(ctlTTL::Minutes)->Edit()->text()};
    }
    // Types over what the box holds. The selection is made after the focus is set, so the first
    // key replaces the old text. With no keys the old text is left selected, which typing() relies
    // on when it presses Backspace to empty a box.
    void Type(ctlTTL::Field f, const QString& keys) {
        TTLBox* box = ttl->Box(f);
        box->setFocus(Qt::TabFocusReason);
        box->Edit()->selectAll();
        QTest::keyClicks(box->Edit(), keys);
    }
    // Clicks the up arrow where the current style places it, so no fixed position is assumed. The
    // option is filled by hand because the spin box's own initStyleOption is protected.
    void ClickUp(ctlTTL::Field f) {
        TTLBox* box = ttl->Box(f);
        QStyleOptionSpinBox opt;
        opt.initFrom(box);
        opt.subControls = QStyle::SC_SpinBoxUp;
        // Both steps are marked enabled whatever the value, as the option serves just to locate
        // the arrow. At the maximum the click still lands on it.
        opt.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        const QRect up = box->style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxUp, box);
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, up.center());
    }
};

}  // namespace

// A slot with a _data partner runs once for each of its rows. Each test builds its own Host or
// control, so no span or focus passes from one test to the next.
class CtlTTLTest : public QObject {
    Q_OBJECT
private slots:
    void leadingNumber_data();
    void leadingNumber();
    void writeShows_data();
    void writeShows();
    void typing_data();
    void typing();
    void settleIsLeavingEveryBox();
    void spinArrows_data();
    void spinArrows();
    void partsNamedByTheirLabels();
    void labelClickFocusesItsBox();
    void helpNumberReachesEveryPart();
    void reportsEachChange();
    void textsFitAndPicture();
};

// Reading stops at the first character that is no digit: "7x" gives 7. A sign or a blank in front
// is not skipped, so "-5" and " 5" give 0.
void CtlTTLTest::leadingNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("digits") << "23" << 23;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("letter") << "a" << 0;
    QTest::newRow("digit then letter") << "7x" << 7;
    QTest::newRow("sign") << "-5" << 0;
    QTest::newRow("blank first") << " 5" << 0;
}

void CtlTTLTest::leadingNumber() {
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(ttl::LeadingNumber(text), value);
}

// Seconds below a full minute are dropped, negative spans become 0 and large ones stop at 9 days,
// 23 hours and 59 minutes: 777600 + 82800 + 3540 = 863940.
void CtlTTLTest::writeShows_data() {
    QTest::addColumn<int>("before");  // the span shown first
    QTest::addColumn<int>("written");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("seconds");
    QTest::newRow("one day") << 0 << 86400 << QStringList{"1", "0", "0"} << 86400;
    QTest::newRow("a day, an hour, a minute and a second")
        << 0 << 86400 + 3600 + 60 + 1 << QStringList{"1", "1", "1"} << 90060;
    // The 30 minutes shown before must go: a write replaces all three boxes, not just those the
    // new span needs.
    QTest::newRow("an hour over 5 h 30") << 5 * 3600 + 30 * 60 << 3600 << QStringList{"0", "1", "0"} << 3600;
    // One second short of ten days. The 59 odd seconds are lost, so 863940 is read back.
    QTest::newRow("largest that fits") << 0 << 863999 << QStringList{"9", "23", "59"} << 863940;
    // Ten days would need a 10 in the days box, so the span is held at the largest one and does
    // not wrap to 0.
    QTest::newRow("ten days") << 0 << 864000 << QStringList{"9", "23", "59"} << 863940;
    QTest::newRow("far too large") << 0 << INT_MAX << QStringList{"9", "23", "59"} << 863940;
    QTest::newRow("under a minute") << 3600 << 59 << QStringList{"0", "0", "0"} << 0;
    QTest::newRow("zero") << 259200 << 0 << QStringList{"0", "0", "0"} << 0;
    QTest::newRow("negative") << 600 << -60 << QStringList{"0", "0", "0"} << 0;
    QTest::newRow("three days") << 0 << 259200 << QStringList{"3", "0", "0"} << 259200;
}

void CtlTTLTest::writeShows() {
    QFETCH(int, before);
    QFETCH(int, written);
    QFETCH(QStringList, shown);
    QFETCH(int, seconds);
    Host h;
    QCOMPARE(h.Texts(), (QStringList{"0", "0", "0"}));
    h.ttl->SetSeconds(before);
    h.ttl->SetSeconds(written);
    QCOMPARE(h.Texts(), shown);
    QCOMPARE(h.ttl->Seconds(), seconds);
    // The same span through Qt's property system. An unknown property would read as 0 here, so the
    // rows with a span above 0 are the ones that prove it.
    QCOMPARE(h.ttl->property("Seconds").toInt(), seconds);
}

// Two stages for each row: while the box is being typed in, its text counts as it stands; once
// left, it is brought back into range and the span follows.
void CtlTTLTest::typing_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("typed");       // the box's text before leaving
    QTest::addColumn<int>("whileTyping");     // Seconds before leaving
    QTest::addColumn<QString>("left");        // the box's text after leaving
    QTest::addColumn<int>("afterLeaving");
    // The 3 was in range, the 30 it grew into is past 23. Leaving returns to the last value in
    // range, so 108000 seconds become 10800.
    QTest::newRow("hours past range count as typed")
        << 0 << int(ctlTTL::Hours) << "30" << "30" << 30 * 3600 << "3" << 3 * 3600;
    QTest::newRow("minutes in range") << 86400 << int(ctlTTL::Minutes) << "45" << "45" << 86400 + 45 * 60 << "45"
                                      << 86400 + 45 * 60;
    QTest::newRow("days past range") << 0 << int(ctlTTL::Days) << "9" << "9" << 9 * 86400 << "9" << 9 * 86400;
    QTest::newRow("a third digit is not taken") << 0 << int(ctlTTL::Hours) << "123" << "12" << 12 * 3600 << "12"
                                                << 12 * 3600;
    // The 600 seconds show as 10 minutes; an emptied box counts as 0 at once but shows the 0 only
    // when left.
    QTest::newRow("emptied minutes show 0") << 600 << int(ctlTTL::Minutes) << "" << "" << 0 << "0" << 0;
    QTest::newRow("a letter reads 0") << 600 << int(ctlTTL::Minutes) << "a" << "a" << 0 << "0" << 0;
    QTest::newRow("digit then letter") << 0 << int(ctlTTL::Minutes) << "5x" << "5x" << 300 << "5" << 300;
    QTest::newRow("minutes 99 fall back to 9") << 0 << int(ctlTTL::Minutes) << "99" << "99" << 99 * 60 << "9"
                                               << 9 * 60;
}

void CtlTTLTest::typing() {
    QFETCH(int, start);
    QFETCH(int, field);
    QFETCH(QString, keys);
    QFETCH(QString, typed);
    QFETCH(int, whileTyping);
    QFETCH(QString, left);
    QFETCH(int, afterLeaving);
    Host h;
    QVERIFY(h.Active());
    h.ttl->SetSeconds(start);
    // The field travels through the test table as an int and is turned back into the enum here.
    const auto f = static_cast<ctlTTL::Field>(field);
    h.Type(f, keys);
    // Typing an empty string sends no key, so the start text is still there, selected by Type(),
    // and one Backspace removes it.
    if (keys.isEmpty()) QTest::keyClick(h.ttl->Box(f)->Edit(), Qt::Key_Backspace);
    QCOMPARE(h.ttl->Box(f)->Edit()->text(), typed);
    QCOMPARE(h.ttl->Seconds(), whileTyping);
    h.Leave();
    QCOMPARE(h.ttl->Box(f)->Edit()->text(), left);
    QCOMPARE(h.ttl->Seconds(), afterLeaving);
}

// Settle() does for all three boxes what leaving does for one, including the box that has the
// focus and the one that never had it.
void CtlTTLTest::settleIsLeavingEveryBox() {
    Host h;
    QVERIFY(h.Active());
    h.Type(ctlTTL::Days, "4");
    // Set in one go and not typed: typed keys would pass through 7, which is in range, and the box
    // would fall back to 7 instead of 0.
    h.ttl->Box(ctlTTL::Minutes)->Edit()->setText("75");  // never in range: its spin part stays at 0
    h.Type(ctlTTL::Hours, "30");                          // the focus stays here, its spin part at 3
    QCOMPARE(h.Texts(), (QStringList{"4", "30", "75"}));
    QCOMPARE(h.ttl->Seconds(), 4 * 86400 + 30 * 3600 + 75 * 60);
    h.ttl->Settle();
    QCOMPARE(h.Texts(), (QStringList{"4", "3", "0"}));
    QCOMPARE(h.ttl->Seconds(), 4 * 86400 + 3 * 3600);
}

void CtlTTLTest::spinArrows_data() {
    QTest::addColumn<QString>("days");   // typed into the days box
    QTest::addColumn<bool>("byMouse");
    QTest::addColumn<QString>("shown");  // after one step up
    QTest::addColumn<int>("seconds");
    QTest::newRow("7 then the up key") << "7" << false << "8" << 8 * 86400;
    QTest::newRow("7 then the up arrow") << "7" << true << "8" << 8 * 86400;
    QTest::newRow("at 9 the up arrow does nothing") << "9" << true << "9" << 9 * 86400;
    QTest::newRow("at 9 the up key does nothing") << "9" << false << "9" << 9 * 86400;
}

// The hour set at the start stays in its own box, so each total is the days plus 3600: 8 days give
// 691200 + 3600.
void CtlTTLTest::spinArrows() {
    QFETCH(QString, days);
    QFETCH(bool, byMouse);
    QFETCH(QString, shown);
    QFETCH(int, seconds);
    Host h;
    QVERIFY(h.Active());
    h.ttl->SetSeconds(3600);
    h.Type(ctlTTL::Days, days);
    // The typed days are the spin value before any step is made, so a step goes on from 7 and not
    // from the earlier 0.
    QCOMPARE(h.ttl->Box(ctlTTL::Days)->value(), days.toInt());
    if (byMouse)
        h.ClickUp(ctlTTL::Days);
    else
        QTest::keyClick(h.ttl->Box(ctlTTL::Days), Qt::Key_Up);
    QCOMPARE(h.ttl->Box(ctlTTL::Days)->Edit()->text(), shown);
    QCOMPARE(h.ttl->Seconds(), seconds + 3600);
    // And down again, to the floor.
    for (int i = 0; i < 12; ++i) QTest::keyClick(h.ttl->Box(ctlTTL::Days), Qt::Key_Down);
    // Twelve presses are more than the nine a full box needs; the surplus ones must stop at 0 and
    // not wrap to 9.
    QCOMPARE(h.ttl->Box(ctlTTL::Days)->Edit()->text(), "0");
    QCOMPARE(h.ttl->Seconds(), 3600);
}

void CtlTTLTest::partsNamedByTheirLabels() {
    ctlTTL t;
    const std::array<std::pair<ctlTTL::Field, QString>, 3> names{
        {{ctlTTL::Days, "Days:"}, {ctlTTL::Hours, "Hours:"}, {ctlTTL::Minutes, "Min.:"}}};
    for (const auto& [f, name] : names) {
        QCOMPARE(t.Label(f)->text(), name);
        QCOMPARE(t.Label(f)->buddy(), t.Box(f));
        QCOMPARE(t.Box(f)->accessibleName(), name);
    }
    // These three limits together make 863940 the largest span the control can show.
    QCOMPARE(t.Box(ctlTTL::Days)->maximum(), 9);
    QCOMPARE(t.Box(ctlTTL::Hours)->maximum(), 23);
    QCOMPARE(t.Box(ctlTTL::Minutes)->maximum(), 59);
}

void CtlTTLTest::labelClickFocusesItsBox() {
    Host h;
    QVERIFY(h.Active());
    for (auto f : {ctlTTL::Minutes, ctlTTL::Days, ctlTTL::Hours}) {
        // Takes the focus out of the control first, so the box must gain it through the click on
        // its label.
        h.other->setFocus();
        QTest::mouseClick(h.ttl->Label(f), Qt::LeftButton);
        QVERIFY(h.ttl->Box(f)->hasFocus());
    }
}

// A number set on the control is handed on to its boxes and labels, where it is read back as a
// property of the same name.
void CtlTTLTest::helpNumberReachesEveryPart() {
    ctlTTL t;
    t.SetWhatsThisHelpIDD(7);
    QCOMPARE(t.WhatsThisHelpIDD(), 7);
    for (auto f : {ctlTTL::Days, ctlTTL::Hours, ctlTTL::Minutes}) {
        QCOMPARE(t.Box(f)->property("WhatsThisHelpIDD").toInt(), 7);
        QCOMPARE(t.Label(f)->property("WhatsThisHelpIDD").toInt(), 7);
    }
}

// A report comes when the span changes, whether it was written or entered in a box. Two hours and
// then 5 minutes give 7200 and 7200 + 300 = 7500.
void CtlTTLTest::reportsEachChange() {
    ctlTTL t;
    QSignalSpy spy(&t, &ctlTTL::SecondsChanged);
    t.SetSeconds(7200);
    t.SetSeconds(7200);  // no change, no report
    t.Box(ctlTTL::Minutes)->Edit()->setText("5");
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).first().toInt(), 7200);
    QCOMPARE(spy.at(1).first().toInt(), 7500);
}

void CtlTTLTest::textsFitAndPicture() {
    Host h;
    // The largest span, so that days, hours and minutes are all at their limits.
    h.ttl->SetSeconds(863940);
    editorgui::CheckTextsFit(h.ttl);
    // Every box shows its widest value whole.
    for (auto f : {ctlTTL::Days, ctlTTL::Hours, ctlTTL::Minutes}) {
        TTLBox* b = h.ttl->Box(f);
        QVERIFY(b->Edit()->width() >= b->Edit()->fontMetrics().horizontalAdvance(b->Edit()->text()));
    }
    editorgui::Shot(h.ttl, "control-ctlTTL");
}

ORVANEL_GUI_TEST(CtlTTLTest);
#include "ctlttl_test.moc"
