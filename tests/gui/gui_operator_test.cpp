// The operator's message boxes: Qt's own, titled with the program's name,
// with the standard icon and buttons asked for, answering what was pressed.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "gui/gui_test.h"
#include "app/dispatch.h"
#include "ui/gui_operator.h"

namespace {

struct Seen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    bool held = false;  // the sockets were held while the box was open
};

// Waits (bounded) for the modal box, notes what it shows and presses `press`.
void AnswerBox(Seen& seen, QMessageBox::StandardButton press) {
    auto* poll = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, tries, &seen, press] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (++*tries > 1000) poll->deleteLater();  // the test then fails on what it saw
            return;
        }
        seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                box->standardButton(box->defaultButton()), Dispatch::Held()};
        if (press == QMessageBox::NoButton)
            QTest::keyClick(box, Qt::Key_Return);
        else if (QAbstractButton* b = box->button(press))
            b->click();
        poll->deleteLater();
    });
    poll->start(10);
}

}  // namespace

class GuiOperatorTest : public QObject {
    Q_OBJECT
private slots:
    void boxShowsWhatWasAskedAndAnswersThePressedButton_data() {
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("press");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("qtIcon");
        QTest::addColumn<int>("qtButtons");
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
        AnswerBox(seen, static_cast<QMessageBox::StandardButton>(press));
        MsgAnswer got = op.ShowMessage("Exit Orvanel ?", static_cast<MsgIcon>(icon), static_cast<MsgButtons>(buttons));
        QCOMPARE(seen.title, QString("Orvanel"));
        QCOMPARE(seen.text, QString("Exit Orvanel ?"));
        QCOMPARE(int(seen.icon), qtIcon);
        QCOMPARE(int(seen.buttons), qtButtons);
        QCOMPARE(int(got), answer);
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
        AnswerBox(seen, QMessageBox::NoButton);
        MsgAnswer got = op.ShowMessage("Are you sure you want to clear the cached records ?", MsgIcon::Question,
                                       static_cast<MsgButtons>(buttons), static_cast<MsgAnswer>(wanted));
        QCOMPARE(int(seen.defaultButton), qtDefault);
        QCOMPARE(int(got), answer);
    }
};

ORVANEL_GUI_TEST(GuiOperatorTest);
#include "gui_operator_test.moc"
