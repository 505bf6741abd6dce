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
#include "server/server.h"
#include "server/services.h"
#include "ui/gui_operator.h"
#include "ui/main_window.h"

namespace {

class SystemClock : public Clock {
public:
    Timestamp Now() const override { return std::chrono::system_clock::now(); }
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

    const std::string programDir = QCoreApplication::applicationDirPath().toStdString();
    DataFolder folder{args.dir, false};
    if (folder.Path.empty()) folder = DefaultDataFolder(programDir, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (folder.Path.empty()) {
        std::fprintf(stderr, "orvanel: no home folder to keep the data in; name a data folder with --dir\n");
        return 2;
    }
    if (auto err = PrepareDataFolder(folder.Path, folder.Make, ShippedFolder(programDir)); !err.empty()) {
        std::fprintf(stderr, "orvanel: %s\n", err.c_str());
        return 2;
    }
    args.dir = folder.Path;

    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    SystemClock clock;
    HeadlessOperator headless(args.quiet);
    GuiOperator gui;
    Operator& op = args.headless ? static_cast<Operator&>(headless) : gui;
    QtServices net(args.dnsPort, 67);
    Server srv(args.dir, clock, op, net);
    srv.ProgramPath = QCoreApplication::applicationFilePath().toStdString();
    srv.Version = ORVANEL_VERSION;
    // The benchmark compares the speed with and without the counters.
    if (const char* counting = std::getenv("ORVANEL_COUNTING"); counting && std::string(counting) == "0")
        srv.Stats.On = false;
    net.Attach(srv);
    Dispatch dispatch(srv, [&net](bool held) { net.SetHeld(held); });

    // With windows: the main window, hidden, and its icon, then the splash
    // screen, before anything is loaded.
    std::unique_ptr<frmMain> window;
    if (!args.headless) {
        QApplication::setQuitOnLastWindowClosed(false);  // hidden behind its icon, it still runs
        QApplication::setWindowIcon(ProgramIcon());
        window = std::make_unique<frmMain>(srv, args.dnsPort);
        gui.SetParent(window.get());
        gui.onLogLines = [&](const std::vector<std::string>& lines) {
            window->AddLogLines(lines);
            headless.LogLinesAdded(lines);  // standard output too, unless quiet
        };
        gui.onServiceState = [&](bool running) { window->ServiceStateChanged(running); };
        gui.onDHCPRefresh = [&] { window->LeasesChanged(); };
        gui.onMeter = [&](int percent) { window->Meter(percent); };
        window->ShowSplash();
        QCoreApplication::processEvents();  // the splash paints; no socket is bound yet
    }
    dispatch.afterBatch = [&window] {
        if (window) window->AfterBatch();
        std::fflush(stdout);
    };

    bool closing = false;
    QSocketNotifier sigNotifier(stopSignals.Fd(), QSocketNotifier::Read);
    QObject::connect(&sigNotifier, &QSocketNotifier::activated, [&] {
        for (int signo : stopSignals.Take()) {
            if (closing) continue;
            // Ctrl-C is the operator at the terminal; SIGTERM and SIGHUP are
            // the system going down, which asks nothing.
            auto reason = signo == SIGINT ? modMain::CloseReason::User : modMain::CloseReason::SessionEnd;
            if (window) {
                closing = window->Shutdown(reason);
                continue;
            }
            Dispatch::Run([&] {
                if (!modMain::QueryUnload(srv, reason)) return;
                closing = true;
                modMain::Unload(srv);
                QCoreApplication::quit();
            });
        }
    });

    Dispatch::Run([&] {
        srv.LocalIPs = LoadLocalIPs(op, &srv.LocalNets);
        modMain::Startup(srv);
    });
    std::unique_ptr<MetricsListener> metrics;
    if (!args.metricsAddress.empty()) {
        metrics = std::make_unique<MetricsListener>([&srv] { return modStats::MetricsText(srv); },
                                                    [](const std::function<void()>& work) { Dispatch::Run(work); });
        Dispatch::Run([&] {
            const std::string at = args.metricsAddress + ":" + std::to_string(args.metricsPort);
            if (auto err = metrics->Open(args.metricsAddress, args.metricsPort))
                modMain::AddLine(srv, "Metrics page on " + at + " not started: " + err->Description);
            else
                modMain::AddLine(srv, "Metrics page at http://" + at + "/metrics");
        });
    }
    // Where the desktop has no notification area, the window is the way in.
    if (window && !QSystemTrayIcon::isSystemTrayAvailable()) window->show();
    const int rc = app->exec();
    gui.SetParent(nullptr);
    metrics.reset();
    window.reset();
    return rc;
}
