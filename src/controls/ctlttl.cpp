#include "controls/ctlttl.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace ttl {

int LeadingNumber(const QString& text) {
    long long v = 0;
    for (const QChar c : text) {
        if (c < '0' || c > '9') break;
        v = v * 10 + (c.unicode() - '0');
        if (v > 1000000000) break;  // the boxes hold two digits; this only keeps the sum in range
    }
    return static_cast<int>(v);
}

}  // namespace ttl

TTLBox::TTLBox(int maxValue, int maxLength, QWidget* parent) : QSpinBox(parent), maxLength_(maxLength) {
    setRange(0, maxValue);
    setWrapping(false);
    setKeyboardTracking(true);
    setAccelerated(false);
    lineEdit()->setMaxLength(maxLength);
}

QValidator::State TTLBox::validate(QString& input, int& /*pos*/) const {
    // No key is filtered: the length limit is the only rule while typing.
    return input.size() <= maxLength_ ? QValidator::Acceptable : QValidator::Invalid;
}

int TTLBox::valueFromText(const QString& text) const {
    // The spin part moves only to values in range, so it keeps the last
    // good one for the moment the box is left.
    const int v = ttl::LeadingNumber(text);
    return v <= maximum() ? v : value();
}

QString TTLBox::textFromValue(int value) const { return QString::number(value); }

void TTLBox::fixup(QString& /*input*/) const {}

void TTLBox::focusInEvent(QFocusEvent* e) {
    QSpinBox::focusInEvent(e);
    // After the click that brought the focus has placed the caret.
    QTimer::singleShot(0, this, [this] {
        if (hasFocus()) selectAll();
    });
}

ctlTTL::ctlTTL(QWidget* parent) : QWidget(parent) {
    struct Part {
        const char* label;
        int max, length;
    };
    static constexpr std::array<Part, 3> kParts{{{"Days:", 9, 1}, {"Hours:", 23, 2}, {"Min.:", 59, 2}}};
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    for (size_t i = 0; i < kParts.size(); ++i) {
        auto* label = new QLabel(kParts[i].label, this);
        auto* box = new TTLBox(kParts[i].max, kParts[i].length, this);
        label->setBuddy(box);
        label->installEventFilter(this);
        box->setAccessibleName(kParts[i].label);
        box->setValue(0);
        // The spin box rewrites its text with the edit's signals blocked, so
        // its own signals count too.
        connect(box->Edit(), &QLineEdit::textChanged, this, [this] { Recount(); });
        connect(box, &QSpinBox::valueChanged, this, [this] { Recount(); });
        connect(box, &QAbstractSpinBox::editingFinished, this, [this] { Recount(); });
        if (i > 0) row->addSpacing(6);
        row->addWidget(label);
        row->addWidget(box);
        labels_[i] = label;
        boxes_[i] = box;
    }
    setFocusProxy(boxes_[Days]);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Recount();
}

void ctlTTL::SetSeconds(int s) {
    if (s > 863999) s = ttl::kMaxSeconds;
    if (s < 0) s = 0;
    boxes_[Days]->setValue(s / 86400);
    boxes_[Hours]->setValue(s % 86400 / 3600);
    boxes_[Minutes]->setValue(s % 3600 / 60);
    Recount();
}

void ctlTTL::Settle() {
    for (TTLBox* b : boxes_) b->interpretText();
    Recount();
}

void ctlTTL::SetWhatsThisHelpIDD(int id) {
    helpId_ = id;
    for (size_t i = 0; i < boxes_.size(); ++i) {
        boxes_[i]->setProperty("WhatsThisHelpIDD", id);
        labels_[i]->setProperty("WhatsThisHelpIDD", id);
    }
}

bool ctlTTL::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonPress)
        for (size_t i = 0; i < labels_.size(); ++i)
            if (watched == labels_[i]) {
                boxes_[i]->setFocus(Qt::MouseFocusReason);
                return true;
            }
    return QWidget::eventFilter(watched, e);
}

void ctlTTL::Recount() {
    for (const TTLBox* b : boxes_)
        if (!b) return;  // still being built
    const long long s = ttl::LeadingNumber(boxes_[Days]->Edit()->text()) * 86400LL +
                        ttl::LeadingNumber(boxes_[Hours]->Edit()->text()) * 3600LL +
                        ttl::LeadingNumber(boxes_[Minutes]->Edit()->text()) * 60LL;
    const int now = static_cast<int>(s);
    if (now == seconds_) return;
    seconds_ = now;
    emit SecondsChanged(seconds_);
}
