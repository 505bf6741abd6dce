/*
 * Shows one DHCP scope for editing. The constructor builds the fields and fills them from
 * OpenScope; OK gathers them into a ScopeFields and lets ScopeOK judge them, then closes the
 * dialog or points at the refused field. The boxes in txtIP stand for from, to, mask and gateway,
 * in the same order as ScopeFields::IP, so both are copied by index.
 */
#include "dhcp/ui/frmprdhcp.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "controls/ctlip.h"
#include "controls/ctlttl.h"
#include "editor/ui/dialog_parts.h"

frmPRDHCP::frmPRDHCP(PermEditor& ed, Operator& op, std::vector<std::string> localIPs, int editIndex, QWidget* parent)
    : QDialog(parent), ed_(ed), op_(op), localIPs_(std::move(localIPs)), edit_(editIndex) {
    setObjectName("frmPRDHCP");
    setWindowTitle(QStringLiteral("Orvanel - DHCP-Record"));
    auto [outer, frame] = editorui::Frame(this, QStringLiteral("DHCP-Record: ( Dynamic IP-Addresses )"));
    auto* form = new QFormLayout(frame);

    txtDomain = editorui::ReadOnlyBox(frame, palette().color(QPalette::Button));
    editorui::AddRow(form, QStringLiteral("Domain:"), txtDomain);
    // All four start as children of frame; the row layout below moves the first two into range.
    for (auto& box : txtIP) box = new ctlIP(frame);
    auto* range = new QWidget(frame);
    auto* row = new QHBoxLayout(range);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(txtIP[0]);
    auto* to = new QLabel(QStringLiteral("to"), range);
    to->setBuddy(txtIP[1]);
    row->addWidget(to);
    row->addWidget(txtIP[1]);
    row->addStretch(1);
    QLabel* from = editorui::AddRow(form, QStringLiteral("IP-Addresses:"), range);
    // The label's buddy is the first box, since range is only a container.
    from->setBuddy(txtIP[0]);
    range->setAccessibleName(QString());
    txtIP[0]->setAccessibleName(QStringLiteral("IP-Addresses from"));
    txtIP[1]->setAccessibleName(QStringLiteral("IP-Addresses to"));
    editorui::AddRow(form, QStringLiteral("Subnet Mask:"), txtIP[2]);
    editorui::AddRow(form, QStringLiteral("Default Gateway:"), txtIP[3]);
    txtTTL = new ctlTTL(frame);
    editorui::AddRow(form, QStringLiteral("Lease period:"), txtTTL);
    // As wide as the address row: boxes of 120 and a label of 12 give 2 * 120 + 12 + 6 = 258.
    txtDomain->setMinimumWidth(txtIP[0]->sizeHint().width() * 2 + to->sizeHint().width() + 6);

    auto b = editorui::AddButtons(this, outer);
    cmdOK = b.ok;
    cmdCancel = b.cancel;
    connect(cmdOK, &QPushButton::clicked, this, &frmPRDHCP::OK);
    connect(txtIP[2], &ctlIP::Entered, this, &frmPRDHCP::ProposeMask);

    const modDHCP::ScopeFields f = modDHCP::OpenScope(ed_, edit_);
    txtDomain->setText(QString::fromStdString(f.Domain));
    for (size_t i = 0; i < 4; ++i) txtIP[i]->SetText(QString::fromStdString(f.IP[i]));
    txtTTL->SetSeconds(f.TTL);
    setTabOrder(txtIP[0], txtIP[1]);
    txtIP[0]->setFocus();
}

void frmPRDHCP::ProposeMask() {
    // A mask already entered is never replaced by a proposal.
    if (!txtIP[2]->Text().isEmpty()) return;
    const std::string mask = modDHCP::ProposeMask(txtIP[0]->Text().toStdString());
    if (mask.empty()) return;
    txtIP[2]->SetText(QString::fromStdString(mask));
    // Selected so that typing replaces the proposed first part.
    txtIP[2]->Box(0)->selectAll();
}

void frmPRDHCP::OK() {
    // Pressing Enter can trigger OK while a field still has the focus; moving it first lets that
    // field finish its edit before it is read.
    cmdOK->setFocus(Qt::OtherFocusReason);
    modDHCP::ScopeFields f;
    f.Domain = txtDomain->text().toStdString();
    for (size_t i = 0; i < 4; ++i) {
        txtIP[i]->Normalise();
        f.IP[i] = txtIP[i]->Text().toStdString();
    }
    txtTTL->Settle();
    f.TTL = txtTTL->Seconds();
    // The boxes are refilled from f whether or not the scope was refused, so they show the values
    // as they stand after the check.
    auto refused = modDHCP::ScopeOK(ed_, edit_, f, localIPs_);
    for (size_t i = 0; i < 4; ++i) txtIP[i]->SetText(QString::fromStdString(f.IP[i]));
    if (refused) {
        // A Focus value not listed here falls back to the first address box.
        QWidget* field = refused->Focus == Field::IPTo      ? static_cast<QWidget*>(txtIP[1])
                         : refused->Focus == Field::Mask    ? static_cast<QWidget*>(txtIP[2])
                         : refused->Focus == Field::Gateway ? static_cast<QWidget*>(txtIP[3])
                         : refused->Focus == Field::TTL     ? static_cast<QWidget*>(txtTTL)
                                                            : static_cast<QWidget*>(txtIP[0]);
        editorui::Refuse(op_, *refused, field);
        return;
    }
    // Reached only when ScopeOK refused nothing.
    accept();
}
