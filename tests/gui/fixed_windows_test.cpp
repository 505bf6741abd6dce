// The windows of fixed size, as a table: each dialog and box offers neither
// minimise nor maximise in its title bar, keeps its close button, and
// cannot be stretched.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "dhcp/ui/frmprdhcp.h"
#include "editor/ui/frmprdom.h"
#include "editor/ui/frmprrecord.h"
#include "fakes.h"
#include "server/record_files.h"
#include "gui/gui_test.h"
#include "ui/gui_operator.h"
#include "ui/options.h"
#include "ui/regdom.h"

namespace {

struct Rig {
    TestServer t;
    PermEditor ed;
    Rig() {
        t.srv.Options.NAME = "ns.example.com";
        t.WriteFile("named.perm", "example.com. 86400 SOA ns.example.com. hostmaster.example.com. 1 0 0 0 86400\r\n");
        modDNS::LoadPerm(t.srv);
        ed.LoadRecs(t.srv);
        ed.PushPath("example.com");
    }
};

// What a window's title bar and size say.
struct Seen {
    Qt::WindowFlags flags;
    QSize min, max;
    QStringList pictured;  // buttons with a caption that also carry a picture
    bool seen = false;
};

Seen Look(QWidget* w) {
    Seen s{w->windowFlags(), w->minimumSize(), w->maximumSize(), {}, true};
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (!b->text().isEmpty() && !b->icon().isNull()) s.pictured << b->text();
    return s;
}

// Looks at the modal window that `open` brings up, then closes it with Escape.
Seen LookAtModal(const std::function<void()>& open) {
    Seen seen;
    auto* poll = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, tries, &seen] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) {
            if (++*tries > 1000) poll->deleteLater();
            return;
        }
        seen = Look(w);
        QTest::keyClick(w, Qt::Key_Escape);
        poll->deleteLater();
    });
    poll->start(10);
    open();
    return seen;
}

class IconsOnButtons : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

using Maker = std::function<std::unique_ptr<QDialog>(Rig&)>;

}  // namespace

Q_DECLARE_METATYPE(Maker)

class FixedWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void noMinimiseNoMaximiseAndNoStretching_data() {
        QTest::addColumn<Maker>("make");
        auto record = [](int type) {
            return Maker([type](Rig& r) { return std::make_unique<frmPRRecord>(r.ed, r.t.op, type, 0); });
        };
        QTest::newRow("options") << Maker([](Rig& r) { return std::make_unique<frmOptions>(r.t.srv); });
        QTest::newRow("domain name") << Maker([](Rig& r) { return std::make_unique<frmRegDom>(r.t.srv); });
        QTest::newRow("domain") << Maker([](Rig& r) {
            return std::make_unique<frmPRDom>(r.ed, r.t.op, "ns.example.com", 0);
        });
        QTest::newRow("host") << record(permtype::A);
        QTest::newRow("name server") << record(permtype::NS);
        QTest::newRow("alias") << record(permtype::CNAME);
        QTest::newRow("mail") << record(permtype::MX);
        QTest::newRow("DHCP scope") << Maker([](Rig& r) {
            return std::make_unique<frmPRDHCP>(r.ed, r.t.op, std::vector<std::string>{"192.168.1.2"}, 0);
        });
        QTest::newRow("message box") << Maker();
        QTest::newRow("options' Add input box") << Maker();
    }
    void noMinimiseNoMaximiseAndNoStretching() {
        QFETCH(Maker, make);
        // A desktop theme that puts pictures on the standard buttons, as
        // some do: the program's buttons stay plain all the same.
        const QString style = QApplication::style()->name();
        QApplication::setStyle(new IconsOnButtons);
        auto restore = qScopeGuard([&style] { QApplication::setStyle(style); });
        Rig r;
        Seen seen;
        const QString row = QTest::currentDataTag();
        if (row == "message box") {
            GuiOperator op;
            seen = LookAtModal([&op] { op.ShowMessage("Exit Orvanel ?", MsgIcon::Question, MsgButtons::YesNo); });
        } else if (row == "options' Add input box") {
            frmOptions options(r.t.srv);
            options.show();
            seen = LookAtModal([&options] { options.findChild<QPushButton*>("cmdAdd")->click(); });
        } else {
            std::unique_ptr<QDialog> d = make(r);
            d->show();
            QVERIFY(QTest::qWaitForWindowExposed(d.get()));
            seen = Look(d.get());
        }
        QVERIFY(seen.seen);
        QVERIFY(!(seen.flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(seen.flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(seen.flags & Qt::WindowCloseButtonHint);
        // Without it the platform puts back the buttons it thinks a window needs.
        QVERIFY(seen.flags & Qt::CustomizeWindowHint);
        QCOMPARE(seen.min, seen.max);
        // Plain buttons, as in every dialog: a picture only where there is no caption.
        QCOMPARE(seen.pictured, QStringList());
    }
};

ORVANEL_GUI_TEST(FixedWindowsTest);
#include "fixed_windows_test.moc"
