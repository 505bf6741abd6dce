#include "controls/window_place.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <optional>

namespace {

QSettings Places() { return QSettings(QSettings::NativeFormat, QSettings::UserScope, "orvanel", "windows"); }

// What one window's entry holds: its frame's top left corner, its inner
// size, what the frame adds to that size, and the maximised state.
struct Place {
    QPoint pos;
    QSize size;
    QSize frame;
    bool maximised = false;
};

// Watches its window (as a child, it goes with it) and writes the entry.
class PlaceKeeper : public QObject {
public:
    PlaceKeeper(QWidget* window, QString key) : QObject(window), window_(window), key_(std::move(key)) {
        window->installEventFilter(this);
    }
    ~PlaceKeeper() override { Write(); }

    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
            case QEvent::Show:
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::WindowStateChange:
                // Not the moves of a window being made ready to show.
                if (window_->isVisible()) Note();
                break;
            case QEvent::Close:
            case QEvent::Hide:
                if (seen_) Note();
                Write();
                break;
            default: break;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    void Note() {
        const Qt::WindowStates state = window_->windowState();
        if (state & Qt::WindowMinimized) return;  // the place it comes back to stays
        seen_ = true;
        place_.maximised = (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0;
        if (place_.maximised) return;
        place_.pos = window_->pos();
        place_.size = window_->size();
        place_.frame = window_->frameGeometry().size() - window_->size();
    }
    // Only the kept values: the window may be half gone by now.
    void Write() {
        if (!seen_) return;
        QSettings s = Places();
        s.beginGroup(key_);
        s.setValue("pos", place_.pos);
        s.setValue("size", place_.size);
        s.setValue("frame", place_.frame);
        s.setValue("maximised", place_.maximised);
        s.endGroup();
    }

    QWidget* window_;
    QString key_;
    Place place_;
    bool seen_ = false;
};

std::optional<Place> Kept(const QString& key) {
    QSettings s = Places();
    s.beginGroup(key);
    const QSize size = s.value("size").toSize();
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    Place p;
    p.pos = s.value("pos").toPoint();
    p.size = size;
    p.frame = s.value("frame").toSize().expandedTo(QSize(0, 0));
    p.maximised = s.value("maximised").toBool();
    return p;
}

}  // namespace

QRect FitOnScreen(const QRect& frame, const QRect& screen) {
    QRect r(frame.topLeft(), frame.size().boundedTo(screen.size()));
    if (r.right() > screen.right()) r.moveRight(screen.right());
    if (r.bottom() > screen.bottom()) r.moveBottom(screen.bottom());
    if (r.left() < screen.left()) r.moveLeft(screen.left());
    if (r.top() < screen.top()) r.moveTop(screen.top());
    return r;
}

QString PlacesFile() { return Places().fileName(); }

void RememberPlace(QWidget* window, const QString& key) {
    if (const std::optional<Place> p = Kept(key)) {
        const QRect frame(p->pos, p->size + p->frame);
        // The screen it was on, or the main one if that screen has gone.
        QScreen* screen = QGuiApplication::screenAt(frame.center());
        if (!screen) screen = QGuiApplication::primaryScreen();
        QRect fitted = frame;
        if (screen) fitted = FitOnScreen(frame, screen->availableGeometry());
        window->resize(fitted.size() - p->frame);
        window->move(fitted.topLeft());
        if (p->maximised) window->setWindowState(window->windowState() | Qt::WindowMaximized);
    }
    new PlaceKeeper(window, key);
}
