// frmQuery, the DNS look-up window: asks one question of a DNS server over
// its own UDP socket on the event loop and shows the decoded reply. Its
// socket is read inside the one dispatch and waits while a hold lasts. When
// the server asked is Orvanel itself, each record line also says where
// the record came from.
#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lookup/query.h"
#include "lookup/sources.h"
#include "app/dispatch.h"
#include "app/udp_socket.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSocketNotifier;
class Server;

class frmQuery : public QDialog {
    Q_OBJECT
public:
    // `dnsPort` is the port Orvanel serves DNS on; the window asks it there.
    frmQuery(Server& srv, int dnsPort, QWidget* parent = nullptr);
    ~frmQuery() override;

    // Asks for the number of the type "Other..." stands for, starting at
    // `current`; nothing when the operator cancels. A test replaces it.
    std::function<std::optional<int>(int current)> AskTypeNumber;

    // The query type chosen in the list.
    [[nodiscard]] int QueryType() const { return type_; }
    [[nodiscard]] const modLookup::Session& Session() const { return session_; }
    // The local port the last query left from; 0 when no socket is open.
    [[nodiscard]] int LocalPort() const { return localPort_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    // The window built step by step: the query group, the buttons, the answer.
    void BuildQueryGroup();
    QLayout* BuildButtons();
    QGroupBox* BuildAnswer();
    void Load();
    void TypeChosen(int index);
    void CleanNameField();
    void Start();
    // Drops the query waiting, if any; `label` names a failure in the report.
    void StopQuery(const char* label);
    void Readable();
    void Show(const modLookup::Decoded& decoded);
    void CloseSocket();
    // Idle, or waiting for an answer from `server` (as the status line names it).
    void SetIdle(bool idle, const QString& server = {});

    Server& srv_;
    int dnsPort_;
    int type_ = 1;
    int typeIndex_ = 1;   // the list entry type_ came from
    int otherType_ = 65280;  // the number "Other..." last asked for
    modLookup::Session session_;
    std::unique_ptr<modLookup::SourceWatch> watch_;
    UdpSocket socket_;
    // A child of the window, retired with deleteLater: its own handler may
    // be on the stack when the socket closes.
    QSocketNotifier* notifier_ = nullptr;
    // Quiet while a modal box holds the sockets, as the server's are.
    Dispatch::HoldWatch holdWatch_;
    int localPort_ = 0;

    QGroupBox* query_ = nullptr;
    QComboBox* comType_ = nullptr;
    QLineEdit* LabelType_ = nullptr;
    QLabel* lblName_ = nullptr;
    QLineEdit* txtName_ = nullptr;
    QComboBox* comServer_ = nullptr;
    QPushButton* cmdStart_ = nullptr;
    QPushButton* cmdStop_ = nullptr;
    QPushButton* cmdExit_ = nullptr;
    QPlainTextEdit* txtAnswer_ = nullptr;
    QLabel* lblStatus_ = nullptr;
};

// Shows the look-up window kept in `window` (its owner's slot for it),
// made on first use and deleted when it closes, which empties the slot;
// while it is open, it is brought to the front.
frmQuery* OpenQueryWindow(QPointer<frmQuery>& window, Server& srv, int dnsPort, QWidget* owner);
