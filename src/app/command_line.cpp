/*
 * Turns the command line into an Args and decides whether windows can be used. ParseArgs walks the
 * arguments once from left to right, writing each accepted option straight into the caller's Args,
 * so an option given twice keeps its last value. It stops at the first help, version or bad
 * argument, leaving what earlier options wrote in place and later ones unread. The exit code is
 * set only on those early returns: 0 for help and version, 2 for an error.
 */
#include "app/command_line.h"

#include <cstdio>
#include <cstdlib>

#include "base/ip.h"

namespace {

const char* kUsage =
    "Usage: orvanel [--headless] [--quiet] [--dir DIR] [--dns-port N] [--metrics ADDRESS:PORT]\n"
    "               [--version] [--help]\n"
    "\n"
    "A DNS server with a DHCP server whose clients become DNS names.\n"
    "\n"
    "  --headless     run the servers without windows; log lines go to standard output\n"
    "  --quiet        do not print log lines (they are still kept and written to daily files)\n"
    "  --dir DIR      the data folder (default: ~/.local/share/orvanel when installed,\n"
    "                 the folder of the program when run from its build folder)\n"
    "  --dns-port N   answer DNS on port N instead of 53\n"
    "  --metrics ADDRESS:PORT\n"
    "                 serve the counters for Prometheus at http://ADDRESS:PORT/metrics\n"
    "                 (for example 127.0.0.1:9153)\n"
    "  --version      print the version and exit\n"
    "  --help         print this text and exit\n";

}  // namespace

bool ParseArgs(int argc, char** argv, Args& a, int& exitCode) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Advances i past the value, so the loop does not read it as an option too; nullptr when
        // the option came last.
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
            // The order matters: without a value end is still null, and !v stops the test before
            // it is read. "53x" fails because end stops at the x, an empty value gives 0, and a
            // number too big for long comes back as its limit, so both fail the range.
            if (!v || *end || port < 1 || port > 65535) {
                std::fprintf(stderr, "orvanel: --dns-port needs a port number from 1 to 65535\n");
                exitCode = 2;
                return false;
            }
            a.dnsPort = static_cast<int>(port);
        } else if (arg == "--metrics") {
            const char* v = value();
            const std::string text = v ? v : "";
            const size_t colon = text.rfind(':');
            uint32_t address = 0;
            char* end = nullptr;
            const std::string portText = colon == std::string::npos ? "" : text.substr(colon + 1);
            long port = portText.empty() ? -1 : std::strtol(portText.c_str(), &end, 10);
            if (colon == std::string::npos || !modIP::ParseDottedQuad(text.substr(0, colon), address) || *end ||
                port < 1 || port > 65535) {
                std::fprintf(stderr, "orvanel: --metrics needs an IPv4 address and a port, as 127.0.0.1:9153\n");
                exitCode = 2;
                return false;
            }
            a.metricsAddress = text.substr(0, colon);
            a.metricsPort = static_cast<int>(port);
        } else {
            std::fprintf(stderr, "orvanel: unknown argument '%s'\n\n%s", arg.c_str(), kUsage);
            exitCode = 2;
            return false;
        }
    }
    return true;
}

bool RunsHeadless(const Args& a, const char* display, const char* wayland) {
    // A variable that is set but empty counts as unset; either display alone is enough for
    // windows.
    auto set = [](const char* v) { return v && *v; };
    return a.headless || (!set(display) && !set(wayland));
}
