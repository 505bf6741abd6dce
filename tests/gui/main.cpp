#include <QApplication>
#include <QColor>
#include <QFile>
#include <QPalette>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gui/gui_test.h"

namespace {
std::map<std::string, guitest::Factory>& Classes() {
    static std::map<std::string, guitest::Factory> classes;
    return classes;
}

// Skips that are part of the design, by their reason: the pictures are
// taken only when asked for. Any other skip means the machine lacked
// something a test needs (root, a free address).
constexpr const char* kByDesign[] = {"ORVANEL_SHOTS names no folder"};
// What ctest knows as "skipped" for this binary (SKIP_RETURN_CODE).
constexpr int kSkipped = 77;

struct Skip {
    std::string test, reason;
    bool byDesign;
};

// The skips of one class run, read from its TAP log: "ok 2 - f() # SKIP why".
void ReadSkips(const QString& tap, const std::string& cls, std::vector<Skip>& out) {
    QFile f(tap);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        const qsizetype dash = line.indexOf(" - "), mark = line.indexOf(" # SKIP");
        if (!line.startsWith("ok ") || dash < 0 || mark < dash) continue;
        Skip skip{cls + "::" + line.mid(dash + 3, mark - dash - 3).toStdString(),
                  line.mid(mark + 7).trimmed().toStdString(), false};
        for (const char* reason : kByDesign) skip.byDesign = skip.byDesign || skip.reason == reason;
        out.push_back(std::move(skip));
    }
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
    // The windows keep their places in the user's configuration folder: the
    // tests keep theirs in a folder of their own, never in the home folder.
    QTemporaryDir config;
    if (!config.isValid()) return 1;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Orvanel");
    // ORVANEL_DARK=1: Fusion in dark colours, as a dark desktop theme gives,
    // so the pictures show every window readable there too.
    if (qEnvironmentVariable("ORVANEL_DARK") == "1") {
        QApplication::setStyle("Fusion");
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(45, 45, 48));
        dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
        dark.setColor(QPalette::Base, QColor(30, 30, 32));
        dark.setColor(QPalette::AlternateBase, QColor(52, 52, 56));
        dark.setColor(QPalette::Text, QColor(230, 230, 230));
        dark.setColor(QPalette::Button, QColor(58, 58, 62));
        dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
        dark.setColor(QPalette::ToolTipBase, QColor(30, 30, 32));
        dark.setColor(QPalette::ToolTipText, QColor(230, 230, 230));
        dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
        dark.setColor(QPalette::HighlightedText, Qt::white);
        dark.setColor(QPalette::Link, QColor(110, 170, 255));
        dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            dark.setColor(QPalette::Disabled, role, QColor(125, 125, 125));
        QApplication::setPalette(dark);
    }
    const char* only = std::getenv("ORVANEL_GUI_TEST_ONLY");

    // Each class also logs to a TAP file, where its skips can be read; the
    // text log stays on standard output unless the caller chose the logs.
    QTemporaryDir logs;
    const QString tap = logs.filePath("class.tap");
    const QByteArray tapArg = (tap + ",tap").toLocal8Bit();
    std::vector<char*> args(argv, argv + argc);
    bool ownLogs = false;
    for (int i = 1; i < argc; ++i) ownLogs = ownLogs || std::strcmp(argv[i], "-o") == 0;
    char o[] = "-o", text[] = "-,txt";
    if (!ownLogs) args.insert(args.end(), {o, text});
    args.insert(args.end(), {o, const_cast<char*>(tapArg.constData())});

    int failed = 0, ran = 0;
    std::vector<Skip> skips;
    for (auto& [name, make] : Classes()) {
        if (only && *only && name != only) continue;
        auto test = make();
        failed += QTest::qExec(test.get(), static_cast<int>(args.size()), args.data());
        ReadSkips(tap, name, skips);
        ++ran;
    }
    if (ran == 0) {
        std::fprintf(stderr, "no widget test class ran\n");
        return 1;
    }
    int unexpected = 0;
    for (const auto& s : skips) {
        std::printf("SKIP%s: %s: %s\n", s.byDesign ? " (by design)" : "", s.test.c_str(), s.reason.c_str());
        unexpected += s.byDesign ? 0 : 1;
    }
    std::printf("%d test classes ran, %d failures, %zu skipped (%d not by design)\n", ran, failed,
                skips.size(), unexpected);
    if (failed != 0) return 1;
    if (unexpected == 0) return 0;
    // CI has root and every peer: a skip there hides a test that should run.
    if (const char* all = std::getenv("ORVANEL_REQUIRE_ALL"); all && std::strcmp(all, "1") == 0) {
        std::printf("FAIL: skipped where ORVANEL_REQUIRE_ALL=1 wants every test to run\n");
        return 1;
    }
    return kSkipped;
}
