/*
 * Shows loading progress as a bar in a small frameless window that stays on top. ShowMeter is the
 * way in: a percentage makes the window if needed and goes on to Percent, which widens the bar and
 * repaints it at once, while a negative value takes the window down. The caller's QPointer tells
 * whether a meter is up.
 */
#include "ui/meter.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

// The bar only grows: what was drawn stays, as on paper.
class MeterBar : public QWidget {
public:
    explicit MeterBar(QWidget* parent) : QWidget(parent) {
        setFixedSize(257, 17);
        // paintEvent covers the whole rectangle itself, so Qt need not erase it first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    int filled = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().base());
        p.fillRect(0, 0, filled, height(), QColor(0, 0, 128));
        p.setPen(palette().mid().color());
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

frmMeter::frmMeter(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("frmMeter");
    setWindowTitle("Orvanel - Loading DNS Records:");
    auto* frame = new QGroupBox("Orvanel - Loading DNS Records:", this);
    bar_ = new MeterBar(frame);
    bar_->setAccessibleName(frame->title());
    (new QVBoxLayout(frame))->addWidget(bar_);
    auto* all = new QVBoxLayout(this);
    all->addWidget(frame);
    all->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    if (const QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

void frmMeter::Percent(int p) {
    if (p == last_) return;
    last_ = p;
    ++draws_;
    // With the bar 257 pixels wide, 50 gives 12850 / 100 = 128; a later 30 gives 77, and the max
    // below keeps 128.
    const int w = std::clamp(p, 0, 100) * bar_->width() / 100;
    bar_->filled = std::max(bar_->filled, w);
    bar_->repaint();
}

void ShowMeter(QPointer<frmMeter>& meter, QWidget* owner, int percent) {
    if (percent < 0) {
        // Closed, not deleted at once: a paint of it may still be on the stack.
        if (meter) {
            meter->hide();
            meter->deleteLater();
            // Emptied now, so a call before the deferred deletion makes a new meter.
            meter = nullptr;
        }
        return;
    }
    if (!meter) {
        meter = new frmMeter(owner);
        meter->show();
    }
    meter->Percent(percent);
}

int frmMeter::FilledWidth() const { return bar_->filled; }

QWidget* frmMeter::Bar() const { return bar_; }
