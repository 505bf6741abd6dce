/*
 * Shows the server's counters as a graph, four tables and two lines of text. Data takes one path,
 * Refresh, which runs at construction, at each one-second tick while the window is visible, when
 * the time span changes and after a confirmed reset. It hands samples to the graph and rows to the
 * table models. A model whose rows changed resets itself, and that makes its view work out its
 * minimum width again; unchanged rows leave the view alone. AllSeries drives both the graph's
 * lines and its legend.
 */
#include "ui/statistics.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "app/dispatch.h"
#include "controls/window_place.h"
#include "server/metrics.h"
#include "server/server.h"

namespace {

using stats::Source;

// The graph's lines: questions, and the answers grouped by where they came from.
struct Series {
    const char* label;
    // An invalid colour stands for the palette's text colour, looked up at each paint so that a
    // change of theme is followed.
    QColor color;
    std::vector<Source> sources;  // empty: the questions
};
// The order matters: the legend runs from first to last, and paintEvent treats index 0, the
// questions, as the thicker line on top.
const std::vector<Series>& AllSeries() {
    static const std::vector<Series> s = {
        {"Questions", QColor(), {}},  // the text's own colour, dark or light as the theme is
        {"Local data", QColor(30, 120, 200), {Source::Zone, Source::Hosts, Source::Lease}},
        {"Cache", QColor(40, 160, 70), {Source::Cache, Source::Stale}},
        {"Upstream", QColor(230, 140, 20), {Source::Upstream}},
        {"Refused and errors", QColor(200, 40, 40),
         {Source::Refused, Source::NotImp, Source::Failure, Source::Error, Source::Other}},
    };
    return s;
}

// Adds up the answers of the line's sources, using the enum's value as the index into the sample.
// An empty source list means the questions, so a new line of answers needs at least one source.
double ValueOf(const stats::Sample& s, const Series& series) {
    if (series.sources.empty()) return s.questions;
    double v = 0;
    for (Source src : series.sources) v += s.answers[static_cast<size_t>(src)];
    return v;
}

// One decimal, so 1 of 8 gives "12.5 %". A total of zero gives "-" rather than a division by zero.
QString Share(uint64_t n, uint64_t total) {
    return total == 0 ? QString("-") : QString::number(100.0 * double(n) / double(total), 'f', 1) + " %";
}

// The scopes' last column: a bar of the addresses in use.
class BarDelegate : public QStyledItemDelegate {
public:
    BarDelegate(StatsTableModel& model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionProgressBar bar;
        bar.rect = option.rect.adjusted(2, 2, -2, -2);
        bar.minimum = 0;
        bar.maximum = 1000;
        // The bar takes the exact fraction from the model, not from the cell's rounded text: 0.375
        // fills 375 of 1000 while the text says "38 %".
        bar.progress = int(model_.Fraction(index.row()) * 1000);
        bar.text = index.data().toString();
        bar.textVisible = true;
        // The style reads the bar's direction from this state flag; the option has no field of its
        // own for it.
        bar.state = option.state | QStyle::State_Horizontal;
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, p);
    }

private:
    StatsTableModel& model_;
};

// Keeps a table as wide as its headers and cells need, so no column is cut
// off or hidden behind a sideways scroll. The column `stretch` takes the
// room left, at least `least` pixels and of its cells at most `most`
// (longer ones are elided there, their tool tip showing them whole).
void FitColumns(QTableView* v, int stretch, int least, int most) {
    QHeaderView* h = v->horizontalHeader();
    // QTableView makes sizeHintForColumn protected while its base class has it public. The call is
    // virtual, so the table's own version still runs.
    const auto* view = static_cast<const QAbstractItemView*>(v);
    int width = 0;
    for (int c = 0; c < v->model()->columnCount(); ++c) {
        int w = std::max(h->sectionSizeHint(c), view->sizeHintForColumn(c));
        // The stretch column counts with its header, the least width or its capped cells,
        // whichever is widest. With a header of 60 pixels, least 0, cells of 400 and most 220 it
        // counts as 220.
        if (c == stretch) w = std::max({h->sectionSizeHint(c), least, std::min(w, most)});
        width += w;
    }
    // The vertical scroll bar's width is counted even while it is hidden, so its appearing later
    // does not take room from the columns.
    width += 2 * v->frameWidth() + v->verticalScrollBar()->sizeHint().width();
    v->setMinimumWidth(width);
}

// The view does not take ownership of the model, which must be kept elsewhere; here the models are
// members of the window.
QTableView* MakeTable(StatsTableModel& model, const char* name, const QString& accessible, QWidget* parent,
                      int stretch = 0, int least = 0, int most = std::numeric_limits<int>::max()) {
    auto* v = new QTableView(parent);
    v->setObjectName(name);
    v->setAccessibleName(accessible);
    v->setModel(&model);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->verticalHeader()->hide();
    v->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // This has to follow both setModel, since the column must exist, and the call for all columns,
    // which would otherwise overwrite it.
    v->horizontalHeader()->setSectionResizeMode(stretch, QHeaderView::Stretch);
    v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->setAlternatingRowColors(true);
    v->setWordWrap(false);
    v->setTextElideMode(Qt::ElideMiddle);
    FitColumns(v, stretch, least, most);
    // Each reset may bring longer cells, so the width is worked out again. With the table as
    // context, the connection ends when the table goes.
    QObject::connect(&model, &QAbstractItemModel::modelReset, v,
                     [v, stretch, least, most] { FitColumns(v, stretch, least, most); });
    return v;
}

QGroupBox* Group(const QString& title, QWidget* inside, QWidget* parent) {
    auto* g = new QGroupBox(title, parent);
    auto* l = new QVBoxLayout(g);
    l->addWidget(inside);
    return g;
}

}  // namespace

QVariant StatsTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const QStringList& row = rows_[size_t(index.row())];
    // A row with fewer cells than there are headers reads as empty text. The tool tip is the whole
    // text, for cells that the view elides.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
        return index.column() < row.size() ? row[index.column()] : QString();
    // Columns after the first hold figures and line up on the right; the first keeps the view's
    // default.
    if (role == Qt::TextAlignmentRole && index.column() > 0) return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant StatsTableModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) && section < headers_.size())
        return headers_[section];
    return QAbstractTableModel::headerData(section, o, role);
}

void StatsTableModel::SetRows(std::vector<QStringList> rows, std::vector<double> fraction) {
    if (rows == rows_ && fraction == fraction_) return;  // unchanged: keep the selection and the scroll
    // The members may change only between these two calls: views drop their old indexes at the
    // reset, and its end sends the signal on which FitColumns runs.
    beginResetModel();
    rows_ = std::move(rows);
    fraction_ = std::move(fraction);
    endResetModel();
}

StatsGraph::StatsGraph(QWidget* parent) : QWidget(parent) {
    setObjectName("graph");
    setAccessibleName("Questions and answers per second");
    setMinimumSize(480, 180);
}

void StatsGraph::SetSamples(std::vector<stats::Sample> samples, int perPoint) {
    samples_ = std::move(samples);
    // paintEvent divides by this value, so it is kept at 1 or more.
    perPoint_ = std::max(1, perPoint);
    update();
}

// Works in the widget's pixels from scratch at each paint: first the points and the scale, then
// the frame, the axis texts and the legend, and last the lines, so that they lie over the grid.
void StatsGraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().base());
    const QFontMetrics fm = p.fontMetrics();
    auto ColorOf = [this](const Series& s) { return s.color.isValid() ? s.color : palette().color(QPalette::Text); };
    const int legendH = fm.height() + 6;
    const int axisW = fm.horizontalAdvance("00000") + 8;
    // Leaves room for the numbers on the left, the legend above and the time texts below.
    const QRect plot = rect().adjusted(axisW, legendH + 4, -8, -fm.height() - 6);

    // Points: the mean per second of each group of perPoint_ samples.
    const size_t points = samples_.size() / size_t(perPoint_);
    const auto& all = AllSeries();
    std::vector<std::vector<double>> values(all.size(), std::vector<double>(points, 0));
    // Starting at 1 gives an idle graph a scale too, and keeps the division by the scale below
    // away from zero.
    double top = 1;
    for (size_t s = 0; s < all.size(); ++s)
        for (size_t i = 0; i < points; ++i) {
            double sum = 0;
            for (int k = 0; k < perPoint_; ++k) sum += ValueOf(samples_[i * size_t(perPoint_) + size_t(k)], all[s]);
            values[s][i] = sum / perPoint_;
            top = std::max(top, values[s][i]);
        }
    // A round top for the scale: 1, 2 or 5 times a power of ten.
    double scale = 1;
    // For a top of 37: 2 and 5 are too small, so the scale becomes 10; 20 is too small as well, 50
    // is enough, and the scale is 50. A top of exactly 10 stops at 10.
    while (scale < top) {
        if (scale * 2 >= top) { scale *= 2; break; }
        if (scale * 5 >= top) { scale *= 5; break; }
        scale *= 10;
    }

    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(plot.adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::Text));
    // Labels at the bottom, the middle and the top, such as 0, 25 and 50 for a scale of 50. The
    // bottom one needs no dotted line, as the frame is there.
    for (int i = 0; i <= 2; ++i) {
        const int y = plot.bottom() - plot.height() * i / 2;
        p.drawText(QRect(0, y - fm.height() / 2, axisW - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(scale * i / 2, 'g', 4));
        if (i > 0) {
            p.setPen(QPen(palette().color(QPalette::Midlight), 1, Qt::DotLine));
            p.drawLine(plot.left(), y, plot.right(), y);
            p.setPen(palette().color(QPalette::Text));
        }
    }
    const int seconds = int(samples_.size());
    // Comes from the number of samples held, not from the chosen span: 600 samples give "10
    // minutes ago".
    const QString span = seconds >= 3600 ? "1 hour ago" : QString::number(seconds / 60) + " minutes ago";
    p.drawText(QRect(plot.left(), plot.bottom() + 2, plot.width(), fm.height() + 4), Qt::AlignLeft, span);
    p.drawText(QRect(plot.left(), plot.bottom() + 2, plot.width(), fm.height() + 4), Qt::AlignRight, "now");
    p.drawText(QRect(plot.left(), plot.bottom() + 2, plot.width(), fm.height() + 4), Qt::AlignHCenter,
               "per second");

    // The legend along the top.
    int x = axisW;
    for (const auto& s : all) {
        p.fillRect(QRect(x, 4 + fm.height() / 2 - 2, 14, 4), ColorOf(s));
        x += 18;
        p.drawText(QPoint(x, 4 + fm.ascent()), s.label);
        x += fm.horizontalAdvance(s.label) + 14;
    }

    // A line needs two points, and with one the step below would divide by zero. The frame and
    // legend are drawn by now, so the graph still shows its axes.
    if (points < 2) return;
    // Counts down to 0 so that the questions are drawn last, over the answers. The test before the
    // decrement ends the loop without the unsigned index wrapping into it.
    for (size_t s = all.size(); s-- > 0;) {
        QPainterPath path;
        for (size_t i = 0; i < points; ++i) {
            const double px = plot.left() + double(plot.width() - 1) * double(i) / double(points - 1);
            // Pixels grow downwards, so the value is taken off the bottom edge: zero lies on it
            // and the full scale reaches the top.
            const double py = plot.bottom() - double(plot.height() - 1) * values[s][i] / scale;
            if (i == 0)
                path.moveTo(px, py);
            else
                path.lineTo(px, py);
        }
        p.setPen(QPen(ColorOf(all[s]), s == 0 ? 2.0 : 1.5));
        p.drawPath(path);
    }
}

// The Qt::Window flag makes this a window of its own even when it has a parent, which still owns
// it.
frmStatistics::frmStatistics(Server& srv, QWidget* parent) : QWidget(parent, Qt::Window), srv_(srv) {
    setObjectName("frmStatistics");
    setWindowTitle("Orvanel - Statistics");
    setAccessibleName("Statistics");

    auto* top = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    auto* spanLabel = new QLabel("Show:", this);
    span_ = new QComboBox(this);
    span_->setObjectName("cboSpan");
    span_->setAccessibleName("Time span");
    span_->addItems({"Last 10 minutes", "Last hour"});
    spanLabel->setBuddy(span_);
    totals_ = new QLabel(this);
    totals_->setObjectName("lblTotals");
    head->addWidget(spanLabel);
    head->addWidget(span_);
    head->addSpacing(16);
    head->addWidget(totals_, 1);
    top->addLayout(head);

    graph_ = new StatsGraph(this);
    top->addWidget(graph_, 2);

    auto* grid = new QGridLayout;
    // Names may be long: the Name column shows about 28 characters of one.
    const int nameWidth = fontMetrics().horizontalAdvance(QString(28, 'n'));
    grid->addWidget(
        Group("Busiest names (10 minutes)", MakeTable(names_, "tblNames", "Busiest names", this, 0, 0, nameWidth), this),
        0, 0);
    grid->addWidget(
        Group("Busiest clients (10 minutes)", MakeTable(clients_, "tblClients", "Busiest clients", this), this), 0, 1);
    grid->addWidget(
        Group("Upstream servers", MakeTable(upstreams_, "tblUpstreams", "Upstream servers", this), this), 1, 0);
    // The bar of the addresses in use takes the room left.
    QTableView* scopes =
        MakeTable(scopes_, "tblScopes", "DHCP scopes", this, 4, fontMetrics().horizontalAdvance("100 %") * 3);
    scopes->setItemDelegateForColumn(4, new BarDelegate(scopes_, scopes));
    grid->addWidget(Group("DHCP scopes", scopes, this), 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    top->addLayout(grid, 3);

    auto* foot = new QHBoxLayout;
    cache_ = new QLabel(this);
    cache_->setObjectName("lblCache");
    foot->addWidget(cache_, 1);
    reset_ = new QPushButton("&Reset", this);
    reset_->setObjectName("cmdReset");
    reset_->setAccessibleName("Reset the counters");
    auto* close = new QPushButton("&Close", this);
    close->setObjectName("cmdClose");
    foot->addWidget(reset_);
    foot->addWidget(close);
    top->addLayout(foot);

    // Reset changes the server's state, so it runs as a batch of its own and what it queues goes
    // out when it ends.
    connect(reset_, &QPushButton::clicked, this, [this] { Dispatch::Run([this] { Reset(); }); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // Connected after the items were added, since adding them changes the index and would call
    // Refresh before the graph and labels exist.
    connect(span_, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // The timer keeps running while the window is hidden, but the counters are then left
        // unread; once shown again, the window catches up at the next tick.
        if (isVisible()) Refresh();
    });
    timer_.start();
    // Filled before the resize, because the rows set the tables' minimum widths and the window
    // must not start smaller than those need.
    Refresh();
    resize(QSize(1000, 680).expandedTo(minimumSizeHint()));
    RememberPlace(this, "statistics");
}

void frmStatistics::Refresh() {
    const stats::Counters& c = srv_.Stats;
    // One moment is taken for all the readings, so the graph, the totals and the top lists end at
    // the same second.
    const Timestamp now = srv_.Now();
    const bool hour = span_->currentIndex() == 1;
    graph_->SetSamples(c.LastSeconds(hour ? 3600 : 600, now), hour ? 6 : 1);

    // Both top lists divide by this count and not by the sum of the rows shown, so their shares
    // need not add up to 100 %.
    const uint64_t window = c.WindowQuestions(now);
    auto top = [&](const std::vector<stats::TopEntry>& entries) {
        std::vector<QStringList> rows;
        for (const auto& e : entries)
            rows.push_back({QString::fromStdString(e.key), QString::number(e.count), Share(e.count, window)});
        return rows;
    };
    names_.SetRows(top(c.TopNames(now)));
    clients_.SetRows(top(c.TopClients(now)));

    std::vector<QStringList> ups;
    for (const auto& u : modStats::UpstreamUses(srv_))
        ups.push_back({QString::fromStdString(u.server), QString::number(u.queries), QString::number(u.answers),
                       QString::number(u.timeouts), QString::fromStdString(modStats::RttText(u.rtt)),
                       u.backOffLeft.count() > 0 ? QString("%1 s").arg(u.backOffLeft.count()) : QString("-")});
    upstreams_.SetRows(std::move(ups));

    std::vector<QStringList> scopes;
    std::vector<double> used;
    for (const auto& s : modStats::ScopeUses(srv_)) {
        // A scope of size zero counts as unused instead of dividing by zero.
        const double f = s.size ? double(s.inUse) / double(s.size) : 0;
        scopes.push_back({QString::fromStdString(s.scope), QString::fromStdString(s.from + " - " + s.to),
                          QString::number(s.inUse), QString::number(s.Free()),
                          QString::number(100.0 * f, 'f', 0) + " %"});
        // Pushed in the same pass as the row, since the bar finds its fraction by row number.
        used.push_back(f);
    }
    scopes_.SetRows(std::move(scopes), std::move(used));

    const uint64_t hits = c.CacheHits(), misses = c.CacheMisses();
    // With 3 hits and 1 miss the rate is "75.0 %"; before the first look-up it is "-".
    cache_->setText(QString("Cache: %1 records, hit rate %2 (%3 hits, %4 misses)")
                        .arg(srv_.DNSRecords.CachedCount())
                        .arg(Share(hits, hits + misses))
                        .arg(hits)
                        .arg(misses));
    uint64_t local = 0;
    // The same three sources make up the graph's "Local data" line; keep the two lists in step.
    for (Source s : {Source::Zone, Source::Hosts, Source::Lease}) local += c.Answers(s);
    // The parts need not add up to the total: stale answers, refusals and errors are not named
    // here, though the graph counts stale ones with the cache.
    totals_->setText(QString("%1 questions answered: %2 from local data, %3 from the cache, %4 from upstream")
                         .arg(c.QueriesTotal())
                         .arg(local)
                         .arg(c.Answers(Source::Cache))
                         .arg(c.Answers(Source::Upstream)));
}

void frmStatistics::Reset() {
    if (srv_.op.ShowMessage("Clear all statistics counters ?", MsgIcon::Question, MsgButtons::YesNo, MsgAnswer::No) !=
        MsgAnswer::Yes)
        return;
    srv_.Stats.Reset();
    // Shows the cleared counters at once instead of at the next tick.
    Refresh();
}
