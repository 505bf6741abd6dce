/*
 * Keeps a name-sorted table of test class factories, filled before main starts, then creates, runs
 * and destroys the chosen classes one by one under a single QApplication, returning 1 on any
 * failure or if none ran.
 */
#include <QApplication>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "gui/gui_test.h"

namespace {
// A local static, built on first use: Register is called from other source files during static
// initialisation, before a plain global map might exist.
std::map<std::string, guitest::Factory>& Classes() {
    static std::map<std::string, guitest::Factory> classes;
    return classes;
}
}  // namespace

int guitest::Register(const char* name, Factory make) {
    Classes()[name] = std::move(make);
    return 0;
}

int main(int argc, char** argv) {
    // The offscreen platform unless the caller chose one (a real display
    // to watch the tests, for instance).
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Orvanel");
    const char* only = std::getenv("ORVANEL_GUI_TEST_ONLY");
    int failed = 0, ran = 0;
    for (auto& [name, make] : Classes()) {
        if (only && *only && name != only) continue;
        auto test = make();
        // qExec returns the number of failed test functions, so failed counts functions, not
        // classes.
        failed += QTest::qExec(test.get(), argc, argv);
        ++ran;
    }
    if (ran == 0) {
        std::fprintf(stderr, "no widget test class ran\n");
        return 1;
    }
    std::printf("%d test classes ran, %d failures\n", ran, failed);
    return failed == 0 ? 0 : 1;
}
