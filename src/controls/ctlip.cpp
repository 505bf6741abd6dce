#include "controls/ctlip.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

#include "base/ip.h"

IPBox::IPBox(ctlIP* owner, int index, QWidget* parent) : QLineEdit(parent), owner_(owner), index_(index) {
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    setMaxLength(3);
    setAccessibleName(QStringLiteral("part %1").arg(index + 1));
}

void IPBox::keyPressEvent(QKeyEvent* e) {
    // True when no text is selected, even if the box has digits in it.
    const bool empty = !hasSelectedText();
    switch (e->key()) {
        case Qt::Key_Left:
            if (index_ > 0 && cursorPosition() == 0 && e->modifiers() == Qt::NoModifier) {
                owner_->FocusBox(index_ - 1);
                return;
            }
            break;
        case Qt::Key_Right:
            // Selecting all puts the caret at the end, so Right in a box just entered moves
            // straight on.
            if (index_ < 3 && cursorPosition() == text().size() && e->modifiers() == Qt::NoModifier) {
                owner_->FocusBox(index_ + 1);
                return;
            }
            break;
        case Qt::Key_Backspace:
            // At the start there is nothing to delete, so the key steps back. With a selection it
            // must reach QLineEdit and delete that instead.
            if (index_ > 0 && cursorPosition() == 0 && empty) {
                owner_->FocusBox(index_ - 1);
                return;
            }
            break;
        default: break;
    }
    const QString t = e->text();
    if (t.size() == 1) {
        const QChar c = t.at(0);
        if (c == '.') {
            // The dot ends a part; in the last box it is dropped.
            if (index_ < 3) owner_->FocusBox(index_ + 1);
            return;
        }
        // Control characters (Backspace, Tab, ...) and Delete work as usual.
        if (c.unicode() >= 32 && c.unicode() != 127 && !(c >= '0' && c <= '9')) return;
    }
    // Pasted text is not filtered digit by digit here; BoxNumber reduces it when the box loses
    // focus.
    QLineEdit::keyPressEvent(e);
}

void IPBox::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    // A click places the caret after this event: select once it is done.
    QTimer::singleShot(0, this, [this] {
        // By the time this runs the focus may have moved on, and selecting then would mark a box
        // no longer in use.
        if (hasFocus()) selectAll();
    });
    selectAll();
    owner_->BoxFocusIn(index_, QApplication::focusWidget() == this ? nullptr : QApplication::focusWidget());
}

void IPBox::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // Comes before the owner is told, because BoxFocusOut reads all boxes. A box left blank
    // becomes "0".
    setText(ctlIP::BoxNumber(text()));
    owner_->BoxFocusOut(index_, QApplication::focusWidget());
}

ctlIP::ctlIP(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setFocusPolicy(Qt::StrongFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 1, 2, 1);
    row->setSpacing(0);
    QFont bold = font();
    bold.setBold(true);
    for (int i = 0; i < 4; ++i) {
        boxes_[static_cast<size_t>(i)] = new IPBox(this, i, this);
        row->addWidget(boxes_[static_cast<size_t>(i)]);
        if (i < 3) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setFont(bold);
            dot->setBackgroundRole(QPalette::Base);
            row->addWidget(dot);
            dots_[static_cast<size_t>(i)] = dot;
        }
    }
    setFocusProxy(boxes_[0]);
    // Room for one digit more than the three a box accepts.
    const int w = fontMetrics().horizontalAdvance(QStringLiteral("2555"));
    for (IPBox* b : boxes_) b->setFixedWidth(w);
    // Needs the boxes and dots in place, since sizeHint measures them.
    setFixedSize(sizeHint());
}

QSize ctlIP::sizeHint() const {
    const int w = fontMetrics().horizontalAdvance(QStringLiteral("2555"));
    const int dot = dots_[0] ? dots_[0]->sizeHint().width() : 4;
    const int h = std::max(boxes_[0]->sizeHint().height(), fontMetrics().height() + 4);
    // The added 4 and 2 are the layout margins, left plus right and top plus bottom.
    return {4 * w + 3 * dot + 4 + 2 * frameWidth(), h + 2 + 2 * frameWidth()};
}

// Reads leading digits only: "12a" gives 12, "007" gives 7 and an empty text gives 0. "300"
// becomes 255, and the cap of 1000 keeps a long digit string from overflowing.
QString ctlIP::BoxNumber(const QString& text) {
    int n = 0;
    for (QChar c : text) {
        if (c < '0' || c > '9') break;
        n = std::min(n * 10 + (c.unicode() - '0'), 1000);
    }
    return QString::number(std::min(n, 255));
}

QString ctlIP::Text() const {
    QStringList parts;
    for (IPBox* b : boxes_) parts << b->text();
    return QString::fromStdString(modIP::CleanIP(parts.join('.').toStdString()));
}

void ctlIP::SetText(const QString& text) {
    // The extra dots guarantee at least four parts, so a short or empty address blanks the
    // remaining boxes.
    const QString clean = QString::fromStdString(modIP::CleanIP(text.toStdString())) + QStringLiteral("....");
    QStringList parts = clean.split('.');
    for (int i = 0; i < 4; ++i) boxes_[static_cast<size_t>(i)]->setText(parts.value(i));
}

void ctlIP::FocusBox(int i) {
    IPBox* b = Box(i);
    b->setFocus(Qt::OtherFocusReason);
    b->selectAll();
}

// Blank boxes stay blank unless they have the focus, in which case they become "0".
void ctlIP::Normalise() {
    for (IPBox* b : boxes_)
        if (!b->text().isEmpty() || b->hasFocus()) b->setText(BoxNumber(b->text()));
    SetText(Text());
}

bool ctlIP::Owns(const QWidget* w) const {
    for (IPBox* b : boxes_)
        if (w == b) return true;
    return false;
}

void ctlIP::BoxFocusIn(int, QWidget*) {
    if (!inside_) {
        inside_ = true;
        emit Entered();
    }
}

void ctlIP::BoxFocusOut(int, QWidget* to) {
    // A null target, as when no widget takes the focus, matches no box and counts as leaving.
    if (Owns(to)) return;
    inside_ = false;
    // Runs before Left, so its listeners read the cleaned address.
    SetText(Text());
    emit Left();
}
