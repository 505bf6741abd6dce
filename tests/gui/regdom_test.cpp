// The domain-name dialog: what it proposes from the server's name, its
// checks, and the address it opens.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "fakes.h"
#include "gui/editor_gui.h"
#include "gui/gui_test.h"
#include "server/links.h"
#include "ui/regdom.h"

namespace {

// Drives the domain-name dialog through its own widgets and reads the outcome from what the test
// server recorded. Opened sets the server's name before it builds the dialog, because the proposal
// comes from that name, then shows and activates the window. The slots find the fields by object
// name, type or click, and compare the addresses in t.op.urls and the messages in t.op.messages.
// The server member stands before the dialog, so the dialog, which was built on that server, is
// destroyed first.
struct Opened {
    TestServer t;
    std::unique_ptr<frmRegDom> dlg;
    explicit Opened(const std::string& serverName) {
        t.srv.Options.NAME = serverName;
        dlg = std::make_unique<frmRegDom>(t.srv);
        dlg->show();
        dlg->activateWindow();
    }
    QLineEdit* Name() { return dlg->findChild<QLineEdit*>("txtName"); }
    QComboBox* Dot() { return dlg->findChild<QComboBox*>("comDot"); }
    void OK() { QTest::mouseClick(dlg->findChild<QPushButton*>("cmdOK"), Qt::LeftButton); }
};

}  // namespace

class RegDomTest : public QObject {
    Q_OBJECT
private slots:
    void opensFromTheServerName_data();
    void opensFromTheServerName();
    void okOpensTheAddress_data();
    void okOpensTheAddress();
    void topLevelLeaveRule();
    void cancelOpensNothing();
    void textsFitAndPicture();
};

void RegDomTest::opensFromTheServerName_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("top");
    QTest::newRow("net") << "ns1.example.net" << "example" << "net";
    QTest::newRow("org") << "example.org" << "example" << "org";
    // A top level of local brings no proposal at all: the name stays empty and the list falls back
    // to com, just as for a server without a name.
    QTest::newRow("local") << "ns1.example.local" << "" << "com";
    QTest::newRow("no name") << "" << "" << "com";
}

void RegDomTest::opensFromTheServerName() {
    QFETCH(QString, server);
    QFETCH(QString, name);
    QFETCH(QString, top);
    Opened o(server.toStdString());
    QCOMPARE(o.dlg->windowTitle(), "Orvanel - Internet Domain Name");
    QCOMPARE(o.Name()->text(), name);
    QCOMPARE(o.Dot()->currentText(), top);
    // 63 is the longest label DNS allows, and the field holds a single label.
    QCOMPARE(o.Name()->maxLength(), 63);
    QCOMPARE(o.Dot()->count(), 3);
    QVERIFY(o.dlg->findChild<QPushButton*>("cmdOK")->isDefault());
    QCOMPARE(o.dlg->findChild<QPushButton*>("cmdCancel")->text(), "Cancel");
}

void RegDomTest::okOpensTheAddress_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("url");      // empty when refused
    QTest::addColumn<QString>("message");  // empty when opened
    const QString page = ORVANEL_SIGNUP_ADDRESS;
    // Cleaning drops the underscore and lowers the case, so My_Domain with com becomes
    // mydomain.com in the address.
    QTest::newRow("cleaned name") << "My_Domain" << "com" << page + "mydomain.com&x=8&y=10" << "";
    QTest::newRow("other top level") << "shop" << "ORG" << page + "shop.org&x=8&y=10" << "";
    // The top level is lowered and cut to three letters: INFO becomes inf.
    QTest::newRow("typed top level cut") << "shop" << "INFO" << page + "shop.inf&x=8&y=10" << "";
    // Dots are refused with a message of their own, not cleaned away like the underscore.
    QTest::newRow("dots") << "a.b" << "com" << "" << "Your domain name should not contain dots (.) !";
    QTest::newRow("empty") << "" << "com" << "" << "Please enter domain name!";
    // Two characters were typed, but cleaning removes both, so the test for an empty name has to
    // look at the cleaned text.
    QTest::newRow("nothing left after cleaning") << "__" << "net" << "" << "Please enter domain name!";
}

void RegDomTest::okOpensTheAddress() {
    QFETCH(QString, typed);
    QFETCH(QString, top);
    QFETCH(QString, url);
    QFETCH(QString, message);
    // This server name proposes nothing, so the typed text is all the name field holds.
    Opened o("ns1.example.local");
    QVERIFY(QTest::qWaitForWindowActive(o.dlg.get()));
    o.Name()->setFocus();
    QTest::keyClicks(o.Name(), typed);
    // The focus never enters the list here, so leaving it cannot shorten INFO; OK must do that
    // itself.
    o.Dot()->setEditText(top);
    QTest::keyClick(o.Name(), Qt::Key_Return);  // the default button, the focus still in the name
    // A row fills either url or message. A refusal opens nothing, shows one message and keeps the
    // dialog up with the focus in the name.
    if (url.isEmpty()) {
        QVERIFY(o.t.op.urls.empty());
        QCOMPARE(o.t.op.messages.size(), size_t(1));
        QCOMPARE(QString::fromStdString(o.t.op.messages[0].text), message);
        QCOMPARE(o.t.op.messages[0].icon, MsgIcon::Information);
        QVERIFY(o.dlg->isVisible());
        QVERIFY(o.Name()->hasFocus());
    } else {
        QCOMPARE(o.t.op.urls.size(), size_t(1));
        QCOMPARE(QString::fromStdString(o.t.op.urls[0]), url);
        QVERIFY(o.t.op.messages.empty());
        QCOMPARE(o.dlg->result(), int(QDialog::Accepted));
    }
}

void RegDomTest::topLevelLeaveRule() {
    Opened o("");
    QVERIFY(QTest::qWaitForWindowActive(o.dlg.get()));
    o.Dot()->setFocus();
    // The list starts at com; with that text selected, the typing replaces it instead of adding to
    // it.
    o.Dot()->lineEdit()->selectAll();
    QTest::keyClicks(o.Dot(), "INFO");
    QCOMPARE(o.Dot()->currentText(), "INFO");
    // INFO stood unchanged while it was typed; only moving the focus away cuts it to inf.
    o.Name()->setFocus();
    QCOMPARE(o.Dot()->currentText(), "inf");
    o.Dot()->setFocus();
    o.Dot()->lineEdit()->selectAll();
    QTest::keyClick(o.Dot(), Qt::Key_Delete);
    // Leaving the list empty puts com back.
    o.Name()->setFocus();
    QCOMPARE(o.Dot()->currentText(), "com");
}

void RegDomTest::cancelOpensNothing() {
    Opened o("ns1.example.com");
    QTest::mouseClick(o.dlg->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
    QCOMPARE(o.dlg->result(), int(QDialog::Rejected));
    QVERIFY(o.t.op.urls.empty());
}

void RegDomTest::textsFitAndPicture() {
    Opened o("ns1.example.net");
    editorgui::CheckTextsFit(o.dlg.get());
    editorgui::Shot(o.dlg.get(), "dialog-frmRegDom");
}

ORVANEL_GUI_TEST(RegDomTest);
#include "regdom_test.moc"
