/*
 * Builds the main window, with its title panel, log list, lease list, menus and tray icon, and
 * keeps the lists current without redrawing for each event. Menu commands and the lease list's
 * Delete key go through Dispatch::Run. New data is noted first and shown by AfterBatch, SetView or
 * showEvent, depending on what is visible. Closing by the user passes through Shutdown, which may
 * be refused; once it succeeds, a flag lets later close events through unasked.
 */
#include "ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QVBoxLayout>

#include "controls/collist.h"
#include "controls/window_place.h"
#include "dhcp/lease_file.h"
#include "editor/ui/frmperm.h"
#include "server/record_files.h"
#include "app/dispatch.h"
#include "base/data_folder.h"
#include "server/log.h"
#include "server/server.h"
#include "server/support.h"
#include "ui/gui_operator.h"  // kProgramName
#include "ui/systray.h"

namespace {

const QColor kLightYellow(255, 255, 192);
constexpr int kTitleHeight = 53;

QString Q(const std::string& s) { return QString::fromStdString(s); }

using Lease = modDHCP::LeaseRow;

std::vector<ListRows<Lease>::Column> LeaseColumns() {
    return {{"Name", [](const Lease& r) { return Q(r.ClientName); }},
            {"IP-Address", [](const Lease& r) { return Q(r.IPaddr); }},
            {"Lease Expires", [](const Lease& r) { return Q(r.Expires); }}};
}

// A lease row's key is its client identifier, raw.
QVariant LeaseKey(const Lease& r) { return QByteArray(r.Key.data(), static_cast<qsizetype>(r.Key.size())); }

// A request and its reply as the log shows them, which the window's first
// width shows whole.
constexpr const char* kTypicalLines[] = {
    "2024-12-31 23:59:59  Request from 192.168.100.200 for A-record for www.office.example.",
    "2024-12-31 23:59:59  Sending reply to 192.168.100.200 about A-record for www.office.example.:",
    "2024-12-31 23:59:59  -> Answer: A-record for www.office.example. = 192.168.100.100",
};

// Every row as wide as the widest line, so no line is cut and the list
// scrolls sideways to the end of the longest. The list takes one size for
// all its rows (measured once per layout, not per row), so that size is
// the widest row's.
class WholeLines : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The padding is what the style adds around this row's text. If the hint is 210 for a text of
    // 200, it is 10, and a widest line of 500 makes the rows 510 wide. Each call measures the
    // whole model, which is bearable because the list asks for one size per layout.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QAbstractItemModel* model = index.model();
        if (!model) return size;
        const QFontMetrics metrics(option.font);
        const int padding = size.width() - metrics.horizontalAdvance(index.data().toString());
        int widest = 0;
        for (int row = 0; row < model->rowCount(); ++row)
            widest = std::max(widest, metrics.horizontalAdvance(model->index(row, 0).data().toString()));
        size.setWidth(std::max(size.width(), widest + padding));
        return size;
    }
};

}  // namespace

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) icon.addFile(QString(":/icons/orvanel-%1.png").arg(size));
    return icon;
}

void TitlePanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int h = height();
    for (int y = 0; y < h; ++y) {
        p.setPen(QColor(0, 0, std::min(255, y * 256 / h)));
        p.drawLine(0, y, width(), y);
    }
}

// The order matters: the lists exist before BuildMenus and SetSizes use them, the tray icon takes
// the menu BuildMenus made, and the size is set before the window is centred by it.
frmMain::frmMain(Server& srv, int dnsPort, QWidget* parent)
    : QMainWindow(parent),
      srv_(srv),
      dnsPort_(dnsPort),
      leaseRows_(LeaseColumns(), LeaseKey) {
    setWindowTitle(QString::fromUtf8(kProgramName));
    setWindowIcon(ProgramIcon());

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    picTitle_ = new TitlePanel(central);
    picTitle_->setFixedHeight(kTitleHeight);
    picTitle_->setAccessibleName("Orvanel");
    lblTitle_ = new QLabel("Orvanel", picTitle_);
    QFont titleFont("Arial", 24, QFont::Bold, true);
    lblTitle_->setFont(titleFont);
    lblCopy_ = new QLabel(QString::fromUtf8(ORVANEL_NOTICE), picTitle_);
    QFont noticeFont("Arial");
    noticeFont.setPointSizeF(8.25);
    noticeFont.setItalic(true);
    lblCopy_->setFont(noticeFont);
    for (QLabel* l : {lblTitle_, lblCopy_}) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, kLightYellow);
        l->setPalette(pal);
        l->setAttribute(Qt::WA_TranslucentBackground);
        l->adjustSize();
    }
    // Until both pointers are set, PlaceTitle returns at once, so a resize during construction
    // does no harm.
    picTitle_->title = lblTitle_;
    picTitle_->notice = lblCopy_;
    layout->addWidget(picTitle_);

    ListDNS_ = new QListView(central);
    ListDNS_->setObjectName("ListDNS");
    ListDNS_->setAccessibleName("Activity Log");
    ListDNS_->setModel(&logModel_);
    ListDNS_->setUniformItemSizes(true);  // 300 rows measured once, not each
    ListDNS_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListDNS_->setSelectionMode(QAbstractItemView::SingleSelection);
    ListDNS_->setItemDelegate(new WholeLines(ListDNS_));
    // Together with the delegate's full width, this makes long lines scroll sideways instead of
    // ending in dots.
    ListDNS_->setTextElideMode(Qt::ElideNone);
    ListDNS_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    ListDNS_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(ListDNS_);

    listDHCP_ = new ColList(central);
    listDHCP_->setObjectName("listDHCP");
    listDHCP_->setAccessibleName("DHCP Leases");
    listDHCP_->ShowRows(&leaseRows_);
    listDHCP_->SetColWidth(1, 150);
    listDHCP_->SetColWidth(2, 100);
    // The log is the first view, in step with the menu entry that BuildMenus checks.
    listDHCP_->hide();
    layout->addWidget(listDHCP_);
    setCentralWidget(central);

    // Made before BuildMenus, which adds the Delete entry to it.
    mnuDHCP_ = new QMenu("DHCP", this);
    BuildMenus();
    connect(listDHCP_, &ColList::RightClick, this, [this](bool) {
        // Index 0 means that no lease is selected, as in DeleteLease, so the menu stays away.
        if (listDHCP_->ListIndex() > 0) mnuDHCP_->popup(QCursor::pos());
    });
    // DeleteLease is wrapped here because a key press does not come through Command, which does
    // the same for the menu entry.
    connect(listDHCP_, &ColList::DeleteKey, this, [this] { Dispatch::Run([this] { DeleteLease(); }); });

    // The icon before it shows: a tray icon shown without one complains.
    SysTray_ = new cSysTray(this);
    SysTray_->SetMenu(trayMenu_);
    SysTray_->SetTrayIcon(windowIcon());
    SysTray_->SetTrayTip("Orvanel");
    SysTray_->SetInTray(true);
    connect(SysTray_, &cSysTray::MouseDown, this, &frmMain::OnTrayMouseDown);

    // Logging out asks nothing either: the desktop is going.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { DesktopSessionEnded(); });

    // Single shot, and started by AfterBatch only when idle: a burst of batches shares one
    // interval and one repaint, and a quiet log costs no wake-ups.
    logTimer_.setSingleShot(true);
    logTimer_.setInterval(kLogRepaintMs);
    connect(&logTimer_, &QTimer::timeout, this, &frmMain::ShowPendingLog);

    SetSizes();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    RememberPlace(this, "main");
}

void frmMain::SetSizes() {
    // Never narrower than the menu bar, which would hide its menus; tall
    // enough for the title and a few lines.
    const int line = ListDNS_->fontMetrics().height() + 2;
    const int frame = 2 * ListDNS_->frameWidth();
    const int scrollBar = ListDNS_->horizontalScrollBar()->sizeHint().height();
    // The height adds up the menu bar, the title, four log lines, the list's frame and its
    // horizontal scroll bar, so the lines stay visible when that bar appears.
    setMinimumSize(std::max(menuBar()->sizeHint().width(), 240),
                   menuBar()->sizeHint().height() + kTitleHeight + 4 * line + frame + scrollBar);
    // At first wide enough for a request and its reply, on this font.
    int widest = 0;
    for (const char* l : kTypicalLines) widest = std::max(widest, ListDNS_->fontMetrics().horizontalAdvance(l));
    const int width = widest + frame + ListDNS_->verticalScrollBar()->sizeHint().width() + 16;
    // At least 404 by 289, and more if the typical lines or the minimum size ask for it. The
    // result is then cut to the free area of the screen, so a large font cannot open a window
    // bigger than that.
    const QSize wanted = QSize(std::max(404, width), 289).expandedTo(minimumSize());
    const QScreen* screen = QGuiApplication::primaryScreen();
    resize(screen ? wanted.boundedTo(screen->availableGeometry().size()) : wanted);
}

frmMain::~frmMain() = default;

void frmMain::ServiceStateChanged(bool running) {
    // The same entry in the menu bar and the icon's menu.
    mnuStartStop_->setText(running ? "&Pause Server" : "&Start Server");
}

// Creates the action, owned by the window rather than the menu, so that the tray menu can show the
// same one. The function is moved into the connection and lives as long as that does. The object
// name is a fixed handle that does not change with the caption.
QAction* frmMain::Command(QMenu* menu, const char* name, const QString& caption, std::function<void()> run) {
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [run = std::move(run)] { Dispatch::Run(run); });
    menu->addAction(a);
    return a;
}

void frmMain::BuildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    mnuStartStop_ = Command(file, "mnuStartStop", "&Start Server", [this] { modMain::StartStop(srv_); });
    file->addSeparator();
    // Goes through close() and so through closeEvent, which gives the menu entry the same
    // questions as the window's close button.
    QAction* mnuExit = Command(file, "mnuExit", "E&xit", [this] { close(); });

    QMenu* view = menuBar()->addMenu("&View");
    Command(view, "mnuViewCache", "&DNS Cache", [this] { modMain::ViewCache(srv_); });
    QAction* statistics = Command(view, "mnuStatistics", "&Statistics...", [this] { OpenStatistics(); });
    view->addSeparator();
    Command(view, "mnuClearWindow", "&Clear Log Window", [this] { logModel_.Clear(); });
    view->addSeparator();
    mnuViewW_[0] = Command(view, "mnuViewW1", "&Active Log", [this] { SetView(1); });
    mnuViewW_[1] = Command(view, "mnuViewW2", "DHCP &Leases", [this] { SetView(2); });
    // A checkable action toggles itself when chosen, so choosing the current view would uncheck
    // it. SetView sets both marks again each time, which keeps exactly one checked.
    for (QAction* a : mnuViewW_) a->setCheckable(true);
    mnuViewW_[0]->setChecked(true);

    QMenu* tools = menuBar()->addMenu("&Tools");
    Command(tools, "mnuQuery", "&DNS Look Up...", [this] { OpenQuery(); });
    tools->addSeparator();
    Command(tools, "mnuRegDom", "Register Internet Domain Name...", [this] { OpenRegDom(); });
    tools->addSeparator();
    QAction* reload = Command(tools, "mnuReload", "&Reload DNS Records", [this] { modDNS::LoadPerm(srv_); });
    QAction* clearCache = Command(tools, "mnuClearCache", "&Clear DNS Cache", [this] { modMain::ClearCache(srv_); });
    tools->addSeparator();
    Command(tools, "mnuPerm", "&Edit DNS Records...", [this] { OpenPerm(); });
    tools->addSeparator();
    QAction* options = Command(tools, "mnuOptions", "&Options...", [this] { OpenOptions(); });

    QMenu* help = menuBar()->addMenu("&Help");
    Command(help, "mnuHelpDHCP", "&DHCP Configuration", [this] { HelpDHCP(); });
    help->addSeparator();
    Command(help, "mnuWebsite", "Orvanel &Website", [this] { Website(); });
    help->addSeparator();
    Command(help, "mnuDump", "&Support...", [this] { modMain::SupportCommand(srv_); });
    help->addSeparator();
    QAction* about = Command(help, "mnuAbout", "&About...", [this] { OpenAbout(); });

    Command(mnuDHCP_, "mnuDHCPDel", "Delete", [this] { DeleteLease(); });

    // The icon's menu: the same commands, the same captions and states.
    trayMenu_ = new QMenu(this);
    trayMenu_->setObjectName("trayMenu");
    // These are the same action objects as in the menu bar, so a new caption or state shows in
    // both places without extra code.
    trayMenu_->addAction(mnuStartStop_);
    trayMenu_->addAction(reload);
    trayMenu_->addAction(clearCache);
    trayMenu_->addAction(statistics);
    trayMenu_->addSeparator();
    trayMenu_->addAction(options);
    trayMenu_->addAction(about);
    trayMenu_->addSeparator();
    trayMenu_->addAction(mnuExit);
}

// Takes 1 for the log and 2 for the leases. The lists share the layout, and the hidden one gives
// up its space.
void frmMain::SetView(int entry) {
    ListDNS_->setVisible(entry == 1);
    listDHCP_->setVisible(entry == 2);
    mnuViewW_[0]->setChecked(entry == 1);
    mnuViewW_[1]->setChecked(entry == 2);
    DHCPRefresh();
    // Lines that came while the log was hidden are still waiting in the model, because AfterBatch
    // does not start the timer for a hidden list.
    if (entry == 1) ShowPendingLog();
}

void frmMain::DHCPRefresh() {
    // The rows are rebuilt from the server's current leases, so whatever made them stale is
    // covered by this one pass.
    leasesStale_ = false;
    leaseRows_.Reset(modDHCP::CurrentLeases(srv_));
}

void frmMain::ShowPendingLog() {
    // Without new lines the scroll position is left alone, so a reader who scrolled up is not
    // pulled down for nothing.
    if (!logModel_.Apply()) return;
    ListDNS_->scrollToBottom();
}

void frmMain::AfterBatch() {
    // The lists of a hidden window are brought up to date when it shows.
    if (!isVisible()) return;
    // If the lease list is hidden the flag stays set, and the rebuild waits until SetView or
    // showEvent does it.
    if (leasesStale_ && listDHCP_->isVisible()) DHCPRefresh();
    // A running timer is not restarted. Restarting it with each batch would put off the repaint
    // for as long as batches kept coming.
    if (logModel_.Pending() && ListDNS_->isVisible() && !logTimer_.isActive()) logTimer_.start();
}

void frmMain::OnTrayMouseDown(int button) {
    // The right button also opened the icon's menu, which a window taking
    // the focus would close at once: the window comes when the menu goes.
    if (button == 2 && trayMenu_->isVisible()) {
        // Comes back as button 1, which skips this branch and goes on to show the window. The
        // connection is dropped after one use; otherwise each right click would leave another
        // behind.
        connect(trayMenu_, &QMenu::aboutToHide, this, [this] { OnTrayMouseDown(1); }, Qt::SingleShotConnection);
        return;
    }
    if (isVisible() && !isMinimized()) return;
    // showNormal() handles both a hidden and a minimised window; raising and activating then bring
    // it in front of the others.
    showNormal();
    raise();
    activateWindow();
}

void frmMain::DeleteLease() {
    if (listDHCP_->ListIndex() == 0) return;
    // Taken before the box opens, so the lease deleted is the one selected when the command began,
    // whatever the list does while the box is up.
    const QByteArray key = listDHCP_->Key().toByteArray();
    if (srv_.op.ShowMessage("Please re-boot that client to avoid IP-Address conflicts!", MsgIcon::Information,
                            MsgButtons::OKCancel, MsgAnswer::OK) == MsgAnswer::Cancel)
        return;
    // Written at the end of this command's batch, so a crash cannot bring
    // the lease back.
    (void)modDHCP::DeleteClientLeases(srv_, key.toStdString());
    DHCPRefresh();
}

QString frmMain::HelpPage(const QString& programDir, const QString& dataDir) {
    // The leading :: is needed: inside the class the plain name finds this member, which hides the
    // free function.
    return Q(::HelpPage(programDir.toStdString(), dataDir.toStdString(), ORVANEL_SOURCE_HELP));
}

void frmMain::HelpDHCP() {
    const QString page = HelpPage(QCoreApplication::applicationDirPath(), Q(srv_.Dir));
    QUrl url = QUrl::fromLocalFile(page);
    // Set apart from the path, because fromLocalFile would treat a # in the path as part of the
    // file name.
    url.setFragment("dhcp");
    // An empty page is tested first, so the operator is not asked to open a URL without a file.
    if (page.isEmpty() || !srv_.op.OpenURL(url.toString().toStdString()))
        srv_.op.ShowMessage("Could not open " + (page.isEmpty() ? std::string("the help page") : page.toStdString()),
                            MsgIcon::Warning, MsgButtons::OK);
}

void frmMain::Website() {
    const std::string address = ORVANEL_WEB_SITE;
    if (!srv_.op.OpenURL(address)) srv_.op.ShowMessage("Could not open " + address, MsgIcon::Warning, MsgButtons::OK);
}

// Returns true once the program is ending and false if QueryUnload refused. On refusal nothing has
// been unloaded and closing_ is still false, so a later attempt asks again.
bool frmMain::Shutdown(modMain::CloseReason reason) {
    if (closing_) return true;
    bool accepted = false;
    // The lambda writes to the local accepted by reference, and its value is read right after Run
    // returns.
    Dispatch::Run([&] {
        if (!modMain::QueryUnload(srv_, reason)) return;
        accepted = true;
        // Closing windows must not ask anything once the program ends.
        if (perm_) perm_->EndWithProgram();
        if (!isVisible() || isMinimized()) showNormal();
        modMain::Unload(srv_);
    });
    if (!accepted) return false;
    // Set before quit(), which can send this window another close event; closeEvent then accepts
    // it without going through Shutdown again.
    closing_ = true;
    SysTray_->SetInTray(false);
    QCoreApplication::quit();
    return true;
}

void frmMain::closeEvent(QCloseEvent* e) {
    if (closing_ || Shutdown(modMain::CloseReason::User))
        e->accept();
    else
        e->ignore();
}

void frmMain::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    // Minimised, the window lives on in the notification area only.
    if (e->type() == QEvent::WindowStateChange && isMinimized() && SysTray_->InTray())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized()) hide();
        });
}

void frmMain::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Catches up with what AfterBatch skipped while the window was hidden: stale leases are
    // reloaded and waiting log lines moved in.
    if (leasesStale_) DHCPRefresh();
    ShowPendingLog();
}

void TitlePanel::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    PlaceTitle();
}

// Centres the title and lines up the notice's right end with it. With no margins, a width of 404
// and a title of 150, the title starts at 127. A notice of 180 then starts at 97, and both end at
// 277; a notice of 300 would start at -23 and is held at 0.
void TitlePanel::PlaceTitle() {
    if (!title || !notice) return;
    const int usable = width() - 2 * contentsMargins().left();
    const int x = usable > title->width() ? (usable - title->width()) / 2 : 0;
    title->move(x, 0);
    // A notice wider than the title would be cut at the left edge.
    notice->move(std::max(0, x + title->width() - notice->width()), 32);
}
