// The domain dialog: a new domain or sub-domain, or an existing domain's
// authority and start-of-authority data. The rows shown follow the
// authority chosen; the zone-transfer timers are kept out of view.
#pragma once

#include <QDialog>

#include "editor/domain_checks.h"

class QComboBox;
class QFormLayout;
class QLineEdit;
class QPushButton;
class ctlTTL;

class frmPRDom : public QDialog {
    Q_OBJECT
public:
    // `serverName` is the NAME setting; `editIndex` 0 for a new domain.
    frmPRDom(PermEditor& ed, Operator& op, std::string serverName, int editIndex, QWidget* parent = nullptr);

    QLineEdit* txtName = nullptr;
    QComboBox* comAuth = nullptr;
    QLineEdit* txtPrim = nullptr;
    QLineEdit* txtEMail = nullptr;
    ctlTTL* txtTTL = nullptr;  // txtNum(4)
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    // The fields as they read now, leave-field rules applied.
    [[nodiscard]] modEditor::DomainFields Fields();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void OK();
    void ShowRows(int authority);
    // The rows of `authority` shown, the dialog sized and placed anew.
    void Arrange(int authority);

    PermEditor& ed_;
    Operator& op_;
    std::string serverName_;
    int edit_;
    modEditor::DomainFields opened_;  // keeps the hidden timers
    QFormLayout* form_ = nullptr;
};
