// The record editor window: the list and path over the working copy, the
// menus shown at the root and below it, the Item menu following the
// selection, a dialog opened from a menu changing the list, delete,
// saving and closing with their questions, and a secondary zone's copy
// shown read-only.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QPushButton>
#include <QToolButton>

#include "base/text.h"
#include "controls/collist.h"
#include "base/ip.h"
#include "editor/ui/frmperm.h"
#include "editor/ui/frmprrecord.h"
#include "controls/ctlip.h"
#include "fakes.h"
#include "server/record_files.h"
#include "gui/editor_gui.h"
#include "gui/gui_test.h"

namespace {

// Opening example.com lists four rows from this text: NS, MX, the Domain lan.example.com and the A
// of ns1. The SOA gets no row of its own, and pc.lan.example.com shows only inside lan. The tests
// pick rows by number, so adding, dropping or reordering records here shifts what Pick(1) and
// Pick(3) mean.
const char* kZone =
    "example.com. 86400 SOA ns.example.com. hostmaster.example.com. 1 0 0 0 86400\r\n"
    "example.com. 86400 NS ns1.example.com.\r\nns1.example.com. 3600 A 192.168.0.2\r\n"
    "example.com. 86400 MX 10 mail.example.com.\r\npc.lan.example.com. 60 A 10.0.0.5\r\n";

// A server and an editor window over it, fresh for each test. The window is built on t.srv, so `t`
// must stay declared before `w`: members are destroyed in reverse order, and the window has to go
// first.
struct Window {
    TestServer t;
    std::unique_ptr<frmPerm> w;
    // `copy`: a secondary zone's file beside named.perm, whose SOA `perm` adds.
    explicit Window(const std::string& perm = kZone, const std::string& copy = {}) {
        t.srv.Options.NAME = "ns.example.com";
        t.WriteFile("named.perm", perm);
        if (!copy.empty()) t.WriteFile("sec.org.secondary", copy);
        modDNS::LoadPerm(t.srv);
        w = std::make_unique<frmPerm>(t.srv);
        // Owned here; the program lets a closed editor delete itself.
        QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
        // Were the attribute left on, close() would delete the window while `w` still points to
        // it, and the unique_ptr would delete it again. closeAsksAndCanStayOpen also reads the
        // window after closing it.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->show();
        w->activateWindow();
    }
    // Each list row as one string, its three columns joined with "|", such as
    // "MX|example.com|mail.example.com", so that one compare covers both content and order.
    [[nodiscard]] QStringList Rows() const {
        QStringList out;
        const ColList& list = *w->JHList;
        // The list counts rows from 1, with ListCount() the last one, while its Qt model counts
        // from 0: list row 2 is model row 1.
        for (int row = 1; row <= list.ListCount(); ++row)
            out << list.Cell(row, 1) + "|" + list.Cell(row, 2) + "|" + list.Cell(row, 3);
        return out;
    }
    // The levels of the path box from the root down; the last one is the deepest domain opened.
    [[nodiscard]] QStringList Path() const {
        QStringList out;
        for (int i = 0; i < w->comDomain->count(); ++i) out << w->comDomain->itemText(i);
        return out;
    }
    // Selects a row, counted from 1, and emits Click itself so that the window reacts as to a
    // mouse click. Row 0 clears the selection.
    void Pick(int row) {
        w->JHList->SetListIndex(row);
        emit w->JHList->Click();
    }
};

}  // namespace

class EditorWindowTest : public QObject {
    Q_OBJECT
private slots:
    void opensAtTheRoot();
    void opensADomainAndGoesUp();
    void itemMenuFollowsTheSelection();
    void aDialogFromTheMenuChangesTheList();
    void textAndServiceFromEveryMenu();
    void deleteAsksForADomain();
    void saveWritesAndReloads();
    void closeAsksAndCanStayOpen();
    void aSecondaryZonesCopyIsReadOnly();
};

void EditorWindowTest::opensAtTheRoot() {
    Window x;
    // The window system may activate a window some time after it is shown, so the test waits
    // before it looks at anything.
    QVERIFY(QTest::qWaitForWindowActive(x.w.get()));
    QCOMPARE(x.w->windowTitle(), QString("Orvanel - DNS Records"));
    QCOMPARE(x.Path(), QStringList{"<root>"});
    QCOMPARE(x.Rows(), QStringList{"Domain|example.com|Authority: Primary"});
    // Header sections count from 0, so section 0 heads list column 1 and section 2 heads column 3.
    QCOMPARE(x.w->JHList->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Type"));
    QCOMPARE(x.w->JHList->model()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Data"));
    QVERIFY(x.w->mnuNewDomain->isVisible());
    // mnuNew is a submenu: whether it is offered is told by its menuAction(), as isVisible() on
    // the menu itself only says whether it is popped up.
    QVERIFY(!x.w->mnuNew->menuAction()->isVisible());
    QVERIFY(!x.w->cmdUp->isEnabled());
    QCOMPARE(x.w->cmdUp->toolTip(), QString("Up One Level"));
    QVERIFY(!x.w->mnuItem->isEnabled());
    QCOMPARE(editorgui::LabelOf(x.w->comDomain), QString("Domain:"));
    editorgui::CheckTextsFit(x.w.get());
    editorgui::Shot(x.w.get(), "window-frmPerm-root");
}

void EditorWindowTest::opensADomainAndGoesUp() {
    Window x;
    x.Pick(1);
    QVERIFY(x.w->mnuOpen->isVisible());
    x.w->mnuOpen->trigger();
    QCOMPARE(x.Path(), (QStringList{"<root>", "example.com"}));
    QCOMPARE(x.w->comDomain->currentIndex(), 1);
    // lan.example.com has no SOA of its own, hence "Authority: None". It is listed because
    // pc.lan.example.com lies below it.
    QCOMPARE(x.Rows(), (QStringList{"NS|example.com|ns1.example.com", "MX|example.com|mail.example.com",
                                    "Domain|lan.example.com|Authority: None", "A|ns1.example.com|192.168.0.2"}));
    QVERIFY(!x.w->mnuNewDomain->isVisible());
    QVERIFY(x.w->mnuNew->menuAction()->isVisible());
    QVERIFY(x.w->cmdUp->isEnabled());
    editorgui::Shot(x.w.get(), "window-frmPerm-domain");

    x.Pick(3);
    x.w->mnuOpen->trigger();
    QCOMPARE(x.Path(), (QStringList{"<root>", "example.com", "lan.example.com"}));
    QCOMPARE(x.Rows(), QStringList{"A|pc.lan.example.com|10.0.0.5"});
    // Choosing a level of the path drops the levels after it.
    x.w->comDomain->setCurrentIndex(0);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the test emits it to make the window follow.
    emit x.w->comDomain->activated(0);
    QCOMPARE(x.Path(), QStringList{"<root>"});
    x.Pick(1);
    x.w->mnuOpen->trigger();
    QTest::mouseClick(x.w->cmdUp, Qt::LeftButton);
    QCOMPARE(x.Path(), QStringList{"<root>"});
}

void EditorWindowTest::itemMenuFollowsTheSelection() {
    Window x;
    // Opens the domain through the editor object behind the window, without the menu; the window's
    // list follows.
    x.w->ed.PushPath("example.com");
    x.Pick(1);
    QVERIFY(x.w->mnuItem->isEnabled());
    QVERIFY(!x.w->mnuOpen->isVisible());
    // CurItem holds the key of the selected row as a number, and falls back to 0 when nothing is
    // selected.
    QCOMPARE(x.w->ed.CurItem, x.w->JHList->Key().toInt());
    // Row 3 is the Domain lan.example.com. Open is offered for a domain but not for the NS record
    // in row 1.
    x.Pick(3);
    QVERIFY(x.w->mnuOpen->isVisible());
    QVERIFY(x.w->mnuItemTXT->isVisible());
    QVERIFY(x.w->mnuItemSRV->isVisible());
    x.Pick(0);
    QVERIFY(!x.w->mnuItem->isEnabled());
    QCOMPARE(x.w->ed.CurItem, 0);

    // A current row that is not selected is no selection; Space selects it.
    x.w->JHList->setFocus();
    // NoUpdate moves the current row to list row 2 and leaves the selection empty, a state Pick
    // cannot produce.
    x.w->JHList->selectionModel()->setCurrentIndex(x.w->JHList->model()->index(1, 0), QItemSelectionModel::NoUpdate);
    QVERIFY(!x.w->mnuItem->isEnabled());
    QTest::keyClick(x.w->JHList, Qt::Key_Space);
    QVERIFY(x.w->mnuItem->isEnabled());
    QCOMPARE(x.w->ed.CurItem, x.w->JHList->Key().toInt());
}

void EditorWindowTest::aDialogFromTheMenuChangesTheList() {
    Window x;
    x.w->ed.PushPath("example.com");
    // The modal dialog runs inside the trigger: fill it in from a timer.
    bool filled = false;
    x.w->ExecDialog = [&](QDialog& d) {
        // The timer fires once exec() runs its event loop, when the dialog is already visible.
        // With `d` as its context it cannot fire after the dialog is gone.
        QTimer::singleShot(0, &d, [&] {
            auto* host = qobject_cast<frmPRRecord*>(&d);
            QVERIFY(host);
            QCOMPARE(d.objectName(), QString("frmPRHost"));
            QVERIFY(d.isVisible());
            host->txtName->setText("www");
            host->ipData->SetText("10.0.0.80");
            QTest::mouseClick(host->cmdOK, Qt::LeftButton);
            filled = true;
        });
        return d.exec();
    };
    x.w->mnuNewA->trigger();
    // trigger() returns only after the dialog has closed, so `filled` already tells whether the
    // lambda got to its end.
    QVERIFY(filled);
    QVERIFY(x.Rows().contains("A|www.example.com|10.0.0.80"));
    QVERIFY(!x.w->mnuItem->isEnabled());
}

void EditorWindowTest::textAndServiceFromEveryMenu() {
    Window x;
    // At the root there is no domain to hold a record.
    QVERIFY(!x.w->mnuItemTXT->isVisible());
    QVERIFY(!x.w->mnuItemSRV->isVisible());
    x.w->ed.PushPath("example.com");
    QCOMPARE(x.w->mnuItemTXT->text(), QString("New &Text Record..."));
    QCOMPARE(x.w->mnuItemSRV->text(), QString("New &Service Record..."));
    QVERIFY(x.w->mnuItem->actions().contains(x.w->mnuItemTXT));
    QVERIFY(x.w->mnuItem->actions().contains(x.w->mnuItemSRV));
    QVERIFY(x.w->mnuNew->actions().contains(x.w->mnuNewTXT));
    QVERIFY(x.w->mnuNew->actions().contains(x.w->mnuNewSRV));
    // One case for each menu entry: the action, the object name of the dialog it must open, what
    // to type there, and the row that must appear. Fields left alone test the defaults.
    const struct {
        QAction* action;
        QString dialog;
        std::function<void(frmPRRecord&)> fill;
        QString row;
    } cases[] = {
        {x.w->mnuItemTXT, "frmPRTXT", [](frmPRRecord& d) { d.txtText->setPlainText("v=spf1 mx -all"); },
         "TXT|example.com|\"v=spf1 mx -all\""},
        {x.w->mnuNewTXT, "frmPRTXT",
         [](frmPRRecord& d) {
             d.txtName->setText("info");
             // Each line of the text box becomes a quoted string of its own, so "one\ntwo" is
             // listed as "one" "two".
             d.txtText->setPlainText("one\ntwo");
         },
         "TXT|info.example.com|\"one\" \"two\""},
        {x.w->mnuItemSRV, "frmPRSRV",
         [](frmPRRecord& d) {
             // The service gets its underscore, giving _ldap._tcp, and the target "ns1" is
             // completed with the open domain. Priority and weight are left untyped and come out
             // as 0.
             d.txtService->setText("ldap");
             d.txtPort->setText("389");
             d.txtData->setText("ns1");
         },
         "SRV|_ldap._tcp.example.com|ns1.example.com:389 (priority 0, weight 0)"},
        {x.w->mnuNewSRV, "frmPRSRV",
         [](frmPRRecord& d) {
             // An underscore already typed is not doubled, and the full target name below does not
             // get the domain appended a second time.
             d.txtService->setText("_xmpp-client");
             d.txtPriority->setText("5");
             d.txtWeight->setText("10");
             d.txtPort->setText("5222");
             d.txtData->setText("ns1.example.com");
         },
         "SRV|_xmpp-client._tcp.example.com|ns1.example.com:5222 (priority 5, weight 10)"},
    };
    for (const auto& c : cases) {
        bool filled = false;
        // The hook refers to this round's `c` and `filled`, so it has to be set anew for each
        // case.
        x.w->ExecDialog = [&](QDialog& d) {
            QTimer::singleShot(0, &d, [&] {
                auto* r = qobject_cast<frmPRRecord*>(&d);
                QVERIFY(r);
                QCOMPARE(d.objectName(), c.dialog);
                c.fill(*r);
                QTest::mouseClick(r->cmdOK, Qt::LeftButton);
                filled = true;
            });
            return d.exec();
        };
        c.action->trigger();
        QVERIFY(filled);
        QVERIFY2(x.Rows().contains(c.row), qPrintable(x.Rows().join("\n")));
        // No message box came up, so the input was accepted without complaint or question.
        QVERIFY(x.t.op.messages.empty());
    }
    editorgui::Shot(x.w.get(), "window-frmPerm-new-types");
}

void EditorWindowTest::deleteAsksForADomain() {
    Window x;
    x.w->ed.PushPath("example.com");
    x.Pick(3);  // lan.example.com
    // The scripted reply to the next question. After No, all four rows must still be there.
    x.t.op.answers = {MsgAnswer::No};
    x.w->mnuDelete->trigger();
    QCOMPARE(x.t.op.messages.back().text, std::string("Delete everything in Domain lan.example.com ?"));
    QCOMPARE(x.Rows().size(), 4);
    x.Pick(3);
    x.t.op.answers = {MsgAnswer::Yes};
    x.w->mnuDelete->trigger();
    // The whole domain goes as one row, leaving NS, MX and A.
    QCOMPARE(x.Rows().size(), 3);
    x.Pick(1);  // a record goes without a question
    // The count is taken after the domain's two questions, so an unchanged count proves that the
    // Delete key asked nothing.
    const size_t asked = x.t.op.messages.size();
    QTest::keyClick(x.w->JHList, Qt::Key_Delete);
    QCOMPARE(x.t.op.messages.size(), asked);
    QCOMPARE(x.Rows(), (QStringList{"MX|example.com|mail.example.com", "A|ns1.example.com|192.168.0.2"}));
}

void EditorWindowTest::saveWritesAndReloads() {
    Window x;
    x.w->ed.PushPath("example.com");
    // Type 1 is an A record and 60 its TTL, as the line expected in named.perm shows. The name
    // "new" is relative to the zone.
    x.w->ed.AddRec({"example.com.", "new", 1, modIP::IPToData("10.0.0.3"), 0, 60});
    int runs = 0;
    // The window hands its saving to Run as a function. The replacement must call it, or nothing
    // would be written; counting the calls shows that one save runs it once.
    x.w->Run = [&](const std::function<void()>& f) {
        ++runs;
        f();
    };
    x.w->mnuSave->trigger();
    QCOMPARE(runs, 1);
    QVERIFY(x.t.ReadFile("named.perm").find("new.example.com. 60 A 10.0.0.3") != std::string::npos);
    // The server's own records are reloaded too, and the new one is there exactly once. Names are
    // looked up with the final dot.
    QCOMPARE(x.t.srv.DNSRecords.ByName("new.example.com.").size(), size_t{1});
    QCOMPARE(x.Path(), (QStringList{"<root>", "example.com"}));  // the window keeps its place
}

void EditorWindowTest::closeAsksAndCanStayOpen() {
    Window x;
    x.w->ed.AddRec({"example.com.", "", 2, "ns.provider.net.", 0, 60});
    // Yes answers the question about saving, and the Cancel that follows keeps the window open.
    x.t.op.answers = {MsgAnswer::Yes, MsgAnswer::Cancel};
    x.w->mnuClose->trigger();
    QCOMPARE(x.t.op.messages.at(0).text, std::string("Save DNS Records ?"));
    QVERIFY(x.w->isVisible());
    // No closes the window and drops the change, so the added NS record must not be found in the
    // file.
    x.t.op.answers = {MsgAnswer::No};
    x.w->close();
    QVERIFY(!x.w->isVisible());
    QVERIFY(x.t.ReadFile("named.perm").find("ns.provider.net") == std::string::npos);
}

void EditorWindowTest::aSecondaryZonesCopyIsReadOnly() {
    // Transferred on 2026-03-14 at 12:00:00 UTC, serial 9.
    Window x(std::string(kZone) + "sec.org. 600 SOA ns.primary.net. admin.sec.org. 1 3600 600 1209600 60\r\n",
             "; Orvanel secondary zone sec.org. from ns.primary.net. 10.0.0.7, serial 9, transferred 1773489600\r\n"
             "sec.org. 600 SOA ns.primary.net. admin.sec.org. 9 3600 600 1209600 60\r\n"
             "sec.org. 600 NS ns.primary.net.\r\nwww.sec.org. 600 A 10.1.1.1\r\n"
             "sec.org. 600 MX 10 www.sec.org.\r\n");
    int dialogs = 0;
    // Counts each dialog the window tries to open and returns 0 at once without running it, so a
    // dialog opened by mistake shows up in the count and does not block the test.
    x.w->ExecDialog = [&](QDialog&) { return ++dialogs, 0; };
    // The test clock stands at the transfer time given in the copy's first line. The serial shown
    // is 9, from the copy, not the 1 of the SOA in named.perm.
    const QString transferred = QString::fromStdString(text::FormatDateTime(x.t.clock.now));
    QCOMPARE(x.Rows(), (QStringList{"Domain|example.com|Authority: Primary",
                                    "Domain|sec.org|Authority: Secondary (serial 9, transferred " + transferred + ")"}));
    editorgui::CheckTextsFit(x.w.get());
    // The window widened itself: the Data column is in view whole, no scrolling.
    const QFontMetrics fm = x.w->JHList->fontMetrics();
    // section('|', 2) takes the part of the last row after its second "|", the Data text, which is
    // the longest here because of the transfer details.
    QVERIFY(x.w->JHList->ColWidth(3) >= fm.horizontalAdvance(x.Rows().back().section('|', 2)) + colList::kRowSpace);
    QCOMPARE(x.w->JHList->Shortfall(), 0);
    QVERIFY(x.w->width() > 520);
    editorgui::Shot(x.w.get(), "window-frmPerm-secondary-root");
    x.Pick(2);
    QVERIFY(x.w->mnuProperties->isEnabled());  // the zone's own entry stays the operator's
    x.w->mnuOpen->trigger();
    QCOMPARE(x.Rows(), (QStringList{"NS|sec.org|ns.primary.net", "MX|sec.org|www.sec.org", "A|www.sec.org|10.1.1.1"}));
    QVERIFY(!x.w->mnuNew->isEnabled());
    QVERIFY(!x.w->mnuItemTXT->isEnabled());
    // Called directly, since triggering a disabled action does nothing: this checks that NewRecord
    // itself refuses in a copied zone.
    x.w->NewRecord(permtype::A);
    QCOMPARE(dialogs, 0);
    const QAbstractItemModel* model = x.w->JHList->model();
    const QColor grey = QPalette().color(QPalette::Disabled, QPalette::Text);
    // For each copied record the Item menu still opens, but Properties and Delete are off. The
    // method, a double click and the Delete key are then tried as well, as they do not pass
    // through the disabled actions.
    for (int row = 1; row <= 3; ++row) {
        x.Pick(row);
        QVERIFY(x.w->mnuItem->isEnabled());
        QVERIFY(!x.w->mnuProperties->isEnabled());
        QVERIFY(!x.w->mnuDelete->isEnabled());
        QCOMPARE(model->index(row - 1, 1).data(Qt::ForegroundRole).value<QBrush>().color(), grey);
        x.w->Properties();
        emit x.w->JHList->DblClick();
        QTest::keyClick(x.w->JHList, Qt::Key_Delete);
    }
    // None of the attempts opened a dialog or removed a row.
    QCOMPARE(dialogs, 0);
    QCOMPARE(x.Rows().size(), 3);
    editorgui::CheckTextsFit(x.w.get());
    editorgui::Shot(x.w.get(), "window-frmPerm-secondary-copy");
    // Back in an own zone: its records are the operator's again.
    x.w->ed.SelectPath(0);
    x.Pick(1);
    x.w->mnuOpen->trigger();
    QVERIFY(x.w->mnuNew->isEnabled());
    x.Pick(1);
    QVERIFY(x.w->mnuProperties->isEnabled());
    // An invalid value means that the model sets no colour, so the row is drawn in the normal text
    // colour, not in grey.
    QVERIFY(!model->index(0, 1).data(Qt::ForegroundRole).isValid());
}

ORVANEL_GUI_TEST(EditorWindowTest);
#include "editor_window_test.moc"
