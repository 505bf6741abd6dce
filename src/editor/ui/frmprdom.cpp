#include "editor/ui/frmprdom.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

#include "controls/ctlttl.h"
#include "editor/ui/dialog_parts.h"

namespace {
// Rows of the form, in order.
enum Row { NameRow, AuthRow, PrimRow, PrimHint, EMailRow, EMailHint, TTLRow };
}

frmPRDom::frmPRDom(PermEditor& ed, Operator& op, std::string serverName, int editIndex, QWidget* parent)
    : QDialog(parent), ed_(ed), op_(op), serverName_(std::move(serverName)), edit_(editIndex) {
    setObjectName("frmPRDom");
    setWindowTitle(QStringLiteral("Orvanel - Domain"));
    auto [outer, frame] = editorui::Frame(this, QStringLiteral("Domain:"));
    form_ = new QFormLayout(frame);
    form_->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);

    txtName = new QLineEdit(frame);
    txtName->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("x")) * 40);
    editorui::AddRow(form_, QStringLiteral("Name:"), txtName);
    comAuth = new QComboBox(frame);
    comAuth->addItems({QStringLiteral("Not authority for this domain"), QStringLiteral("Primary DNS server for this domain"),
                       QStringLiteral("Secondary DNS server for this domain")});
    editorui::AddRow(form_, QStringLiteral("Authority:"), comAuth);
    txtPrim = new QLineEdit(frame);
    editorui::AddRow(form_, QStringLiteral("Primary:"), txtPrim);
    editorui::AddHint(form_, QStringLiteral("(Primary  DNS server for this this domain.)"));
    txtEMail = new QLineEdit(frame);
    editorui::AddRow(form_, QStringLiteral("E-Mail:"), txtEMail);
    editorui::AddHint(form_, QStringLiteral("(E-mail address of the person responsible for this domain.)"));
    txtTTL = new ctlTTL(frame);
    editorui::AddRow(form_, QStringLiteral("TTL:"), txtTTL);

    auto b = editorui::AddButtons(this, outer);
    cmdOK = b.ok;
    cmdCancel = b.cancel;
    connect(cmdOK, &QPushButton::clicked, this, &frmPRDom::OK);

    // The name is not selected on entry: the operator types a label in
    // front of the shown domain.
    txtName->installEventFilter(this);
    for (QLineEdit* box : {txtPrim, txtEMail}) {
        editorui::SelectOnFocus(box);
        box->installEventFilter(this);
    }

    opened_ = modEditor::OpenDomain(ed_, edit_);
    txtName->setText(QString::fromStdString(opened_.Name));
    editorui::SetReadOnly(txtName, opened_.NameFixed);
    txtPrim->setText(QString::fromStdString(opened_.Primary));
    txtEMail->setText(QString::fromStdString(opened_.EMail));
    txtTTL->SetSeconds(opened_.TTL);
    comAuth->setCurrentIndex(opened_.Authority);
    // One width for every authority, the one with every row shown: the
    // dialog grows only downwards when the authority changes.
    ShowRows(2);
    frame->setMinimumWidth(frame->sizeHint().width());
    Arrange(opened_.Authority);
    connect(comAuth, &QComboBox::currentIndexChanged, this, &frmPRDom::Arrange);
    if (!opened_.NameFixed) {
        txtName->setFocus();
        txtName->setCursorPosition(0);
    } else {
        comAuth->setFocus();
    }
}

void frmPRDom::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A fixed name cannot take the focus, so there is no caret to place.
    if (opened_.NameFixed) return;
    // Once the window has the focus (which selects a box's text), the caret
    // goes before the shown domain.
    QTimer::singleShot(0, this, [this] {
        txtName->deselect();
        txtName->setCursorPosition(0);
    });
}

void frmPRDom::ShowRows(int authority) {
    form_->setRowVisible(PrimRow, authority == 2);
    form_->setRowVisible(PrimHint, authority == 2);
    for (int r : {EMailRow, EMailHint, TTLRow}) form_->setRowVisible(r, authority != 0);
}

void frmPRDom::Arrange(int authority) {
    ShowRows(authority);
    layout()->activate();  // the fixed-size layout gives the dialog its size now
    // Centred vertically on the editor, never above the top of the screen.
    if (QWidget* p = parentWidget(); p && p->isVisible()) {
        const QRect pg = p->frameGeometry();
        int top = pg.top() + (pg.height() - frameGeometry().height()) / 2;
        const QScreen* s = p->screen();
        if (s) top = std::max(top, s->availableGeometry().top());
        move(pos().x(), top);
    }
}

bool frmPRDom::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::FocusOut && (o == txtName || o == txtPrim || o == txtEMail)) {
        // The rules take the whole set of fields, so the current text of all three boxes is
        // gathered first and written back afterwards, though only the rule of the box just left is
        // applied.
        modEditor::DomainFields f = opened_;
        f.Name = txtName->text().toStdString();
        f.Primary = txtPrim->text().toStdString();
        f.EMail = txtEMail->text().toStdString();
        if (o == txtName && !opened_.NameFixed) modEditor::LeaveDomainName(f);
        if (o == txtPrim) modEditor::LeavePrimary(f);
        if (o == txtEMail) modEditor::LeaveEMail(f);
        // A fixed name is neither passed through its rule nor rewritten.
        if (!opened_.NameFixed) txtName->setText(QString::fromStdString(f.Name));
        txtPrim->setText(QString::fromStdString(f.Primary));
        txtEMail->setText(QString::fromStdString(f.EMail));
    }
    return QDialog::eventFilter(o, e);
}

modEditor::DomainFields frmPRDom::Fields() {
    modEditor::DomainFields f = opened_;
    f.Name = txtName->text().toStdString();
    f.Primary = txtPrim->text().toStdString();
    f.EMail = txtEMail->text().toStdString();
    // All the rules run here, not just one, because the caller may ask while a box still has the
    // focus and its leave rule has not yet run.
    if (!f.NameFixed) modEditor::LeaveDomainName(f);
    modEditor::LeavePrimary(f);
    modEditor::LeaveEMail(f);
    f.Authority = comAuth->currentIndex();
    // Settle comes before Seconds, so the TTL read is the settled one. The boxes are updated
    // below, so the operator sees the same text that is returned.
    txtTTL->Settle();
    f.TTL = txtTTL->Seconds();
    if (!f.NameFixed) txtName->setText(QString::fromStdString(f.Name));
    txtPrim->setText(QString::fromStdString(f.Primary));
    txtEMail->setText(QString::fromStdString(f.EMail));
    return f;
}

void frmPRDom::OK() {
    // Enter can trigger the button while a text box has the focus; moving the focus makes that box
    // go through its leave rule first.
    cmdOK->setFocus(Qt::OtherFocusReason);
    modEditor::DomainFields f = Fields();
    auto refused = modEditor::DomainOK(ed_, edit_, f, serverName_);
    // DomainOK receives f by reference, so the primary server is shown again as it stands after
    // the check, refused or not.
    txtPrim->setText(QString::fromStdString(f.Primary));
    if (refused) {
        // A focus value without a box here gives null, and Refuse then shows the message without
        // moving the focus.
        QWidget* field = refused->Focus == Field::Name      ? static_cast<QWidget*>(txtName)
                         : refused->Focus == Field::Primary ? static_cast<QWidget*>(txtPrim)
                         : refused->Focus == Field::EMail   ? static_cast<QWidget*>(txtEMail)
                                                            : nullptr;
        editorui::Refuse(op_, *refused, field);
        return;
    }
    accept();
}
