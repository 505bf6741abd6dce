/*
 * Builds the look-up dialog and carries one question at a time from its fields to a UDP socket and
 * back into the answer box. Start reads the fields, has session_ make the query, binds a fresh
 * socket and arms watch_. Readable hands arriving datagrams to session_ until one decodes, and
 * Show then prints its lines beside the sources watch_ caught. The socket, its notifier and the
 * enabled state of the buttons change together: a question ends, by reply or by StopQuery, with
 * CloseSocket first and SetIdle after it.
 */
#include "lookup/ui/query_window.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QComboBox>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "base/ip.h"
#include "controls/window_place.h"
#include "dns/record.h"
#include "server/log.h"
#include "server/server.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

frmQuery::frmQuery(Server& srv, int dnsPort, QWidget* parent)
    : QDialog(parent),
      srv_(srv),
      dnsPort_(dnsPort),
      session_(srv),
      holdWatch_([this](bool held) {
          // Between queries there is no notifier, so the pointer is tested. One made while a hold
          // is already on gets its state in Start.
          if (notifier_) notifier_->setEnabled(!held);
      }) {
    setObjectName("frmQuery");
    setWindowTitle("Orvanel - DNS Look Up");
    setSizeGripEnabled(true);
    BuildQueryGroup();
    QLayout* buttons = BuildButtons();
    QGroupBox* answer = BuildAnswer();
    auto* top = new QHBoxLayout;
    top->addWidget(query_, 1);
    top->addLayout(buttons);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(top);
    outer->addWidget(answer, 1);

    // With the answer's few lines and the server row this is taller than
    // 219 pixels, the smallest the window may be in any case.
    setMinimumSize(QSize(457, 219).expandedTo(outer->minimumSize()));
    resize(QSize(640, 400).expandedTo(minimumSize()));
    RememberPlace(this, "lookup");

    AskTypeNumber = [this](int current) -> std::optional<int> {
        Dispatch::Hold hold;  // a modal box: the sockets wait
        bool ok = false;
        const int n = QInputDialog::getInt(this, windowTitle(), "Record type number (1 to 65535):", current, 1,
                                           65535, 1, &ok);
        if (!ok) return std::nullopt;
        return n;
    };
    // Connected before Load, which relies on TypeChosen to fill in the description when it selects
    // the first type.
    connect(comType_, &QComboBox::currentIndexChanged, this, &frmQuery::TypeChosen);
    connect(cmdStart_, &QPushButton::clicked, this, &frmQuery::Start);
    connect(cmdStop_, &QPushButton::clicked, this, [this] { StopQuery("frmQuery cmdStop"); });
    connect(cmdExit_, &QPushButton::clicked, this, &frmQuery::close);
    Load();
}

void frmQuery::BuildQueryGroup() {
    query_ = new QGroupBox("Query:", this);
    auto* typeLabel = new QLabel("Record Type:", query_);
    comType_ = new QComboBox(query_);
    comType_->setObjectName("comType");
    comType_->setAccessibleName("Record Type:");
    typeLabel->setBuddy(comType_);
    LabelType_ = new QLineEdit(query_);
    LabelType_->setObjectName("LabelType");
    LabelType_->setReadOnly(true);
    LabelType_->setFocusPolicy(Qt::NoFocus);
    LabelType_->setAccessibleName("Record type description");
    {
        // Wide enough for the longest description, so none is ever cut.
        int widest = 0;
        for (const auto& t : modLookup::QueryTypes)
            widest = std::max(widest, LabelType_->fontMetrics().horizontalAdvance(t.Description));
        // The extra room is for the field's own frame and margins: a description 200 pixels wide
        // with 7-pixel average characters gives 200 + 14 + 8 = 222.
        LabelType_->setMinimumWidth(widest + 2 * LabelType_->fontMetrics().averageCharWidth() + 8);
    }
    lblName_ = new QLabel("Domain Name:", query_);
    lblName_->setObjectName("lblName");
    txtName_ = new QLineEdit(query_);
    txtName_->setObjectName("txtName");
    txtName_->setAccessibleName("Domain Name:");
    lblName_->setBuddy(txtName_);
    // The focus events of the name field arrive in eventFilter, which selects or cleans its text.
    txtName_->installEventFilter(this);
    auto* serverLabel = new QLabel("Server:", query_);
    comServer_ = new QComboBox(query_);
    comServer_->setObjectName("comServer");
    comServer_->setEditable(true);
    // Return in an editable box would otherwise add the typed address to the list.
    comServer_->setInsertPolicy(QComboBox::NoInsert);
    comServer_->setAccessibleName("Server:");
    comServer_->setToolTip("The DNS server to ask: an address, or address:port");
    serverLabel->setBuddy(comServer_);

    auto* grid = new QGridLayout(query_);
    grid->addWidget(typeLabel, 0, 0);
    grid->addWidget(comType_, 0, 1);
    grid->addWidget(LabelType_, 0, 2);
    grid->addWidget(lblName_, 1, 0);
    grid->addWidget(txtName_, 1, 1, 1, 2);
    grid->addWidget(serverLabel, 2, 0);
    grid->addWidget(comServer_, 2, 1, 1, 2);
    grid->setColumnStretch(2, 1);
}

QLayout* frmQuery::BuildButtons() {
    cmdStart_ = new QPushButton("Start", this);
    cmdStart_->setObjectName("cmdStart");
    cmdStart_->setDefault(true);
    cmdStop_ = new QPushButton("Stop", this);
    cmdStop_->setObjectName("cmdStop");
    cmdStop_->setEnabled(false);
    cmdExit_ = new QPushButton("E&xit", this);
    cmdExit_->setObjectName("cmdExit");
    // In a dialog, an auto-default button takes Return while it has the focus. With that off for
    // Exit and Stop, Return goes to the button SetIdle made the default.
    cmdExit_->setAutoDefault(false);
    cmdStop_->setAutoDefault(false);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(cmdStart_);
    buttons->addWidget(cmdStop_);
    buttons->addWidget(cmdExit_);
    buttons->addStretch(1);
    return buttons;
}

QGroupBox* frmQuery::BuildAnswer() {
    auto* answer = new QGroupBox("Answer:", this);
    txtAnswer_ = new QPlainTextEdit(answer);
    txtAnswer_->setObjectName("txtAnswer");
    txtAnswer_->setAccessibleName("Answer:");
    txtAnswer_->setReadOnly(true);
    // A wrapped line would break up the source column, which Show lines up with a single tab stop.
    txtAnswer_->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtAnswer_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtAnswer_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font("Arial");
    font.setPointSizeF(8.25);
    txtAnswer_->setFont(font);
    // The status line says what the window waits for; empty, it keeps its
    // line, so the window does not jump when a question starts.
    lblStatus_ = new QLabel(answer);
    lblStatus_->setObjectName("lblStatus");
    lblStatus_->setAccessibleName("Status");
    lblStatus_->setMinimumHeight(lblStatus_->fontMetrics().height());
    auto* column = new QVBoxLayout(answer);
    column->addWidget(txtAnswer_);
    column->addWidget(lblStatus_);
    // The answer keeps room for a few lines.
    txtAnswer_->setMinimumHeight(static_cast<int>(QFontMetricsF(font).lineSpacing() * 5) + 2 * txtAnswer_->frameWidth() +
                                 txtAnswer_->horizontalScrollBar()->sizeHint().height());
    return answer;
}

// Child objects are deleted by the base class, after the members are gone, so the notifier has to
// be switched off here, while socket_ still exists.
frmQuery::~frmQuery() { CloseSocket(); }

void frmQuery::Load() {
    try {
        // Start, StopQuery and Show use watch_ without testing it, so it is made before the other
        // steps here, which may throw.
        watch_ = std::make_unique<modLookup::SourceWatch>(srv_);
        {
            // The first entry added becomes the current one, which would run TypeChosen while the
            // list is still being filled. The entries must keep the order of QueryTypes, because
            // TypeChosen uses the list position as an index into it.
            const QSignalBlocker quiet(comType_);
            for (const auto& t : modLookup::QueryTypes) comType_->addItem(t.Entry, t.Type);
        }
        // 127.0.0.1 first; then Orvanel's bound address and the servers it
        // forwards to, so the same question can be put to each in turn.
        QStringList servers{"127.0.0.1"};
        // Compares addresses after CleanIP and drops empty ones and repeats, so an address that is
        // both bound and forwarded to is listed once.
        auto offer = [&servers](const std::string& ip) {
            const QString s = Q(modIP::CleanIP(ip));
            if (!s.isEmpty() && !servers.contains(s)) servers << s;
        };
        offer(srv_.Options.DNSBIND);
        for (const auto& ns : srv_.Options.ExtServers) offer(ns);
        comServer_->addItems(servers);
        comServer_->setCurrentIndex(0);
        // Signals are live again, so moving to "A" runs TypeChosen, which sets type_ and the
        // labels.
        comType_->setCurrentIndex(comType_->findText("A"));
    } catch (...) {
        modMain::ReportError(srv_, "frmQuery Load");
    }
}

// Turns a list position into type_ and the matching labels. typeIndex_ and type_ are written only
// after a prompt for "Other..." has been answered, so cancelling it leaves the earlier choice
// whole.
void frmQuery::TypeChosen(int index) {
    try {
        // Qt reports -1 when no entry is current; as a size_t that would index far outside
        // QueryTypes.
        if (index < 0) return;
        const auto& t = modLookup::QueryTypes[static_cast<size_t>(index)];
        int type = t.Type;
        std::string description = t.Description;
        if (type == modLookup::kOtherType) {
            // With no function set, "Other..." counts as cancelled.
            const std::optional<int> n = AskTypeNumber ? AskTypeNumber(otherType_) : std::nullopt;
            if (!n) {
                // Cancelled: the type chosen before stays.
                const QSignalBlocker quiet(comType_);
                comType_->setCurrentIndex(typeIndex_);
                return;
            }
            // The number is kept as the start of the next prompt: after 65280 is changed to 99,
            // the box opens with 99.
            otherType_ = type = *n;
            description = modLookup::OtherTypeDescription(type);
        }
        typeIndex_ = index;
        lblName_->setText("Domain Name:");
        LabelType_->setText(Q(description));
        // setText leaves the cursor at the end, which could scroll the start of a long description
        // out of sight.
        LabelType_->setCursorPosition(0);
        type_ = type;
        // The test is on the type and not on the list entry, so 12, the number of PTR, typed under
        // "Other..." also turns the field into one for an IP address.
        if (type_ == rtype::PTR) {
            txtName_->setText(Q(modIP::CleanIP(txtName_->text().toStdString())));
            lblName_->setText("IP Address:");
        }
        txtName_->setAccessibleName(lblName_->text());
    } catch (...) {
        modMain::ReportError(srv_, "frmQuery comType");
    }
}

void frmQuery::CleanNameField() {
    const std::string typed = txtName_->text().toStdString();
    const std::string clean = modLookup::CleanTyped(typed, type_);
    // Written back only when it differs, as setText moves the cursor and clears the undo history.
    if (clean != typed) txtName_->setText(Q(clean));
}

bool frmQuery::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtName_) {
        if (event->type() == QEvent::FocusIn) {
            // After the click that gave the focus has placed the cursor.
            QTimer::singleShot(0, txtName_, [this] { txtName_->selectAll(); });
        } else if (event->type() == QEvent::FocusOut) {
            CleanNameField();
        }
    }
    // Nothing is swallowed here: the field still handles its own focus events.
    return QDialog::eventFilter(watched, event);
}

void frmQuery::SetIdle(bool idle, const QString& server) {
    // Read before the buttons change, because disabling the focused button takes its focus away.
    // When Stop had it, the name field gets it at the end; otherwise the operator's focus is left
    // alone.
    const bool stopHadFocus = cmdStop_->hasFocus();
    // Disabling the group disables the fields in it, so type, name and server stay as they were
    // asked until the question ends.
    query_->setEnabled(idle);
    cmdStart_->setEnabled(idle);
    cmdStop_->setEnabled(!idle);
    // Return acts on what can be done now: Stop while a question waits.
    cmdStart_->setDefault(idle);
    cmdStop_->setDefault(!idle);
    lblStatus_->setText(idle ? QString() : "Waiting for an answer from " + server + "...");
    if (!idle)
        cmdStop_->setFocus(Qt::OtherFocusReason);
    else if (stopHadFocus)
        txtName_->setFocus(Qt::OtherFocusReason);
}

void frmQuery::Start() {
    try {
        // The focus leaving the name field cleans it; do the same here.
        cmdStart_->setFocus();
        CleanNameField();
        const std::string typed = txtName_->text().toStdString();
        if (typed.empty()) return;
        const auto target = modLookup::ParseTarget(srv_, comServer_->currentText().toStdString(), dnsPort_);
        if (!target) {
            srv_.op.ShowMessage("Please enter the address of a DNS server, such as 127.0.0.1 or 10.0.0.1:53.",
                                MsgIcon::Warning, MsgButtons::OK);
            comServer_->setFocus();
            return;
        }
        SetIdle(false, target->Port == 53 ? Q(target->IP) : QString("%1:%2").arg(Q(target->IP)).arg(target->Port));
        txtAnswer_->clear();
        // Must run before Expect below, which takes the query's number from session_.Counter().
        const std::string query = session_.Start(type_, typed, *target);

        // A new socket, on a port the system picks, for every query: a late
        // reply to an earlier one never reaches it.
        CloseSocket();
        UdpSocket::Options options;
        options.bufferBytes = 1 << 16;
        if (socket_.Bind("", 0, options)) return;  // stays waiting; Stop ends it
        // Bound to port 0, the socket got its port from the system, so it has to be asked for. If
        // that fails, localPort_ stays at the 0 CloseSocket left.
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (getsockname(socket_.Fd(), reinterpret_cast<sockaddr*>(&local), &length) == 0)
            localPort_ = ntohs(local.sin_port);
        notifier_ = new QSocketNotifier(socket_.Fd(), QSocketNotifier::Read, this);
        // A hold may already be on, and a notifier starts out enabled, so it takes the present
        // state here; later changes come through holdWatch_.
        notifier_->setEnabled(!Dispatch::Held());
        connect(notifier_, &QSocketNotifier::activated, this, [this] { Dispatch::Run([this] { Readable(); }); });
        // Armed before the query is queued, so that a reply from Orvanel itself cannot go out
        // unnoticed; and after the bind, as the watch needs the local port.
        watch_->Expect(localPort_, session_.Counter(), modLookup::QuestionName(typed, type_), type_);
        // A failed send is not reported: the window waits until Stop.
        if (!socket_.Queue(target->IP, target->Port, query)) (void)socket_.Flush();
    } catch (...) {
        modMain::ReportError(srv_, "frmQuery cmdStart");
    }
}

// Also runs from done, with or without a question waiting. A failure is reported and goes no
// further, so done can still close the window.
void frmQuery::StopQuery(const char* label) {
    try {
        CloseSocket();
        session_.Stop();
        watch_->Clear();
        SetIdle(true);
    } catch (...) {
        modMain::ReportError(srv_, label);
    }
}

void frmQuery::Readable() {
    std::optional<modLookup::Decoded> decoded;
    // Bounded: a flood of stray datagrams must not hold the event loop.
    for (int batches = 0; batches < 16 && socket_.IsOpen() && !decoded; ++batches) {
        // Datagrams left over after 16 batches are not lost: the notifier fires again while the
        // socket has data.
        const auto& batch = socket_.ReceiveBatch();
        if (batch.empty()) break;
        for (const auto& d : batch) {
            // A datagram session_ does not accept yields nothing and the loop goes on. The first
            // accepted one ends both loops.
            decoded = session_.Receive(d.ip, d.port, d.data);
            if (decoded) break;
        }
    }
    // Only strays came: the socket stays open and the window goes on waiting.
    if (!decoded) return;
    // This runs inside the notifier's own signal, which is why CloseSocket must not delete it
    // outright.
    CloseSocket();
    SetIdle(true);
    Show(*decoded);
}

void frmQuery::Show(const modLookup::Decoded& decoded) {
    std::vector<std::string> sources;
    // Holds one entry for each decoded line, or stays empty when no reply was caught, as when
    // another server was asked. It is a copy, so the watch can be cleared straight after.
    if (watch_->Caught()) sources = modLookup::SourceColumn(decoded, *watch_->Caught());
    watch_->Clear();
    // The sources stand in a column of their own, one tab stop to the right
    // of the longest line that has one.
    const QFontMetricsF metrics(txtAnswer_->font());
    qreal widest = 0;
    for (size_t i = 0; i < sources.size(); ++i)
        if (!sources[i].empty()) widest = std::max(widest, metrics.horizontalAdvance(Q(decoded.Lines[i])));
    // With a longest sourced line of 300 pixels and four spaces of 12, the stop is at 312, and the
    // tab of every sourced line lands there. With no sources the text has no tabs and the old stop
    // does not matter.
    if (widest > 0) txtAnswer_->setTabStopDistance(widest + metrics.horizontalAdvance("    "));
    // The column's heading stands on the heading line above its first entry.
    std::optional<size_t> heading;
    for (size_t i = 0; i < sources.size() && !heading; ++i) {
        if (sources[i].empty()) continue;
        for (size_t j = i; j-- > 0;) {
            const std::string& l = decoded.Lines[j];
            if (!l.empty() && l.back() == ':') {
                heading = j;
                break;
            }
        }
        // Only the first sourced line counts; if no heading stands above it, the column goes
        // without a title.
        break;
    }
    QString text;
    for (size_t i = 0; i < decoded.Lines.size(); ++i) {
        text += Q(decoded.Lines[i]);
        if (i < sources.size() && !sources[i].empty()) text += "\t" + Q(sources[i]);
        if (heading && i == *heading) text += "\tSource:";
        text += "\n";
    }
    txtAnswer_->setPlainText(text);
}

// May be called with nothing open, as Start does before the first query.
void frmQuery::CloseSocket() {
    if (notifier_) {
        // The object lives on until the event loop deletes it, and the system may give the closed
        // descriptor's number to the next socket, so it is silenced at once.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    socket_.Close();
    localPort_ = 0;
}

void frmQuery::done(int result) {
    // Exit, Escape and the window's close button all end here.
    StopQuery("frmQuery Unload");
    QDialog::done(result);
}

frmQuery* OpenQueryWindow(QPointer<frmQuery>& window, Server& srv, int dnsPort, QWidget* owner) {
    // dnsPort and owner count only when the window is made; one already open keeps those it was
    // made with.
    if (!window) {
        window = new frmQuery(srv, dnsPort, owner);
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}
