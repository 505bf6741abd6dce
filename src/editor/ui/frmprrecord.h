// The host, name-server, alias and mail dialogs: one class, a layout per
// record type, one behaviour shared. Each is named as its own window
// (frmPRHost, frmPRNS, frmPRCNAME, frmPRMX). They show the fields, apply the
// leave-field rules and hand OK to the working copy's checks.
#pragma once

#include <QDialog>

#include "editor/perm_editor.h"
#include "editor/record_checks.h"

class QLineEdit;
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
    ctlTTL* txtTTL = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    // The fields as they read now, leave-field rules applied.
    [[nodiscard]] modEditor::RecordFields Fields();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void OK();
    void Show(const modEditor::RecordFields& f);
    QWidget* FieldWidget(Field f) const;

    PermEditor& ed_;
    Operator& op_;
    int type_;
    int edit_;
};
