/*
 * Asks for a domain name and a top level, starting from a proposal split out of the server's own
 * name, and opens the sign-up page for the pair. Both fields pass through the same cleaning
 * functions when they lose the focus and again on OK, so either way gives the same text. OK checks
 * the cleaned name: a problem is shown and the dialog stays open, otherwise the page is opened and
 * the dialog accepted.
 */
#include "ui/regdom.h"

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/fixed_window.h"

#include "base/ip.h"
#include "server/links.h"
#include "server/server.h"

frmRegDom::frmRegDom(Server& srv, QWidget* parent) : QDialog(parent), srv_(srv) {
    setObjectName("frmRegDom");
    setWindowTitle("Orvanel - Internet Domain Name");

    auto* frame = new QGroupBox("Register Internet Domain Name:", this);
    txtName_ = new QLineEdit(frame);
    txtName_->setObjectName("txtName");
    // A single DNS label may have at most 63 characters, and the top level is entered apart.
    txtName_->setMaxLength(63);
    txtName_->setAccessibleName(frame->title());
    txtName_->setMinimumWidth(txtName_->fontMetrics().horizontalAdvance(QString(24, 'x')));
    auto* dot = new QLabel(".", frame);
    QFont big = dot->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.6);
    dot->setFont(big);
    comDot_ = new QComboBox(frame);
    comDot_->setObjectName("comDot");
    comDot_->setEditable(true);
    // Without this, pressing Enter in the editable box would add the typed text to the list.
    comDot_->setInsertPolicy(QComboBox::NoInsert);
    comDot_->addItems({"com", "net", "org"});
    comDot_->setAccessibleName("Top-level domain");
    comDot_->setMinimumContentsLength(4);
    auto* note = new QLabel(
        "Clicking OK will open the \"Network Solutions\" registration page in your web-browser.", frame);
    note->setWordWrap(true);
    // Two even lines rather than one long one.
    note->setMinimumWidth(note->fontMetrics().horizontalAdvance(note->text()) / 2 + 30);
    auto* row = new QHBoxLayout;
    row->addWidget(txtName_, 1);
    row->addWidget(dot);
    row->addWidget(comDot_);
    auto* inFrame = new QVBoxLayout(frame);
    inFrame->addLayout(row);
    inFrame->addWidget(note);

    auto* ok = new QPushButton("O K", this);
    ok->setObjectName("cmdOK");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cmdCancel");
    // Push buttons in a dialog are auto-default; with that off, Enter presses O K even while
    // Cancel has the focus.
    cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* all = new QVBoxLayout(this);
    all->addWidget(frame);
    all->addLayout(buttons);
    FixedDialog(this);

    txtName_->installEventFilter(this);
    comDot_->installEventFilter(this);
    connect(ok, &QPushButton::clicked, this, &frmRegDom::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    const modOpenURL::DomainChoice start = modOpenURL::DomainFromServerName(srv_.Options.NAME);
    txtName_->setText(QString::fromStdString(start.Name));
    // A top level that is not in the list gives index -1, which selects nothing and leaves the box
    // blank.
    comDot_->setCurrentIndex(comDot_->findText(QString::fromStdString(start.TopLevel)));
}

bool frmRegDom::eventFilter(QObject* watched, QEvent* e) {
    if (watched == txtName_ && e->type() == QEvent::FocusIn) {
        // Selecting waits for the next turn of the event loop, because a mouse click that brings
        // the focus goes on to place the cursor and would undo the selection. By then the focus
        // may have moved on, hence the check.
        QTimer::singleShot(0, txtName_, [this] {
            if (txtName_->hasFocus()) txtName_->selectAll();
        });
    } else if (watched == txtName_ && e->type() == QEvent::FocusOut) {
        txtName_->setText(QString::fromStdString(modMain::CleanName(txtName_->text().toStdString())));
    } else if (watched == comDot_ && e->type() == QEvent::FocusOut) {
        comDot_->setEditText(QString::fromStdString(modOpenURL::CleanTopLevel(comDot_->currentText().toStdString())));
    }
    // The focus events are watched, not swallowed: the fields still need them for their own cursor
    // and completion.
    return QDialog::eventFilter(watched, e);
}

void frmRegDom::OnOK() {
    // The rules of leaving the fields, for the one that may still have the focus.
    const std::string name = modMain::CleanName(txtName_->text().toStdString());
    const std::string top = modOpenURL::CleanTopLevel(comDot_->currentText().toStdString());
    txtName_->setText(QString::fromStdString(name));
    comDot_->setEditText(QString::fromStdString(top));
    if (auto problem = modOpenURL::CheckDomainName(name)) {
        srv_.op.ShowMessage(*problem, MsgIcon::Information, MsgButtons::OK);
        txtName_->setFocus(Qt::OtherFocusReason);
        return;
    }
    modOpenURL::OpenURL(srv_.op, modOpenURL::SignUpAddress(name, top));
    accept();
}
