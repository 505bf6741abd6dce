// Orvanel: a DNS server with a DHCP server, for a desktop or a small office.
#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/dispatch.h"
#include "app/headless_operator.h"
#include "app/local_addresses.h"
#include "app/metrics_listener.h"
#include "app/qt_services.h"
#include "app/signals.h"
#include "base/data_folder.h"
#include "server/log.h"
#include "server/metrics.h"
#include "server/record_files.h"
#include "server/server.h"
#include "server/services.h"
#include "ui/gui_operator.h"
#include "ui/main_window.h"

namespace {

class SystemClock : public Clock {
public:
    Timestamp Now() const override { return std::chrono::system_clock::now(); }
};

// The folder named with --dir, or the default one, made ready with the
// shipped files; false, after saying why, when there is none.
bool ChooseDataFolder(Args& args) {
    const std::string programDir = QCoreApplication::applicationDirPath().toStdString();
    DataFolder folder{args.dir, false};
    if (folder.Path.empty()) folder = DefaultDataFolder(programDir, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (folder.Path.empty()) {
        std::fprintf(stderr, "orvanel: no home folder to keep the data in; name a data folder with --dir\n");
        return false;
    }
    if (auto err = PrepareDataFolder(folder.Path, folder.Make, ShippedFolder(programDir)); !err.empty()) {
        std::fprintf(stderr, "orvanel: %s\n", err.c_str());
        return false;
    }
    args.dir = folder.Path;
    return true;
}

// The running program: the server with its sockets and operator, and with
// windows the main window.
class Program {
public:
    explicit Program(const Args& args)
        : args_(args),
          headless_(args.quiet),
          op_(args.headless ? static_cast<Operator&>(headless_) : gui_),
          net_(args.dnsPort, 67),
          srv_(args.dir, clock_, op_, net_),
          dispatch_(srv_, [this](bool held) { net_.SetHeld(held); }) {
        srv_.ProgramPath = QCoreApplication::applicationFilePath().toStdString();
        // The benchmark compares the speed with and without the counters.
        if (const char* counting = std::getenv("ORVANEL_COUNTING"); counting && std::string(counting) == "0")
            srv_.Stats.On = false;
        net_.Attach(srv_);
    }
    ~Program() {
        gui_.SetParent(nullptr);
        metrics_.reset();
        window_.reset();
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // With windows: the main window, hidden, and its icon, then the splash
    // screen, before anything is loaded.
    void OpenWindows() {
        if (!args_.headless) {
            QApplication::setQuitOnLastWindowClosed(false);  // hidden behind its icon, it still runs
            QApplication::setWindowIcon(ProgramIcon());
            window_ = std::make_unique<frmMain>(srv_, args_.dnsPort);
            gui_.SetParent(window_.get());
            gui_.onLogLines = [this](const std::vector<std::string>& lines) {
                window_->AddLogLines(lines);
                headless_.LogLinesAdded(lines);  // standard output too, unless quiet
            };
            gui_.onServiceState = [this](bool running) { window_->ServiceStateChanged(running); };
            gui_.onDHCPRefresh = [this] { window_->LeasesChanged(); };
            gui_.onMeter = [this](int percent) { window_->Meter(percent); };
            window_->ShowSplash();
            QCoreApplication::processEvents();  // the splash paints; no socket is bound yet
        }
        dispatch_.afterBatch = [this] {
            if (window_) window_->AfterBatch();
            std::fflush(stdout);
        };
    }

    void WatchSignals(SignalSource& source) {
        stopSignals_ = &source;
        notifier_ = std::make_unique<QSocketNotifier>(source.Fd(), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
            for (int signo : stopSignals_->Take()) OnStopSignal(signo);
        });
    }

    // Starts the servers and runs until the end; the exit status.
    int Run(QCoreApplication& app) {
        Dispatch::Run([this] {
            srv_.LocalIPs = LoadLocalIPs(op_, &srv_.LocalNets);
            modMain::Startup(srv_);
        });
        // A service without windows that cannot serve DNS ends, so that
        // whoever started it sees the failure.
        if (args_.headless && !srv_.ServerRunning && !closing_) {
            closing_ = true;
            Dispatch::Run([this] { modMain::Unload(srv_); });
            std::fprintf(stderr, "orvanel: ending, as the DNS service could not start\n");
            return 1;
        }
        OpenMetrics();
        // Where the desktop has no notification area, the window is the way in.
        if (window_ && !QSystemTrayIcon::isSystemTrayAvailable()) window_->show();
        return closing_ ? 0 : app.exec();
    }

private:
    // The metrics page, when the command line asks for one.
    void OpenMetrics() {
        if (args_.metricsAddress.empty()) return;
        metrics_ = std::make_unique<MetricsListener>([this] { return modStats::MetricsText(srv_); },
                                                     [](const std::function<void()>& work) { Dispatch::Run(work); });
        Dispatch::Run([this] {
            const std::string at = args_.metricsAddress + ":" + std::to_string(args_.metricsPort);
            if (auto err = metrics_->Open(args_.metricsAddress, args_.metricsPort))
                modMain::AddLine(srv_, "Metrics page on " + at + " not started: " + err->Description);
            else
                modMain::AddLine(srv_, "Metrics page at http://" + at + "/metrics");
        });
    }

    void OnStopSignal(int signo) {
        if (closing_) return;
        // Without windows SIGHUP is a daemon's reload (systemctl reload):
        // what the menu's Reload DNS Records does.
        if (signo == SIGHUP && !window_) {
            Dispatch::Run([this] {
                modMain::AddLine(srv_, "SIGHUP: reloading the DNS records");
                modDNS::LoadPerm(srv_);
            });
            return;
        }
        // A box waiting for an answer gets its default one; the signal is
        // taken up again once the handler that asked has finished.
        if (gui_.BoxOpen()) {
            gui_.CloseBoxes([this, signo] { OnStopSignal(signo); });
            return;
        }
        // Ctrl-C is the operator at the terminal; SIGTERM (and SIGHUP with
        // windows, the session's end) the system going down, which asks nothing.
        auto reason = signo == SIGINT ? modMain::CloseReason::User : modMain::CloseReason::SessionEnd;
        if (window_) {
            closing_ = window_->Shutdown(reason);
            return;
        }
        Dispatch::Run([this, reason] {
            if (!modMain::QueryUnload(srv_, reason)) return;
            closing_ = true;
            modMain::Unload(srv_);
            QCoreApplication::quit();
        });
    }

    const Args& args_;
    SystemClock clock_;
    HeadlessOperator headless_;
    GuiOperator gui_;
    Operator& op_;
    QtServices net_;
    Server srv_;
    Dispatch dispatch_;
    std::unique_ptr<frmMain> window_;
    std::unique_ptr<MetricsListener> metrics_;
    SignalSource* stopSignals_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool closing_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    Args args;
    int exitCode = 0;
    if (!ParseArgs(argc, argv, args, exitCode)) return exitCode;
    args.headless = RunsHeadless(args, std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));

    // Before Qt starts any thread: the signal mask is inherited.
    SignalSource stopSignals;
    if (auto err = stopSignals.Open()) {
        std::fprintf(stderr, "orvanel: %s; not starting, as it could not be stopped in order\n", err->c_str());
        return 1;
    }

    // A GUI application without a display aborts: the choice comes first.
    std::unique_ptr<QCoreApplication> app;
    if (args.headless)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QString::fromUtf8(kProgramName));
    if (!ChooseDataFolder(args)) return 2;

    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    Program program(args);
    program.OpenWindows();
    program.WatchSignals(stopSignals);
    return program.Run(*app);
}
