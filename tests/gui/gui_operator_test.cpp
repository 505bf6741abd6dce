// The operator's message boxes: Qt's own, titled with the program's name,
// with the standard icon and buttons asked for, answering what was pressed.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "gui/gui_test.h"
#include "app/dispatch.h"
#include "ui/gui_operator.h"

namespace {

// Checks that GuiOperator shows the message box asked for and returns the answer that matches the
// pressed button. ShowMessage blocks until the box is closed, so AnswerBox must be called first:
// it starts a timer that fires inside the box's own event loop, copies what the box shows into
// Seen and then presses a button or Return. Seen has to outlive that call, because the timer
// writes to it by reference. One table varies icon, buttons and answer; the other varies the
// default button.
struct Seen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    bool held = false;  // the sockets were held while the box was open
};

// Waits (bounded) for the modal box, notes what it shows and presses `press`.
void AnswerBox(Seen& seen, QMessageBox::StandardButton press) {
    // Has no parent and must outlive this function, which returns before the box opens. The timer
    // therefore removes itself, either after answering or after giving up.
    auto* poll = new QTimer;
    // The lambda holds its captures by value and cannot change them, so the count sits behind a
    // shared pointer and lasts from one tick to the next.
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, tries, &seen, press] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            // At 10 ms a tick, the limit is passed on the 1001st tick without a box, after roughly
            // ten seconds.
            if (++*tries > 1000) poll->deleteLater();  // the test then fails on what it saw
            return;
        }
        // Copied before anything is pressed, because pressing closes the box. Dispatch::Held() in
        // particular has to be read while the box is open.
        seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                box->standardButton(box->defaultButton()), Dispatch::Held()};
        // NoButton stands for pressing Return, which leaves the choice to the box's default
        // button; another value clicks that very button.
        if (press == QMessageBox::NoButton)
            QTest::keyClick(box, Qt::Key_Return);
        else if (QAbstractButton* b = box->button(press))
            b->click();
        // The timer is still inside its own timeout signal here, so deletion is left to the event
        // loop.
        poll->deleteLater();
    });
    poll->start(10);
}

}  // namespace

class GuiOperatorTest : public QObject {
    Q_OBJECT
private slots:
    // Enums travel through the table as int and are cast back in the test. The columns icon,
    // buttons and answer hold the program's values; press, qtIcon and qtButtons hold Qt's, so a
    // row states both sides of the translation.
    void boxShowsWhatWasAskedAndAnswersThePressedButton_data() {
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("press");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("qtIcon");
        QTest::addColumn<int>("qtButtons");
        // The buttons of a box are compared as one combined set of flags, so an extra or a missing
        // button fails the test.
        const int yesNo = QMessageBox::Yes | QMessageBox::No, okCancel = QMessageBox::Ok | QMessageBox::Cancel;
        QTest::newRow("question, yes") << int(MsgIcon::Question) << int(MsgButtons::YesNo) << int(QMessageBox::Yes)
                                       << int(MsgAnswer::Yes) << int(QMessageBox::Question) << yesNo;
        QTest::newRow("question, no") << int(MsgIcon::Question) << int(MsgButtons::YesNo) << int(QMessageBox::No)
                                      << int(MsgAnswer::No) << int(QMessageBox::Question) << yesNo;
        QTest::newRow("error, ok") << int(MsgIcon::Error) << int(MsgButtons::OK) << int(QMessageBox::Ok)
                                   << int(MsgAnswer::OK) << int(QMessageBox::Critical) << int(QMessageBox::Ok);
        QTest::newRow("warning, cancel") << int(MsgIcon::Warning) << int(MsgButtons::OKCancel)
                                         << int(QMessageBox::Cancel) << int(MsgAnswer::Cancel)
                                         << int(QMessageBox::Warning) << okCancel;
        QTest::newRow("information, ok") << int(MsgIcon::Information) << int(MsgButtons::OKCancel)
                                         << int(QMessageBox::Ok) << int(MsgAnswer::OK)
                                         << int(QMessageBox::Information) << okCancel;
        QTest::newRow("no icon") << int(MsgIcon::None) << int(MsgButtons::OK) << int(QMessageBox::Ok)
                                 << int(MsgAnswer::OK) << int(QMessageBox::NoIcon) << int(QMessageBox::Ok);
    }
    void boxShowsWhatWasAskedAndAnswersThePressedButton() {
        QFETCH(int, icon);
        QFETCH(int, buttons);
        QFETCH(int, press);
        QFETCH(int, answer);
        QFETCH(int, qtIcon);
        QFETCH(int, qtButtons);
        GuiOperator op;
        Seen seen;
        // Comes before ShowMessage, which does not return until a button has been pressed.
        AnswerBox(seen, static_cast<QMessageBox::StandardButton>(press));
        MsgAnswer got = op.ShowMessage("Exit Orvanel ?", static_cast<MsgIcon>(icon), static_cast<MsgButtons>(buttons));
        QCOMPARE(seen.title, QString("Orvanel"));
        QCOMPARE(seen.text, QString("Exit Orvanel ?"));
        QCOMPARE(int(seen.icon), qtIcon);
        QCOMPARE(int(seen.buttons), qtButtons);
        QCOMPARE(int(got), answer);
        // The hold must cover the time the box is open and end with it: true as seen by the timer,
        // false again once ShowMessage has returned.
        QVERIFY(seen.held);
        QVERIFY(!Dispatch::Held());
    }

    // Return presses the default button the caller named.
    void returnAnswersTheGivenDefault_data() {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("wanted");
        QTest::addColumn<int>("qtDefault");
        QTest::addColumn<int>("answer");
        QTest::newRow("yes/no, no") << int(MsgButtons::YesNo) << int(MsgAnswer::No) << int(QMessageBox::No)
                                    << int(MsgAnswer::No);
        QTest::newRow("yes/no, yes") << int(MsgButtons::YesNo) << int(MsgAnswer::Yes) << int(QMessageBox::Yes)
                                     << int(MsgAnswer::Yes);
        QTest::newRow("ok/cancel, cancel") << int(MsgButtons::OKCancel) << int(MsgAnswer::Cancel)
                                           << int(QMessageBox::Cancel) << int(MsgAnswer::Cancel);
        // A default that the box does not offer falls back to OK: No is not among OK and Cancel,
        // so Return answers OK. The last row does the same with Yes in a box that has only OK.
        QTest::newRow("ok/cancel, not a button") << int(MsgButtons::OKCancel) << int(MsgAnswer::No)
                                                 << int(QMessageBox::Ok) << int(MsgAnswer::OK);
        QTest::newRow("ok") << int(MsgButtons::OK) << int(MsgAnswer::Yes) << int(QMessageBox::Ok)
                            << int(MsgAnswer::OK);
    }
    void returnAnswersTheGivenDefault() {
        QFETCH(int, buttons);
        QFETCH(int, wanted);
        QFETCH(int, qtDefault);
        QFETCH(int, answer);
        GuiOperator op;
        Seen seen;
        // With NoButton the timer presses Return, so the answer depends on the default passed as
        // the fourth argument below.
        AnswerBox(seen, QMessageBox::NoButton);
        MsgAnswer got = op.ShowMessage("Are you sure you want to clear the cached records ?", MsgIcon::Question,
                                       static_cast<MsgButtons>(buttons), static_cast<MsgAnswer>(wanted));
        // Checks the default in the box apart from the answer, which shows whether a failure lies
        // in choosing the default or in translating the result.
        QCOMPARE(int(seen.defaultButton), qtDefault);
        QCOMPARE(int(got), answer);
    }

    // The program ending while boxes wait: each closes with its default
    // answer, innermost first, later ones answer unseen, and what was asked
    // to follow runs once, from the event loop, after the last has returned.
    void closingAnswersEveryOpenBoxWithItsDefault() {
        GuiOperator op;
        std::vector<std::string> events;
        MsgAnswer outer = MsgAnswer::OK, inner = MsgAnswer::OK, later = MsgAnswer::OK;
        int followed = 0;
        // Once the outer box shows, a second one opens from within it (a
        // timer is not fired again while its handler runs: two timers).
        auto modalText = [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return box ? box->text() : QString();
        };
        QObject scope;  // the timers end with the test
        auto* opener = new QTimer(&scope);
        QObject::connect(opener, &QTimer::timeout, [&, opener] {
            if (modalText() != "outer") return;
            opener->stop();
            events.push_back("outer shown");
            inner = op.ShowMessage("inner", MsgIcon::Question, MsgButtons::YesNo, MsgAnswer::No);
            events.push_back("inner returned");
            later = op.ShowMessage("later", MsgIcon::Question, MsgButtons::OKCancel, MsgAnswer::Cancel);
            events.push_back("later returned");
        });
        auto* closer = new QTimer(&scope);
        QObject::connect(closer, &QTimer::timeout, [&, closer] {
            if (modalText() != "inner") return;
            closer->stop();
            events.push_back("closing");
            op.CloseBoxes([&] {
                events.push_back("followed");
                ++followed;
            });
        });
        // Bounded: with nothing to close, the boxes are closed by hand and
        // the test fails on the events.
        QTimer::singleShot(10000, &scope, [&] {
            if (!op.BoxOpen()) return;
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->reject();
        });
        opener->start(10);
        closer->start(10);
        outer = op.ShowMessage("outer", MsgIcon::Question, MsgButtons::YesNo, MsgAnswer::Yes);
        events.push_back("outer returned");
        QCOMPARE(int(outer), int(MsgAnswer::Yes));
        QCOMPARE(int(inner), int(MsgAnswer::No));
        QCOMPARE(int(later), int(MsgAnswer::Cancel));
        QVERIFY(!op.BoxOpen());
        QCOMPARE(followed, 0);  // not in the middle of the handler that asked
        QTRY_COMPARE_WITH_TIMEOUT(followed, 1, 5000);
        QCOMPARE(events, (std::vector<std::string>{"outer shown", "closing", "inner returned", "later returned",
                                                   "outer returned", "followed"}));
        // Asked again, a box answers at once, unseen.
        QCOMPARE(int(op.ShowMessage("after", MsgIcon::Warning, MsgButtons::OK)), int(MsgAnswer::OK));
        QVERIFY(!Dispatch::Held());
    }

    // With no box open the follow-up still comes from the event loop.
    void closingWithNoBoxOpenFollowsFromTheLoop() {
        GuiOperator op;
        int followed = 0;
        op.CloseBoxes([&] { ++followed; });
        QCOMPARE(followed, 0);
        QTRY_COMPARE_WITH_TIMEOUT(followed, 1, 5000);
        op.CloseBoxes([&] { ++followed; });  // a second close: the program is already on its way out
        QTRY_COMPARE_WITH_TIMEOUT(followed, 2, 5000);
    }
};

ORVANEL_GUI_TEST(GuiOperatorTest);
#include "gui_operator_test.moc"
