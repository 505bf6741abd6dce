// The main window on the offscreen platform, over a server on the fakes:
// its menus and captions, the title, the log list under load, the view
// switch, the lease list and its delete, the commands, the close question,
// and the tray icon's events.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>

#include "controls/collist.h"
#include "controls/window_place.h"
#include "dhcp/lease_file.h"
#include "fakes.h"
#include "gui/editor_gui.h"
#include "gui/gui_test.h"
#include "app/dispatch.h"
#include "server/log.h"
#include "server/services.h"
#include "ui/main_window.h"
#include "ui/systray.h"

namespace {

using namespace std::chrono_literals;

// The fake operator, passing on to the window what the GUI operator would.
class WindowOperator : public FakeOperator {
public:
    // Stays null until the body of Rig's constructor and is null again from the start of its
    // destructor. The operator is built before the window and outlives it, so events in those
    // spans stop at the fake instead of reaching a window that is not there.
    frmMain* window = nullptr;
    // The base class gets each event first, then the window. The override must keep calling the
    // base, because Rig::Logged searches the lines held by the fake.
    void LogLinesAdded(const std::vector<std::string>& added) override {
        FakeOperator::LogLinesAdded(added);
        if (window) window->AddLogLines(added);
    }
    void ServiceStateChanged(bool running) override {
        FakeOperator::ServiceStateChanged(running);
        if (window) window->ServiceStateChanged(running);
    }
    void DHCPRefresh() override {
        FakeOperator::DHCPRefresh();
        if (window) window->LeasesChanged();
    }
};

// One running server with its window, made new for each test that needs it. The order of the
// members matters: C++ builds them top to bottom and destroys them in reverse, so the directory,
// clock, operator and services exist before srv takes them, and the window goes first, while srv
// and dispatch are still alive.
struct Rig {
    // mkdtemp overwrites the six X's in place with a unique ending, so it needs a writable string.
    // If no folder can be made the whole run aborts, since the Rig has nowhere to keep its files.
    std::string dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "orvanel-gui-XXXXXX").string();
        if (!mkdtemp(t.data())) std::abort();
        return t;
    }();
    FakeClock clock;
    WindowOperator op;
    FakeServices net;
    Server srv{dir, clock, op, net};
    Dispatch dispatch{srv};
    // Each test's window starts at the first size, not where the last one was left.
    bool placeForgotten = (QSettings(PlacesFile(), QSettings::NativeFormat).remove("main"), true);
    // Has to stay below placeForgotten: initialisers run in declaration order, so the saved place
    // is removed before the window's constructor can look for it.
    frmMain window{srv};

    // The window and afterBatch are connected before StartServices runs, so the log lines and the
    // state change of the start already reach the window. That is why tests find the services
    // running and the menu offering a pause.
    Rig() {
        op.window = &window;
        net.batching = true;  // as the real services: lease writes wait for the batch's end
        dispatch.afterBatch = [this] { window.AfterBatch(); };
        Dispatch::Run([this] { modMain::StartServices(srv); });
    }
    // This body runs before any member is destroyed, so the pointer is cleared while the window
    // still exists. The error_code form of remove_all reports a failed removal without throwing,
    // which matters because an exception leaving a destructor ends the program.
    ~Rig() {
        op.window = nullptr;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Looks through all descendants of the window by object name and gives null when there is
    // none. Most callers use the result unchecked, so a renamed action crashes the test rather
    // than failing it.
    QAction* Action(const char* name) { return window.findChild<QAction*>(name); }
    // Drops the first 21 characters of each line and wants the rest to equal the text exactly:
    // "Server paused." matches, "Server paused" without the full stop does not.
    bool Logged(const std::string& text) const {
        // The size is tested first because compare throws std::out_of_range when its start lies
        // beyond the end of the string. A line of exactly 21 characters counts as an empty text.
        for (const auto& l : op.lines)
            if (l.size() >= 21 && l.compare(21, std::string::npos, text) == 0) return true;
        return false;
    }
    [[nodiscard]] bool FileExists(const char* name) const { return std::filesystem::exists(dir + "/" + name); }
};

// Gives the captions in menu order with "-" for a separator. The ampersands stay in, so comparing
// the list also checks the access keys and the grouping.
QStringList Entries(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? "-" : a->text());
    return out;
}

// The title must include its ampersand, as in "&File". Null means that no entry matched, or that
// the matching one opens no menu, so callers have to check.
QMenu* MenuTitled(QMenuBar* bar, const QString& title) {
    for (QAction* a : bar->actions())
        if (a->text() == title) return a->menu();
    return nullptr;
}

}  // namespace

// QtTest runs each private slot as a test, apart from the one ending in _data, which supplies
// rows. The tests build their own Rig or objects as locals, so none relies on what an earlier one
// left behind.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void captionsMenusAndAccessKeysAsWritten() {
        Rig r;
        QCOMPARE(r.window.windowTitle(), QString("Orvanel"));
        QVERIFY(!r.window.isVisible());  // created hidden
        const struct {
            const char* menu;
            QStringList entries;
        } menus[] = {
            {"&File", {"&Pause Server", "-", "E&xit"}},  // the services run
            {"&View", {"&DNS Cache", "&Statistics...", "-", "&Clear Log Window", "-", "&Active Log", "DHCP &Leases"}},
            {"&Tools",
             {"&DNS Look Up...", "-", "Register Internet Domain Name...", "-", "&Reload DNS Records",
              "&Clear DNS Cache", "-", "&Edit DNS Records...", "-", "&Options..."}},
            {"&Help",
             {"&DHCP Configuration", "-", "Orvanel &Website", "-", "&Support...", "-", "&About..."}},
        };
        QStringList titles;
        for (QAction* a : r.window.menuBar()->actions()) titles << a->text();
        QCOMPARE(titles, QStringList({"&File", "&View", "&Tools", "&Help"}));
        for (const auto& m : menus) {
            QMenu* menu = MenuTitled(r.window.menuBar(), m.menu);
            // A failed QVERIFY2 returns from the test at once, so a missing menu is reported by
            // its title and is not dereferenced on the next line.
            QVERIFY2(menu, m.menu);
            QCOMPARE(Entries(menu), m.entries);
        }
        QVERIFY(r.Action("mnuViewW1")->isCheckable() && r.Action("mnuViewW1")->isChecked());
        QVERIFY(r.Action("mnuViewW2")->isCheckable() && !r.Action("mnuViewW2")->isChecked());
        QCOMPARE(Entries(&r.window.DHCPMenu()), QStringList({"Delete"}));
        // The icon's menu holds the very same commands as the menu bar.
        for (QAction* a : r.window.TrayMenu().actions()) {
            if (a->isSeparator()) continue;
            // Compares pointers, not captions: one shared QAction means that a new caption or
            // check mark appears in both menus without being set twice.
            QVERIFY2(r.window.findChild<QAction*>(a->objectName()) == a, qPrintable(a->text()));
        }
        QVERIFY(r.window.TrayMenu().actions().contains(r.Action("mnuStartStop")));
        QVERIFY(r.window.TrayMenu().actions().contains(r.Action("mnuStatistics")));
        QCOMPARE(r.window.SysTray().TrayTip(), QString("Orvanel"));
        QVERIFY(r.window.SysTray().InTray());
        QCOMPARE(r.window.ListDNS().accessibleName(), QString("Activity Log"));
        QCOMPARE(r.window.listDHCP().accessibleName(), QString("DHCP Leases"));
    }

    void titleGradientAndPlacement() {
        Rig r;
        r.window.resize(404, 289);
        r.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&r.window));
        QWidget& panel = r.window.TitleBar();
        QCOMPARE(panel.height(), 53);
        // grab() paints the panel with its children into a picture, so the pixels can be read
        // without a real screen. Column 1 is at the left edge, clear of the centred title.
        const QImage img = panel.grab().toImage();
        for (int y : {0, 10, 26, 52}) {
            const QColor c = img.pixelColor(1, y);
            QCOMPARE(c.red(), 0);
            QCOMPARE(c.green(), 0);
            // The division drops the fraction: row 0 gives 0, row 10 gives 2560 / 53 = 48, row 26
            // gives 125 and the last row, 52, gives 251. The blue therefore grows downwards and
            // stays within 255.
            QCOMPARE(c.blue(), y * 256 / 53);
        }
        QLabel& title = r.window.Title();
        QLabel& notice = r.window.Notice();
        // One pixel of tolerance, because halving an odd remainder can round either way.
        QVERIFY(qAbs(title.x() - (panel.width() - title.width()) / 2) <= 1);
        QCOMPARE(title.y(), 0);
        // The two labels share their right edge, whatever their widths.
        QCOMPARE(notice.x() + notice.width(), title.x() + title.width());
        QCOMPARE(notice.y(), 32);
        // Narrower than the title: the title sits at the left edge.
        r.window.setMinimumWidth(0);
        // With the panel 10 pixels narrower than the title, plain centring would give -10 / 2 =
        // -5. The expected 0 shows that the position is held at the left edge.
        panel.resize(title.width() - 10, panel.height());
        QCOMPARE(title.x(), 0);
        QCOMPARE(notice.x() >= 0, true);  // never pushed out at the left
    }

    void minimumSizeKeepsTheMenuBarWhole() {
        Rig r;
        r.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&r.window));
        // Asks for less than the window allows. Qt raises a requested size to the minimum, so the
        // checks below look at the smallest window a user can make.
        r.window.resize(70, 142);
        QVERIFY(r.window.width() >= r.window.minimumWidth());
        QMenuBar* bar = r.window.menuBar();
        // The menu bar gets its width from the layout, which may follow the resize only once
        // events are processed, hence the retrying check.
        QTRY_VERIFY(bar->width() >= bar->sizeHint().width());
        for (QAction* a : bar->actions()) {
            const QRect g = bar->actionGeometry(a);
            // QRect::right() is the last column inside the rectangle, so "less than the width"
            // means that the whole entry fits.
            QVERIFY2(!g.isEmpty() && g.right() < bar->width(), qPrintable(a->text()));
        }
        // The title and a few lines stay in view under the menu bar.
        QVERIFY(r.window.minimumHeight() >= bar->sizeHint().height() + 53 + 3 * r.window.ListDNS().fontMetrics().height());
    }

    void logLinesAreReadableWhole() {
        Rig r;
        r.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&r.window));
        QListView& list = r.window.ListDNS();
        // At the first width a request and its reply are shown whole.
        Dispatch::Run([&r] {
            modMain::AddLine(r.srv, "Request from 192.168.100.200 for A-record for www.office.example.");
            modMain::AddLine(r.srv, "Sending reply to 192.168.100.200 about A-record for www.office.example.:");
        });
        // Puts the waiting lines into the list now, so the rows can be measured without waiting
        // for the repaint timer.
        r.window.ShowPendingLog();
        for (int row = 0; row < r.window.LogRows().rowCount(); ++row) {
            const QString text = r.window.LogRows().index(row).data().toString();
            QVERIFY2(list.fontMetrics().horizontalAdvance(text) < list.viewport()->width(), qPrintable(text));
        }
        // A maximum of 0 means that there is nothing to scroll to sideways.
        QTRY_COMPARE(list.horizontalScrollBar()->maximum(), 0);
        // A longer one, and a short one after it: the list scrolls sideways
        // to the end of the long one, and its tool tip holds it all.
        const std::string name(180, 'n');
        Dispatch::Run([&r, &name] {
            modMain::AddLine(r.srv, "Sending reply to 192.168.100.200 about A-record for " + name + ".example.:");
            modMain::AddLine(r.srv, "-> Header: OK");
        });
        r.window.ShowPendingLog();
        // The long line is the last but one, as the short "-> Header: OK" was added after it.
        // Having a short line last also shows that the scroll width follows the widest row and not
        // the newest.
        const QModelIndex longOne = r.window.LogRows().index(r.window.LogRows().rowCount() - 2);
        const QString text = longOne.data().toString();
        QVERIFY(text.endsWith(QString::fromStdString(name) + ".example.:"));
        QCOMPARE(longOne.data(Qt::ToolTipRole).toString(), text);
        QTRY_VERIFY(list.horizontalScrollBar()->maximum() > 0);
        QVERIFY(list.visualRect(longOne).width() >= list.fontMetrics().horizontalAdvance(text));
        // The furthest scroll position plus the visible width is the full width that can be
        // reached, so this sum must cover the whole text.
        QVERIFY(list.horizontalScrollBar()->maximum() + list.viewport()->width() >=
                list.fontMetrics().horizontalAdvance(text));
        editorgui::Shot(&r.window, "window-frmMain-log");
    }

    void logListKeepsTheLatestLinesAndRepaintsOncePerBurst() {
        Rig r;
        r.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&r.window));
        // Brings in the lines of the server's start before the spy is attached. Otherwise they
        // would still be pending and mix with the burst that is measured.
        r.window.ShowPendingLog();
        QSignalSpy inserted(&r.window.LogRows(), &QAbstractItemModel::rowsInserted);
        // A burst of batches, as a busy server makes: the rows change once,
        // when the repaint timer fires, not once per batch.
        for (int i = 0; i < 1000; ++i)
            Dispatch::Run([&r, i] {
                modMain::AddLine(r.srv, "Sending reply to 10.0.0.9 about A-record for www" + std::to_string(i) + ".");
            });
        // The loop above never hands control back to Qt's event loop by itself, so the lines must
        // still be waiting here. The next check processes events until the timer has fired, for at
        // most 30 seconds.
        QCOMPARE(inserted.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(inserted.count(), 1, 30000);
        // Of the 1000 lines, numbered 0 to 999, the list keeps the newest 300. Row 299 is
        // therefore www999 and row 0 is www700, since 999 - 299 = 700.
        QCOMPARE(r.window.LogRows().rowCount(), 300);
        const QString last = r.window.LogRows().index(299).data().toString();
        QVERIFY2(last.endsWith("  Sending reply to 10.0.0.9 about A-record for www999."), qPrintable(last));
        QVERIFY(r.window.LogRows().index(0).data().toString().endsWith("www700."));
        QCOMPARE(last.left(4).toInt(), 2026);  // the whole line, date and time included

        r.Action("mnuClearWindow")->trigger();
        QCOMPARE(r.window.LogRows().rowCount(), 0);
        QVERIFY(!r.srv.Log.Lines().empty());  // only the window's list is cleared
    }

    void viewSwitchShowsTheCurrentLeases() {
        Rig r;
        r.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&r.window));
        // Expiry times are set against the Rig's clock, so "one second ago" is expired by that
        // clock however long the test takes.
        const Timestamp now = r.clock.now;
        r.srv.DHCPLeases = {{"192.168.0.101", "\x01\x02", "pc1.lan.", now + 1h},
                            {"192.168.0.102", "\x03\x04", "gone.lan.", now - 1s},
                            {"192.168.0.103", "\x05\x06", "pc3.lan.", now + 2h}};
        // The leases were put straight into the server with no refresh, so the switch of view
        // itself has to fill the list.
        r.Action("mnuViewW2")->trigger();
        QVERIFY(r.window.ListDNS().isHidden());
        QVERIFY(!r.window.listDHCP().isHidden());
        QVERIFY(!r.Action("mnuViewW1")->isChecked() && r.Action("mnuViewW2")->isChecked());
        ColList& list = r.window.listDHCP();
        QCOMPARE(list.ListCount(), 2);  // the expired lease is not shown
        QCOMPARE(list.model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Name"));
        QCOMPARE(list.model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString("IP-Address"));
        QCOMPARE(list.model()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Lease Expires"));
        QCOMPARE(list.ColWidth(1), 150);
        QCOMPARE(list.ColWidth(2), 100);
        // Cell counts rows and columns from 1, while the Qt model counts from 0: Cell(1, 1) and
        // model index (0, 0) are the same lease name.
        QCOMPARE(list.Cell(1, 1), QString("pc1.lan."));
        QCOMPARE(list.Cell(1, 2), QString("192.168.0.101"));
        QVERIFY(list.Cell(1, 3).contains(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")));
        QCOMPARE(list.Cell(2, 1), QString("pc3.lan."));
        QCOMPARE(list.model()->index(0, 0).data(Qt::AccessibleTextRole).toString(), QString("pc1.lan."));
        // The second row shown is the third lease in the server's list, because the expired one is
        // left out. The key has to belong to the row on show, not to the same position in
        // DHCPLeases.
        list.SetListIndex(2);
        QCOMPARE(list.Key().toByteArray(), QByteArray("\x05\x06"));  // the client identifier, raw

        // A lease granted meanwhile shows after the batch that granted it.
        Dispatch::Run([&] {
            r.srv.DHCPLeases.push_back({"192.168.0.104", "\x07\x08", "new.lan.", now + 1h});
            // Goes through WindowOperator to the window's LeasesChanged. Once the batch ends,
            // afterBatch calls the window's AfterBatch, so the list can be checked as soon as Run
            // returns.
            r.srv.op.DHCPRefresh();
        });
        QCOMPARE(list.ListCount(), 3);

        r.Action("mnuViewW1")->trigger();
        QVERIFY(!r.window.ListDNS().isHidden());
        QVERIFY(r.window.listDHCP().isHidden());
    }

    void deleteLeaseAsksThenRemovesEveryLeaseOfThatClientAndWritesTheFile() {
        const struct {
            const char* name;
            MsgAnswer answer;
            bool removed;
        } cases[] = {{"ok", MsgAnswer::OK, true}, {"cancel", MsgAnswer::Cancel, false}};
        // A new Rig for each answer gives an empty folder and an empty message list, so the counts
        // and the file checks below speak for that answer alone.
        for (const auto& c : cases) {
            Rig r;
            r.window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&r.window));
            const Timestamp now = r.clock.now;
            // Client AA holds the first and third lease, BB the second. Deleting row 1 goes by
            // client and not by row: OK takes away two of the three and leaves pc2.
            r.srv.DHCPLeases = {{"192.168.0.101", "AA", "pc1.lan.", now + 1h},
                                {"192.168.0.102", "BB", "pc2.lan.", now + 1h},
                                {"192.168.0.103", "AA", "pc1.lan.", now + 2h}};
            r.window.SetView(2);
            ColList& list = r.window.listDHCP();

            // Nothing selected: no question, nothing removed.
            list.SetListIndex(0);
            QTest::keyClick(&list, Qt::Key_Delete);
            QVERIFY2(r.op.messages.empty(), c.name);

            list.SetListIndex(1);
            // The answer must be in place before the key press, because the question is asked and
            // answered inside keyClick.
            r.op.answers = {c.answer};
            QTest::keyClick(&list, Qt::Key_Delete);
            // Exactly one question in total, which also confirms that the earlier key press with
            // no selection asked nothing.
            QCOMPARE(r.op.messages.size(), size_t(1));
            QCOMPARE(r.op.messages[0].text, std::string("Please re-boot that client to avoid IP-Address conflicts!"));
            QCOMPARE(int(r.op.messages[0].icon), int(MsgIcon::Information));
            QCOMPARE(int(r.op.messages[0].buttons), int(MsgButtons::OKCancel));
            if (c.removed) {
                QCOMPARE(r.srv.DHCPLeases.size(), size_t(1));  // both of client AA
                QCOMPARE(list.ListCount(), 1);
                QVERIFY2(r.FileExists("dhcp.dat"), "written at once, not at the end of the program");
            } else {
                QCOMPARE(r.srv.DHCPLeases.size(), size_t(3));
                QCOMPARE(list.ListCount(), 3);
                QVERIFY(!r.FileExists("dhcp.dat"));
            }
        }
    }

    void rightClickShowsTheLeaseMenuOnlyOnARow() {
        Rig r;
        r.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&r.window));
        r.srv.DHCPLeases = {{"192.168.0.101", "AA", "pc1.lan.", r.clock.now + 1h}};
        r.window.SetView(2);
        ColList& list = r.window.listDHCP();
        list.SetListIndex(0);
        // Emits the list's signal directly instead of imitating the mouse. Here no row is selected
        // and the flag is false; below both are reversed.
        emit list.RightClick(false);
        QVERIFY(!r.window.DHCPMenu().isVisible());
        list.SetListIndex(1);
        emit list.RightClick(true);
        QTRY_VERIFY(r.window.DHCPMenu().isVisible());
        // An open popup menu takes mouse and keyboard input for itself, so it is closed before the
        // Rig is taken down.
        r.window.DHCPMenu().hide();
    }

    void commandsOfTheMenus() {
        Rig r;
        r.srv.DNSRecords.CacheAdd("cached.other.org.", 1, 600, std::string("\x0a\x09\x09\x09", 4), 0, false);
        // Pause and start: the caption changes in place, in both menus.
        QAction* pause = r.Action("mnuStartStop");
        pause->trigger();
        QCOMPARE(pause->text(), QString("&Start Server"));
        QVERIFY(r.Logged("Server paused."));
        QVERIFY(!r.net.dnsBound);
        // The second trigger starts the services again, so the commands that follow run against a
        // working server. The steps of this test share one Rig and depend on their order.
        pause->trigger();
        QCOMPARE(pause->text(), QString("&Pause Server"));
        QVERIFY(r.net.dnsBound);

        // Clearing the cache asks, with No as the default.
        r.op.answers = {MsgAnswer::Yes};
        r.Action("mnuClearCache")->trigger();
        QCOMPARE(r.op.messages.back().text, std::string("Are you sure you want to clear the cached records ?"));
        QCOMPARE(int(r.op.messages.back().defaultAnswer), int(MsgAnswer::No));
        QVERIFY(r.Logged("Cache cleared by operator"));

        r.Action("mnuViewCache")->trigger();
        QCOMPARE(r.op.opened.back(), r.dir + "/named.cache");
        // The command has to write the cache file as well as open it, so both the path handed to
        // the operator and the file on disk are checked.
        QVERIFY(r.FileExists("named.cache"));

        r.Action("mnuReload")->trigger();
        QVERIFY(r.Logged("Loading permanent records..."));

        r.Action("mnuWebsite")->trigger();
        QCOMPARE(r.op.urls.back(), std::string(ORVANEL_WEB_SITE));
        // Makes opening fail in the fake, so the same command must now end in a message that names
        // the address. It is switched back on before the DHCP help is tried.
        r.op.openWorks = false;
        r.Action("mnuWebsite")->trigger();
        QCOMPARE(r.op.messages.back().text, "Could not open " + std::string(ORVANEL_WEB_SITE));

        r.op.openWorks = true;
        r.Action("mnuHelpDHCP")->trigger();
        // Only the end of the address is compared, because the part before it depends on where the
        // help page was found.
        QVERIFY2(r.op.urls.back().find("index.html#dhcp") != std::string::npos, r.op.urls.back().c_str());
    }

    void helpPageIsFoundInstalledThenBesideTheData() {
        QTemporaryDir root;
        // Lays out a small installation: bin for the program, share/orvanel/help for the installed
        // page and data/help for the copy beside the data. HelpPage is static, so no window or
        // server is needed.
        QDir(root.path()).mkpath("bin");
        QDir(root.path()).mkpath("share/orvanel/help");
        QDir(root.path()).mkpath("data/help");
        const QString installed = root.path() + "/share/orvanel/help/index.html";
        const QString beside = root.path() + "/data/help/index.html";
        // The temporary QFile creates an empty file and closes it at the end of the statement. The
        // page is looked up by its presence, so it needs no content.
        QFile(beside).open(QIODevice::WriteOnly);
        // canonicalFilePath resolves links and "..", so the comparison holds even when the
        // temporary folder is reached through a link. It gives an empty string for a missing file,
        // so the page must be created first.
        QCOMPARE(frmMain::HelpPage(root.path() + "/bin", root.path() + "/data"), QFileInfo(beside).canonicalFilePath());
        QFile(installed).open(QIODevice::WriteOnly);
        QCOMPARE(frmMain::HelpPage(root.path() + "/bin", root.path() + "/data"),
                 QFileInfo(installed).canonicalFilePath());
    }

    void closingAsksAndShutsDownInOrder() {
        Rig r;
        r.srv.DHCPLeases = {{"192.168.0.101", "AA", "pc1.lan.", r.clock.now + 1h}};
        r.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&r.window));
        r.op.answers = {MsgAnswer::No};
        // close() returns false when the window refuses its close event. After a No nothing may
        // have been shut down, which the checks on Closing() and the bound DNS service confirm.
        QVERIFY(!r.window.close());
        QCOMPARE(r.op.messages.back().text, std::string("Exit Orvanel ?"));
        QVERIFY(!r.window.Closing());
        QVERIFY(r.net.dnsBound);

        r.op.answers = {MsgAnswer::Yes};
        // After a Yes all the effects must be complete when close() returns: the log line, both
        // data files, the released DNS service and the icon gone from the tray. No event loop runs
        // before the checks.
        QVERIFY(r.window.close());
        QVERIFY(r.window.Closing());
        QVERIFY(r.Logged("Program was closed by user."));
        QVERIFY(r.FileExists("named.cache"));
        QVERIFY(r.FileExists("dhcp.dat"));
        QVERIFY(!r.net.dnsBound);
        QVERIFY(!r.window.SysTray().InTray());
    }

    void theSystemGoingDownAsksNothing() {
        Rig r;
        // Shutdown is called directly with the reason, so no close event is involved. The reason
        // decides the log text, and the files are still written although no question is asked.
        QVERIFY(r.window.Shutdown(modMain::CloseReason::SessionEnd));
        QVERIFY(r.op.messages.empty());
        QVERIFY(r.Logged("Program was closed because the system is shutting down."));
        QVERIFY(r.FileExists("named.cache"));
    }

    void theDesktopSessionEndingAsksNothing() {
        Rig r;
        // Another way into the same ending: the window counts as closing at once, and the log
        // names the desktop session instead of the user or the system.
        r.window.DesktopSessionEnded();
        QVERIFY(r.window.Closing());
        QVERIFY(r.op.messages.empty());
        QVERIFY(r.Logged("Program was closed because the desktop session ended."));
        QVERIFY(r.FileExists("named.cache"));
    }

    // QtTest calls this slot for the rows, then runs the test of the same name once for each. The
    // column names and types must match the QFETCH lines there.
    void trayIconEventsBringTheWindowBack_data() {
        QTest::addColumn<int>("reason");
        QTest::addColumn<int>("down");      // the MouseDown button, 0 for none
        QTest::addColumn<int>("dblClick");  // the MouseDblClick button, 0 for none
        QTest::addColumn<bool>("shown");
        QTest::newRow("left") << int(QSystemTrayIcon::Trigger) << 1 << 0 << true;
        QTest::newRow("right") << int(QSystemTrayIcon::Context) << 2 << 0 << true;
        // The double click is reported with its button but leaves the window hidden; in this table
        // only the rows with a MouseDown bring it back.
        QTest::newRow("double") << int(QSystemTrayIcon::DoubleClick) << 0 << 1 << false;
        QTest::newRow("middle") << int(QSystemTrayIcon::MiddleClick) << 0 << 0 << false;
    }
    void trayIconEventsBringTheWindowBack() {
        QFETCH(int, reason);
        QFETCH(int, down);
        QFETCH(int, dblClick);
        QFETCH(bool, shown);
        Rig r;
        QSignalSpy downs(&r.window.SysTray(), &cSysTray::MouseDown);
        QSignalSpy dbls(&r.window.SysTray(), &cSysTray::MouseDblClick);
        // The window has to start hidden, or its being visible later would prove nothing about the
        // event.
        QVERIFY(!r.window.isVisible());
        r.window.SysTray().SendEvent(static_cast<QSystemTrayIcon::ActivationReason>(reason));
        QCOMPARE(downs.count(), down ? 1 : 0);
        // Reads the first argument of the first emission. The guard is needed because an empty spy
        // has no entry 0.
        if (down) QCOMPARE(downs.at(0).at(0).toInt(), down);
        QCOMPARE(dbls.count(), dblClick ? 1 : 0);
        QCOMPARE(r.window.isVisible(), shown);
        // Masks out everything but the minimised bit, so other window states do not disturb the
        // comparison.
        if (shown) QCOMPARE(r.window.windowState() & Qt::WindowMinimized, Qt::WindowNoState);
    }

    void trayIconProperties() {
        cSysTray tray;
        // The icon shows only the first 63 of the 70 characters, while TrayTip() still returns the
        // full text.
        tray.SetTrayTip(QString(70, 'x'));
        QCOMPARE(tray.Icon().toolTip(), QString(63, 'x'));
        QCOMPARE(tray.TrayTip().size(), 70);
        // A filled pixmap makes a real icon, so the later call with an empty QIcon has a picture
        // that it must leave in place.
        QPixmap pix(16, 16);
        pix.fill(Qt::red);
        tray.SetTrayIcon(QIcon(pix));
        QVERIFY(!tray.TrayIcon().isNull());
        tray.SetTrayIcon(QIcon());  // no picture: changes nothing
        QVERIFY(!tray.TrayIcon().isNull());
        tray.SetInTray(true);
        QVERIFY(tray.InTray() && tray.Icon().isVisible());
        tray.SetInTray(false);
        QVERIFY(!tray.InTray() && !tray.Icon().isVisible());
        tray.SetInTray(true);
        QCOMPARE(tray.Icon().toolTip(), QString(63, 'x'));  // back with the same tip
    }

    void minimisingHidesTheWindow() {
        Rig r;
        r.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&r.window));
        r.window.showMinimized();
        // Retries because the window may react to the change of state only when its event is
        // processed.
        QTRY_VERIFY(!r.window.isVisible());
        r.window.OnTrayMouseDown(1);
        QVERIFY(r.window.isVisible());
        // Being visible is not enough: Qt keeps the minimised state through hide and show, so the
        // handler has to clear it as well.
        QVERIFY(!r.window.isMinimized());
    }
};

// main() runs just the classes entered through guitest::Register, so a class absent from that
// table is silently left out. The include below brings in the moc code, which a Q_OBJECT class
// defined in a .cpp file needs in order to link.
ORVANEL_GUI_TEST(MainWindowTest);
#include "main_window_test.moc"
