// The record editor's dialogs as the operator meets them: captions, frames,
// labels tied to their fields, what they show when opened, the focus after
// a refused OK, and what OK and Cancel leave in the working copy.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include "controls/ctlip.h"
#include "controls/ctlttl.h"
#include "dhcp/ui/frmprdhcp.h"
#include "base/ip.h"
#include "editor/ui/frmprdom.h"
#include "editor/ui/frmprrecord.h"
#include "dns/record_type.h"
#include "fakes.h"
#include "server/record_files.h"
#include "gui/editor_gui.h"
#include "gui/gui_test.h"

using editorgui::LabelOf;
using editorgui::Shot;

namespace {

const char* kZone =
    "example.com. 86400 SOA ns.example.com. hostmaster.example.com. 1 0 0 0 86400\r\n"
    "example.com. 86400 NS ns1.example.com.\r\nns1.example.com. 3600 A 192.168.0.2\r\n"
    "pc1.example.com. 3600 A 10.0.0.1\r\nmail.example.com. 3600 CNAME pc1.example.com.\r\n"
    "example.com. 86400 MX 10 mx.example.com.\r\npc.lab.example.com. 60 A 10.0.0.5\r\n"
    "lan.example.com. 7200 DHCP 192.168.1.100 192.168.1.199 255.255.255.0 192.168.1.1\r\n";

// A server on fakes with kZone loaded and an editor showing example.com.
struct Zone {
    // Declared before the editor, so it is built first and destroyed last.
    TestServer t;
    PermEditor ed;
    // The order matters: options and file must be in place before LoadPerm reads them, LoadRecs
    // takes the loaded records from the server, and PushPath then chooses the domain shown. The
    // two local addresses stand for two interfaces, one in 192.168.1 and one in 10.0.0.
    Zone() {
        t.srv.Options.NAME = "ns.example.com";
        t.srv.LocalIPs = {"192.168.1.2", "10.0.0.2"};
        t.WriteFile("named.perm", kZone);
        modDNS::LoadPerm(t.srv);
        ed.LoadRecs(t.srv);
        ed.PushPath("example.com");
    }
    // Finds a record of the shown domain by its name relative to it: "pc1" for pc1.example.com, ""
    // for a record of the domain itself. The result counts from 1, as At() and the dialogs expect.
    // 0 means not found, and passed to a dialog it opens a new record instead.
    [[nodiscard]] int Find(int type, const std::string& name) const {
        for (size_t i = 0; i < ed.PermRecs.size(); ++i)
            if (ed.PermRecs[i].RecType == type && ed.PermRecs[i].Name == name && ed.PermRecs[i].Domain == ed.CurDomain)
                return static_cast<int>(i + 1);
        return 0;
    }
};

// Shows the dialog without a loop of its own, so the test can go on driving it and read result()
// afterwards. The wait is needed because a widget has the focus only while its window is active.
void Open(QDialog& d) {
    d.show();
    d.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&d));
}

}  // namespace

// Each test builds its own Zone, opens dialogs on the editor's working copy and clicks their
// buttons. What a dialog reports is collected in t.op.messages, so the tests read the last entry
// after a refused OK, and then check which field has the focus.
class EditorDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void recordLayouts_data();
    void recordLayouts();
    void hostNewAndRefused();
    void hostEditedKeepsItsPlace();
    void nameServerLeaveRuleAndDuplicate();
    void aliasChecksInOrder();
    void mailPreferenceAndCancel();
    void hostTakesAnIPv6Address();
    void textStringsPerLine();
    void serviceFieldsInOrder();
    void domainRowsFollowTheAuthority();
    void domainNewInTheShownDomain();
    void domainRefusalsFocus();
    void scopeProposesTheMaskAndRefuses();
    void scopeEditedAndSwapped();
    void boxesReadInLightAndDarkColours();
};

// The grey boxes keep their fixed grey and a text colour that reads on it;
// the editable ones follow the desktop's colours, light or dark.
void EditorDialogsTest::boxesReadInLightAndDarkColours() {
    const QPalette before = QApplication::palette();
    // The palette belongs to the whole application. The guard puts it back even when a failed
    // check returns early, so later tests do not run in dark colours.
    auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
    for (bool dark : {false, true}) {
        QPalette p = before;
        if (dark) {
            p.setColor(QPalette::Base, QColor(30, 30, 32));
            p.setColor(QPalette::Text, QColor(230, 230, 230));
            p.setColor(QPalette::Button, QColor(58, 58, 62));
            p.setColor(QPalette::ButtonText, QColor(230, 230, 230));
        }
        // Set before the dialogs are built, so that they are created under the colours being
        // tested; each pass builds new ones.
        QApplication::setPalette(p);
        Zone z;
        frmPRRecord host(z.ed, z.t.op, permtype::A, 0);
        frmPRDHCP scope(z.ed, z.t.op, z.t.srv.LocalIPs, 0);
        // An existing domain, because its name box is then fixed and grey; the name of a new
        // domain can be edited.
        frmPRDom edited(z.ed, z.t.op, "ns.example.com", z.Find(permtype::Domain, "lab"));
        // Two of the boxes have a grey of their own, while the scope's box takes the palette's
        // button colour and so turns dark with it.
        const struct {
            QLineEdit* box;
            QColor base;
        } grey[] = {{host.txtDomain, QColor(0xC0, 0xC0, 0xC0)},
                    {scope.txtDomain, p.color(QPalette::Button)},
                    {edited.txtName, QColor(0xC0, 0xC0, 0xC0)}};
        for (const auto& g : grey) {
            QCOMPARE(g.box->palette().color(QPalette::Base), g.base);
            // Lightness runs from 0 to 255. On the grey of 192 the text must be darker than 92; on
            // the dark button colour, about 60, it must be lighter than 160.
            QVERIFY2(qAbs(g.box->palette().color(QPalette::Text).lightness() - g.base.lightness()) > 100,
                     dark ? "dark" : "light");
        }
        QCOMPARE(host.txtName->palette().color(QPalette::Base), p.color(QPalette::Base));
        QCOMPARE(host.txtName->palette().color(QPalette::Text), p.color(QPalette::Text));
    }
}

// The labels are compared as one list, so they must stand in the order in which recordLayouts()
// walks the fields. IPv6 hosts have no row: they share the host form and are covered by
// hostTakesAnIPv6Address().
void EditorDialogsTest::recordLayouts_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("name");  // the window's object name
    QTest::newRow("host") << 1 << "Orvanel - A-Record" << "A-Record: (Name to IP-Address)"
                          << QStringList{"Domain:", "Host:", "IP Address:", "IPv6 Address:", "TTL:"} << "frmPRHost";
    QTest::newRow("name server") << 2 << "Orvanel - NS-Record" << "NS-Record: (DNS Server)"
                                 << QStringList{"Domain:", "DNS Server:", "TTL:"} << "frmPRNS";
    QTest::newRow("alias") << 5 << "Orvanel - CNAME-Record" << "CNAME-Record: (Alias)"
                           << QStringList{"Domain:", "Host:", "Alias for:", "TTL:"} << "frmPRCNAME";
    QTest::newRow("mail") << 15 << "Orvanel - MX-Record" << "MX-Record: (Mail Server)"
                          << QStringList{"Domain:", "Mail Server:", "Preference:", "TTL:"} << "frmPRMX";
    QTest::newRow("text") << 16 << "Orvanel - TXT-Record" << "TXT-Record: (Text)"
                          << QStringList{"Domain:", "Host:", "Text:", "TTL:"} << "frmPRTXT";
    QTest::newRow("service") << 33 << "Orvanel - SRV-Record" << "SRV-Record: (Service)"
                             << QStringList{"Domain:", "Service:", "Protocol:", "Priority:", "Weight:", "Port:",
                                            "Target:", "TTL:"}
                             << "frmPRSRV";
}

void EditorDialogsTest::recordLayouts() {
    QFETCH(int, type);
    QFETCH(QString, caption);
    QFETCH(QString, frame);
    QFETCH(QStringList, labels);
    QFETCH(QString, name);
    Zone z;
    // The 0 asks for a new record, so the checks below see the default values: a TTL of 86400,
    // which is one day, and a preference of 100.
    frmPRRecord d(z.ed, z.t.op, type, 0);
    Open(d);
    QCOMPARE(d.windowTitle(), caption);
    QCOMPARE(d.objectName(), name);
    QCOMPARE(d.findChild<QGroupBox*>()->title(), frame);
    QStringList shown;
    // A field the type does not use is null and is passed over. For a mail record four remain:
    // domain, data, preference and TTL, giving the four labels of its row.
    for (QWidget* w : std::initializer_list<QWidget*>{d.txtDomain, d.txtName, d.txtService, d.comProtocol,
                                                     d.txtPriority, d.txtWeight, d.txtPort, d.ipData, d.txtData6,
                                                     d.txtText, d.txtData, d.txtPref, d.txtTTL})
        if (w) {
            shown << LabelOf(w);
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(LabelOf(w)));
        }
    QCOMPARE(shown, labels);
    QCOMPARE(d.txtDomain->text(), QString("example.com"));
    QVERIFY(d.txtDomain->isReadOnly());
    QCOMPARE(d.txtTTL->Seconds(), 86400);
    if (d.txtPref) QCOMPARE(d.txtPref->text(), QString("100"));
    // A text record's name may hold service labels.
    if (d.txtName) QCOMPARE(d.txtName->maxLength(), type == permtype::TXT ? 127 : 63);
    QCOMPARE(d.cmdOK->text(), QString("O K"));
    QVERIFY(d.cmdOK->isDefault());
    QCOMPARE(d.cmdCancel->text(), QString("Cancel"));
    editorgui::CheckTextsFit(&d);
    Shot(&d, QString("dialog-%1").arg(d.objectName()));
}

// One dialog taken through a duplicate, a missing address and at last a record that is accepted. A
// refusal leaves it open with its texts kept, so each step mends just the field at fault.
void EditorDialogsTest::hostNewAndRefused() {
    Zone z;
    frmPRRecord d(z.ed, z.t.op, permtype::A, 0);
    Open(d);
    QVERIFY(d.txtName->hasFocus());
    QTest::keyClicks(d.txtName, "pc1.sales");
    // Moving to the address leaves the name box, and that is when "pc1.sales" is cut at its first
    // dot.
    d.ipData->FocusBox(0);
    QCOMPARE(d.txtName->text(), QString("pc1"));  // one label once left
    // No widget is named here: the keys go to the focused address box, and the dots move them on
    // to the next ones.
    editorgui::Type("10.0.0.1");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    // The zone already has pc1 at 10.0.0.1. A size of 1 also shows that nothing was reported
    // before the click.
    QCOMPARE(z.t.op.messages.size(), size_t{1});
    QCOMPARE(z.t.op.messages[0].text, std::string("Record already exists!"));
    QCOMPARE(z.t.op.messages[0].icon, MsgIcon::Warning);
    QVERIFY(d.txtName->hasFocus());
    QVERIFY(d.isVisible());

    d.ipData->SetText("");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(z.t.op.messages.back().text, std::string("Invalid IP Address!"));
    QVERIFY(d.ipData->Box(0)->hasFocus());

    // The same name with another address is no duplicate, so this one is taken.
    d.ipData->SetText("10.0.0.9");
    const size_t before = z.ed.PermRecs.size();
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    // The count proves the new record, since the search below would also be satisfied by the pc1
    // that was there from the start.
    QCOMPARE(z.ed.PermRecs.size(), before + 1);
    QVERIFY(z.Find(1, "pc1") != 0);
}

void EditorDialogsTest::hostTakesAnIPv6Address() {
    Zone z;
    frmPRRecord d(z.ed, z.t.op, permtype::A, 0);
    Open(d);
    QTest::keyClicks(d.txtName, "v6");
    // Both families at once: refused, the focus on the IPv6 address.
    d.ipData->SetText("10.0.0.6");
    d.txtData6->setFocus();
    // Long form and capitals on purpose: leaving the box turns 2001:DB8:0:0::6 into 2001:db8::6.
    QTest::keyClicks(d.txtData6, "2001:DB8:0:0::6");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(z.t.op.messages.back().text, std::string("Please enter an IPv4 or an IPv6 address, not both."));
    QVERIFY(d.txtData6->hasFocus());
    QCOMPARE(d.txtData6->text(), QString("2001:db8::6"));  // its short form once left
    d.ipData->SetText("");
    // The z is no hexadecimal digit, so the address cannot be read. With the other address emptied
    // above, this is the one fault left.
    d.txtData6->setText("2001:db8::zz");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(z.t.op.messages.back().text, std::string("Invalid IPv6 Address!"));
    QCOMPARE(z.t.op.messages.back().icon, MsgIcon::Warning);
    QVERIFY(d.txtData6->hasFocus());
    // The refused text is selected whole, so the next key typed would replace it.
    QCOMPARE(d.txtData6->selectedText(), d.txtData6->text());
    d.txtData6->setText("2001:db8::6");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    // The dialog was opened for an A record; filling in the IPv6 address alone makes the stored
    // type AAAA.
    const int v6 = z.Find(permtype::AAAA, "v6");
    QVERIFY(v6 != 0);
    // The record does not hold the address as text, so it is converted before comparing.
    QCOMPARE(modIP::DataToIPv6(z.ed.At(v6).Data), std::string("2001:db8::6"));

    // Opened again, it shows the IPv6 address under the type's own caption.
    frmPRRecord e(z.ed, z.t.op, permtype::AAAA, v6);
    Open(e);
    QCOMPARE(e.windowTitle(), QString("Orvanel - AAAA-Record"));
    // Both address types use one form, so the object name stays the same and just the caption
    // tells them apart.
    QCOMPARE(e.objectName(), QString("frmPRHost"));
    QCOMPARE(e.ipData->Text(), QString());
    QCOMPARE(e.txtData6->text(), QString("2001:db8::6"));
    editorgui::CheckTextsFit(&e);
    Shot(&e, "dialog-frmPRHost-AAAA");
}

void EditorDialogsTest::textStringsPerLine() {
    Zone z;
    frmPRRecord d(z.ed, z.t.op, permtype::TXT, 0);
    Open(d);
    QVERIFY(d.txtName->hasFocus());
    // Two things happen when this box is left: capitals become small letters and the name is cut
    // at its first dot, which leaves "_dmarc".
    QTest::keyClicks(d.txtName, "_DMARC.sales");
    d.txtText->setFocus();
    QCOMPARE(d.txtName->text(), QString("_dmarc"));  // keeps its underscore
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(z.t.op.messages.back().text, std::string("Please enter Text."));
    QCOMPARE(z.t.op.messages.back().icon, MsgIcon::Information);
    QVERIFY(d.txtText->hasFocus());
    // One character over the limit. A DNS text string carries its length in a single byte, so 255
    // is the most it can hold.
    QTest::keyClicks(d.txtText, QString(256, 'x'));
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(z.t.op.messages.back().text, std::string("A line of text is longer than 255 characters!"));
    QVERIFY(d.txtText->hasFocus());
    d.txtText->clear();
    // Return starts the next string; Tab leaves the box.
    QTest::keyClicks(d.txtText, "v=DMARC1; p=none");
    QTest::keyClick(d.txtText, Qt::Key_Return);
    QTest::keyClicks(d.txtText, "say \"hi\"");
    // A plain text box would by default take Tab as a character, and the operator could not get
    // out of it with the keyboard.
    QTest::keyClick(d.txtText, Qt::Key_Tab);
    QVERIFY(!d.txtText->hasFocus());
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    const int txt = z.Find(permtype::TXT, "_dmarc");
    QVERIFY(txt != 0);
    // Two lines became two quoted strings. The semicolon is written as its decimal code 059 and
    // the inner quotes get a backslash; each backslash is doubled here just for the C++ literal.
    QCOMPARE(modDNS::DataText(permtype::TXT, z.ed.At(txt).Data, 0),
             std::string("TXT \"v=DMARC1\\059 p=none\" \"say \\\"hi\\\"\""));

    frmPRRecord e(z.ed, z.t.op, permtype::TXT, txt);
    Open(e);
    QCOMPARE(e.txtName->text(), QString("_dmarc"));
    // Read back, the escapes are gone and the two strings are two lines again.
    QCOMPARE(e.txtText->toPlainText(), QString("v=DMARC1; p=none\nsay \"hi\""));
    Shot(&e, "dialog-frmPRTXT-edited");
}

// OK reports one fault at a time and puts the focus on its field. The target is empty from the
// start but is complained of last, after service, port and weight are in order.
void EditorDialogsTest::serviceFieldsInOrder() {
    Zone z;
    frmPRRecord d(z.ed, z.t.op, permtype::SRV, 0);
    Open(d);
    QVERIFY(d.txtService->hasFocus());
    QCOMPARE(d.comProtocol->currentText(), QString("_tcp"));
    QCOMPARE(d.txtPriority->text(), QString("0"));
    QCOMPARE(d.txtWeight->text(), QString("0"));
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(z.t.op.messages.back().text, std::string("Please enter Service."));
    QVERIFY(d.txtService->hasFocus());
    QTest::keyClicks(d.txtService, "SIP");
    // Leaving the service box puts the underscore in front and makes the letters small: "SIP"
    // becomes "_sip".
    d.txtPort->setFocus();
    QCOMPARE(d.txtService->text(), QString("_sip"));
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(z.t.op.messages.back().text, std::string("Invalid Port! (1 to 65535)"));
    QVERIFY(d.txtPort->hasFocus());
    QTest::keyClicks(d.txtPort, "5060");
    d.txtWeight->setFocus();
    // Above 65535, the largest value the field's 16 bits can hold.
    d.txtWeight->setText("70000");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(z.t.op.messages.back().text, std::string("Invalid Weight! (0 to 65535)"));
    QVERIFY(d.txtWeight->hasFocus());
    // The 5 replaces the refused 70000 and is not added to it; the record stored below has a
    // weight of 5.
    QTest::keyClicks(d.txtWeight, "5");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(z.t.op.messages.back().text, std::string("Please enter Target."));
    QVERIFY(d.txtData->hasFocus());
    QTest::keyClicks(d.txtData, "pc1");
    d.comProtocol->setFocus();
    QCOMPARE(d.txtData->text(), QString("pc1.example.com"));  // a bare label is of the shown domain
    // The protocol can be typed as well as chosen, and "UDP" is stored as "_udp".
    d.comProtocol->setEditText("UDP");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    // Service and protocol are joined by a dot into one record name. Opening the record splits
    // them into their two fields again.
    const int srv = z.Find(permtype::SRV, "_sip._udp");
    QVERIFY(srv != 0);
    // Priority, weight, port, target, with the target stored as an absolute name ending in a dot.
    QCOMPARE(modDNS::DataText(permtype::SRV, z.ed.At(srv).Data, 0), std::string("SRV 0 5 5060 pc1.example.com."));

    frmPRRecord e(z.ed, z.t.op, permtype::SRV, srv);
    Open(e);
    QCOMPARE(e.txtService->text(), QString("_sip"));
    QCOMPARE(e.comProtocol->currentText(), QString("_udp"));
    QCOMPARE(e.txtPort->text(), QString("5060"));
    QCOMPARE(e.txtWeight->text(), QString("5"));
    QCOMPARE(e.txtData->text(), QString("pc1.example.com"));
    editorgui::CheckTextsFit(&e);
}

// An unchanged record must not be refused as a duplicate of itself. It is written back at its old
// position, so its number still finds it.
void EditorDialogsTest::hostEditedKeepsItsPlace() {
    Zone z;
    const int pc1 = z.Find(1, "pc1");
    // A number other than 0 opens that record for editing, and its own values are shown instead of
    // the defaults.
    frmPRRecord d(z.ed, z.t.op, permtype::A, pc1);
    Open(d);
    QCOMPARE(d.txtName->text(), QString("pc1"));
    QCOMPARE(d.ipData->Text(), QString("10.0.0.1"));
    QCOMPARE(d.txtTTL->Seconds(), 3600);
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(z.t.op.messages.empty());
    QCOMPARE(z.Find(1, "pc1"), pc1);
}

void EditorDialogsTest::nameServerLeaveRuleAndDuplicate() {
    Zone z;
    frmPRRecord d(z.ed, z.t.op, permtype::NS, 0);
    Open(d);
    QVERIFY(d.txtData->hasFocus());
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(z.t.op.messages.back().text, std::string("Please enter Name Server."));
    QCOMPARE(z.t.op.messages.back().icon, MsgIcon::Information);
    QVERIFY(d.txtData->hasFocus());
    // A bare label. The click on OK leaves the box, which completes it to ns1.example.com, and
    // that name server is already in the zone.
    QTest::keyClicks(d.txtData, "ns1");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(d.txtData->text(), QString("ns1.example.com"));
    QCOMPARE(z.t.op.messages.back().text, std::string("Record already exists!"));
    QVERIFY(d.txtData->hasFocus());
    // Retried while events are processed, because the selection may come after the click has
    // returned.
    QTRY_COMPARE(d.txtData->selectedText(), d.txtData->text());
    d.txtData->setText("ns2");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    bool found = false;
    // The type 2 is a name server. The data ends in a dot although the box showed none.
    for (const auto& r : z.ed.PermRecs) found |= r.RecType == 2 && r.Data == "ns2.example.com.";
    QVERIFY(found);
}

// The checks run in a fixed order: host name, then target, then a clash with other records. The
// name pc1 clashes from the moment it is typed, but this is reported only once a target is there.
void EditorDialogsTest::aliasChecksInOrder() {
    Zone z;
    frmPRRecord d(z.ed, z.t.op, permtype::CNAME, 0);
    Open(d);
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(z.t.op.messages.back().text, std::string("Please enter host name!"));
    QVERIFY(d.txtName->hasFocus());
    QTest::keyClicks(d.txtName, "pc1");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(z.t.op.messages.back().text, std::string("Please enter Alias for"));
    QCOMPARE(z.t.op.messages.back().icon, MsgIcon::Information);
    QVERIFY(d.txtData->hasFocus());
    QTest::keyClicks(d.txtData, "ns1");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    // DNS allows no alias on a name that has other data, and pc1 has an address. The focus goes to
    // the name because that is what must change.
    QCOMPARE(z.t.op.messages.back().text, std::string("A-Record already exists for this name!"));
    QVERIFY(d.txtName->hasFocus());
    d.txtName->setText("www");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(z.Find(5, "www") != 0);
}

// The same entries twice, first cancelled and then confirmed, so that the one difference is the
// button.
void EditorDialogsTest::mailPreferenceAndCancel() {
    Zone z;
    const auto before = z.ed.PermRecs.size();
    {
        // In a block of its own, so this dialog is gone before the second one opens.
        frmPRRecord d(z.ed, z.t.op, permtype::MX, 0);
        Open(d);
        QTest::keyClicks(d.txtData, "mx2");
        d.txtPref->setFocus();
        // The text must be selected before typing goes on, or the keys would be added to the 100
        // instead of replacing it.
        QTRY_COMPARE(d.txtPref->selectedText(), QString("100"));
        // A preference is a whole number; of "1.5" the part before the dot remains, as the
        // confirmed dialog shows below.
        QTest::keyClicks(d.txtPref, "1.5");
        QTest::mouseClick(d.cmdCancel, Qt::LeftButton);
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(z.ed.PermRecs.size(), before);
    }
    frmPRRecord d(z.ed, z.t.op, permtype::MX, 0);
    Open(d);
    QTest::keyClicks(d.txtData, "mx2");
    d.txtPref->setFocus();
    QTRY_COMPARE(d.txtPref->selectedText(), QString("100"));
    QTest::keyClicks(d.txtPref, "1.5");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(d.txtPref->text(), QString("1"));
    QCOMPARE(d.result(), int(QDialog::Accepted));
    bool found = false;
    // All fields in one test: type 15, the completed name, the preference cut to 1 and the
    // untouched default TTL of one day.
    for (const auto& r : z.ed.PermRecs) found |= r.RecType == 15 && r.Data == "mx2.example.com." && r.Pref == 1 && r.TTL == 86400;
    QVERIFY(found);
}

void EditorDialogsTest::domainRowsFollowTheAuthority() {
    Zone z;
    frmPRDom d(z.ed, z.t.op, "ns.example.com", 0);
    Open(d);
    QCOMPARE(d.windowTitle(), QString("Orvanel - Domain"));
    QCOMPARE(d.findChild<QGroupBox*>()->title(), QString("Domain:"));
    QCOMPARE(LabelOf(d.txtName), QString("Name:"));
    QCOMPARE(LabelOf(d.comAuth), QString("Authority:"));
    QCOMPARE(LabelOf(d.txtPrim), QString("Primary:"));
    QCOMPARE(LabelOf(d.txtEMail), QString("E-Mail:"));
    QCOMPARE(LabelOf(d.txtTTL), QString("TTL:"));
    // The position in this list is the authority's value: 0 for none, 1 for primary, 2 for
    // secondary. The tests choose by number, so the order must stay.
    QCOMPARE(d.comAuth->count(), 3);
    QCOMPARE(d.comAuth->itemText(0), QString("Not authority for this domain"));
    QCOMPARE(d.comAuth->itemText(1), QString("Primary DNS server for this domain"));
    QCOMPARE(d.comAuth->itemText(2), QString("Secondary DNS server for this domain"));
    // One flag does for both e-mail and TTL, as these two rows come and go together. The primary
    // server is asked for only by a secondary.
    const struct {
        int auth;
        bool prim, email;
        const char* shot;
    } rows[] = {{0, false, false, "dialog-frmPRDom-none"},
                {1, false, true, "dialog-frmPRDom-primary"},
                {2, true, true, "dialog-frmPRDom-secondary"}};
    // Starts at 0 so that the first row passes; from then on each authority must make the dialog
    // taller than the one before.
    int lastHeight = 0;
    const int width = d.width();
    for (const auto& r : rows) {
        d.comAuth->setCurrentIndex(r.auth);
        // The new height is read after pending events have run, so that a layout change still
        // waiting is done.
        QApplication::processEvents();
        QCOMPARE(d.txtPrim->isVisible(), r.prim);
        QCOMPARE(d.txtEMail->isVisible(), r.email);
        QCOMPARE(d.txtTTL->isVisible(), r.email);
        QVERIFY2(d.height() > lastHeight, "each authority shows more rows");
        lastHeight = d.height();
        editorgui::CheckTextsFit(&d);
        Shot(&d, r.shot);
    }
    // It grows and shrinks in height only, whichever way the authority goes.
    for (int auth : {2, 0, 1, 2, 0}) {
        // The sequence goes both up and down and also jumps between secondary and none, past the
        // primary in between.
        d.comAuth->setCurrentIndex(auth);
        QApplication::processEvents();
        QCOMPARE(d.width(), width);
        // Equal limits mean a fixed size, so the operator cannot drag the dialog out of shape.
        // They must be renewed at each change of height.
        QCOMPARE(d.minimumSize(), d.maximumSize());
    }
}

void EditorDialogsTest::domainNewInTheShownDomain() {
    Zone z;
    frmPRDom d(z.ed, z.t.op, "ns.example.com", 0);
    Open(d);
    // The shown domain is proposed as an ending. With the cursor in front of its dot and nothing
    // selected, typing "Lab2" gives "Lab2.example.com", which becomes small letters when left.
    QCOMPARE(d.txtName->text(), QString(".example.com"));
    QVERIFY(d.txtName->hasFocus());
    QVERIFY(!d.txtName->isReadOnly());
    // Lets pending events run first, so that a selection made late would be seen by the next
    // check.
    QApplication::processEvents();
    QCOMPARE(d.txtName->selectedText(), QString());
    QCOMPARE(d.txtName->cursorPosition(), 0);
    QTest::keyClicks(d.txtName, "Lab2");
    d.comAuth->setFocus();
    QCOMPARE(d.txtName->text(), QString("lab2.example.com"));
    // The proposed address follows the name once that has been left.
    QCOMPARE(d.txtEMail->text(), QString("hostmaster@lab2.example.com"));
    d.comAuth->setCurrentIndex(1);
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(z.Find(6, "lab2") != 0);
    // The authority chosen in the list is kept in Pref, and the dialog opened below selects its
    // entry from the record.
    QCOMPARE(z.ed.At(z.Find(6, "lab2")).Pref, 1);

    // An existing domain: its name cannot change.
    frmPRDom e(z.ed, z.t.op, "ns.example.com", z.Find(6, "lab2"));
    Open(e);
    QVERIFY(e.txtName->isReadOnly());
    QCOMPARE(e.txtName->focusPolicy(), Qt::NoFocus);
    QCOMPARE(e.comAuth->currentIndex(), 1);
    QCOMPARE(e.txtPrim->text(), QString("ns.example.com"));
    QCOMPARE(e.txtEMail->text(), QString("hostmaster@lab2.example.com"));
}

void EditorDialogsTest::domainRefusalsFocus() {
    Zone z;
    frmPRDom d(z.ed, z.t.op, "ns.example.com", 0);
    Open(d);
    // Set without keys and lying outside the shown domain, so the proposed ending plays no part in
    // this test.
    d.txtName->setText("new.org");
    d.comAuth->setCurrentIndex(2);
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(z.t.op.messages.back().text, std::string("Please enter Primary DNS server!"));
    QVERIFY(d.txtPrim->hasFocus());
    // The server's own name, as handed to the dialog above. A secondary must fetch the domain from
    // some other server, so this one is refused.
    d.txtPrim->setText("ns.example.com");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(z.t.op.messages.back().text, std::string("Please specify another Primary DNS server!"));
    QVERIFY(d.txtPrim->hasFocus());
    d.txtPrim->setText("ns.other.net");
    // Nothing follows the @, so there is no domain part.
    d.txtEMail->setText("hostmaster@");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(z.t.op.messages.back().text, std::string("Invalid e-mail address!"));
    QVERIFY(d.txtEMail->hasFocus());
    // Without authority the rows for primary and e-mail are hidden. The unfinished e-mail address
    // no longer stops OK, and the message is about the empty name.
    d.comAuth->setCurrentIndex(0);
    d.txtName->setText("");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(z.t.op.messages.back().text, std::string("Please enter Domain Name."));
    QCOMPARE(z.t.op.messages.back().icon, MsgIcon::Information);
    QVERIFY(d.txtName->hasFocus());
    // The shown domain itself, which is in the zone already.
    d.txtName->setText("example.com");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(z.t.op.messages.back().text, std::string("Domain already exists!"));
    QVERIFY(d.txtName->hasFocus());
    QVERIFY(d.isVisible());
}

void EditorDialogsTest::scopeProposesTheMaskAndRefuses() {
    Zone z;
    frmPRDHCP d(z.ed, z.t.op, z.t.srv.LocalIPs, 0);
    Open(d);
    QCOMPARE(d.windowTitle(), QString("Orvanel - DHCP-Record"));
    QCOMPARE(d.findChild<QGroupBox*>()->title(), QString("DHCP-Record: ( Dynamic IP-Addresses )"));
    QCOMPARE(LabelOf(d.txtDomain), QString("Domain:"));
    // The places in txtIP are fixed: 0 is the first address of the range, 1 the last, 2 the mask
    // and 3 the gateway.
    QCOMPARE(LabelOf(d.txtIP[0]), QString("IP-Addresses:"));
    QCOMPARE(LabelOf(d.txtIP[1]), QString("to"));
    QCOMPARE(LabelOf(d.txtIP[2]), QString("Subnet Mask:"));
    QCOMPARE(LabelOf(d.txtIP[3]), QString("Default Gateway:"));
    QCOMPARE(LabelOf(d.txtTTL), QString("Lease period:"));
    // Three days, where the other records start with one.
    QCOMPARE(d.txtTTL->Seconds(), 259200);
    QVERIFY(d.txtIP[0]->Box(0)->hasFocus());
    editorgui::CheckTextsFit(&d);
    Shot(&d, "dialog-frmPRDHCP");

    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(z.t.op.messages.back().text, std::string("Please enter IP-Addresses!"));
    QVERIFY(d.txtIP[0]->Box(0)->hasFocus());

    editorgui::Type("10.0.0.5");
    // Leaving the first address proposes a mask from its old address class: 10 lies in class A,
    // hence 255.0.0.0.
    d.txtIP[2]->FocusBox(0);
    QCOMPARE(d.txtIP[2]->Text(), QString("255.0.0.0"));
    // In a mask the one bits must stand together at the front; here ones follow zeros in the third
    // byte.
    d.txtIP[2]->SetText("255.0.255.0");
    d.txtIP[1]->SetText("10.0.0.9");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(z.t.op.messages.back().text, std::string("Invalid subnet mask!"));
    QVERIFY(d.txtIP[2]->Box(0)->hasFocus());

    d.txtIP[0]->SetText("192.168.1.10");
    d.txtIP[1]->SetText("192.168.1.20");
    d.txtIP[2]->SetText("255.255.255.0");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(z.t.op.messages.back().text, std::string("DHCP-Record for this interface already exists!"));
    QVERIFY(d.txtIP[0]->Box(0)->hasFocus());

    // Moves to the other interface, which has no scope yet, so the check of the gateway is
    // reached.
    d.txtIP[0]->SetText("10.0.0.10");
    d.txtIP[1]->SetText("10.0.0.20");
    d.txtIP[3]->SetText("10.0.1.1");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QCOMPARE(z.t.op.messages.back().text, std::string("Default gateway must be on the same subnet!"));
    QVERIFY(d.txtIP[3]->Box(0)->hasFocus());
    QVERIFY(d.isVisible());
}

void EditorDialogsTest::scopeEditedAndSwapped() {
    Zone z;
    // The scope is a record of lan.example.com itself, with an empty name, so that domain must be
    // the shown one before Find() can see it.
    z.ed.PushPath("lan.example.com");
    const int lan = z.Find(permtype::DHCP, "");
    frmPRDHCP d(z.ed, z.t.op, z.t.srv.LocalIPs, lan);
    Open(d);
    QCOMPARE(d.txtDomain->text(), QString("lan.example.com"));
    QCOMPARE(d.txtIP[0]->Text(), QString("192.168.1.100"));
    QCOMPARE(d.txtIP[3]->Text(), QString("192.168.1.1"));
    QCOMPARE(d.txtTTL->Seconds(), 7200);
    d.txtIP[0]->SetText("192.168.1.200");
    d.txtIP[1]->SetText("192.168.1.150");
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    QVERIFY(z.t.op.messages.empty());
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.txtIP[0]->Text(), QString("192.168.1.150"));
    // The edited scope replaces the old one at its position instead of being added as a second
    // one.
    QCOMPARE(z.Find(permtype::DHCP, ""), lan);
    // The record's data begins with the two ends of the range, four bytes each: the first address
    // at 0, the last at 4.
    QCOMPARE(modIP::DataToIP(z.ed.At(lan).Data.substr(0, 4)), std::string("192.168.1.150"));
    QCOMPARE(modIP::DataToIP(z.ed.At(lan).Data.substr(4, 4)), std::string("192.168.1.200"));
}

ORVANEL_GUI_TEST(EditorDialogsTest);
#include "editor_dialogs_test.moc"
