// The data folder of an installed program: found beside the shipped files,
// made under the user's data home and started from the shipped named.root;
// a build-folder run and a folder in use are left as they are.
#include "base/data_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Tries out how the data folder is chosen and prepared, on a throwaway tree that holds an
// installed layout and a build folder side by side. Whether shipped files are found beside the
// program separates the two: it decides the default path, whether that path may be made, and
// whether named.root is copied into it. The environment's values are passed as arguments, so the
// tests change no real environment. Functions that look for something return an empty string when
// they find nothing, while an empty string from PrepareDataFolder means success.
const char* kRoot = ". 3600000 NS a.root-servers.net.\r\na.root-servers.net. 3600000 A 198.41.0.4\r\n";

std::string Read(const fs::path& p) {
    // Binary, so the line ends are compared as they were written.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// An installed layout (prefix/bin, prefix/share/orvanel) and a build folder.
struct Layout {
    fs::path top, bin, shipped, build, home;
    Layout() {
        // An array and not a pointer to the literal, because mkdtemp writes the final name into
        // it.
        char tmpl[] = "/tmp/orvanel-folder-XXXXXX";
        top = mkdtemp(tmpl);
        bin = top / "usr" / "bin";
        shipped = top / "usr" / "share" / "orvanel";
        build = top / "build" / "src";
        home = top / "home";
        fs::create_directories(bin);
        fs::create_directories(shipped);
        fs::create_directories(build);
        fs::create_directories(home);
        // The shipped folder counts as an installation only with this file in it, so the layout is
        // complete from here on.
        std::ofstream(shipped / "named.root", std::ios::binary) << kRoot;
    }
    ~Layout() { fs::remove_all(top); }
    // The destructor removes the tree, so a copy would delete it while the other object still used
    // it.
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;
};

// The help page: the first of the installed one, the one beside the data
// and the source tree's that is a file.
TEST(DataFolder, TheHelpPageIsTheFirstThatExists) {
    Layout l;
    const fs::path data = l.top / "data";
    const fs::path installed = l.shipped / "help" / "index.html";
    const fs::path beside = data / "help" / "index.html";
    const fs::path source = l.top / "src" / "index.html";
    fs::create_directories(data / "help");
    fs::create_directories(l.top / "src");
    // Asks anew at each call, so every file made or removed below can change the answer.
    auto page = [&] { return HelpPage(l.bin.string(), data.string(), source.string()); };
    EXPECT_EQ(page(), "");
    EXPECT_EQ(HelpPage("", "", ""), "");
    // The pages are made from the least preferred to the most, so each new one has to win over
    // those already there.
    std::ofstream(source) << "source";
    EXPECT_EQ(page(), source.string());
    std::ofstream(beside) << "beside";
    EXPECT_EQ(page(), beside.string());
    fs::create_directories(installed.parent_path());
    std::ofstream(installed) << "installed";
    EXPECT_EQ(page(), installed.string()) << "found through bin/.., given as the file itself";
    // A folder of the page's name is no page.
    fs::remove(installed);
    fs::create_directories(installed);
    EXPECT_EQ(page(), beside.string());
}

TEST(DataFolder, AnInstalledProgramFindsItsShippedFiles) {
    Layout l;
    EXPECT_EQ(ShippedFolder(l.bin.string()), l.shipped.string());
    // The same folder written with a trailing dot gives the same clean path, without dots in it.
    EXPECT_EQ(ShippedFolder((l.bin / ".").string()), l.shipped.string());
    fs::create_directories(l.shipped / "help");
    std::ofstream(l.shipped / "help" / "index.html") << "<html></html>";
    EXPECT_EQ(HelpPage(l.bin.string()), (l.shipped / "help" / "index.html").string());
    // The build folder has no share/orvanel beside it, so it does not count as installed.
    EXPECT_EQ(ShippedFolder(l.build.string()), "");
    EXPECT_EQ(ShippedFolder(""), "");
    // A share/orvanel folder without the root records is not an installation.
    fs::remove(l.shipped / "named.root");
    EXPECT_EQ(ShippedFolder(l.bin.string()), "");
}

TEST(DataFolder, TheDefaultIsTheUsersDataHomeOnlyWhenInstalled) {
    Layout l;
    const std::string home = l.home.string(), bin = l.bin.string(), build = l.build.string();
    const struct Case {
        std::string programDir;
        // nullptr stands for an unset variable. An empty or relative value is treated the same
        // way, as the XDG base directory specification asks, and the path falls back to
        // .local/share under the home.
        const char* xdg;
        const char* home;
        std::string path;
        // True just for an installed program with a usable path. A build-folder run uses its own
        // folder whatever the environment says, and with neither variable set an installed program
        // gets an empty path.
        bool make;
    } cases[] = {
        {bin, "/data/home", home.c_str(), "/data/home/orvanel", true},
        {bin, nullptr, home.c_str(), home + "/.local/share/orvanel", true},
        {bin, "", home.c_str(), home + "/.local/share/orvanel", true},
        {bin, "relative/path", home.c_str(), home + "/.local/share/orvanel", true},
        {bin, nullptr, nullptr, "", false},
        {build, "/data/home", home.c_str(), build, false},
        {build, nullptr, nullptr, build, false},
    };
    for (const auto& c : cases) {
        const DataFolder f = DefaultDataFolder(c.programDir, c.xdg, c.home);
        // A null pointer must not be streamed as text, hence the substitute for an unset value.
        EXPECT_EQ(f.Path, c.path) << c.programDir << " " << (c.xdg ? c.xdg : "(unset)");
        EXPECT_EQ(f.Make, c.make) << c.programDir;
    }
}

TEST(DataFolder, ANewFolderIsMadePrivateAndStartsFromTheShippedRoot) {
    Layout l;
    // Only the home exists so far; the three levels below it all have to be made.
    const fs::path dir = l.home / ".local" / "share" / "orvanel";
    EXPECT_EQ(PrepareDataFolder(dir.string(), true, l.shipped.string()), "");
    EXPECT_EQ(Read(dir / "named.root"), kRoot);
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The parents made on the way are as private as the folder itself, not just the last one.
    ASSERT_EQ(stat((l.home / ".local").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The next start finds it as it was left.
    std::ofstream(dir / "named.root", std::ios::binary) << "; changed\r\n";
    EXPECT_EQ(PrepareDataFolder(dir.string(), true, l.shipped.string()), "");
    EXPECT_EQ(Read(dir / "named.root"), "; changed\r\n");
}

TEST(DataFolder, OnlyAnEmptyFolderOfAnInstalledProgramGetsTheRoot) {
    const struct Case {
        const char* file;  // what the folder holds beforehand (nullptr: nothing)
        // Decides whether the shipped folder's path or an empty string is passed, which is how a
        // build-folder run looks to PrepareDataFolder.
        bool installed;
        bool seeded;
    } cases[] = {
        {nullptr, true, true},          // a service's new state folder
        {"named.perm", true, false},    // in use: forwarding only, say
        {"orvanel.ini", true, false},
        {nullptr, false, false},        // a build-folder run
    };
    for (const auto& c : cases) {
        // A new layout for each row, so a file from one row cannot make the next row's folder look
        // used.
        Layout l;
        const fs::path dir = l.top / "state";
        fs::create_directories(dir);
        // One file of any of these names is enough to count as in use; the root is then not added,
        // even though it is missing.
        if (c.file) std::ofstream(dir / c.file) << "x\r\n";
        // The folder already exists, so leaving make off is no error.
        EXPECT_EQ(PrepareDataFolder(dir.string(), false, c.installed ? l.shipped.string() : ""), "");
        EXPECT_EQ(fs::exists(dir / "named.root"), c.seeded) << (c.file ? c.file : "(empty)");
        if (c.seeded) {
            EXPECT_EQ(Read(dir / "named.root"), kRoot);
        }
    }
}

TEST(DataFolder, AFolderThatCannotBeHadIsReported) {
    Layout l;
    std::ofstream(l.top / "plain") << "x";
    const struct Case {
        fs::path dir;
        bool make;
        // The whole message, compared exactly, with the path in quotes.
        std::string error;
    } cases[] = {
        {l.top / "missing", false, "the data folder '" + (l.top / "missing").string() + "' does not exist"},
        {l.top / "plain", false, "the data folder '" + (l.top / "plain").string() + "' does not exist"},
        {l.top / "plain" / "orvanel", true,
         "could not make the data folder '" + (l.top / "plain" / "orvanel").string() + "': Not a directory"},
    };
    // Without make, a plain file in the folder's place is reported like a missing one. With make,
    // the attempt fails on the file in the path and the system's reason ends the message.
    for (const auto& c : cases) EXPECT_EQ(PrepareDataFolder(c.dir.string(), c.make, l.shipped.string()), c.error);
    // Without permission to make the folder, the failed call must not have created it.
    EXPECT_FALSE(fs::exists(l.top / "missing"));
}

}  // namespace
