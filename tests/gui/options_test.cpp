// The options dialog on screen (offscreen): what it shows, its checks with
// their messages and focus, the server list, and OK with the services
// running and paused.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QFile>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QTreeView>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "controls/ctlttl.h"
#include "fakes.h"
#include "gui/editor_gui.h"
#include "gui/gui_test.h"
#include "server/services.h"
#include "ui/options.h"

namespace {

using Lines = std::vector<std::string>;

// A dialog over a fresh server; shown and active, so focus moves as a user
// would see it.
struct Opened {
    // Declared before dlg, so it is destroyed after it: the dialog is built on t.srv and must not
    // outlive it.
    TestServer t;
    std::unique_ptr<frmOptions> dlg;

    // The setup runs before the dialog is built, so settings changed or services started there are
    // already in place when the dialog loads its fields. The local addresses are set first; they
    // turn up in the bind box, in this order.
    explicit Opened(const std::function<void(Server&)>& setup = {}) {
        t.srv.LocalIPs = {"192.168.0.2", "10.0.0.2"};
        if (setup) setup(t.srv);
        dlg = std::make_unique<frmOptions>(t.srv);
        dlg->show();
        dlg->activateWindow();
    }
    template <class W>
    W* Get(const char* name) {
        // Matches the object name and the type, base classes included, so Get<QWidget>("comBind")
        // finds the combo box too. A missing widget ends the whole test program, which is why
        // callers use the result without a null check.
        W* w = dlg->findChild<W*>(name);
        if (!w) qFatal("no %s", name);
        return w;
    }
    QLineEdit* Name() { return Get<QLineEdit>("txtName"); }
    QComboBox* Bind() { return Get<QComboBox>("comBind"); }
    QListWidget* List() { return Get<QListWidget>("List"); }
    void Click(const char* button) { QTest::mouseClick(Get<QAbstractButton>(button), Qt::LeftButton); }
    // Replaces the text of a field as a user would, key by key. A combo box or similar has its
    // line edit as a child, so w must either be a line edit or contain one. The focus stays in the
    // field afterwards, so rules that run on leaving it have not run yet. Tests that depend on
    // focus wait for the window to be active first.
    void TypeInto(QWidget* w, const QString& text) {
        w->setFocus(Qt::TabFocusReason);
        auto* edit = qobject_cast<QLineEdit*>(w);
        if (!edit) edit = w->findChild<QLineEdit*>();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    [[nodiscard]] bool IniExists() const { return std::filesystem::exists(t.dir + "/orvanel.ini"); }
    // n is a line count taken earlier with LogTexts().size(). With five lines now and n = 3, the
    // last two are returned; the min gives an empty result, not an erase past the end, if the log
    // has become shorter.
    [[nodiscard]] Lines LinesSince(size_t n) const {
        Lines l = t.LogTexts();
        l.erase(l.begin(), l.begin() + static_cast<long>(std::min(n, l.size())));
        return l;
    }
};

// Runs `step` on the next modal dialog once it is up (the click that opens
// it blocks in its exec()).
void WhenModal(const std::function<void(QWidget*)>& step) {
    // Call this before the click that opens the dialog: the click does not return until the dialog
    // closes, and the timer fires from the dialog's own event loop. Whatever the step captures by
    // reference must live until then, which holds for locals of the test that makes the click.
    auto* timer = new QTimer;
    // Held by shared pointer because the lambda's captures are const copies; the count itself has
    // to change from one timeout to the next.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, step] {
        QWidget* m = QApplication::activeModalWidget();
        if (m || ++*tries > 1000) {  // at most ten seconds
            // Stopped before the step runs, so a step that lets events through is not entered a
            // second time. The timer is deleted later because this code runs inside its own
            // signal.
            timer->stop();
            timer->deleteLater();
            // If no dialog came up in time the step is skipped, and the test notices by the
            // variables the step should have filled.
            if (m) step(m);
        }
    });
    timer->start(10);
}

}  // namespace

class OptionsTest : public QObject {
    Q_OBJECT
private slots:
    void showsEveryControl_data();
    void showsEveryControl();
    void framesAndNames();
    void hostsChooserColumnsAreWhole();
    void textsFitAndPicture();
    void loadsTheSettings();
    void validation_data();
    void validation();
    void leaveRules_data();
    void leaveRules();
    void addServer_data();
    void addServer();
    void removeServer();
    void okWithServicesRunning();
    void okWithServicesPaused();
    void okTakesTheFieldBeingEdited();
    void returnInTheBindBoxIsOK();
    void cancelChangesNothing();
    void unwritableSettingsKeepTheOldOnes();
    void editOpensTheHostsFile_data();
    void editOpensTheHostsFile();
};

void OptionsTest::showsEveryControl_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("log") << "chkLog" << "Write Log Files:";
    QTest::newRow("recursion") << "chkRecur" << "Use external record resolution:";
    QTest::newRow("cname") << "chkCNAME" << "Auto resolve CNAME records:";
    QTest::newRow("stale") << "chkStale" << "Answer from expired cache when no server answers";
    QTest::newRow("add") << "cmdAdd" << "Add...";
    QTest::newRow("remove") << "cmdRemove" << "Remove";
    QTest::newRow("edit") << "cmdEdit" << "Edit...";
    QTest::newRow("ok") << "cmdOK" << "O K";
    QTest::newRow("cancel") << "cmdCancel" << "Cancel";
}

void OptionsTest::showsEveryControl() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    Opened o;
    // Looked up directly and not with Get, so a missing button fails its own row and the other
    // rows still run.
    auto* b = o.dlg->findChild<QAbstractButton*>(name);
    QVERIFY(b);
    QCOMPARE(b->text(), text);
    QVERIFY(b->isVisible());
    if (auto* c = qobject_cast<QCheckBox*>(b)) QCOMPARE(c->layoutDirection(), Qt::RightToLeft);  // caption left
}

void OptionsTest::framesAndNames() {
    Opened o;
    QCOMPARE(o.dlg->windowTitle(), "Orvanel - Options");
    QStringList frames;
    for (auto* g : o.dlg->findChildren<QGroupBox*>()) frames << g->title();
    // Both lists are sorted because the order in which findChildren returns the frames is not what
    // is tested. Comparing whole lists also catches a frame too many or one shown twice.
    frames.sort();
    QStringList expected{"Full Domain Name of this DNS Server:", "Log:", "DNS Interface:", "DNS Record resolution:",
                         "Minimum DNS cache time:", "CNAME (alias) records:", "Hosts File:"};
    expected.sort();
    QCOMPARE(frames, expected);
    // Fields without a label of their own carry their frame's caption.
    QCOMPARE(o.Name()->accessibleName(), "Full Domain Name of this DNS Server:");
    QCOMPARE(o.Get<QLineEdit>("txtHosts")->accessibleName(), "Hosts File:");
    QCOMPARE(o.Get<ctlTTL>("ttlMin")->accessibleName(), "Minimum DNS cache time:");
    // Labelled fields have their label as buddy.
    for (const auto& [field, label] : std::vector<std::pair<const char*, QString>>{
             {"comBind", "Bind DNS to IP address:"},
             {"List", "External DNS Servers IP Addresses:"},
             {"ttlHosts", "Hosts file records TTL:"}}) {
        QWidget* w = o.Get<QWidget>(field);
        QCOMPARE(w->accessibleName(), label);
        // One label has to meet both conditions. The right text with another buddy does not count,
        // since the buddy is what ties the caption to the field.
        bool buddied = false;
        for (auto* l : o.dlg->findChildren<QLabel*>())
            if (l->buddy() == w && l->text() == label) buddied = true;
        QVERIFY2(buddied, field);
    }
    QCOMPARE(o.Get<QToolButton>("cmdBrowse")->toolTip(), "Browse");
    QCOMPARE(o.Get<QToolButton>("cmdHelp")->toolTip(), "Help");
    QVERIFY(!o.Get<QToolButton>("cmdBrowse")->icon().isNull());
    QVERIFY(!o.Get<QToolButton>("cmdHelp")->icon().isNull());
    QVERIFY(o.Get<QPushButton>("cmdOK")->isDefault());
    // Nothing is picked in a fresh list, so there is nothing to remove; addServer and removeServer
    // show the button coming on once a row is clicked.
    QVERIFY(!o.Get<QPushButton>("cmdRemove")->isEnabled());
    QCOMPARE(o.List()->font().family(), "Arial");
    QCOMPARE(o.List()->font().pointSizeF(), 8.25);
    QCOMPARE(o.Get<ctlTTL>("ttlMin")->WhatsThisHelpIDD(), 7);
    QCOMPARE(o.Get<ctlTTL>("ttlHosts")->WhatsThisHelpIDD(), 2);
}

// The hosts file chooser shows its columns whole: the size, type and date
// as wide as their texts, not cut.
void OptionsTest::hostsChooserColumnsAreWhole() {
    QTemporaryDir dir;
    QFile f(dir.filePath("hosts.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file gives the chooser at least one row to measure, with a size text of several
    // characters. It is closed before the dialog opens, so the bytes are on disk when the folder
    // is listed.
    f.write(QByteArray(2345, 'x'));
    f.close();
    Opened o([&dir](Server& s) { s.Options.HOSTS = (dir.path() + "/hosts.txt").toStdString(); });
    bool checked = false;
    auto* poll = new QTimer;
    auto tries = std::make_shared<int>(0);
    // Polls like WhenModal, but a dialog alone is not enough: Qt fills the file view in the
    // background, so the check waits until the shown folder has rows. "treeView" is the name Qt's
    // own file dialog gives its detail view.
    QObject::connect(poll, &QTimer::timeout, [poll, tries, &checked] {
        auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* files = box ? box->findChild<QTreeView*>("treeView") : nullptr;
        if (!files || files->model()->rowCount(files->rootIndex()) == 0) {
            if (++*tries > 1000) poll->deleteLater();
            return;
        }
        // Lets pending layout and column resizing finish, so the widths measured below are the
        // ones a user would see.
        QApplication::processEvents();
        checked = true;
        const QModelIndex root = files->rootIndex();
        // Starts at 1 because column 0 holds the file name, which is not part of this check;
        // hidden columns are passed over. Each section must be strictly wider than its text, and
        // since the results are combined with &&, a single cut text leaves checked false for good.
        for (int c = 1; c < files->header()->count(); ++c)
            for (int r = 0; r < files->model()->rowCount(root) && !files->isColumnHidden(c); ++r) {
                const QString text = files->model()->index(r, c, root).data().toString();
                checked = checked && files->header()->sectionSize(c) > files->fontMetrics().horizontalAdvance(text);
            }
        // Ends the chooser's event loop, so the blocked click on cmdBrowse below returns.
        box->reject();
        poll->deleteLater();
    });
    poll->start(10);
    o.Get<QToolButton>("cmdBrowse")->click();
    // Also false when the file view was never found with rows, so the test cannot pass without
    // having measured something.
    QVERIFY(checked);
}

void OptionsTest::textsFitAndPicture() {
    Opened o([](Server& s) {
        s.Options.NAME = "ns1.example.com";
        s.Options.HOSTS = "/etc/hosts";
        s.Options.RECURSIONOUT = true;
        // The second address has fifteen characters, the longest a dotted IPv4 address can be, so
        // the fit is checked with the list's widest kind of entry.
        s.Options.ExtServers = {"10.0.0.1", "192.168.100.200"};
        s.Options.CACHETTL = 3600;
    });
    editorgui::CheckTextsFit(o.dlg.get());
    editorgui::Shot(o.dlg.get(), "dialog-frmOptions");
    // No empty area: the two columns end at the same height, and the right
    // column's frames follow each other without a gap.
    QVERIFY(QTest::qWaitForWindowExposed(o.dlg.get()));
    // geometry() is relative to the parent widget, so comparing the results takes for granted that
    // the frames share one parent. The caption must exist, or the test program ends.
    auto frame = [&o](const QString& title) {
        for (QGroupBox* g : o.dlg->findChildren<QGroupBox*>())
            if (g->title() == title) return g->geometry();
        qFatal("no frame %s", qPrintable(title));
    };
    const QRect log = frame("Log:"), recursion = frame("DNS Record resolution:");
    const QRect bind = frame("DNS Interface:"), cache = frame("Minimum DNS cache time:");
    const QRect cname = frame("CNAME (alias) records:"), hosts = frame("Hosts File:");
    QCOMPARE(bind.top(), log.top());
    QCOMPARE(cname.bottom(), recursion.bottom());
    // QRect::bottom() is the last row inside the frame, so this is one more than the number of
    // empty rows: with bottom 99 and the next top at 106 the gap is 7, with six rows between.
    const int gap = cache.top() - bind.bottom();
    QVERIFY(gap < 12);
    QCOMPARE(cname.top() - cache.bottom(), gap);
    QVERIFY(hosts.top() - recursion.bottom() < 12);
}

void OptionsTest::loadsTheSettings() {
    Opened o([](Server& s) {
        s.Options.NAME = "ns1.example.com";
        s.Options.HOSTS = "/etc/hosts";
        s.Options.HOSTSTTL = 7200;
        s.Options.DNSBIND = "10.0.0.2";
        s.Options.AUTOCNAME = true;
        s.Options.WRITELOG = false;
        s.Options.RECURSIONOUT = true;
        s.Options.CACHETTL = 86400;
        s.Options.ExtServers = {"10.0.0.1", "10.0.0.9"};
    });
    QCOMPARE(o.Name()->text(), "ns1.example.com");
    QCOMPARE(o.Get<QLineEdit>("txtHosts")->text(), "/etc/hosts");
    QCOMPARE(o.Get<ctlTTL>("ttlHosts")->Seconds(), 7200);
    QCOMPARE(o.Get<ctlTTL>("ttlMin")->Seconds(), 86400);
    QCOMPARE(o.Bind()->currentText(), "10.0.0.2");
    QStringList choices;
    for (int i = 0; i < o.Bind()->count(); ++i) choices << o.Bind()->itemText(i);
    // The empty entry, which stands for all addresses, comes first, then the server's local
    // addresses in their order, then loopback. Other tests pick entries by index: 0 is the empty
    // one and 1 is 192.168.0.2.
    QCOMPARE(choices, (QStringList{"", "192.168.0.2", "10.0.0.2", "127.0.0.1"}));
    QVERIFY(o.Get<QCheckBox>("chkCNAME")->isChecked());
    QVERIFY(!o.Get<QCheckBox>("chkLog")->isChecked());
    QVERIFY(o.Get<QCheckBox>("chkRecur")->isChecked());
    QVERIFY(o.Get<QCheckBox>("chkStale")->isChecked());  // on unless the file turns it off
    QCOMPARE(o.List()->count(), 2);
    QCOMPARE(o.List()->item(1)->text(), "10.0.0.9");
    Opened off([](Server& s) { s.Options.SERVESTALE = false; });
    QVERIFY(!off.Get<QCheckBox>("chkStale")->isChecked());
}

void OptionsTest::validation_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("recur");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::newRow("no name") << "" << false << "Please enter server name!" << "txtName";
    // Cleaning drops the underscores and the blank, and the dots that may remain do not make a
    // name, so this must be refused like an empty field.
    QTest::newRow("a name that cleans to nothing") << "__ .." << false << "Please enter server name!" << "txtName";
    // The name is valid here, so OK gets past the name check and reaches the one for servers. The
    // focus goes to the Add button, where the operator can mend it.
    QTest::newRow("recursion without a server")
        << "ns1.example.com" << true
        << "Please add at least one external DNS server\nIP Address to use external record resolution!" << "cmdAdd";
}

void OptionsTest::validation() {
    QFETCH(QString, name);
    QFETCH(bool, recur);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    Opened o;
    // Without an active window the application has no focus widget, and the focus comparison below
    // would fail for the wrong reason.
    QVERIFY(QTest::qWaitForWindowActive(o.dlg.get()));
    o.Name()->setText(name);
    o.Get<QCheckBox>("chkRecur")->setChecked(recur);
    // One more changed field, so a refused OK has something besides the name that must not reach
    // the settings.
    o.Get<QCheckBox>("chkLog")->setChecked(true);
    const Settings before = o.t.srv.Options;
    o.Click("cmdOK");
    QCOMPARE(o.t.op.messages.size(), size_t(1));
    QCOMPARE(QString::fromStdString(o.t.op.messages[0].text), message);
    QCOMPARE(o.t.op.messages[0].icon, MsgIcon::Warning);
    QCOMPARE(o.t.op.messages[0].buttons, MsgButtons::OK);
    QVERIFY(o.dlg->isVisible());
    // Rejected is also a dialog's result before it is closed, so together with the visibility
    // check this shows that OK was not accepted.
    QCOMPARE(o.dlg->result(), int(QDialog::Rejected));
    QCOMPARE(QApplication::focusWidget(), o.Get<QWidget>(focus.toUtf8().constData()));
    QVERIFY(o.t.srv.Options == before);
    QVERIFY(!o.IniExists());
    QVERIFY(o.t.LogTexts().empty());
}

void OptionsTest::leaveRules_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // Capitals become small, the blank and the underscore go, and the dots stay.
    QTest::newRow("name cleaned") << "txtName" << "My Server_1.Example.COM" << "myserver1.example.com";
    QTest::newRow("hosts trimmed") << "txtHosts" << "  /etc/my hosts  " << "/etc/my hosts";
    // Leading zeros are dropped and the parts read as decimal: 010 becomes 10, not the octal 8.
    QTest::newRow("bind made canonical") << "comBind" << "192.168.000.010" << "192.168.0.10";
    // Text that is no address leaves the box empty, which means binding to all addresses.
    QTest::newRow("bind not an address") << "comBind" << "anywhere" << "";
}

void OptionsTest::leaveRules() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    Opened o;
    QVERIFY(QTest::qWaitForWindowActive(o.dlg.get()));
    QWidget* w = o.Get<QWidget>(field.toUtf8().constData());
    o.TypeInto(w, typed);
    auto* edit = qobject_cast<QLineEdit*>(w) ? qobject_cast<QLineEdit*>(w) : w->findChild<QLineEdit*>();
    // The text stays as typed while the field has the focus; only moving on to the check box below
    // applies the rule.
    QCOMPARE(edit->text(), typed);
    o.Get<QCheckBox>("chkLog")->setFocus(Qt::TabFocusReason);
    QCOMPARE(edit->text(), shown);
}

void OptionsTest::addServer_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QStringList>("list");
    const QStringList one{"10.0.0.1"};
    QTest::newRow("cleaned") << "010.0.0.002" << true << QStringList{"10.0.0.1", "10.0.0.2"};
    QTest::newRow("duplicate") << "10.0.0.1" << true << one;
    QTest::newRow("duplicate written otherwise") << "10.000.0.01" << true << one;
    QTest::newRow("a word") << "dns" << true << one;
    // Well formed, but still refused as a server address.
    QTest::newRow("no address") << "0.0.0.0" << true << one;
    QTest::newRow("cancelled") << "10.0.0.3" << false << one;
}

void OptionsTest::addServer() {
    QFETCH(QString, typed);
    QFETCH(bool, accept);
    QFETCH(QStringList, list);
    Opened o([](Server& s) { s.Options.ExtServers = {"10.0.0.1"}; });
    QVERIFY(QTest::qWaitForWindowActive(o.dlg.get()));
    o.List()->setCurrentRow(0);
    // The click goes to the viewport because that is the widget that receives a list's mouse
    // events, and visualItemRect gives its coordinates. Picking a row turns Remove on, so the end
    // of the test can see it go off again.
    QTest::mouseClick(o.List()->viewport(), Qt::LeftButton, {}, o.List()->visualItemRect(o.List()->item(0)).center());
    QVERIFY(o.Get<QPushButton>("cmdRemove")->isEnabled());
    // Both stay empty if no input dialog appears, so the comparisons after the click fail then.
    QString asked, title;
    WhenModal([&](QWidget* m) {
        auto* box = qobject_cast<QInputDialog*>(m);
        if (!box) return;
        asked = box->labelText();
        title = box->windowTitle();
        box->setTextValue(typed);
        if (accept)
            box->accept();
        else
            box->reject();
    });
    o.Click("cmdAdd");
    QCOMPARE(asked, "Enter external DNS server IP address:");
    QCOMPARE(title, "Orvanel");
    QStringList shown;
    for (int i = 0; i < o.List()->count(); ++i) shown << o.List()->item(i)->text();
    QCOMPARE(shown, list);
    // Checked only where a server was really added, the "cleaned" row; the other rows leave the
    // list at one entry and say nothing about the button.
    if (shown.size() > 1) QVERIFY(!o.Get<QPushButton>("cmdRemove")->isEnabled());
}

void OptionsTest::removeServer() {
    // Deliberately not in sorted order, so the comparison after removing the middle one shows that
    // the rest keep their places.
    Opened o([](Server& s) { s.Options.ExtServers = {"10.0.0.1", "10.0.0.9", "10.0.0.5"}; });
    QVERIFY(QTest::qWaitForWindowActive(o.dlg.get()));
    QListWidget* l = o.List();
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(1)).center());
    QVERIFY(o.Get<QPushButton>("cmdRemove")->isEnabled());
    o.Click("cmdRemove");
    QCOMPARE(l->count(), 2);
    QCOMPARE(l->item(0)->text(), "10.0.0.1");
    QCOMPARE(l->item(1)->text(), "10.0.0.5");
    // Two servers remain, yet none counts as picked, so Remove needs a new choice before it can be
    // used again.
    QVERIFY(!o.Get<QPushButton>("cmdRemove")->isEnabled());
}

// OK over running services pauses them, loads the records again and starts them on the new
// address, in that order as the log shows. The two further dialogs check the way back to all
// addresses and a change made while the services are not running.
void OptionsTest::okWithServicesRunning() {
    Opened o([](Server& s) {
        s.Options.NAME = "ns1.example.com";
        modMain::StartServices(s);
    });
    QVERIFY(o.t.srv.ServerRunning);
    QCOMPARE(o.t.net.dnsAddress, std::string());
    // Starting the services in the setup has already written log lines; counting them here keeps
    // them out of the lines checked below.
    const size_t before = o.t.LogTexts().size();
    o.Bind()->setCurrentIndex(o.Bind()->findText("127.0.0.1"));
    o.Get<QCheckBox>("chkCNAME")->setChecked(true);
    o.Click("cmdOK");
    QCOMPARE(o.dlg->result(), int(QDialog::Accepted));
    QVERIFY(!o.dlg->isVisible());
    const Lines lines = o.LinesSince(before);
    // Guards the indexing below, and keeps the first, second and last lines three different ones.
    QVERIFY(lines.size() >= 3);
    QCOMPARE(lines.front(), "Server paused.");
    QCOMPARE(lines[1], "Loading root DNS server records...");
    QCOMPARE(lines.back(), "DNS service started on 127.0.0.1");
    QVERIFY(o.t.srv.ServerRunning);
    QVERIFY(o.t.net.dnsBound);
    QCOMPARE(o.t.net.dnsAddress, "127.0.0.1");
    // Name and HostsTTL are written here although the TTL was not touched, while DNSBind and
    // AutoCNAME appear because they were changed. The blank after the TTL number and the CRLF line
    // ends belong to the format compared.
    QCOMPARE(o.t.ReadFile("orvanel.ini"),
             "Name: ns1.example.com\r\nHostsTTL: 3600 \r\nDNSBind: 127.0.0.1\r\nAutoCNAME: YES\r\n");
    QCOMPARE(o.t.srv.Options.DNSBIND, "127.0.0.1");
    QVERIFY(o.t.srv.Options.AUTOCNAME);
    QVERIFY(o.t.op.messages.empty());

    // And back to all addresses with the empty entry.
    Opened again([](Server& s) {
        s.Options.NAME = "ns1.example.com";
        s.Options.DNSBIND = "127.0.0.1";
        modMain::StartServices(s);
    });
    again.Bind()->setCurrentIndex(0);
    again.Click("cmdOK");
    QCOMPARE(again.t.LogTexts().back(), "DNS service started.");
    QCOMPARE(again.t.net.dnsAddress, std::string());
    // Choosing the empty entry makes the DNSBind line disappear; it is not written with an empty
    // value.
    QCOMPARE(again.t.ReadFile("orvanel.ini"), "Name: ns1.example.com\r\nHostsTTL: 3600 \r\n");

    // Answers from expired records turned off: one line more, in force at once.
    Opened stale([](Server& s) { s.Options.NAME = "ns1.example.com"; });
    stale.Get<QCheckBox>("chkStale")->setChecked(false);
    stale.Click("cmdOK");
    QCOMPARE(stale.t.ReadFile("orvanel.ini"), "Name: ns1.example.com\r\nHostsTTL: 3600 \r\nServeStale: NO\r\n");
    QVERIFY(!stale.t.srv.Options.SERVESTALE);
}

// With the services paused, OK still saves and loads the records again, but must not start
// anything: the log has neither a pause nor a start line, and the fake network stays unbound.
void OptionsTest::okWithServicesPaused() {
    Opened o([](Server& s) { s.Options.NAME = "ns1.example.com"; });
    QVERIFY(!o.t.srv.ServerRunning);
    o.Get<QCheckBox>("chkRecur")->setChecked(true);
    // Put straight into the list, past the Add dialog and its checks, which addServer covers; OK
    // reads the servers from the list.
    o.List()->addItem("10.0.0.1");
    o.Get<ctlTTL>("ttlMin")->SetSeconds(3600);
    o.Click("cmdOK");
    QCOMPARE(o.dlg->result(), int(QDialog::Accepted));
    const Lines lines = o.t.LogTexts();
    QCOMPARE(lines.front(), "Loading root DNS server records...");
    QCOMPARE(std::count(lines.begin(), lines.end(), "Server paused."), 0);
    for (const auto& l : lines) QVERIFY2(l.find("service started") == std::string::npos, l.c_str());
    QVERIFY(!o.t.srv.ServerRunning);
    QVERIFY(!o.t.net.dnsBound);
    QCOMPARE(o.t.ReadFile("orvanel.ini"),
             "Name: ns1.example.com\r\nHostsTTL: 3600 \r\nCacheTTL: 3600 \r\nRecursionOut: YES\r\nNS: 10.0.0.1\r\n");
    QCOMPARE(o.t.srv.Options.ExtServers, Lines{"10.0.0.1"});
}

void OptionsTest::okTakesTheFieldBeingEdited() {
    Opened o([](Server& s) { s.Options.NAME = "old.example.com"; });
    QVERIFY(QTest::qWaitForWindowActive(o.dlg.get()));
    // Hours past their range in the hosts TTL, then the name, still focused,
    // and Enter for the default button.
    auto* hosts = o.Get<ctlTTL>("ttlHosts");
    o.TypeInto(hosts->Box(ctlTTL::Hours), "2");
    // Typed without selecting first, so the 9 is added behind the 2. While being edited the
    // control counts 29 hours, or 104400 seconds; by the time OK has stored it, it is back at 2
    // hours, or 7200.
    QTest::keyClicks(hosts->Box(ctlTTL::Hours)->Edit(), "9");
    QCOMPARE(hosts->Seconds(), 29 * 3600);
    o.TypeInto(o.Name(), "New_Name.Example.COM");
    // Enter presses the default button without moving the focus, so OK itself has to apply the
    // cleaning that otherwise happens when the name field is left.
    QTest::keyClick(o.Name(), Qt::Key_Return);
    QCOMPARE(o.dlg->result(), int(QDialog::Accepted));
    QCOMPARE(o.t.srv.Options.NAME, "newname.example.com");
    QCOMPARE(o.t.srv.Options.HOSTSTTL, 2 * 3600);
    QCOMPARE(o.t.ReadFile("orvanel.ini"), "Name: newname.example.com\r\nHostsTTL: 7200 \r\n");
}

void OptionsTest::returnInTheBindBoxIsOK() {
    Opened o([](Server& s) {
        s.Options.NAME = "ns1.example.com";
        modMain::StartServices(s);
    });
    QVERIFY(QTest::qWaitForWindowActive(o.dlg.get()));
    // By keyboard only, as a user would: the bind box is two tabs on from
    // the name, where the dialog opens.
    QCOMPARE(QApplication::focusWidget(), o.Name());
    // Sent to whichever widget has the focus, so the tab order itself is under test; another field
    // put between name and bind box breaks the comparison below.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), o.Bind());
    QTest::keyClicks(o.Bind(), "127.000.000.002");
    QTest::keyClick(o.Bind(), Qt::Key_Return);
    QCOMPARE(o.dlg->result(), int(QDialog::Accepted));
    QCOMPARE(o.t.net.dnsAddress, "127.0.0.2");
    QCOMPARE(o.t.LogTexts().back(), "DNS service started on 127.0.0.2");
    // The empty entry, two local addresses and loopback. An editable combo box in Qt adds typed
    // text to its list on Return unless told otherwise.
    QCOMPARE(o.Bind()->count(), 4);  // typing adds no entry
}

void OptionsTest::cancelChangesNothing() {
    Opened o([](Server& s) {
        s.Options.NAME = "ns1.example.com";
        modMain::StartServices(s);
    });
    // Written without the HostsTTL line that a save puts in, so even saving unchanged settings
    // would show up in the comparison at the end.
    o.t.WriteFile("orvanel.ini", "Name: ns1.example.com\r\n");
    const Settings before = o.t.srv.Options;
    const size_t lines = o.t.LogTexts().size();
    o.Name()->setText("other.example.com");
    o.Get<QCheckBox>("chkLog")->setChecked(true);
    o.Bind()->setCurrentIndex(1);
    o.Click("cmdCancel");
    QCOMPARE(o.dlg->result(), int(QDialog::Rejected));
    QVERIFY(!o.dlg->isVisible());
    QVERIFY(o.t.srv.Options == before);
    QCOMPARE(o.t.ReadFile("orvanel.ini"), "Name: ns1.example.com\r\n");
    QCOMPARE(o.t.LogTexts().size(), lines);
}

void OptionsTest::unwritableSettingsKeepTheOldOnes() {
    Opened o([](Server& s) {
        s.Options.NAME = "ns1.example.com";
        modMain::StartServices(s);
    });
    // A folder with the file's name cannot be opened for writing, whatever rights the test runs
    // with, so the save fails reliably.
    std::filesystem::create_directory(o.t.dir + "/orvanel.ini");
    const Settings before = o.t.srv.Options;
    const size_t lines = o.t.LogTexts().size();
    o.Bind()->setCurrentIndex(o.Bind()->findText("127.0.0.1"));
    o.Click("cmdOK");
    QCOMPARE(o.t.op.messages.size(), size_t(1));
    // rfind with position 0 tests for a prefix; what follows is left open.
    QVERIFY(o.t.op.messages[0].text.rfind("Could not save the settings to ", 0) == 0);
    QCOMPARE(o.t.op.messages[0].icon, MsgIcon::Warning);
    // The dialog stays, so the operator can cancel or try again.
    QVERIFY(o.dlg->isVisible());
    QVERIFY(o.t.srv.Options == before);
    // No new log line and the same address mean the running services were not paused or moved: a
    // failed save has to stop OK before it touches them.
    QCOMPARE(o.t.LogTexts().size(), lines);
    QCOMPARE(o.t.net.dnsAddress, std::string());
}

void OptionsTest::editOpensTheHostsFile_data() {
    QTest::addColumn<bool>("works");
    QTest::newRow("the editor starts") << true;
    QTest::newRow("no editor") << false;
}

void OptionsTest::editOpensTheHostsFile() {
    QFETCH(bool, works);
    Opened o([](Server& s) { s.Options.HOSTS = "/etc/hosts"; });
    o.t.op.openWorks = works;
    // Differs from the stored /etc/hosts, so the comparison below shows that Edit opens the path
    // now in the field, before any OK has saved it.
    o.TypeInto(o.Get<QLineEdit>("txtHosts"), "/srv/hosts");
    o.Click("cmdEdit");
    // The fake operator records the path whether or not it reports success, so this holds for both
    // rows.
    QCOMPARE(o.t.op.opened, Lines{"/srv/hosts"});
    if (works) {
        QVERIFY(o.t.op.messages.empty());
    } else {
        QCOMPARE(o.t.op.messages.size(), size_t(1));
        QCOMPARE(o.t.op.messages[0].text, "Error trying to open the text editor!");
        QCOMPARE(o.t.op.messages[0].icon, MsgIcon::Warning);
    }
    QVERIFY(o.dlg->isVisible());
}

ORVANEL_GUI_TEST(OptionsTest);
#include "options_test.moc"
