#include "editor/ui/frmprrecord.h"

#include <QEvent>
#include <QFormLayout>
#include <QIntValidator>
#include <QLineEdit>

#include "controls/ctlip.h"
#include "controls/ctlttl.h"
#include "editor/ui/dialog_parts.h"

namespace {

struct Layout {
    const char* caption;
    const char* frame;
    const char* dataLabel;  // nullptr: no name-like data field
};

Layout LayoutOf(int type) {
    switch (type) {
        case permtype::A: return {"Orvanel - A-Record", "A-Record: (Name to IP-Address)", nullptr};
        case permtype::NS: return {"Orvanel - NS-Record", "NS-Record: (DNS Server)", "DNS Server:"};
        case permtype::CNAME: return {"Orvanel - CNAME-Record", "CNAME-Record: (Alias)", "Alias for:"};
        default: return {"Orvanel - MX-Record", "MX-Record: (Mail Server)", "Mail Server:"};
    }
}

}  // namespace

frmPRRecord::frmPRRecord(PermEditor& ed, Operator& op, int recType, int editIndex, QWidget* parent)
    : QDialog(parent), ed_(ed), op_(op), type_(recType), edit_(editIndex) {
    const Layout l = LayoutOf(recType);
    setWindowTitle(QString::fromUtf8(l.caption));
    setObjectName(recType == permtype::A       ? "frmPRHost"
                  : recType == permtype::NS    ? "frmPRNS"
                  : recType == permtype::CNAME ? "frmPRCNAME"
                                               : "frmPRMX");
    auto [outer, frame] = editorui::Frame(this, QString::fromUtf8(l.frame));
    auto* form = new QFormLayout(frame);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);

    txtDomain = editorui::ReadOnlyBox(frame);
    txtDomain->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("x")) * 36);
    editorui::AddRow(form, QStringLiteral("Domain:"), txtDomain);
    if (recType == permtype::A || recType == permtype::CNAME) {
        txtName = new QLineEdit(frame);
        txtName->setMaxLength(63);
        editorui::AddRow(form, QStringLiteral("Host:"), txtName);
        if (recType == permtype::A)
            editorui::AddHint(form, QStringLiteral("(Leave blank to specify A-Record for the domain name.)"));
    }
    if (recType == permtype::A) {
        ipData = new ctlIP(frame);
        editorui::AddRow(form, QStringLiteral("IP Address:"), ipData);
    } else {
        txtData = new QLineEdit(frame);
        editorui::AddRow(form, QString::fromUtf8(l.dataLabel), txtData);
    }
    if (recType == permtype::MX) {
        txtPref = new QLineEdit(frame);
        txtPref->setMaxLength(3);
        txtPref->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 12);
        editorui::AddRow(form, QStringLiteral("Preference:"), txtPref);
    }
    txtTTL = new ctlTTL(frame);
    txtTTL->setObjectName(recType == permtype::MX ? "ctlTTL1" : "txtTTL");
    editorui::AddRow(form, QStringLiteral("TTL:"), txtTTL);

    auto b = editorui::AddButtons(this, outer);
    cmdOK = b.ok;
    cmdCancel = b.cancel;
    connect(cmdOK, &QPushButton::clicked, this, &frmPRRecord::OK);

    for (QLineEdit* box : {txtName, txtData, txtPref})
        if (box) {
            editorui::SelectOnFocus(box);
            box->installEventFilter(this);
        }
    Show(modEditor::OpenRecord(ed_, type_, edit_));
    if (QWidget* first = txtName ? static_cast<QWidget*>(txtName) : txtData) first->setFocus();
}

void frmPRRecord::Show(const modEditor::RecordFields& f) {
    txtDomain->setText(QString::fromStdString(f.Domain));
    if (txtName) txtName->setText(QString::fromStdString(f.Name));
    if (txtData) txtData->setText(QString::fromStdString(f.Data));
    if (ipData) ipData->SetText(QString::fromStdString(f.Data));
    if (txtPref) txtPref->setText(QString::fromStdString(f.Pref));
    txtTTL->SetSeconds(f.TTL);
}

bool frmPRRecord::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::FocusOut) {
        if (o == txtName) txtName->setText(QString::fromStdString(modEditor::LeaveLabel(txtName->text().toStdString())));
        if (o == txtData)
            txtData->setText(QString::fromStdString(
                modEditor::LeaveTarget(txtData->text().toStdString(), txtDomain->text().toStdString())));
        if (o == txtPref) txtPref->setText(QString::fromStdString(modEditor::LeavePref(txtPref->text().toStdString())));
    }
    return QDialog::eventFilter(o, e);
}

modEditor::RecordFields frmPRRecord::Fields() {
    modEditor::RecordFields f;
    f.Domain = txtDomain->text().toStdString();
    if (txtName) {
        txtName->setText(QString::fromStdString(modEditor::LeaveLabel(txtName->text().toStdString())));
        f.Name = txtName->text().toStdString();
    }
    if (txtData) {
        txtData->setText(QString::fromStdString(modEditor::LeaveTarget(txtData->text().toStdString(), f.Domain)));
        f.Data = txtData->text().toStdString();
    }
    if (ipData) {
        ipData->Normalise();
        f.Data = ipData->Text().toStdString();
    }
    if (txtPref) {
        txtPref->setText(QString::fromStdString(modEditor::LeavePref(txtPref->text().toStdString())));
        f.Pref = txtPref->text().toStdString();
    }
    txtTTL->Settle();
    f.TTL = txtTTL->Seconds();
    return f;
}

QWidget* frmPRRecord::FieldWidget(Field f) const {
    switch (f) {
        case Field::Name: return txtName;
        case Field::Data: return ipData ? static_cast<QWidget*>(ipData) : txtData;
        case Field::Pref: return txtPref;
        case Field::TTL: return txtTTL;
        default: return nullptr;
    }
}

void frmPRRecord::OK() {
    cmdOK->setFocus(Qt::OtherFocusReason);
    modEditor::RecordFields f = Fields();
    auto refused = modEditor::RecordOK(ed_, type_, edit_, f);
    if (refused) {
        // The host dialog may have moved to a sub-domain before refusing.
        txtDomain->setText(QString::fromStdString(f.Domain));
        if (txtName) txtName->setText(QString::fromStdString(f.Name));
        editorui::Refuse(op_, *refused, FieldWidget(refused->Focus));
        return;
    }
    accept();
}
