#include "editor/ui/frmprrecord.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "controls/ctlip.h"
#include "controls/ctlttl.h"
#include "editor/ui/dialog_parts.h"

namespace {

struct Layout {
    const char* caption;
    const char* frame;
    const char* name;       // the window's own name
    const char* dataLabel;  // nullptr: no name-like data field
};

Layout LayoutOf(int type) {
    switch (type) {
        case permtype::A: return {"Orvanel - A-Record", "A-Record: (Name to IP-Address)", "frmPRHost", nullptr};
        case permtype::AAAA:
            return {"Orvanel - AAAA-Record", "AAAA-Record: (Name to IPv6-Address)", "frmPRHost", nullptr};
        case permtype::NS: return {"Orvanel - NS-Record", "NS-Record: (DNS Server)", "frmPRNS", "DNS Server:"};
        case permtype::CNAME: return {"Orvanel - CNAME-Record", "CNAME-Record: (Alias)", "frmPRCNAME", "Alias for:"};
        case permtype::TXT: return {"Orvanel - TXT-Record", "TXT-Record: (Text)", "frmPRTXT", nullptr};
        case permtype::SRV: return {"Orvanel - SRV-Record", "SRV-Record: (Service)", "frmPRSRV", "Target:"};
        default: return {"Orvanel - MX-Record", "MX-Record: (Mail Server)", "frmPRMX", "Mail Server:"};
    }
}

bool IsHost(int type) { return type == permtype::A || type == permtype::AAAA; }

// A box for a number of up to five digits, as wide as that.
QLineEdit* NumberBox(QWidget* parent, int digits) {
    auto* box = new QLineEdit(parent);
    box->setMaxLength(digits);
    box->setMaximumWidth(box->fontMetrics().horizontalAdvance(QString(digits + 1, '0')) + 12);
    return box;
}

}  // namespace

frmPRRecord::frmPRRecord(PermEditor& ed, Operator& op, int recType, int editIndex, QWidget* parent)
    : QDialog(parent), ed_(ed), op_(op), type_(recType), edit_(editIndex) {
    const Layout l = LayoutOf(recType);
    setWindowTitle(QString::fromUtf8(l.caption));
    setObjectName(l.name);
    auto [outer, frame] = editorui::Frame(this, QString::fromUtf8(l.frame));
    auto* form = new QFormLayout(frame);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    BuildFields(frame, form);

    auto b = editorui::AddButtons(this, outer);
    cmdOK = b.ok;
    cmdCancel = b.cancel;
    connect(cmdOK, &QPushButton::clicked, this, &frmPRRecord::OK);

    QLineEdit* protocol = comProtocol ? comProtocol->lineEdit() : nullptr;
    for (QLineEdit* box : {txtName, txtData, txtPref, txtData6, txtService, protocol, txtPriority, txtWeight, txtPort})
        if (box) {
            editorui::SelectOnFocus(box);
            box->installEventFilter(this);
        }
    Show(modEditor::OpenRecord(ed_, type_, edit_));
    if (QWidget* first = txtService ? static_cast<QWidget*>(txtService) : txtName ? txtName : txtData) first->setFocus();
}

void frmPRRecord::BuildFields(QWidget* frame, QFormLayout* form) {
    const Layout l = LayoutOf(type_);
    txtDomain = editorui::ReadOnlyBox(frame);
    txtDomain->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("x")) * 36);
    editorui::AddRow(form, QStringLiteral("Domain:"), txtDomain);
    if (IsHost(type_) || type_ == permtype::CNAME || type_ == permtype::TXT) {
        txtName = new QLineEdit(frame);
        // A text record's name may hold service labels (_dmarc, _sip._tcp).
        txtName->setMaxLength(type_ == permtype::TXT ? 127 : 63);
        editorui::AddRow(form, QStringLiteral("Host:"), txtName);
        if (IsHost(type_))
            editorui::AddHint(form, QStringLiteral("(Leave blank to specify A-Record for the domain name.)"));
        if (type_ == permtype::TXT)
            editorui::AddHint(form, QStringLiteral("(Leave blank to specify TXT-Record for the domain name.)"));
    }
    if (IsHost(type_)) {
        ipData = new ctlIP(frame);
        editorui::AddRow(form, QStringLiteral("IP Address:"), ipData);
        txtData6 = new QLineEdit(frame);
        editorui::AddRow(form, QStringLiteral("IPv6 Address:"), txtData6);
        editorui::AddHint(form, QStringLiteral("(Or an IPv6 address instead, for an AAAA-Record.)"));
    }
    if (type_ == permtype::TXT) {
        txtText = new QPlainTextEdit(frame);
        txtText->setTabChangesFocus(true);
        txtText->setLineWrapMode(QPlainTextEdit::NoWrap);
        txtText->setFixedHeight(txtText->fontMetrics().lineSpacing() * 4 + 2 * txtText->frameWidth() + 8);
        editorui::AddRow(form, QStringLiteral("Text:"), txtText);
        editorui::AddHint(form, QStringLiteral("(One string per line, up to 255 characters each.)"));
    }
    if (type_ == permtype::SRV) {
        txtService = new QLineEdit(frame);
        txtService->setMaxLength(63);
        editorui::AddRow(form, QStringLiteral("Service:"), txtService);
        editorui::AddHint(form, QStringLiteral("(For example _sip, _ldap, _xmpp-client or _caldavs.)"));
        comProtocol = new QComboBox(frame);
        comProtocol->setEditable(true);
        comProtocol->setInsertPolicy(QComboBox::NoInsert);
        comProtocol->addItems({QStringLiteral("_tcp"), QStringLiteral("_udp")});
        comProtocol->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        editorui::AddRow(form, QStringLiteral("Protocol:"), comProtocol);
        txtPriority = NumberBox(frame, 5);
        editorui::AddRow(form, QStringLiteral("Priority:"), txtPriority);
        txtWeight = NumberBox(frame, 5);
        editorui::AddRow(form, QStringLiteral("Weight:"), txtWeight);
        txtPort = NumberBox(frame, 5);
        editorui::AddRow(form, QStringLiteral("Port:"), txtPort);
    }
    if (l.dataLabel) {
        txtData = new QLineEdit(frame);
        editorui::AddRow(form, QString::fromUtf8(l.dataLabel), txtData);
    }
    if (type_ == permtype::MX) {
        txtPref = NumberBox(frame, 3);
        editorui::AddRow(form, QStringLiteral("Preference:"), txtPref);
    }
    txtTTL = new ctlTTL(frame);
    txtTTL->setObjectName(type_ == permtype::MX ? "ctlTTL1" : "txtTTL");
    editorui::AddRow(form, QStringLiteral("TTL:"), txtTTL);
}

void frmPRRecord::Show(const modEditor::RecordFields& f) {
    txtDomain->setText(QString::fromStdString(f.Domain));
    if (txtName) txtName->setText(QString::fromStdString(f.Name));
    if (txtData) txtData->setText(QString::fromStdString(f.Data));
    if (ipData) ipData->SetText(QString::fromStdString(f.Data));
    if (txtPref) txtPref->setText(QString::fromStdString(f.Pref));
    if (txtData6) txtData6->setText(QString::fromStdString(f.Data6));
    if (txtText) txtText->setPlainText(QString::fromStdString(f.Text));
    if (txtService) txtService->setText(QString::fromStdString(f.Service));
    if (comProtocol) comProtocol->setEditText(QString::fromStdString(f.Protocol));
    if (txtPriority) txtPriority->setText(QString::fromStdString(f.Priority));
    if (txtWeight) txtWeight->setText(QString::fromStdString(f.Weight));
    if (txtPort) txtPort->setText(QString::fromStdString(f.Port));
    txtTTL->SetSeconds(f.TTL);
}

namespace {

// Applies a leave-field rule to a box.
void Leave(QLineEdit* box, std::string (*rule)(std::string_view)) {
    if (box) box->setText(QString::fromStdString(rule(box->text().toStdString())));
}

}  // namespace

bool frmPRRecord::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::FocusOut) {
        if (o == txtName) Leave(txtName, type_ == permtype::TXT ? modEditor::LeaveOwner : modEditor::LeaveLabel);
        if (o == txtData)
            txtData->setText(QString::fromStdString(
                modEditor::LeaveTarget(txtData->text().toStdString(), txtDomain->text().toStdString())));
        for (QLineEdit* number : {txtPref, txtPriority, txtWeight, txtPort})
            if (o == number) Leave(number, modEditor::LeavePref);
        if (o == txtData6) Leave(txtData6, modEditor::LeaveIPv6);
        if (o == txtService) Leave(txtService, modEditor::LeaveServiceLabel);
        if (comProtocol && o == comProtocol->lineEdit()) Leave(comProtocol->lineEdit(), modEditor::LeaveServiceLabel);
    }
    return QDialog::eventFilter(o, e);
}

modEditor::RecordFields frmPRRecord::Fields() {
    modEditor::RecordFields f;
    f.Domain = txtDomain->text().toStdString();
    if (txtName) {
        Leave(txtName, type_ == permtype::TXT ? modEditor::LeaveOwner : modEditor::LeaveLabel);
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
        Leave(txtPref, modEditor::LeavePref);
        f.Pref = txtPref->text().toStdString();
    }
    if (txtData6) {
        Leave(txtData6, modEditor::LeaveIPv6);
        f.Data6 = txtData6->text().toStdString();
    }
    if (txtText) f.Text = txtText->toPlainText().toStdString();
    if (txtService) {
        Leave(txtService, modEditor::LeaveServiceLabel);
        f.Service = txtService->text().toStdString();
        Leave(comProtocol->lineEdit(), modEditor::LeaveServiceLabel);
        f.Protocol = comProtocol->currentText().toStdString();
        std::string* numbers[3] = {&f.Priority, &f.Weight, &f.Port};
        QLineEdit* boxes[3] = {txtPriority, txtWeight, txtPort};
        for (size_t i = 0; i < 3; ++i) {
            Leave(boxes[i], modEditor::LeavePref);
            *numbers[i] = boxes[i]->text().toStdString();
        }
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
        case Field::Data6: return txtData6;
        case Field::Text: return txtText;
        case Field::Service: return txtService;
        case Field::Protocol: return comProtocol;
        case Field::Priority: return txtPriority;
        case Field::Weight: return txtWeight;
        case Field::Port: return txtPort;
        default: return nullptr;
    }
}

void frmPRRecord::OK() {
    // Takes the focus from the box being edited, so its leave rule runs even when Enter pressed
    // the button.
    cmdOK->setFocus(Qt::OtherFocusReason);
    modEditor::RecordFields f = Fields();
    // f is passed by reference because the check may change it as well as refuse it.
    auto refused = modEditor::RecordOK(ed_, type_, edit_, f);
    if (refused) {
        // The host dialog may have moved to a sub-domain before refusing.
        txtDomain->setText(QString::fromStdString(f.Domain));
        // After such a move the name is empty: "sales" typed under example.com has become the
        // sub-domain itself. Showing both fields lets the next O K start from what the editor now
        // shows.
        if (txtName) txtName->setText(QString::fromStdString(f.Name));
        editorui::Refuse(op_, *refused, FieldWidget(refused->Focus));
        return;
    }
    accept();
}
