// The command line: what the operator asked for at start-up.
#pragma once

#include <string>

struct Args {
    bool headless = false, quiet = false;
    std::string dir;
    int dnsPort = 53;
    std::string metricsAddress;  // "" when the metrics page is off
    int metricsPort = 0;
};

// Reads argv into `a`. False when the program should end at once (help,
// version, a bad argument) with `exitCode`; the text is already printed.
bool ParseArgs(int argc, char** argv, Args& a, int& exitCode);

// Without a display there are no windows: headless whether asked or not.
// `display` and `wayland` are the DISPLAY and WAYLAND_DISPLAY variables
// (nullptr when unset).
[[nodiscard]] bool RunsHeadless(const Args& a, const char* display, const char* wayland);
