// frmMain: the program's one main window. It shows the activity log or the
// current DHCP leases, carries the menus that reach every other window and
// command, and lives behind its notification-area icon: created hidden,
// shown from the icon, hidden again when minimised.
#pragma once

#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "controls/collist_rows.h"
#include "dhcp/lease_file.h"
#include "server/services.h"
#include "ui/log_model.h"

class ColList;
class QAction;
class QLabel;
class QListView;
class QMenu;
class Server;
class cSysTray;
class frmAbout;
class frmMeter;
class frmPerm;
class frmStatistics;
class frmQuery;

// The program icon at every size it ships in.
[[nodiscard]] QIcon ProgramIcon();

// picTitle: black at the top to nearly full blue at the bottom.
// Its title is centred, and the notice's right edge lines up with the
// title's, on every resize.
class TitlePanel : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    QLabel* title = nullptr;
    QLabel* notice = nullptr;
    void PlaceTitle();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
};

class frmMain : public QMainWindow {
    Q_OBJECT
public:
    // `dnsPort` is the port the DNS service answers on, which the look-up
    // window asks.
    explicit frmMain(Server& srv, int dnsPort = 53, QWidget* parent = nullptr);
    ~frmMain() override;

    // The close request and the close: false when the operator said No.
    // Only the operator's own close asks.
    bool Shutdown(modMain::CloseReason reason);
    [[nodiscard]] bool Closing() const { return closing_; }
    // The desktop session ends (the session manager asks the program to
    // save its state): the close without a question.
    void DesktopSessionEnded() { Shutdown(modMain::CloseReason::DesktopSessionEnd); }

    // The view switch: 1 the log list, 2 the lease list.
    void SetView(int entry);
    // Shows the current leases anew.
    void DHCPRefresh();
    // Puts the waiting log lines into the list now.
    void ShowPendingLog();
    // Once per dispatch: what the batch changed reaches the lists.
    void AfterBatch();
    // The icon was pressed: a hidden window comes back in its normal size.
    void OnTrayMouseDown(int button);
    // What the operator interface hears, passed on by its owner.
    void AddLogLines(const std::vector<std::string>& lines) { logModel_.Add(lines); }
    void ServiceStateChanged(bool running);
    void LeasesChanged() { leasesStale_ = true; }

    // The windows the menus open (openers.cpp). Options, About and the
    // domain-name dialog are modal; the look-up window and the record editor
    // are not, and are owned by this window, one of each.
    void OpenOptions();
    void OpenAbout();  // closes the splash screen first
    void OpenRegDom();
    void OpenQuery();
    void OpenPerm();
    void OpenStatistics();
    // The About window as start-up splash; it closes itself.
    void ShowSplash();
    // The loading meter: 0..100 shows it at that value, a negative value
    // hides it. Paints with repaint(), never by letting events run.
    void Meter(int percent);

    [[nodiscard]] cSysTray& SysTray() { return *SysTray_; }
    [[nodiscard]] QMenu& TrayMenu() { return *trayMenu_; }
    [[nodiscard]] LogModel& LogRows() { return logModel_; }
    [[nodiscard]] QListView& ListDNS() { return *ListDNS_; }
    [[nodiscard]] ColList& listDHCP() { return *listDHCP_; }
    [[nodiscard]] QMenu& DHCPMenu() { return *mnuDHCP_; }
    // The window's title labels, placed by the layout rules.
    [[nodiscard]] QLabel& Title() { return *lblTitle_; }
    [[nodiscard]] QLabel& Notice() { return *lblCopy_; }
    [[nodiscard]] QWidget& TitleBar() { return *picTitle_; }

    // The help page shipped with the program: installed beside the program
    // under share/orvanel, or beside the data; empty when neither exists.
    [[nodiscard]] static QString HelpPage(const QString& programDir, const QString& dataDir);

    // Fewest milliseconds between two repaints of the log list under load.
    static constexpr int kLogRepaintMs = 250;

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    QAction* Command(QMenu* menu, const char* name, const QString& caption, std::function<void()> run);
    void BuildMenus();
    void SetSizes();
    void DeleteLease();
    void HelpDHCP();
    void Website();

    Server& srv_;
    int dnsPort_;
    bool closing_ = false;
    bool leasesStale_ = true;
    QTimer logTimer_;
    LogModel logModel_;
    ListRows<modDHCP::LeaseRow> leaseRows_;  // the current leases, as last shown
    TitlePanel* picTitle_;
    QLabel* lblTitle_;
    QLabel* lblCopy_;
    QListView* ListDNS_;
    ColList* listDHCP_;
    cSysTray* SysTray_;
    QMenu* trayMenu_;
    QMenu* mnuDHCP_;
    QAction* mnuStartStop_ = nullptr;
    QAction* mnuViewW_[2] = {nullptr, nullptr};
    // The windows of which there is one at a time, while they are up.
    QPointer<frmAbout> splash_;
    QPointer<frmMeter> meter_;
    QPointer<frmQuery> query_;
    QPointer<frmPerm> perm_;
    QPointer<frmStatistics> statistics_;
};
