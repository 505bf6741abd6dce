// Orvanel: a DNS server with a DHCP server, for a desktop or a small office.
#include <QCoreApplication>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "shell/app/headless_operator.h"
#include "shell/app/qt_services.h"
#include "shell/server.h"
#include "shell/services.h"

namespace {

// Wall-clock time, which can step backwards when the system's time is set.
class SystemClock : public Clock {
public:
    Timestamp Now() const override { return std::chrono::system_clock::now(); }
};

const char* kUsage =
    "Usage: orvanel [--headless] [--quiet] [--dir DIR] [--dns-port N] [--version] [--help]\n"
    "\n"
    "A DNS server with a DHCP server whose clients become DNS names.\n"
    "\n"
    "  --headless     run the servers without windows; log lines go to standard output\n"
    "  --quiet        do not print log lines (they are still kept and written to daily files)\n"
    "  --dir DIR      the data folder (default: the folder of the program)\n"
    "  --dns-port N   answer DNS on port N instead of 53\n"
    "  --version      print the version and exit\n"
    "  --help         print this text and exit\n";

struct Args {
    bool headless = false, quiet = false;
    std::string dir;
    int dnsPort = 53;
};

// Returns false when the program should end at once, with exitCode 0 after help or version and 2
// after a bad argument. Arguments are taken from left to right, so --help before an unknown
// argument still ends with 0.
bool ParseArgs(int argc, char** argv, Args& a, int& exitCode) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Moves i on to the option's value, so the loop does not read that value as an option of
        // its own; nullptr when the option is the last argument.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            exitCode = 0;
            return false;
        } else if (arg == "--version") {
            std::printf("orvanel %s\n", ORVANEL_VERSION);
            exitCode = 0;
            return false;
        } else if (arg == "--headless") {
            a.headless = true;
        } else if (arg == "--quiet") {
            a.quiet = true;
        } else if (arg == "--dir") {
            const char* v = value();
            // An empty folder name is refused because main reads an empty dir as "not given" and
            // would take the program's folder.
            if (!v || !*v) {
                std::fprintf(stderr, "orvanel: --dir needs a folder\n");
                exitCode = 2;
                return false;
            }
            a.dir = v;
        } else if (arg == "--dns-port") {
            const char* v = value();
            char* end = nullptr;
            long port = v ? std::strtol(v, &end, 10) : -1;
            // The test for a missing value comes first, since end is still null then. *end refuses
            // trailing text such as 53x, and an empty string parses as 0, which the range refuses.
            if (!v || *end || port < 1 || port > 65535) {
                std::fprintf(stderr, "orvanel: --dns-port needs a port number from 1 to 65535\n");
                exitCode = 2;
                return false;
            }
            a.dnsPort = static_cast<int>(port);
        } else {
            std::fprintf(stderr, "orvanel: unknown argument '%s'\n\n%s", arg.c_str(), kUsage);
            exitCode = 2;
            return false;
        }
    }
    return true;
}

// The host's own IPv4 addresses, loopback excluded, in interface order.
std::vector<std::string> LoadLocalIPs(Operator& op) {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    // On failure the list stays empty, and main goes on to Startup without local addresses.
    if (getifaddrs(&list) != 0) {
        op.ShowMessage("Winsock.dll is not responding.", MsgIcon::None, MsgButtons::OK);
        return out;
    }
    char text[INET_ADDRSTRLEN];
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // getifaddrs also lists interfaces without an address, whose ifa_addr is null, so that
        // test must come before the family is read. An interface with two IPv4 addresses gives two
        // entries.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK)) continue;
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        out.emplace_back(text);
    }
    freeifaddrs(list);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
    int exitCode = 0;
    if (!ParseArgs(argc, argv, args, exitCode)) return exitCode;

    // Signals arrive through a descriptor on the event loop, never in the
    // middle of a handler.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGHUP);
    sigaddset(&mask, SIGINT);
    // Blocked before the application object exists, so that threads started later inherit the
    // mask. A thread with these signals unblocked could take one with its default action, which
    // ends the process without Unload.
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    // Writing to a connection the other side has closed then fails with EPIPE instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Non-blocking, because the handler below reads until nothing is left; a blocking descriptor
    // would stop the event loop there.
    int sigfd = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);

    QCoreApplication app(argc, argv);
    // applicationDirPath needs the application object, so the default folder is filled in only
    // here.
    if (args.dir.empty()) args.dir = QCoreApplication::applicationDirPath().toStdString();
    struct stat st {};
    if (stat(args.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "orvanel: the data folder '%s' does not exist\n", args.dir.c_str());
        return 2;
    }
    // The windows are not part of this build: run the servers headless.
    args.headless = true;

    // A full 64 KB buffer, even on a terminal: log lines show up when afterBatch flushes, once per
    // batch instead of once per line.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    SystemClock clock;
    HeadlessOperator op(args.quiet);
    QtServices net(args.dnsPort, 67);
    // The server is built from the clock, operator and net declared above it, so it is destroyed
    // before them. net learns of the server only through Attach, which must come before Startup
    // binds any socket.
    Server srv(args.dir, clock, op, net);
    srv.ProgramPath = QCoreApplication::applicationFilePath().toStdString();
    srv.Version = ORVANEL_VERSION;
    srv.DeferLeaseWrites = true;
    net.Attach(srv);
    net.afterBatch = [] { std::fflush(stdout); };

    bool closing = false;
    QSocketNotifier sigNotifier(sigfd, QSocketNotifier::Read);
    QObject::connect(&sigNotifier, &QSocketNotifier::activated, [&] {
        signalfd_siginfo info{};
        while (read(sigfd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            // Signals that arrive after the close has begun are read and dropped, so Unload runs
            // only once. A refused close leaves closing false, and the next signal asks again.
            if (closing) continue;
            // Ctrl-C is the operator at the terminal; SIGTERM and SIGHUP are
            // the system going down.
            auto reason = info.ssi_signo == SIGINT ? modMain::CloseReason::User : modMain::CloseReason::SessionEnd;
            if (!modMain::QueryUnload(srv, reason)) continue;
            closing = true;
            modMain::Unload(srv);
            std::fflush(stdout);
            QCoreApplication::quit();
        }
    });

    srv.LocalIPs = LoadLocalIPs(op);
    modMain::Startup(srv);
    // Startup runs outside the event loop, so its lease changes, queued datagrams and log lines
    // are sent off here instead of waiting for the first timer tick.
    net.EndBatch();
    int rc = app.exec();
    close(sigfd);
    return rc;
}
