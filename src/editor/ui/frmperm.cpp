#include "editor/ui/frmperm.h"

#include <algorithm>

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "controls/collist.h"
#include "controls/window_place.h"
#include "dhcp/ui/frmprdhcp.h"
#include "editor/ui/frmprdom.h"
#include "editor/ui/frmprrecord.h"
#include "app/dispatch.h"
#include "server/server.h"
#include "server/services.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::vector<ListRows<PermRow>::Column> RecordColumns() {
    return {{QStringLiteral("Type"), [](const PermRow& r) { return Q(r.Type); }},
            {QStringLiteral("Name"), [](const PermRow& r) { return Q(r.Name); }},
            {QStringLiteral("Data"), [](const PermRow& r) { return Q(r.Data); }}};
}

// A row's key is the entry's index in the working copy.
QVariant RecordKey(const PermRow& r) { return r.Key; }

}  // namespace

frmPerm::frmPerm(Server& srv, QWidget* parent)
    : QMainWindow(parent),
      srv_(srv),
      records_(RecordColumns(), RecordKey) {
    setObjectName("frmPerm");
    setWindowTitle(QStringLiteral("Orvanel - DNS Records"));
    // Opened again after a close, the editor starts from the server's records.
    setAttribute(Qt::WA_DeleteOnClose);
    BuildMenus();
    ConnectMenus();
    BuildCentral();
    ConnectList();
    RememberPlace(this, QStringLiteral("editor"));
    // A secondary zone's copy is shown greyed: it is read-only.
    records_.SetMuted([](const PermRow& r) { return r.ReadOnly; });
    ed.Refreshed = [this] { Refreshed(); };
    Reload();
}

void frmPerm::BuildMenus() {
    mnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    mnuNewDomain = mnuFile->addAction(QStringLiteral("&New Domain..."));
    mnuNew = mnuFile->addMenu(QStringLiteral("&New"));
    mnuNewA = mnuNew->addAction(QStringLiteral("&A-Record (Name to IP-Address)"));
    mnuNewNS = mnuNew->addAction(QStringLiteral("&NS-Record (DNS Server)"));
    mnuNewCNAME = mnuNew->addAction(QStringLiteral("&CNAME-Record (Alias)"));
    mnuNewMX = mnuNew->addAction(QStringLiteral("&MX-Record (Mail Server)"));
    mnuNewTXT = mnuNew->addAction(QStringLiteral("&TXT-Record (Text)"));
    mnuNewSRV = mnuNew->addAction(QStringLiteral("&SRV-Record (Service)"));
    mnuNewDHCP = mnuNew->addAction(QStringLiteral("&DHCP-Record (Dynamic IP)"));
    mnuNew->addSeparator();
    mnuNewSub = mnuNew->addAction(QStringLiteral("Sub &Domain"));
    mnuFile->addSeparator();
    mnuSave = mnuFile->addAction(QStringLiteral("&Save"));
    mnuFile->addSeparator();
    mnuClose = mnuFile->addAction(QStringLiteral("&Close"));
    mnuItem = menuBar()->addMenu(QStringLiteral("&Item"));
    mnuOpen = mnuItem->addAction(QStringLiteral("&Open"));
    mnuOpenSep = mnuItem->addSeparator();
    mnuProperties = mnuItem->addAction(QStringLiteral("&Properties..."));
    mnuDelete = mnuItem->addAction(QStringLiteral("&Delete"));
    mnuItemSep = mnuItem->addSeparator();
    mnuItemTXT = mnuItem->addAction(QStringLiteral("New &Text Record..."));
    mnuItemSRV = mnuItem->addAction(QStringLiteral("New &Service Record..."));
}

void frmPerm::ConnectMenus() {
    connect(mnuNewDomain, &QAction::triggered, this, [this] { NewRecord(permtype::Domain); });
    connect(mnuNewSub, &QAction::triggered, this, [this] { NewRecord(permtype::Domain); });
    connect(mnuNewA, &QAction::triggered, this, [this] { NewRecord(permtype::A); });
    connect(mnuNewNS, &QAction::triggered, this, [this] { NewRecord(permtype::NS); });
    connect(mnuNewCNAME, &QAction::triggered, this, [this] { NewRecord(permtype::CNAME); });
    connect(mnuNewMX, &QAction::triggered, this, [this] { NewRecord(permtype::MX); });
    for (QAction* a : {mnuNewTXT, mnuItemTXT}) connect(a, &QAction::triggered, this, [this] { NewRecord(permtype::TXT); });
    for (QAction* a : {mnuNewSRV, mnuItemSRV}) connect(a, &QAction::triggered, this, [this] { NewRecord(permtype::SRV); });
    connect(mnuNewDHCP, &QAction::triggered, this, [this] { NewRecord(permtype::DHCP); });
    connect(mnuSave, &QAction::triggered, this, &frmPerm::Save);
    connect(mnuClose, &QAction::triggered, this, &QWidget::close);
    connect(mnuOpen, &QAction::triggered, this, &frmPerm::Open);
    connect(mnuProperties, &QAction::triggered, this, &frmPerm::Properties);
    connect(mnuDelete, &QAction::triggered, this, &frmPerm::Delete);
}

void frmPerm::BuildCentral() {
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(4, 4, 4, 4);
    auto* pathRow = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Domain:"), central);
    comDomain = new QComboBox(central);
    comDomain->setAccessibleName(QStringLiteral("Domain"));
    comDomain->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    label->setBuddy(comDomain);
    cmdUp = new QToolButton(central);
    cmdUp->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    cmdUp->setToolTip(QStringLiteral("Up One Level"));
    cmdUp->setAccessibleName(QStringLiteral("Up One Level"));
    pathRow->addWidget(label);
    pathRow->addWidget(comDomain, 1);
    pathRow->addWidget(cmdUp);
    column->addLayout(pathRow);
    JHList = new ColList(central);
    JHList->setAccessibleName(QStringLiteral("Records"));
    JHList->ShowRows(&records_);
    JHList->SetColWidth(1, 75);
    JHList->SetColWidth(2, 200);
    JHList->SetColWidth(3, 100);
    column->addWidget(JHList, 1);
    JHList->setFocus();
    setCentralWidget(central);
    resize(520, 380);
}

void frmPerm::ConnectList() {
    connect(comDomain, &QComboBox::activated, this, [this](int i) { ed.SelectPath(i); });
    connect(cmdUp, &QToolButton::clicked, this, [this] { ed.Up(); });
    connect(JHList, &ColList::Click, this, &frmPerm::Select);
    connect(JHList->selectionModel(), &QItemSelectionModel::currentChanged, this, &frmPerm::Select);
    // Space selects the current row without moving it.
    connect(JHList->selectionModel(), &QItemSelectionModel::selectionChanged, this, &frmPerm::Select);
    connect(JHList, &ColList::DblClick, this, &frmPerm::OpenOrProperties);
    connect(JHList, &ColList::DeleteKey, this, [this] {
        Select();
        Delete();
    });
    connect(JHList, &ColList::RightClick, this, &frmPerm::PopUp);
}

void frmPerm::OpenOrProperties() {
    Select();
    if (ed.CurItem == 0) return;
    if (ed.At(ed.CurItem).RecType == permtype::Domain)
        Open();
    else if (!ed.ReadOnly(ed.CurItem))
        Properties();
}

void frmPerm::PopUp(bool hit) {
    Select();
    if (hit && ed.CurItem != 0) {
        mnuItem->exec(QCursor::pos());
        return;
    }
    // The File menu without Save and Close for the time of the pop-up.
    const QList<QAction*> hidden{mnuSave, mnuClose};
    QList<QAction*> seps;
    for (QAction* a : mnuFile->actions())
        if (a->isSeparator()) seps << a;
    for (QAction* a : hidden + seps) a->setVisible(false);
    mnuFile->exec(QCursor::pos());
    for (QAction* a : hidden + seps) a->setVisible(true);
}

int frmPerm::Exec(QDialog& d) {
    // The hold is released when this object goes out of scope, after d.exec() has returned,
    // whichever way the dialog was closed.
    Dispatch::Hold hold;
    return d.exec();
}

void frmPerm::Reload() { ed.LoadRecs(srv_); }

void frmPerm::Refreshed() {
    const QSignalBlocker block(comDomain);
    comDomain->clear();
    for (const auto& p : ed.Path) comDomain->addItem(Q(p));
    comDomain->setCurrentIndex(ed.PathIndex);
    const bool root = ed.PathIndex == 0;
    mnuNewDomain->setVisible(root);
    mnuNew->menuAction()->setVisible(!root);
    // New records go into the domain shown; at the root there is none, and
    // in a secondary zone's copy they would not last.
    for (QAction* a : {mnuItemSep, mnuItemTXT, mnuItemSRV}) a->setVisible(!root);
    const bool copy = ed.ShowsCopy();
    mnuNew->setEnabled(!copy);
    for (QAction* a : {mnuItemTXT, mnuItemSRV}) a->setEnabled(!copy);
    cmdUp->setEnabled(!root);

    records_.Reset(ed.Rows());
    mnuItem->setEnabled(false);
    if (isVisible()) FitRows();
}

void frmPerm::FitRows() {
    const int more = JHList->Shortfall();
    if (more <= 0) return;
    int wide = width() + more;
    if (const QScreen* s = screen()) wide = std::min(wide, s->availableGeometry().width() - (frameGeometry().width() - width()));
    if (wide > width()) resize(wide, height());
}

void frmPerm::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    FitRows();
}

void frmPerm::Select() {
    const QVariant key = JHList->Key();
    ed.CurItem = key.isValid() ? key.toInt() : 0;
    const bool any = ed.CurItem != 0;
    mnuItem->setEnabled(any);
    const bool domain = any && ed.At(ed.CurItem).RecType == permtype::Domain;
    mnuOpen->setVisible(domain);
    mnuOpenSep->setVisible(domain);
    const bool readOnly = ed.ReadOnly(ed.CurItem);
    mnuProperties->setEnabled(!readOnly);
    mnuDelete->setEnabled(!readOnly);
}

void frmPerm::OpenDialog(int recType, int editIndex) {
    std::unique_ptr<QDialog> d;
    switch (recType) {
        case permtype::Domain: d = std::make_unique<frmPRDom>(ed, srv_.op, srv_.Options.NAME, editIndex, this); break;
        case permtype::A:
        case permtype::NS:
        case permtype::CNAME:
        case permtype::MX:
        case permtype::TXT:
        case permtype::AAAA:
        case permtype::SRV: d = std::make_unique<frmPRRecord>(ed, srv_.op, recType, editIndex, this); break;
        case permtype::DHCP: d = std::make_unique<frmPRDHCP>(ed, srv_.op, srv_.LocalIPs, editIndex, this); break;
        default: return;
    }
    ExecDialog(*d);
}

void frmPerm::NewRecord(int recType) {
    if (ed.ShowsCopy()) return;
    JHList->SetListIndex(0);
    ed.CurItem = 0;
    OpenDialog(recType, 0);
}

void frmPerm::Properties() {
    if (ed.CurItem == 0 || ed.ReadOnly(ed.CurItem)) return;
    OpenDialog(ed.At(ed.CurItem).RecType, ed.CurItem);
}

void frmPerm::Delete() {
    // The Delete key can arrive with no row selected.
    if (ed.CurItem == 0) return;
    ed.DeleteItem(ed.CurItem, srv_.op);
}

void frmPerm::Open() {
    // The type is not tested here; the menu and the double-click offer this only for a domain.
    if (ed.CurItem != 0) ed.OpenItem(ed.CurItem);
}

void frmPerm::Save() {
    Run([this] {
        if (ed.Save(srv_)) modMain::RestartServices(srv_);
    });
}

void frmPerm::EndWithProgram() {
    if (ending_) return;
    ending_ = true;
    (void)ed.Save(srv_);
    hide();
}

void frmPerm::closeEvent(QCloseEvent* e) {
    if (ending_) {
        e->accept();
        return;
    }
    bool close = true;
    Run([&] {
        const PermEditor::CloseAnswer answer = ed.QueryClose(srv_);
        if (answer == PermEditor::CloseAnswer::Saved) modMain::RestartServices(srv_);
        close = answer != PermEditor::CloseAnswer::Stay;
    });
    if (close)
        e->accept();
    else
        e->ignore();
}
