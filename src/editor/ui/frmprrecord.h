// The host, name-server, alias, mail, text and service dialogs: one class,
// a layout per record type, one behaviour shared. Each is named as its own
// window (frmPRHost, frmPRNS, frmPRCNAME, frmPRMX, frmPRTXT, frmPRSRV). They
// show the fields, apply the leave-field rules and hand OK to the working
// copy's checks. The host dialog takes an IPv4 or an IPv6 address.
#pragma once

#include <QDialog>

#include "editor/perm_editor.h"
#include "editor/record_checks.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class ctlIP;
class ctlTTL;

class frmPRRecord : public QDialog {
    Q_OBJECT
public:
    // `editIndex` is the entry edited, 0 for a new record of `recType`.
    frmPRRecord(PermEditor& ed, Operator& op, int recType, int editIndex, QWidget* parent = nullptr);

    QLineEdit* txtDomain = nullptr;
    QLineEdit* txtName = nullptr;   // host and alias dialogs
    QLineEdit* txtData = nullptr;   // name-server, alias and mail dialogs
    ctlIP* ipData = nullptr;        // the host dialog's address
    QLineEdit* txtPref = nullptr;   // mail dialog
    QLineEdit* txtData6 = nullptr;  // the host dialog's IPv6 address
    QPlainTextEdit* txtText = nullptr;  // text dialog: one string per line
    QLineEdit* txtService = nullptr;    // service dialog
    QComboBox* comProtocol = nullptr;
    QLineEdit* txtPriority = nullptr;
    QLineEdit* txtWeight = nullptr;
    QLineEdit* txtPort = nullptr;
    ctlTTL* txtTTL = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    // The fields as they read now, leave-field rules applied.
    [[nodiscard]] modEditor::RecordFields Fields();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void BuildFields(QWidget* frame, class QFormLayout* form);
    void OK();
    void Show(const modEditor::RecordFields& f);
    QWidget* FieldWidget(Field f) const;

    PermEditor& ed_;
    Operator& op_;
    int type_;
    int edit_;
};
