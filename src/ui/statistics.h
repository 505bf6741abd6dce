// The statistics window, "Orvanel - Statistics": not modal, read anew once
// a second. A graph of questions and answers by source per second over the
// last 10 minutes or the last hour; the busiest names and clients; the
// cache's hit rate; the upstream servers; the DHCP scopes with a bar of the
// addresses in use; and Reset, which clears the counters after a question.
#pragma once

#include <QAbstractTableModel>
#include <QTimer>
#include <QWidget>

#include <vector>

#include "stats/counters.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;
class Server;

// A table of rows of text cells under headers; the statistics window's
// tables are views over these.
class StatsTableModel : public QAbstractTableModel {
public:
    explicit StatsTableModel(QStringList headers, QObject* parent = nullptr)
        : QAbstractTableModel(parent), headers_(std::move(headers)) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(headers_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    // New rows; `fraction` (0..1 per row, or empty) is what a bar column shows.
    void SetRows(std::vector<QStringList> rows, std::vector<double> fraction = {});
    [[nodiscard]] double Fraction(int row) const { return row < int(fraction_.size()) ? fraction_[size_t(row)] : 0; }

private:
    QStringList headers_;
    std::vector<QStringList> rows_;
    std::vector<double> fraction_;
};

// Questions and answers by source per second, drawn with QPainter.
class StatsGraph : public QWidget {
public:
    explicit StatsGraph(QWidget* parent = nullptr);
    // Samples oldest first; `perPoint` seconds make one point.
    void SetSamples(std::vector<stats::Sample> samples, int perPoint);
    QSize sizeHint() const override { return {640, 220}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<stats::Sample> samples_;
    int perPoint_ = 1;
};

class frmStatistics : public QWidget {
public:
    explicit frmStatistics(Server& srv, QWidget* parent = nullptr);

    // Reads the counters and shows them.
    void Refresh();
    // The Reset button: asks first (No is the default).
    void Reset();

    [[nodiscard]] StatsTableModel& Names() { return names_; }
    [[nodiscard]] StatsTableModel& Clients() { return clients_; }
    [[nodiscard]] StatsTableModel& Upstreams() { return upstreams_; }
    [[nodiscard]] StatsTableModel& Scopes() { return scopes_; }
    [[nodiscard]] QLabel& CacheLine() { return *cache_; }
    [[nodiscard]] QComboBox& Span() { return *span_; }

private:
    Server& srv_;
    StatsTableModel names_{{"Name", "Questions", "Share"}};
    StatsTableModel clients_{{"Client", "Questions", "Share"}};
    StatsTableModel upstreams_{{"Server", "Queries", "Answers", "Time-outs", "RTT", "Back-off"}};
    StatsTableModel scopes_{{"Scope", "Range", "In use", "Free", "Use"}};
    StatsGraph* graph_;
    QComboBox* span_;
    QLabel* totals_;
    QLabel* cache_;
    QPushButton* reset_;
    QTimer timer_;
};
