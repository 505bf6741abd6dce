// The statistics window: its title, tables as views over models with
// headers and accessible names, the busiest name and client on top after
// 300 questions, the cache line and the scope bar, Reset only after Yes,
// and a picture with texts that fit and every table's columns whole.
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTest>

#include "fakes.h"
#include "gui/editor_gui.h"
#include "gui/gui_test.h"
#include "ui/statistics.h"

namespace {

QStringList Headers(const StatsTableModel& m) {
    QStringList h;
    for (int c = 0; c < m.columnCount(); ++c) h << m.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return h;
}
QString Cell(const StatsTableModel& m, int row, int col) { return m.data(m.index(row, col), Qt::DisplayRole).toString(); }

// A server whose counters saw a busy client and a few others.
void Load(TestServer& t) {
    auto& c = t.srv.Stats;
    const Timestamp now = t.clock.now;
    // Over the last five minutes, in time order.
    for (int i = 0; i < 300; ++i) {
        const Timestamp at = now - std::chrono::seconds(300 - i);
        c.Question("busy.example.com.", "192.168.1.77", at);
        c.Replied(1, 0, stats::Via::UDP, i % 3 ? stats::Source::Cache : stats::Source::Upstream, at);
    }
    for (int i = 0; i < 40; ++i) {
        c.Question("host" + std::to_string(i % 4) + ".lan.", "192.168.1." + std::to_string(20 + i % 5), now);
        c.Replied(1, 0, stats::Via::UDP, stats::Source::Zone, now);
    }
    c.UpstreamQuery(0x0A000001);
    c.UpstreamAnswer(0x0A000001);
    c.UpstreamQuery(0x0A000002);
    c.UpstreamTimeout(0x0A000002, 9);
    // How the resolver found them: one answers in 12.5 ms, one left two queries unanswered.
    t.srv.Servers.Sent("10.0.0.1", now);
    t.srv.Servers.Answered("10.0.0.1", std::chrono::microseconds(12500));
    for (int i = 0; i < 2; ++i) {
        t.srv.Servers.Sent("10.0.0.2", now);
        t.srv.Servers.Failed("10.0.0.2", now);
    }
    t.srv.DHCPIfs.push_back({"192.168.1.10", "192.168.1.100", "192.168.1.103", "255.255.255.0", "0.0.0.0", 3600, "lan."});
    t.srv.DHCPLeases.push_back({"192.168.1.100", "a", "a.lan.", now + std::chrono::hours(1)});
}

// Every column of every table as wide as its header and cells want, the
// stretching one excepted (it elides), and all of them inside the view.
void CheckColumnsFit(QWidget* window) {
    for (QTableView* v : window->findChildren<QTableView*>()) {
        const QHeaderView* h = v->horizontalHeader();
        const auto* view = static_cast<const QAbstractItemView*>(v);
        for (int c = 0; c < h->count(); ++c) {
            if (h->sectionResizeMode(c) == QHeaderView::Stretch) continue;
            const int want = std::max(h->sectionSizeHint(c), view->sizeHintForColumn(c));
            QVERIFY2(h->sectionSize(c) >= want, qPrintable(v->objectName() + " cuts column " +
                                                           v->model()->headerData(c, Qt::Horizontal).toString()));
        }
        QVERIFY2(h->length() <= v->viewport()->width(), qPrintable(v->objectName() + " runs past its edge"));
    }
}

}  // namespace

class StatisticsTest : public QObject {
    Q_OBJECT
private slots:
    void tablesShowTheBusiest() {
        TestServer t;
        Load(t);
        frmStatistics w(t.srv);
        QCOMPARE(w.windowTitle(), QString("Orvanel - Statistics"));
        QVERIFY(!w.isModal());
        const struct {
            const char* view;
            const char* accessible;
            QStringList headers;
        } tables[] = {
            {"tblNames", "Busiest names", {"Name", "Questions", "Share"}},
            {"tblClients", "Busiest clients", {"Client", "Questions", "Share"}},
            {"tblUpstreams", "Upstream servers", {"Server", "Queries", "Answers", "Time-outs", "RTT", "Back-off"}},
            {"tblScopes", "DHCP scopes", {"Scope", "Range", "In use", "Free", "Use"}},
        };
        for (const auto& tb : tables) {
            auto* v = w.findChild<QTableView*>(tb.view);
            QVERIFY2(v, tb.view);
            QCOMPARE(v->accessibleName(), QString(tb.accessible));
            auto* m = dynamic_cast<StatsTableModel*>(v->model());
            QVERIFY2(m, tb.view);
            QCOMPARE(Headers(*m), tb.headers);
        }
        QCOMPARE(Cell(w.Names(), 0, 0), QString("busy.example.com."));
        QCOMPARE(Cell(w.Names(), 0, 1), QString("300"));
        QCOMPARE(Cell(w.Names(), 0, 2), QString("88.2 %"));  // 300 of 340
        QCOMPARE(w.Names().rowCount(), 5);
        QCOMPARE(Cell(w.Clients(), 0, 0), QString("192.168.1.77"));
        QCOMPARE(Cell(w.Clients(), 0, 1), QString("300"));
        QCOMPARE(w.Upstreams().rowCount(), 2);
        QCOMPARE(Cell(w.Upstreams(), 1, 0), QString("10.0.0.2"));
        QCOMPARE(Cell(w.Upstreams(), 1, 3), QString("1"));
        QCOMPARE(Cell(w.Upstreams(), 0, 4), QString("12.5 ms"));
        QCOMPARE(Cell(w.Upstreams(), 0, 5), QString("-"));
        QCOMPARE(Cell(w.Upstreams(), 1, 4), QString("-"));  // never answered
        QCOMPARE(Cell(w.Upstreams(), 1, 5), QString("5 s"));
        QCOMPARE(Cell(w.Scopes(), 0, 1), QString("192.168.1.100 - 192.168.1.103"));
        QCOMPARE(Cell(w.Scopes(), 0, 2), QString("1"));
        QCOMPARE(Cell(w.Scopes(), 0, 3), QString("3"));
        QCOMPARE(w.Scopes().Fraction(0), 0.25);
        QCOMPARE(w.CacheLine().text(), QString("Cache: 0 records, hit rate 66.7 % (200 hits, 100 misses)"));
        // The window goes on counting once a second.
        t.srv.Stats.Question("late.example.", "192.168.1.77", t.clock.now);
        QTest::qWait(1200);
        QCOMPARE(w.Names().rowCount(), 5);  // hidden: not read
        w.show();
        QTRY_COMPARE_WITH_TIMEOUT(w.Names().rowCount(), 6, 5000);
    }

    void resetAsksFirst() {
        TestServer t;
        Load(t);
        frmStatistics w(t.srv);
        t.op.answers = {MsgAnswer::No};
        w.Reset();
        QCOMPARE(t.op.messages.size(), size_t(1));
        QCOMPARE(t.op.messages[0].buttons, MsgButtons::YesNo);
        QCOMPARE(t.op.messages[0].defaultAnswer, MsgAnswer::No);
        QCOMPARE(w.Names().rowCount(), 5);
        t.op.answers = {MsgAnswer::Yes};
        w.Reset();
        QCOMPARE(w.Names().rowCount(), 0);
        QCOMPARE(t.srv.Stats.QueriesTotal(), uint64_t(0));
    }

    void picture() {
        TestServer t;
        Load(t);
        frmStatistics w(t.srv);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        editorgui::CheckTextsFit(&w);
        CheckColumnsFit(&w);
        editorgui::Shot(&w, "window-frmStatistics");
        w.Span().setCurrentIndex(1);
        editorgui::Shot(&w, "window-frmStatistics-hour");
        if (qgetenv("ORVANEL_SHOTS").isEmpty()) QSKIP("ORVANEL_SHOTS names no folder");
        QVERIFY(QFile::exists(qgetenv("ORVANEL_SHOTS") + "/window-frmStatistics.png"));
    }
};

ORVANEL_GUI_TEST(StatisticsTest);
#include "statistics_test.moc"
