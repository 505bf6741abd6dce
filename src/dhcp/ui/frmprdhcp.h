// The DHCP scope dialog: the range handed out in the shown domain, its
// mask, gateway and lease period. An empty mask is proposed from the first
// address when the mask box is entered.
#pragma once

#include <QDialog>

#include <array>
#include <string>
#include <vector>

#include "editor/scope_checks.h"

class QLineEdit;
class QPushButton;
class ctlIP;
class ctlTTL;

class frmPRDHCP : public QDialog {
    Q_OBJECT
public:
    // `localIPs` are the host's own addresses; `editIndex` 0 for a new scope.
    frmPRDHCP(PermEditor& ed, Operator& op, std::vector<std::string> localIPs, int editIndex,
              QWidget* parent = nullptr);

    QLineEdit* txtDomain = nullptr;
    std::array<ctlIP*, 4> txtIP{};
    ctlTTL* txtTTL = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

private:
    void OK();
    void ProposeMask();

    PermEditor& ed_;
    Operator& op_;
    std::vector<std::string> localIPs_;
    int edit_;
};
