// frmOptions: every setting of the settings file in one dialog. OK checks
// the fields, writes the file and restarts the services on the new values;
// Cancel leaves everything as it was.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLayout;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class Server;
class ctlTTL;

class frmOptions : public QDialog {
    Q_OBJECT
public:
    // The fields are loaded from `srv`'s settings and local addresses.
    explicit frmOptions(Server& srv, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The dialog built step by step: each frame with its fields, the
    // buttons, their places, the signals.
    struct Frames {
        QGroupBox *name, *log, *bind, *recursion, *cacheTime, *cname, *hosts;
    };
    QGroupBox* NameFrame();
    QGroupBox* LogFrame();
    QGroupBox* BindFrame();
    QGroupBox* RecursionFrame();
    QGroupBox* CacheTimeFrame();
    QGroupBox* CNAMEFrame();
    QGroupBox* HostsFrame();
    QLayout* Buttons();
    void LayOut(const Frames& f, QLayout* buttons);
    void Connect();
    void Load();
    void OnAdd();
    void OnRemove();
    void OnBrowse();
    void OnEdit();
    void OnHelp();
    void OnOK();
    // The focus-leave rules of every field, applied at once.
    void ApplyLeaveRules();

    Server& srv_;
    QLineEdit* txtName_;
    QCheckBox* chkLog_;
    QComboBox* comBind_;
    QCheckBox* chkRecur_;
    QCheckBox* chkStale_;
    QListWidget* List_;
    QPushButton* cmdAdd_;
    QPushButton* cmdRemove_;
    ctlTTL* ttlMin_;
    QCheckBox* chkCNAME_;
    QLineEdit* txtHosts_;
    QToolButton* cmdBrowse_;
    QPushButton* cmdEdit_;
    ctlTTL* ttlHosts_;
    QPushButton* cmdOK_;
    QPushButton* cmdCancel_;
    QToolButton* cmdHelp_;
};
