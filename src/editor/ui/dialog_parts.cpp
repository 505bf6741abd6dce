#include "editor/ui/dialog_parts.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/fixed_window.h"

namespace editorui {

namespace {

// Selects a box's text once the focus has arrived (a click would place the
// caret after the focus event).
class SelectAllFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::FocusIn)
            if (auto* box = qobject_cast<QLineEdit*>(o))
                QTimer::singleShot(0, box, [box] {
                    // The focus may have moved on before the timer fires, so it is tested again.
                    // Having the box as context drops the call if the box is deleted first.
                    if (box->hasFocus()) box->selectAll();
                });
        // The event is only observed; false lets the box and other filters handle it.
        return false;
    }
};

}  // namespace

Framed Frame(QDialog* dialog, const QString& caption) {
    auto* outer = new QVBoxLayout(dialog);
    auto* frame = new QGroupBox(caption, dialog);
    outer->addWidget(frame);
    FixedDialog(dialog);
    return {outer, frame};
}

void SetReadOnly(QLineEdit* box, bool readOnly, const QColor& background) {
    box->setReadOnly(readOnly);
    box->setFocusPolicy(readOnly ? Qt::NoFocus : Qt::StrongFocus);
    // A fixed grey keeps a text colour that reads on it, whatever the
    // desktop's colours; an editable box takes the desktop's own.
    QPalette p = box->palette();
    const QPalette desktop = QApplication::palette(box);
    p.setColor(QPalette::Base, readOnly ? background : desktop.color(QPalette::Base));
    p.setColor(QPalette::Text, !readOnly                     ? desktop.color(QPalette::Text)
                               : background.lightness() > 127 ? QColor(Qt::black)
                                                              : QColor(Qt::white));
    box->setPalette(p);
}

QLineEdit* ReadOnlyBox(QWidget* parent, const QColor& background) {
    auto* box = new QLineEdit(parent);
    SetReadOnly(box, true, background);
    return box;
}

QLabel* AddRow(QFormLayout* form, const QString& label, QWidget* field) {
    auto* l = new QLabel(label, form->parentWidget());
    l->setBuddy(field);
    QString name = label;
    // The mnemonic mark and colon would be read out with the name: "&Name:" becomes "Name".
    name.remove('&');
    if (name.endsWith(':')) name.chop(1);
    field->setAccessibleName(name);
    form->addRow(l, field);
    return l;
}

QLabel* AddHint(QFormLayout* form, const QString& hint) {
    auto* l = new QLabel(hint, form->parentWidget());
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    l->setFont(f);
    form->addRow(QString(), l);
    return l;
}

Buttons AddButtons(QDialog* dialog, QLayout* into) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("O K"), dialog);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    ok->setDefault(true);
    ok->setAutoDefault(true);
    row->addWidget(ok);
    row->addWidget(cancel);
    if (auto* box = qobject_cast<QBoxLayout*>(into)) box->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return {ok, cancel};
}

void SelectOnFocus(QLineEdit* box) {
    // The box's own: it goes with the box, whatever outlives what.
    box->installEventFilter(new SelectAllFilter(box));
}

void Refuse(Operator& op, const Refusal& r, QWidget* field) {
    op.ShowMessage(r.Text, r.Icon, MsgButtons::OK);
    // A refusal tied to no field passes null and shows only the message. Focus is set after
    // ShowMessage returns.
    if (field) {
        field->setFocus(Qt::OtherFocusReason);
        if (auto* box = qobject_cast<QLineEdit*>(field)) box->selectAll();
    }
}

}  // namespace editorui
