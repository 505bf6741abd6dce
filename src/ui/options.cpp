/*
 * Builds the settings dialog, fills it from the server's options and, on O K, checks and stores
 * what was entered. The constructor makes the frames, lays them out, connects the signals and
 * loads the values, in that order, since the later steps use widgets the earlier ones made. While
 * the dialog is up, the edits live only in its widgets: the event filter tidies a text field when
 * it is left, and OnOK tidies once more, gathers an OptionsForm and passes it to CheckOptions and
 * then to StoreOptions. Cancel just rejects, so the edits are dropped with the dialog.
 */
#include "ui/options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "controls/ctlttl.h"
#include "controls/fixed_window.h"
#include "server/options_form.h"
#include "server/server.h"

namespace {

// The widgets hold QString and the modMain functions work on std::string. Both conversions go
// through UTF-8, so text outside ASCII survives the round trip.
std::string Std(const QString& s) { return s.toStdString(); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Left in the frame even for the check boxes, whose own direction is
// reversed to put the caption first.
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignAbsolute;

// A check box with its caption on the left of the box.
QCheckBox* LeftCaptionCheck(const QString& caption, const char* name, QWidget* parent) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    c->setLayoutDirection(Qt::RightToLeft);
    return c;
}

QToolButton* PictureButton(QStyle::StandardPixmap pixmap, const QString& tip, const char* name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(parent->style()->standardIcon(pixmap));
    b->setToolTip(tip);
    // The button shows only an icon, so the tip is also the name a screen reader speaks.
    b->setAccessibleName(tip);
    b->setAutoRaise(false);
    return b;
}

// OnHelp shows this text. Its paragraphs open with the captions of the controls they explain, so a
// caption changed in a frame has to be changed here too.
const char* const kHelp =
    "Full Domain Name of this DNS Server: the name this server answers as, for example ns1.example.com.\n\n"
    "Write Log Files: keeps every activity line in a daily file in the folder \"logs\".\n\n"
    "Bind DNS to IP address: the local address the DNS service listens on; the empty entry means all "
    "addresses.\n\n"
    "Use external record resolution: questions this server cannot answer itself go to the external DNS "
    "servers listed below it, in order; otherwise they are resolved from the root servers.\n\n"
    "Answer from expired cache when no server answers: when the records of a question have expired and no "
    "server answers within about two seconds, the expired records (kept for a day) answer, with a TTL of "
    "30 seconds, while the servers are still asked.\n\n"
    "Minimum DNS cache time: records learned from other servers are kept at least this long.\n\n"
    "Auto resolve CNAME records: answers give the address an alias leads to, not the alias.\n\n"
    "Hosts File: a hosts file whose names this server answers, with the TTL given to them.\n\n"
    "O K stores the settings and restarts the services with them.";

}  // namespace

frmOptions::frmOptions(Server& srv, QWidget* parent) : QDialog(parent), srv_(srv) {
    setWindowTitle("Orvanel - Options");
    setObjectName("frmOptions");
    // Qt chains the focus in order of construction, so the order of these calls is also the tab
    // order: name, log, binding, resolution, cache time, CNAME, hosts, then the buttons.
    QGroupBox* nameFrame = NameFrame();
    QGroupBox* logFrame = LogFrame();
    QGroupBox* bindFrame = BindFrame();
    QGroupBox* recurFrame = RecursionFrame();
    QGroupBox* minFrame = CacheTimeFrame();
    QGroupBox* cnameFrame = CNAMEFrame();
    QGroupBox* hostsFrame = HostsFrame();
    QLayout* buttons = Buttons();
    // The frames are matched to the fields of Frames by position alone. All are group boxes, so
    // two swapped ones would still compile and merely appear in each other's place.
    LayOut({nameFrame, logFrame, bindFrame, recurFrame, minFrame, cnameFrame, hostsFrame}, buttons);
    Connect();
    Load();
}

QGroupBox* frmOptions::NameFrame() {
    auto* nameFrame = new QGroupBox("Full Domain Name of this DNS Server:", this);
    txtName_ = new QLineEdit(nameFrame);
    txtName_->setObjectName("txtName");
    txtName_->setAccessibleName(nameFrame->title());
    (new QVBoxLayout(nameFrame))->addWidget(txtName_);
    return nameFrame;
}

QGroupBox* frmOptions::LogFrame() {
    auto* logFrame = new QGroupBox("Log:", this);
    chkLog_ = LeftCaptionCheck("Write Log Files:", "chkLog", logFrame);
    auto* logLayout = new QVBoxLayout(logFrame);
    logLayout->addWidget(chkLog_, 0, kLeft);
    logLayout->addStretch();
    return logFrame;
}

QGroupBox* frmOptions::BindFrame() {
    auto* bindFrame = new QGroupBox("DNS Interface:", this);
    auto* bindLabel = new QLabel("Bind DNS to IP address:", bindFrame);
    comBind_ = new QComboBox(bindFrame);
    comBind_->setObjectName("comBind");
    comBind_->setEditable(true);
    // Enter in the edit would otherwise add the typed text to the drop-down list, which is to hold
    // just the choices put there by Load.
    comBind_->setInsertPolicy(QComboBox::NoInsert);
    comBind_->setAccessibleName(bindLabel->text());
    comBind_->setMinimumContentsLength(15);  // "255.255.255.255"
    // The width follows the 15 characters above and not the longest entry, so the box does not
    // grow when Load fills it after the layout is done.
    comBind_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    bindLabel->setBuddy(comBind_);
    auto* bindLayout = new QHBoxLayout(bindFrame);
    bindLayout->addWidget(bindLabel);
    bindLayout->addWidget(comBind_, 1);
    return bindFrame;
}

QGroupBox* frmOptions::RecursionFrame() {
    auto* recurFrame = new QGroupBox("DNS Record resolution:", this);
    chkRecur_ = LeftCaptionCheck("Use external record resolution:", "chkRecur", recurFrame);
    auto* listLabel = new QLabel("External DNS Servers IP Addresses:", recurFrame);
    List_ = new QListWidget(recurFrame);
    List_->setObjectName("List");
    List_->setAccessibleName(listLabel->text());
    QFont listFont("Arial");
    listFont.setPointSizeF(8.25);
    List_->setFont(listFont);
    listLabel->setBuddy(List_);
    // The list takes the height the columns give it, at least a few lines:
    // its own wish for more would leave the right column half empty.
    List_->setMinimumHeight(QFontMetrics(listFont).lineSpacing() * 5 + 2 * List_->frameWidth() + 4);
    // Ignored makes the layout disregard the list's preferred height, while the minimum set above
    // still holds.
    List_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    cmdAdd_ = new QPushButton("Add...", recurFrame);
    cmdAdd_->setObjectName("cmdAdd");
    cmdRemove_ = new QPushButton("Remove", recurFrame);
    cmdRemove_->setObjectName("cmdRemove");
    // There is nothing to remove until an entry has been clicked; the click handler in Connect
    // enables the button.
    cmdRemove_->setEnabled(false);
    auto* recurLayout = new QGridLayout(recurFrame);
    recurLayout->addWidget(chkRecur_, 0, 0, 1, 2, kLeft);
    recurLayout->addWidget(listLabel, 1, 0, 1, 2);
    recurLayout->addWidget(List_, 2, 0, 3, 1);
    recurLayout->addWidget(cmdAdd_, 2, 1);
    recurLayout->addWidget(cmdRemove_, 3, 1);
    // The list spans rows 2 to 4, but the two buttons fill only rows 2 and 3. The empty row 4
    // takes the spare height, which keeps Add and Remove together at the top.
    recurLayout->setRowStretch(4, 1);
    chkStale_ = LeftCaptionCheck("Answer from expired cache when no server answers", "chkStale", recurFrame);
    recurLayout->addWidget(chkStale_, 5, 0, 1, 2, kLeft);
    return recurFrame;
}

QGroupBox* frmOptions::CacheTimeFrame() {
    auto* minFrame = new QGroupBox("Minimum DNS cache time:", this);
    ttlMin_ = new ctlTTL(minFrame);
    ttlMin_->setObjectName("ttlMin");
    ttlMin_->setAccessibleName(minFrame->title());
    ttlMin_->SetWhatsThisHelpIDD(7);
    (new QVBoxLayout(minFrame))->addWidget(ttlMin_);
    return minFrame;
}

QGroupBox* frmOptions::CNAMEFrame() {
    auto* cnameFrame = new QGroupBox("CNAME (alias) records:", this);
    chkCNAME_ = LeftCaptionCheck("Auto resolve CNAME records:", "chkCNAME", cnameFrame);
    (new QVBoxLayout(cnameFrame))->addWidget(chkCNAME_, 0, kLeft);
    return cnameFrame;
}

QGroupBox* frmOptions::HostsFrame() {
    auto* hostsFrame = new QGroupBox("Hosts File:", this);
    txtHosts_ = new QLineEdit(hostsFrame);
    txtHosts_->setObjectName("txtHosts");
    txtHosts_->setAccessibleName(hostsFrame->title());
    cmdBrowse_ = PictureButton(QStyle::SP_DirOpenIcon, "Browse", "cmdBrowse", hostsFrame);
    cmdEdit_ = new QPushButton("Edit...", hostsFrame);
    cmdEdit_->setObjectName("cmdEdit");
    auto* hostsTTLLabel = new QLabel("Hosts file records TTL:", hostsFrame);
    ttlHosts_ = new ctlTTL(hostsFrame);
    ttlHosts_->setObjectName("ttlHosts");
    ttlHosts_->setAccessibleName(hostsTTLLabel->text());
    ttlHosts_->SetWhatsThisHelpIDD(2);
    hostsTTLLabel->setBuddy(ttlHosts_);
    auto* hostsLayout = new QGridLayout(hostsFrame);
    hostsLayout->addWidget(txtHosts_, 0, 0, 1, 3);
    hostsLayout->addWidget(cmdBrowse_, 0, 3);
    hostsLayout->addWidget(cmdEdit_, 0, 4);
    hostsLayout->addWidget(hostsTTLLabel, 1, 0);
    hostsLayout->addWidget(ttlHosts_, 1, 1, Qt::AlignLeft);
    hostsLayout->setColumnStretch(2, 1);
    return hostsFrame;
}

// Must run after RecursionFrame and HostsFrame, because it also changes the Add, Remove and Edit
// buttons they create. The returned layout has no parent yet; LayOut gives it one by adding it to
// the dialog's layout.
QLayout* frmOptions::Buttons() {
    cmdOK_ = new QPushButton("O K", this);
    cmdOK_->setObjectName("cmdOK");
    cmdOK_->setDefault(true);
    cmdOK_->setAutoDefault(true);
    cmdCancel_ = new QPushButton("Cancel", this);
    cmdCancel_->setObjectName("cmdCancel");
    cmdCancel_->setAutoDefault(false);
    cmdHelp_ = PictureButton(QStyle::SP_MessageBoxQuestion, "Help", "cmdHelp", this);
    // Push buttons in a dialog are auto-default unless told otherwise, and one with the focus
    // would take Enter for itself. With that off, Enter stays with O K.
    for (QPushButton* b : {cmdAdd_, cmdRemove_, cmdEdit_}) b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK_);
    buttons->addWidget(cmdCancel_);
    buttons->addWidget(cmdHelp_);
    return buttons;
}

void frmOptions::LayOut(const Frames& f, QLayout* buttons) {
    auto* left = new QVBoxLayout;
    left->addWidget(f.log);
    left->addWidget(f.recursion, 1);
    // The right column's frames share its height, so neither column ends
    // in an empty area.
    auto* right = new QVBoxLayout;
    right->addWidget(f.bind, 1);
    right->addWidget(f.cacheTime, 1);
    right->addWidget(f.cname, 1);
    auto* middle = new QHBoxLayout;
    // Extra width goes to the left column, with the server list; the right column keeps the width
    // its frames ask for.
    middle->addLayout(left, 1);
    middle->addLayout(right);
    auto* all = new QVBoxLayout(this);
    all->addWidget(f.name);
    all->addLayout(middle, 1);
    all->addWidget(f.hosts);
    all->addLayout(buttons);
    FixedDialog(this);
}

void frmOptions::Connect() {
    // The combo box hands its focus events to its edit directly, past any
    // filter: watch the box itself.
    for (QWidget* w : {static_cast<QWidget*>(txtName_), static_cast<QWidget*>(txtHosts_),
                       static_cast<QWidget*>(comBind_)})
        w->installEventFilter(this);

    connect(cmdAdd_, &QPushButton::clicked, this, &frmOptions::OnAdd);
    connect(cmdRemove_, &QPushButton::clicked, this, &frmOptions::OnRemove);
    // Enabling is tied to a click and not to the current row, because Qt can make a row current by
    // itself, for instance after a removal.
    connect(List_, &QListWidget::itemClicked, this, [this] { cmdRemove_->setEnabled(true); });
    connect(cmdBrowse_, &QToolButton::clicked, this, &frmOptions::OnBrowse);
    connect(cmdEdit_, &QPushButton::clicked, this, &frmOptions::OnEdit);
    connect(cmdHelp_, &QToolButton::clicked, this, &frmOptions::OnHelp);
    connect(cmdOK_, &QPushButton::clicked, this, &frmOptions::OnOK);
    connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// Meant to run once, on empty widgets: the server list and the address choices are appended, so a
// second call would show them twice.
void frmOptions::Load() {
    const modMain::OptionsForm f = modMain::OptionsFormFrom(srv_.Options);
    txtName_->setText(Q(f.Name));
    txtHosts_->setText(Q(f.Hosts));
    ttlHosts_->SetSeconds(f.HostsTTL);
    ttlMin_->SetSeconds(f.CacheTTL);
    chkCNAME_->setChecked(f.CName);
    chkLog_->setChecked(f.Log);
    chkRecur_->setChecked(f.Recur);
    chkStale_->setChecked(f.Stale);
    for (const auto& s : f.Servers) List_->addItem(Q(s));
    for (const auto& ip : modMain::BindChoices(srv_.LocalIPs)) comBind_->addItem(Q(ip));
    // Set after the choices are in, since adding the first item to an empty combo box selects it.
    // As the box is editable, a stored address that is not among the choices is still shown.
    comBind_->setCurrentText(Q(f.Bind));
}

bool frmOptions::eventFilter(QObject* watched, QEvent* e) {
    // Focus events arrive for the combo box itself, so its inner edit is looked up here. For the
    // other two watched fields the cast gives the edit directly, and for anything else it gives
    // null, which skips both branches.
    QLineEdit* edit = watched == comBind_ ? comBind_->lineEdit() : qobject_cast<QLineEdit*>(watched);
    if (edit && e->type() == QEvent::FocusIn) {
        // After the click that brought the focus has placed the caret.
        QTimer::singleShot(0, edit, [edit] {
            // The focus may have moved on before the timer fires, and text in a field already left
            // should not be selected. With the edit as the timer's context, nothing runs once it
            // is destroyed.
            if (edit->hasFocus()) edit->selectAll();
        });
    } else if (edit && e->type() == QEvent::FocusOut) {
        // Each field has its own cleaning rule, and the result is written back at once, so the
        // operator sees the form that will be checked later.
        if (edit == txtName_)
            txtName_->setText(Q(modMain::CleanedName(Std(txtName_->text()))));
        else if (edit == txtHosts_)
            txtHosts_->setText(Q(modMain::CleanedHosts(Std(txtHosts_->text()))));
        else if (edit == comBind_->lineEdit())
            comBind_->setEditText(Q(modMain::CleanedBind(Std(comBind_->currentText()))));
    }
    // The event is passed on and not swallowed, so the field still does its own focus handling.
    return QDialog::eventFilter(watched, e);
}

// Applies the same three text rules as the FocusOut branch of eventFilter, wherever the focus is,
// and settles both TTL controls as well. A rule changed in one place must be changed in the other,
// or leaving a field and pressing O K would give different texts.
void frmOptions::ApplyLeaveRules() {
    txtName_->setText(Q(modMain::CleanedName(Std(txtName_->text()))));
    txtHosts_->setText(Q(modMain::CleanedHosts(Std(txtHosts_->text()))));
    comBind_->setEditText(Q(modMain::CleanedBind(Std(comBind_->currentText()))));
    ttlHosts_->Settle();
    ttlMin_->Settle();
}

void frmOptions::OnAdd() {
    QInputDialog box(this);
    box.setWindowTitle("Orvanel");
    box.setLabelText("Enter external DNS server IP address:");
    box.setInputMode(QInputDialog::TextInput);
    box.setObjectName("AddServerBox");
    // Laid out now, so its buttons exist: plain ones, as in every other
    // dialog, under a title bar without minimise and maximise.
    box.adjustSize();
    PlainButtons(&box);
    FixedDialog(&box);
    if (box.exec() != QDialog::Accepted) return;
    std::vector<std::string> servers;
    // The list widget is the only record of the servers while the dialog is open, so AddServer
    // gets a copy of its entries to work on. When it returns false, that copy is dropped and the
    // list stays as it was.
    for (int i = 0; i < List_->count(); ++i) servers.push_back(Std(List_->item(i)->text()));
    if (!modMain::AddServer(servers, Std(box.textValue()))) return;
    // Shows the entry as AddServer left it at the end of the vector, not the text as typed.
    List_->addItem(Q(servers.back()));
    cmdRemove_->setEnabled(false);
}

void frmOptions::OnRemove() {
    const int row = List_->currentRow();
    // takeItem detaches the item and hands its ownership to the caller, hence the delete. With no
    // current row the index is -1 and nothing is taken.
    if (row >= 0) delete List_->takeItem(row);
    // Qt moves the current row to a neighbour after a removal. Disabling the button makes the
    // operator click an entry again, so a second press cannot remove one that was not chosen.
    cmdRemove_->setEnabled(false);
}

void frmOptions::OnBrowse() {
    const modMain::HostsPathParts parts = modMain::SplitHostsPath(Std(txtHosts_->text()));
    QFileDialog box(this, "Select Hosts file", Q(parts.Folder));
    box.setObjectName("SelectHostsBox");
    box.setFileMode(QFileDialog::ExistingFile);
    box.setNameFilters({"All Files (*)", "Text Files (*.txt)"});
    // The column widths below are set on a tree view inside Qt's own file dialog; a native chooser
    // has no such child widget.
    box.setOption(QFileDialog::DontUseNativeDialog);
    if (!parts.File.empty()) box.selectFile(Q(parts.File));
    // Size, type and date as wide as they need, the name taking the rest:
    // the chooser's own widths cut them.
    if (auto* files = box.findChild<QTreeView*>("treeView")) {
        QHeaderView* header = files->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        // Starts at 1 because column 0, the name, is the one that stretches.
        for (int c = 1; c < header->count(); ++c) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    }
    // Only the width is raised: the 0 leaves the hinted height alone. With characters averaging 7
    // pixels, a hint of 600 by 400 becomes 700 by 400.
    box.resize(box.sizeHint().expandedTo(QSize(fontMetrics().averageCharWidth() * 100, 0)));
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return;
    // The path goes in as chosen; CleanedHosts is applied when the field is next left or when O K
    // is pressed.
    txtHosts_->setText(box.selectedFiles().first());
}

void frmOptions::OnEdit() {
    // Opens the path now in the field, which may not be stored yet.
    if (!srv_.op.OpenTextFile(Std(txtHosts_->text())))
        srv_.op.ShowMessage("Error trying to open the text editor!", MsgIcon::Warning, MsgButtons::OK);
}

void frmOptions::OnHelp() { srv_.op.ShowMessage(kHelp, MsgIcon::Information, MsgButtons::OK); }

void frmOptions::OnOK() {
    // The field being edited may not have been left yet: its rule applies now.
    cmdOK_->setFocus(Qt::OtherFocusReason);
    // Moving the focus cleans just the field that had it, and does not settle the TTL values
    // explicitly. This call covers every field before any is read.
    ApplyLeaveRules();
    modMain::OptionsForm f;
    f.Name = Std(txtName_->text());
    f.Hosts = Std(txtHosts_->text());
    f.HostsTTL = ttlHosts_->Seconds();
    f.Bind = Std(comBind_->currentText());
    f.CName = chkCNAME_->isChecked();
    f.CacheTTL = ttlMin_->Seconds();
    f.Log = chkLog_->isChecked();
    f.Recur = chkRecur_->isChecked();
    f.Stale = chkStale_->isChecked();
    for (int i = 0; i < List_->count(); ++i) f.Servers.push_back(Std(List_->item(i)->text()));
    // The check works on the gathered form alone, so a rejected entry leaves the dialog open with
    // the edits still in place and StoreOptions uncalled.
    if (auto problem = modMain::CheckOptions(f)) {
        if (problem->Focus == modMain::OptionsField::Add) cmdAdd_->setFocus(Qt::OtherFocusReason);
        srv_.op.ShowMessage(problem->Text, MsgIcon::Warning, MsgButtons::OK);
        // The focus is given after the message has been shown. Arriving in the name field goes
        // through eventFilter, which selects the text, so typing replaces it.
        if (problem->Focus == modMain::OptionsField::Name) txtName_->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The dialog closes as accepted only when storing succeeds; on false it stays open with
    // everything still entered.
    if (modMain::StoreOptions(srv_, f)) accept();
}
