// The DNS look-up window against a server running on the event loop of
// this process on a high port: the controls as it opens, the type list,
// the question it sends, the decoded reply with the source of each record,
// another server asked side by side, and a server that never answers.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <utime.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dns/codec.h"
#include "server/record_files.h"
#include "base/ip.h"
#include "fakes.h"
#include "gui/editor_gui.h"
#include "gui/gui_test.h"
#include "lookup/ui/query_window.h"
#include "ui/main_window.h"
#include "app/dispatch.h"
#include "app/qt_services.h"
#include "app/udp_socket.h"
#include "server/services.h"

namespace {

// Drives the look-up window as a user would and checks the text it shows, with all parties in one
// process. A test builds its server and, where it needs one, a Responder as the other DNS server,
// then a Window that finds the controls by name. Ask fills in the controls and presses Start. The
// question and the reply then travel over real loopback sockets, which are read only when the
// event loop runs, so tests poll Idle and then compare Lines. Because the server and the window
// share one thread, a test must never block while it waits for an answer. The server's clock is a
// fake one, so remaining lifetimes come out as exact numbers.
constexpr int kWait = 20000;  // ms; generous, the conditions are polled

// The root server is a loopback address: a question nothing here answers
// never leaves the machine.
const char* const kRoot = ". 3600000 NS a.root-servers.net.\r\na.root-servers.net. 3600000 A 127.255.53.254\r\n";
// The last SOA number, 300, is smaller than the record's own TTL of 3600. The row for a missing
// name depends on that: it expects the SOA in the Authority section with TTL=300.
const char* const kZone =
    "example.com. 3600 IN SOA ns1.example.com. admin.example.com. 1 3600 600 86400 300\r\n"
    "example.com. 3600 IN NS ns1.example.com.\r\n"
    "example.com. 3600 IN MX 10 mail.example.com.\r\n"
    "ns1.example.com. 3600 IN A 10.0.0.1\r\n"
    "www.example.com. 3600 IN A 10.0.0.2\r\n"
    "mail.example.com. 3600 IN A 10.0.0.3\r\n"
    "alias.example.com. 3600 IN CNAME www.example.com.\r\n";
// Written 100 seconds before the present: a record and a no-such-name marker.
const char* const kCache = "cached.net. 3600 A 10.0.0.70\r\ngone.net. 900 NE net.\r\n";

// Both ends are included. The generator is static, so it is seeded once and successive calls go on
// along one sequence. It also picks the numbers of loopback addresses, not just ports.
int RandomPort(int from, int to) {
    static std::mt19937 gen(std::random_device{}());
    return std::uniform_int_distribution<int>(from, to)(gen);
}

// Another DNS server on this machine: answers every A question with
// 10.9.9.9 and names under "nx." with no-such-name, or stays silent.
class Responder {
public:
    // A silent responder still reads and records what it is asked; it only leaves out the reply.
    // Tests can therefore tell that a question arrived although no answer will come.
    bool silent = false;
    // Whole packets as received, in order of arrival, so a test can compare them byte for byte and
    // count them.
    std::vector<std::string> queries;
    std::string ip;
    // Stays 0 until a bind has succeeded, and is set back to 0 after each failed try.
    int port = 0;

    // Binds ip:port, or, with port 0, a free high port of ip.
    bool Bind(const std::string& address, int wanted) {
        // UdpSocket::Bind gives a false value on success, so the loop is left with port still set.
        // On failure port is cleared again. A fixed port is tried once only, while a free one gets
        // up to 50 random tries.
        ip = address;
        for (int attempt = 0; attempt < 50; ++attempt) {
            port = wanted ? wanted : RandomPort(20000, 60999);
            if (!socket_.Bind(ip, port, {})) break;
            port = 0;
            if (wanted) return false;
        }
        // Reached with 0 only when all 50 random ports were refused.
        if (!port) return false;
        // The notifier needs the descriptor of a bound socket, so it is made last. Its handler
        // keeps a pointer to this object, which therefore has to stay where it is once bound.
        notifier_ = std::make_unique<QSocketNotifier>(socket_.Fd(), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Read(); });
        return true;
    }

private:
    // Empties the socket until a batch comes back empty, but stops after 16 batches so that a
    // flood cannot keep the event loop from its other work. Replies are queued along the way and
    // sent together by the Flush at the end.
    void Read() {
        for (int batches = 0; batches < 16; ++batches) {
            const auto& batch = socket_.ReceiveBatch();
            if (batch.empty()) break;
            for (const auto& d : batch) {
                queries.emplace_back(d.data);
                // A DNS header is 12 bytes. Anything that has no more than that holds no question,
                // and Answer would have nothing to take apart, so it is recorded but not answered.
                if (!silent && d.data.size() > 12) (void)socket_.Queue(d.ip, d.port, Answer(std::string(d.data)));
            }
        }
        (void)socket_.Flush();
    }
    // Builds the reply by hand: header, the question repeated, then one record. The type asked for
    // is not looked at, so a PTR question gets an A record too, which is enough for tests that
    // only inspect the question.
    static std::string Answer(const std::string& q) {
        std::string_view rest = std::string_view(q).substr(12);
        const std::string name = modDNS::ExtractName(q, rest);
        const std::string question = q.substr(12, q.size() - 12 - rest.size() + 4);
        const bool nx = name.rfind("nx.", 0) == 0;
        // The reply must carry the question's own two-byte number, or the asker could not match
        // it.
        std::string r = q.substr(0, 2);
        // 0x81 marks a reply to a recursive question and leaves the authoritative bit clear, hence
        // "Authoritative Answer: No" in the expected lines. In the next byte 0x80 says recursion
        // is available, and 0x83 adds code 3, no such name.
        r += '\x81';
        r += nx ? '\x83' : '\x80';
        // The four counts in header order: one question, then answer, authority and additional
        // records. A found name has 1, 0, 0 and a missing one 0, 1, 0, which must agree with the
        // single record appended below.
        modDNS::AppendShort(r, 1);
        modDNS::AppendShort(r, nx ? 0 : 1);
        modDNS::AppendShort(r, nx ? 1 : 0);
        modDNS::AppendShort(r, 0);
        r += question;
        if (nx) {
            // The SOA's numbers are serial, refresh, retry, expire and minimum. The minimum of 300
            // is what the negative cache entry is expected to live, although the record itself is
            // sent with a TTL of 900.
            std::string soa = modDNS::ZipName("", "ns.example.net.") + modDNS::ZipName("", "host.example.net.");
            for (int v : {7, 3600, 600, 86400, 300}) soa += modDNS::MakeLong(v);
            r += modDNS::ZipName("", "example.net.") + modDNS::MakeShort(6) + modDNS::MakeShort(1) +
                 modDNS::MakeLong(900) + modDNS::MakeShort(static_cast<long long>(soa.size())) + soa;
        } else {
            // The bytes C0 0C are a compression pointer to offset 12, where the question's name
            // starts, so the name is not written twice. Then follow type A, class IN, TTL 600 and
            // a length of 4 for the address.
            r += std::string("\xC0\x0C", 2) + modDNS::MakeShort(1) + modDNS::MakeShort(1) + modDNS::MakeLong(600) +
                 modDNS::MakeShort(4) + modIP::IPToData("10.9.9.9");
        }
        return r;
    }

    UdpSocket socket_;
    // Declared after the socket so that it is destroyed first and never watches a closed
    // descriptor.
    std::unique_ptr<QSocketNotifier> notifier_;
};

// Orvanel on 127.0.0.1 and a free high port, with records from every source.
struct LiveServer {
    // The lease rows expect an expiry time as fixed text, so the time zone must not depend on the
    // machine that runs the test.
    TimeZone utc{"UTC"};
    FakeClock clock;
    FakeOperator op;
    std::string dir;
    int port = 0;
    std::unique_ptr<QtServices> net;
    std::unique_ptr<Server> srv;

    // A constructor cannot fail a Qt test, so each failed step simply returns and leaves srv empty
    // or not running. That is why tests check Running before anything else. The data files are
    // written first because the loaders below read them.
    explicit LiveServer(const std::vector<std::string>& forwarders = {}) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvanel-lookup-XXXXXX").string();
        // mkdtemp puts the real name in place of the X's in tmpl. On failure dir stays empty, and
        // the destructor then deletes nothing.
        if (!mkdtemp(tmpl.data())) return;
        dir = tmpl;
        Write("named.root", kRoot);
        Write("named.perm", kZone);
        Write("hosts", "10.0.0.50 printer.lan prn.lan\n");
        Write("perm.dat", "A: old.legacy=10.0.0.60\r\n");
        Write("named.cache", kCache);
        // The age of the cache file is taken from its modification time, measured against the fake
        // clock. With 100 seconds gone, the TTL of 3600 becomes 3500 and the marker's 900 becomes
        // 800, as the cache rows expect.
        const auto written = std::chrono::system_clock::to_time_t(clock.now) - 100;
        const utimbuf times{written, written};
        if (utime((dir + "/named.cache").c_str(), &times) != 0) return;
        // A random port may be taken already, and the port is fixed when QtServices is made, so
        // each of the 20 tries builds services and server afresh.
        for (int attempt = 0; attempt < 20 && !(srv && srv->ServerRunning); ++attempt) {
            // The previous server was built on the previous net, so it has to go before net is
            // replaced.
            srv.reset();
            port = RandomPort(20000, 60999);
            net = std::make_unique<QtServices>(port, 67);
            srv = std::make_unique<Server>(dir, clock, op, *net);
            net->Attach(*srv);
            // The options are set before the loaders and StartServices run. The hosts TTL of 600
            // shows up in the expected hosts lines, and RECURSIONOUT is on only when a test names
            // forwarders.
            auto& o = srv->Options;
            o.DNSBIND = "127.0.0.1";
            o.HOSTS = dir + "/hosts";
            o.HOSTSTTL = 600;
            o.RECURSIONOUT = !forwarders.empty();
            o.ExtServers = forwarders;
            modDNS::LoadPerm(*srv);
            modDNS::LoadPermOld(*srv);
            modDNS::LoadFile(*srv, dir + "/named.cache", false, false);
            // One hour from the fake clock's present, which the lease rows expect to read as
            // 13:00:00.
            srv->DHCPLeases.push_back({"10.0.0.80", "\x01\x02", "pc9.lan.", clock.now + std::chrono::hours(1)});
            modMain::StartServices(*srv);
        }
    }
    // The socket is closed while both objects still exist, then the server goes before the
    // services it was built on. The folder is removed last, when no server is left to use it. All
    // steps cope with a constructor that stopped early.
    ~LiveServer() {
        if (net) net->CloseDNS();
        srv.reset();
        net.reset();
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    [[nodiscard]] bool Running() const { return srv && srv->ServerRunning; }
    void Write(const std::string& name, const std::string& text) const {
        if (FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
};

// The window and its controls, found by their names.
struct Window {
    // Owns the controls, so the pointers below are valid exactly as long as this member.
    frmQuery w;
    QComboBox* comType;
    QLineEdit* LabelType;
    QLabel* lblName;
    QLineEdit* txtName;
    QComboBox* comServer;
    QPushButton *cmdStart, *cmdStop, *cmdExit;
    QPlainTextEdit* txtAnswer;

    // findChild gives null for a name or type that does not match. Nothing is dereferenced here,
    // so Found can report a missing control as a plain test failure.
    Window(Server& srv, int port) : w(srv, port) {
        comType = w.findChild<QComboBox*>("comType");
        LabelType = w.findChild<QLineEdit*>("LabelType");
        lblName = w.findChild<QLabel*>("lblName");
        txtName = w.findChild<QLineEdit*>("txtName");
        comServer = w.findChild<QComboBox*>("comServer");
        cmdStart = w.findChild<QPushButton*>("cmdStart");
        cmdStop = w.findChild<QPushButton*>("cmdStop");
        cmdExit = w.findChild<QPushButton*>("cmdExit");
        txtAnswer = w.findChild<QPlainTextEdit*>("txtAnswer");
        w.show();
        w.activateWindow();
    }
    [[nodiscard]] bool Found() const {
        return comType && LabelType && lblName && txtName && comServer && cmdStart && cmdStop && cmdExit && txtAnswer;
    }
    // The type is set before the name because choosing PTR rewrites the name field; the other way
    // round the name could be changed or emptied. The name goes in uncleaned, so Start has to
    // clean it. The default server is Orvanel itself, on the port given to the window.
    void Ask(const QString& type, const QString& name, const QString& server = "127.0.0.1") {
        comType->setCurrentIndex(comType->findText(type));
        txtName->setText(name);
        comServer->setCurrentText(server);
        QTest::mouseClick(cmdStart, Qt::LeftButton);
    }
    // Checks both buttons, so a window with Start and Stop enabled together, or neither, counts as
    // busy.
    [[nodiscard]] bool Idle() const { return cmdStart->isEnabled() && !cmdStop->isEnabled(); }
    // The answer's lines; a source follows its line after " | ".
    [[nodiscard]] QStringList Lines() const {
        // Blank lines at the end are dropped, but those between sections stay and are part of what
        // the tests compare.
        QStringList out = txtAnswer->toPlainText().split('\n');
        while (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
        for (auto& l : out) l.replace('\t', " | ");
        return out;
    }
};

}  // namespace

// Each test makes its own server and window, so none depends on another having run. The server is
// declared before the window and so outlives it, also when a failed check returns early.
class LookupWindowTest : public QObject {
    Q_OBJECT
private slots:
    void opensWithTheTypeListAndTheServerBox() {
        // No question is sent here; the two forwarders are given only to see them listed after the
        // server's own address.
        LiveServer s({"10.0.0.1", "10.0.0.2"});
        QVERIFY(s.Running());
        Window win(*s.srv, s.port);
        QVERIFY(win.Found());
        QCOMPARE(win.w.windowTitle(), QString("Orvanel - DNS Look Up"));
        QStringList types;
        for (int i = 0; i < win.comType->count(); ++i) types << win.comType->itemText(i);
        QCOMPARE(types, (QStringList{"<all>", "A", "MX", "PTR", "CNAME", "NS", "SOA", "AAAA", "TXT", "SRV", "CAA",
                                     "HTTPS", "Other..."}));
        QVERIFY(!win.comType->isEditable());
        QCOMPARE(win.comType->currentText(), QString("A"));
        QCOMPARE(win.LabelType->text(), QString("Host Address ( Name to IP-Address )"));
        QVERIFY(win.LabelType->isReadOnly());
        QCOMPARE(win.lblName->text(), QString("Domain Name:"));
        QVERIFY(win.comServer->isEditable());
        QStringList servers;
        for (int i = 0; i < win.comServer->count(); ++i) servers << win.comServer->itemText(i);
        QCOMPARE(servers, (QStringList{"127.0.0.1", "10.0.0.1", "10.0.0.2"}));
        QCOMPARE(win.comServer->currentText(), QString("127.0.0.1"));
        QVERIFY(win.cmdStart->isEnabled() && win.cmdStart->isDefault());
        QVERIFY(!win.cmdStop->isEnabled());
        QCOMPARE(win.cmdExit->text(), QString("E&xit"));
        QVERIFY(win.txtAnswer->isReadOnly());
        QCOMPARE(win.txtAnswer->font().pointSizeF(), 8.25);
        QVERIFY(win.w.minimumWidth() >= 457 && win.w.minimumHeight() >= 219);
        // Shrunk as far as it goes, every control keeps the height it asks for.
        win.w.resize(1, 1);
        // Lets the layout settle after the resize; the heights measured below would otherwise be
        // the old ones.
        QApplication::processEvents();
        QVERIFY(win.w.width() >= 457 && win.w.height() >= 219);
        for (QWidget* c : std::initializer_list<QWidget*>{win.comType, win.LabelType, win.txtName, win.comServer,
                                                         win.cmdStart, win.cmdStop, win.cmdExit})
            QVERIFY2(c->height() >= c->sizeHint().height(), qPrintable(c->objectName()));
        QVERIFY(win.txtAnswer->height() >= 5 * QFontMetrics(win.txtAnswer->font()).lineSpacing());
        editorgui::CheckTextsFit(&win.w);
        // Every type's description fits its field uncut.
        win.w.AskTypeNumber = [](int) { return std::optional<int>(65280); };
        // The loop also selects "Other...", which asks for a number. The answer set above keeps it
        // from waiting for a person.
        for (int i = 0; i < win.comType->count(); ++i) {
            win.comType->setCurrentIndex(i);
            const int needed = win.LabelType->fontMetrics().horizontalAdvance(win.LabelType->text());
            QVERIFY2(win.LabelType->contentsRect().width() - 4 >= needed, qPrintable(win.LabelType->text()));
        }
    }

    void choosingATypeRelabelsTheNameField_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("name");
        QTest::newRow("PTR cleans the address") << "PTR" << "192.168.000.001" << "IP Address:"
                                                << "Pointer ( IP-Address to Name )" << "192.168.0.1";
        QTest::newRow("PTR of a name") << "PTR" << "www.example.com" << "IP Address:"
                                       << "Pointer ( IP-Address to Name )" << "";
        QTest::newRow("MX") << "MX" << "Example.COM" << "Domain Name:" << "E-Mail Server" << "Example.COM";
        QTest::newRow("all") << "<all>" << "x" << "Domain Name:" << "All types" << "x";
        QTest::newRow("CNAME") << "CNAME" << "x" << "Domain Name:" << "Canonical NAME ( Alias )" << "x";
        QTest::newRow("NS") << "NS" << "x" << "Domain Name:" << "Authoritative DNS Server" << "x";
        QTest::newRow("SOA") << "SOA" << "x" << "Domain Name:" << "Start of Authority" << "x";
    }
    // The text is put in before the type is chosen, since it is the change of type that works on
    // it. The window opens on A and no row uses A, so each row causes a real change.
    void choosingATypeRelabelsTheNameField() {
        QFETCH(QString, entry);
        QFETCH(QString, typed);
        QFETCH(QString, label);
        QFETCH(QString, description);
        QFETCH(QString, name);
        LiveServer s;
        QVERIFY(s.Running());
        Window win(*s.srv, s.port);
        win.txtName->setText(typed);
        win.comType->setCurrentIndex(win.comType->findText(entry));
        QCOMPARE(win.lblName->text(), label);
        QCOMPARE(win.LabelType->text(), description);
        QCOMPARE(win.txtName->text(), name);
        QCOMPARE(win.txtName->accessibleName(), label);
        // And back: the label is the name's again, the text stays.
        win.comType->setCurrentIndex(win.comType->findText("A"));
        QCOMPARE(win.lblName->text(), QString("Domain Name:"));
        // Going back does not restore what was typed: an address stays in its cleaned form, and a
        // name dropped by PTR stays gone.
        QCOMPARE(win.txtName->text(), name);
    }

    void otherAsksForATypeNumber() {
        LiveServer s;
        QVERIFY(s.Running());
        Window win(*s.srv, s.port);
        std::vector<int> asked;
        // Captured by reference below, so setting it to nullopt later makes the next call act as a
        // cancelled question.
        std::optional<int> answer = 99;
        win.w.AskTypeNumber = [&](int current) {
            asked.push_back(current);
            return answer;
        };
        win.comType->setCurrentIndex(win.comType->findText("MX"));
        win.comType->setCurrentIndex(win.comType->findText("Other..."));
        QCOMPARE(win.w.QueryType(), 99);
        QCOMPARE(win.LabelType->text(), QString("Type 99 ( SPF )"));
        // Cancelled: the type before stays, in the list too.
        win.comType->setCurrentIndex(win.comType->findText("SRV"));
        QCOMPARE(win.w.QueryType(), 33);
        answer = std::nullopt;
        win.comType->setCurrentIndex(win.comType->findText("Other..."));
        QCOMPARE(win.w.QueryType(), 33);
        QCOMPARE(win.comType->currentText(), QString("SRV"));
        // The second call gets 99 although SRV, type 33, was selected at that moment.
        QCOMPARE(asked, (std::vector<int>{65280, 99}));  // it starts from the number last asked
        // A service name keeps its underscores.
        win.txtName->setText(" _LDAP._tcp.Example.com ");
        // No focus has moved, so it is Start itself that trims the name and puts it in lower case.
        QMetaObject::invokeMethod(win.cmdStart, "click");
        QCOMPARE(win.txtName->text(), QString("_ldap._tcp.example.com"));
    }

    void leavingTheNameFieldCleansIt() {
        LiveServer s;
        QVERIFY(s.Running());
        Window win(*s.srv, s.port);
        // Only the active window's widgets get focus events, and the cleaning hangs on losing the
        // focus.
        QVERIFY(QTest::qWaitForWindowActive(&win.w));
        win.txtName->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(win.txtName, "  WWW.Exa_mple..COM. ");
        win.comServer->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        // With type A the underscore goes, unlike with SRV, and so do the spaces, the doubled dot
        // and the final dot.
        QCOMPARE(win.txtName->text(), QString("www.example.com"));
        // Gaining the focus selects the whole text, so typing replaces it.
        win.txtName->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(win.txtName->selectedText() == win.txtName->text(), kWait);
    }

    void questionIsOneRecursiveQueryNumberedFromOne() {
        LiveServer s;
        QVERIFY(s.Running());
        Responder other;
        QVERIFY(other.Bind("127.0.0.1", 0));
        Window win(*s.srv, s.port);
        // A server can be given as address:port, which is how tests reach a Responder on a random
        // port.
        const QString target = QString("127.0.0.1:%1").arg(other.port);
        win.Ask("PTR", "192.168.0.1", target);
        QTRY_VERIFY_WITH_TIMEOUT(win.Idle(), kWait);
        win.Ask("A", "www.example.com", target);
        QTRY_VERIFY_WITH_TIMEOUT(win.Idle(), kWait);
        // Exactly two packets for two questions, so neither was repeated. Waiting for Idle in
        // between also fixes their order.
        QCOMPARE(other.queries.size(), size_t(2));
        // The arguments are number, type and name: question 1 of type 12, PTR, and then question 2
        // of type 1, A.
        QCOMPARE(QByteArray::fromStdString(other.queries[0]),
                 QByteArray::fromStdString(modLookup::BuildQuery(1, 12, "192.168.0.1")));
        QCOMPARE(QByteArray::fromStdString(other.queries[1]),
                 QByteArray::fromStdString(modLookup::BuildQuery(2, 1, "www.example.com")));
    }

    void orvanelsAnswerSaysWhereEachRecordCameFrom_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("autocname");
        QTest::addColumn<QStringList>("lines");
        // The server's folder is not known when the rows are made, so %1 stands for it until the
        // test fills it in.
        const QString hosts = " | hosts file %1/hosts";
        QTest::newRow("zone data") << "MX" << "example.com" << false
            << QStringList{"Authoritative Answer: Yes", "", "Answer: | Source:",
                           "MX-record for example.com.=mail.example.com. Pref=10 TTL=3600 | zone data (named.perm)", "",
                           "Additional:", "A-record for mail.example.com.=10.0.0.3 TTL=3600 | zone data (named.perm)"};
        QTest::newRow("reverse of a zone record") << "PTR" << "10.0.0.2" << false
            << QStringList{"Authoritative Answer: No", "", "Answer: | Source:",
                           "PTR-record for 10.0.0.2=www.example.com. TTL=3600 | zone data (named.perm), made for its A-record"};
        QTest::newRow("root servers") << "A" << "a.root-servers.net" << false
            << QStringList{"Authoritative Answer: No", "", "Answer: | Source:",
                           "A-record for a.root-servers.net.=127.255.53.254 TTL=3600000 | root servers (named.root)"};
        QTest::newRow("hosts file") << "A" << "printer.lan" << false
            << QStringList{"Authoritative Answer: No", "", "Answer: | Source:",
                           "A-record for printer.lan.=10.0.0.50 TTL=600" + hosts};
        // The line in perm.dat has no TTL, so the 86400 expected here is supplied by the server.
        QTest::newRow("legacy record file") << "A" << "old.legacy" << false
            << QStringList{"Authoritative Answer: No", "", "Answer: | Source:",
                           "A-record for old.legacy.=10.0.0.60 TTL=86400 | legacy record file (perm.dat)"};
        QTest::newRow("cache file") << "A" << "cached.net" << false
            << QStringList{"Authoritative Answer: No", "", "Answer: | Source:",
                           "A-record for cached.net.=10.0.0.70 TTL=3500 | cache, 3500 s left, from named.cache, server not known"};
        QTest::newRow("negative cache marker") << "A" << "gone.net" << false
            << QStringList{"Authoritative Answer: No", "", "Header: | Source:",
                           "Name does not exist! | negative cache: the name does not exist, 800 s left, from named.cache, server not known",
                           "", "Answer:", "There are no A-Records for gone.net"};
        QTest::newRow("DHCP lease") << "A" << "pc9.lan" << false
            << QStringList{"Authoritative Answer: No", "", "Answer: | Source:",
                           "A-record for pc9.lan.=10.0.0.80 TTL=300 | DHCP lease of pc9.lan., expires 2026-03-14 13:00:00"};
        QTest::newRow("DHCP lease by address") << "PTR" << "10.0.0.80" << false
            << QStringList{"Authoritative Answer: No", "", "Answer: | Source:",
                           "PTR-record for 10.0.0.80=pc9.lan. TTL=300 | DHCP lease of pc9.lan., expires 2026-03-14 13:00:00"};
        // This row and the next ask the same question with AUTOCNAME off and on: first the alias
        // and its target as two records, then a single A record under the alias's own name.
        QTest::newRow("alias followed") << "A" << "alias.example.com" << false
            << QStringList{"Authoritative Answer: Yes", "", "Answer: | Source:",
                           "CNAME-record for alias.example.com.=www.example.com. TTL=3600 | zone data (named.perm)",
                           "A-record for www.example.com.=10.0.0.2 TTL=3600 | zone data (named.perm)"};
        QTest::newRow("alias collapsed") << "A" << "alias.example.com" << true
            << QStringList{"Authoritative Answer: Yes", "", "Answer: | Source:",
                           "A-record for alias.example.com.=10.0.0.2 TTL=3600 | zone data (named.perm); alias collapsed (AUTOCNAME)"};
        // In the hosts line printer.lan comes first and prn.lan after it, which makes prn.lan the
        // alias.
        QTest::newRow("hosts alias collapsed") << "A" << "prn.lan" << true
            << QStringList{"Authoritative Answer: No", "", "Answer: | Source:",
                           "A-record for prn.lan.=10.0.0.50 TTL=600" + hosts + "; alias collapsed (AUTOCNAME)"};
        QTest::newRow("no such name in the zone") << "A" << "nothere.example.com" << false
            << QStringList{"Authoritative Answer: Yes", "", "Header: | Source:",
                           "Name does not exist! | zone data: no such name in a zone this server holds", "", "Answer:",
                           "There are no A-Records for nothere.example.com", "", "Authority:",
                           "SOA-record for example.com.=ns1.example.com. TTL=300 | zone data (named.perm)"};
    }
    void orvanelsAnswerSaysWhereEachRecordCameFrom() {
        QFETCH(QString, type);
        QFETCH(QString, name);
        QFETCH(bool, autocname);
        QFETCH(QStringList, lines);
        LiveServer s;
        QVERIFY(s.Running());
        // The server is already running, but no question has been asked yet, so the new setting
        // applies to the one below.
        s.srv->Options.AUTOCNAME = autocname;
        Window win(*s.srv, s.port);
        win.Ask(type, name);
        // The reply cannot have been read yet, because the event loop has not run since the click.
        // This shows that a question really went out.
        QVERIFY(!win.Idle());
        QTRY_VERIFY_WITH_TIMEOUT(win.Idle(), kWait);
        for (auto& l : lines) l.replace("%1", QString::fromStdString(s.dir));
        QCOMPARE(win.Lines(), lines);
    }

    // The same question to a server upstream and to Orvanel, which learns
    // the answer from it: the cached records name that server.
    void cachedAnswersNameTheServerTheyWereLearnedFrom() {
        Responder upstream;
        bool bound = false;
        for (int i = 0; i < 20 && !bound; ++i)
            bound = upstream.Bind("127.0." + std::to_string(RandomPort(100, 199)) + "." +
                                      std::to_string(RandomPort(2, 250)),
                                  53);
        // Being refused port 53 says nothing about the window, so the test is skipped and does not
        // fail.
        if (!bound) QSKIP("no loopback address free on port 53 (needs root)");
        LiveServer s({upstream.ip});
        QVERIFY(s.Running());
        Window win(*s.srv, s.port);
        const QString up = QString::fromStdString(upstream.ip);
        win.Ask("A", "far.example.net", up);
        QTRY_VERIFY_WITH_TIMEOUT(win.Idle(), kWait);
        QCOMPARE(win.Lines(), (QStringList{"Authoritative Answer: No", "", "Answer:",
                                           "A-record for far.example.net.=10.9.9.9 TTL=600"}));
        // Orvanel has no record of this name and must ask upstream. The fake clock stands still,
        // so all 600 seconds are left.
        win.Ask("A", "far.example.net");
        QTRY_VERIFY_WITH_TIMEOUT(win.Idle(), kWait);
        QCOMPARE(win.Lines(), (QStringList{"Authoritative Answer: No", "", "Answer: | Source:",
                                           "A-record for far.example.net.=10.9.9.9 TTL=600 | cache, 600 s left, learned from " + up}));
        // Lifetimes count from the moment of learning, so a name first asked after these 60
        // seconds still shows its full 300.
        s.clock.Advance(60);
        win.Ask("A", "nx.example.net");
        QTRY_VERIFY_WITH_TIMEOUT(win.Idle(), kWait);
        QCOMPARE(win.Lines(),
                 (QStringList{"Authoritative Answer: No", "", "Header: | Source:",
                              "Name does not exist! | negative cache: the name does not exist, 300 s left, learned from " + up,
                              "", "Answer:", "There are no A-Records for nx.example.net", "", "Authority:",
                              // The SOA of a negative answer lives no longer than the answer.
                              "SOA-record for example.net.=ns.example.net. TTL=300 | cache, 900 s left, learned from " + up}));
    }

    void anotherServersAnswerHasNoSourceColumn() {
        LiveServer s;
        QVERIFY(s.Running());
        Responder other;
        QVERIFY(other.Bind("127.0.0.1", 0));
        Window win(*s.srv, s.port);
        win.Ask("A", "www.example.com", QString("127.0.0.1:%1").arg(other.port));
        QTRY_VERIFY_WITH_TIMEOUT(win.Idle(), kWait);
        QCOMPARE(win.Lines(), (QStringList{"Authoritative Answer: No", "", "Answer:",
                                           "A-record for www.example.com.=10.9.9.9 TTL=600"}));
        // Then Orvanel, side by side: its own record, with its source.
        win.Ask("A", "www.example.com", "127.0.0.1");
        QTRY_VERIFY_WITH_TIMEOUT(win.Idle(), kWait);
        QCOMPARE(win.Lines().last(), QString("A-record for www.example.com.=10.0.0.2 TTL=3600 | zone data (named.perm)"));
    }

    void withoutAReplyTheWindowWaitsUntilStop() {
        LiveServer s;
        QVERIFY(s.Running());
        Responder silent;
        silent.silent = true;
        QVERIFY(silent.Bind("127.0.0.1", 0));
        Window win(*s.srv, s.port);
        win.Ask("A", "www.example.com", QString("127.0.0.1:%1").arg(silent.port));
        // The question must have arrived first; otherwise an empty answer field would only show
        // that nothing had been sent.
        QTRY_COMPARE_WITH_TIMEOUT(silent.queries.size(), size_t(1), kWait);
        QApplication::processEvents();
        QVERIFY(!win.cmdStart->isEnabled());
        QVERIFY(win.cmdStop->isEnabled());
        QVERIFY(!win.comType->isEnabled() && !win.txtName->isEnabled());
        QVERIFY(win.txtAnswer->toPlainText().isEmpty());
        // It says what it waits for, and Return stops it.
        auto* status = win.w.findChild<QLabel*>("lblStatus");
        QVERIFY(status && status->isEnabled() && status->isVisible());
        QCOMPARE(status->text(), QString("Waiting for an answer from 127.0.0.1:%1...").arg(silent.port));
        QVERIFY(win.cmdStop->isDefault() && !win.cmdStart->isDefault());
        // The focused control may have been disabled when the wait began, leaving no focus widget;
        // the key then goes to the window. Either way it has to reach the default button, which is
        // now Stop.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &win.w, Qt::Key_Return);
        QVERIFY(win.Idle());
        QVERIFY(status->text().isEmpty());
        QVERIFY(win.cmdStart->isDefault() && !win.cmdStop->isDefault());
        QVERIFY(win.comType->isEnabled() && win.txtName->isEnabled());
        // A local port of 0 means that the socket is closed, so a late reply has nowhere to
        // arrive.
        QCOMPARE(win.w.LocalPort(), 0);
        QVERIFY(!win.w.Session().Waiting());
        // Asked again, the Stop button ends it too.
        win.Ask("A", "www.example.com", QString("127.0.0.1:%1").arg(silent.port));
        QVERIFY(!win.Idle());
        QTest::mouseClick(win.cmdStop, Qt::LeftButton);
        QVERIFY(win.Idle());
    }

    // The rows cover an octet above 255, a host name, which is not resolved, nothing at all, and a
    // good address with an unusable port.
    void aServerAddressThatIsNoneIsRefused_data() {
        QTest::addColumn<QString>("server");
        QTest::newRow("out of range") << "10.0.0.300";
        QTest::newRow("a name") << "dns.example";
        QTest::newRow("empty") << "";
        QTest::newRow("port 0") << "127.0.0.1:0";
    }
    void aServerAddressThatIsNoneIsRefused() {
        QFETCH(QString, server);
        LiveServer s;
        QVERIFY(s.Running());
        Window win(*s.srv, s.port);
        win.Ask("A", "www.example.com", server);
        QCOMPARE(s.op.messages.size(), size_t(1));
        QCOMPARE(QString::fromStdString(s.op.messages[0].text),
                 QString("Please enter the address of a DNS server, such as 127.0.0.1 or 10.0.0.1:53."));
        QVERIFY(s.op.messages[0].icon == MsgIcon::Warning);
        QVERIFY(win.Idle());
        QVERIFY(!win.w.Session().Waiting());
        // The address is checked before a question is numbered, so a refusal uses up no number.
        QCOMPARE(win.w.Session().Counter(), 0);
    }

    void anEmptyNameSendsNothing() {
        LiveServer s;
        QVERIFY(s.Running());
        Window win(*s.srv, s.port);
        // Nothing is left of this name after cleaning. Unlike a bad server address, that is passed
        // over without a message.
        win.Ask("A", " .. ");
        QVERIFY(win.Idle());
        QCOMPARE(win.w.Session().Counter(), 0);
        QVERIFY(s.op.messages.empty());
    }

    void exitClosesTheSocket() {
        LiveServer s;
        QVERIFY(s.Running());
        Responder silent;
        silent.silent = true;
        QVERIFY(silent.Bind("127.0.0.1", 0));
        Window win(*s.srv, s.port);
        win.Ask("A", "www.example.com", QString("127.0.0.1:%1").arg(silent.port));
        QVERIFY(win.w.LocalPort() != 0);
        QTest::mouseClick(win.cmdExit, Qt::LeftButton);
        // Exit only closes the window; the object lives on in win, so its port and session can
        // still be looked at.
        QVERIFY(!win.w.isVisible());
        QCOMPARE(win.w.LocalPort(), 0);
        QVERIFY(!win.w.Session().Waiting());
    }

    // The window's socket is one of the program's: read inside the one
    // dispatch, and quiet while a modal box holds the sockets.
    void theReplyIsReadInADispatchAndWaitsWhileHeld() {
        QTemporaryDir dir;
        FakeClock clock;
        FakeOperator op;
        FakeServices net;
        Server srv(dir.path().toStdString(), clock, op, net);
        // This test builds its own Dispatch so that it can hook in after each batch, and therefore
        // does without LiveServer.
        Dispatch dispatch(srv);
        Responder other;
        QVERIFY(other.Bind("127.0.0.1", 0));
        Window win(srv, 53);
        bool shownInABatch = false;
        // Notes whether the answer was already on show when a batch ended, which proves that the
        // reply was read inside the dispatch.
        dispatch.afterBatch = [&] {
            if (!win.txtAnswer->toPlainText().isEmpty()) shownInABatch = true;
        };
        {
            // The responder watches its socket with a notifier of its own, so it goes on answering
            // during the hold and only the window's side is quiet.
            Dispatch::Hold hold;  // as a message box of another window holds them
            win.Ask("A", "www.example.com", QString("127.0.0.1:%1").arg(other.port));
            // The reply is waiting in the socket once the other server has read the question.
            QTRY_COMPARE_WITH_TIMEOUT(other.queries.size(), size_t(1), kWait);
            // Fifty rounds of the event loop give a reply that ignored the hold ample chance to
            // show up before the checks.
            for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            QVERIFY(!win.Idle());
            QVERIFY(win.txtAnswer->toPlainText().isEmpty());
        }
        // The hold ended with the block above, and the reply kept in the socket is now read
        // without a second question.
        QTRY_VERIFY_WITH_TIMEOUT(win.Idle(), kWait);
        QVERIFY(shownInABatch);
        QCOMPARE(win.Lines().last(), QString("A-record for www.example.com.=10.9.9.9 TTL=600"));
    }

    void theMenuOpensOneWindowAndClosingItEndsIt() {
        LiveServer s;
        QVERIFY(s.Running());
        frmMain owner(*s.srv, s.port);
        QAction* menu = owner.findChild<QAction*>("mnuQuery");
        QVERIFY(menu && menu->isEnabled());
        auto open = [&] {
            menu->trigger();
            return owner.findChild<frmQuery*>();
        };
        // A QPointer turns null when its window is deleted, which is how the test sees below that
        // closing really ended it.
        QPointer<frmQuery> first = open();
        QVERIFY(first && first->isVisible());
        QCOMPARE(first->parent(), &owner);
        // ReplySent is set as long as a look-up window exists; the last check of this test sees it
        // cleared again.
        QVERIFY(s.srv->ReplySent);
        QCOMPARE(open(), first.data());
        QCOMPARE(owner.findChildren<frmQuery*>().size(), 1);
        QTest::mouseClick(first->findChild<QPushButton*>("cmdExit"), Qt::LeftButton);
        // The closed window is deleted through a deferred event, which running the event loop from
        // inside a test function need not deliver. Sending it explicitly makes the deletion
        // certain before the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);
        // Open again: a window that answers, on the port it was given.
        frmQuery* again = open();
        QVERIFY(again && again->isVisible());
        QVERIFY(s.srv->ReplySent);
        again->findChild<QLineEdit*>("txtName")->setText("www.example.com");
        QTest::mouseClick(again->findChild<QPushButton*>("cmdStart"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(again->findChild<QPushButton*>("cmdStart")->isEnabled(), kWait);
        QVERIFY(again->findChild<QPlainTextEdit*>("txtAnswer")->toPlainText().contains("zone data (named.perm)"));
        // Deleted directly this time, without Exit, so the destructor alone has to clear
        // ReplySent.
        delete again;
        QVERIFY(!s.srv->ReplySent);
    }

    // Pictures for scripts/screenshots.sh: an answer with its sources, at
    // the default size and at the smallest.
    void picture() {
        if (qgetenv("ORVANEL_SHOTS").isEmpty()) QSKIP("ORVANEL_SHOTS names no folder");
        LiveServer s;
        QVERIFY(s.Running());
        Window win(*s.srv, s.port);
        win.Ask("MX", "example.com");
        QTRY_VERIFY_WITH_TIMEOUT(win.Idle(), kWait);
        editorgui::Shot(&win.w, "window-frmQuery");
        win.w.resize(win.w.minimumSize());
        // The new size must be laid out before the second picture is taken.
        QApplication::processEvents();
        editorgui::Shot(&win.w, "window-frmQuery-smallest");
        QVERIFY(QFile::exists(qgetenv("ORVANEL_SHOTS") + "/window-frmQuery-smallest.png"));
    }
};

// Registers the class while the program's static objects are set up, before main runs. The moc
// include after it is needed because a class with Q_OBJECT is defined in a source file here.
ORVANEL_GUI_TEST(LookupWindowTest);
#include "lookup_window_test.moc"
