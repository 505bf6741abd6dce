// frmRegDom: sends the operator to the registrar's sign-up page for a new
// Internet domain name, proposed from the server's own name.
#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class Server;

class frmRegDom : public QDialog {
    Q_OBJECT
public:
    explicit frmRegDom(Server& srv, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void OnOK();

    Server& srv_;
    QLineEdit* txtName_;
    QComboBox* comDot_;
};
