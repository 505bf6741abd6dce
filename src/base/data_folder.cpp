/*
 * Chooses the data folder and readies it. A named.root in the share folder beside the program's
 * own is the sign of an installed program: only then does DefaultDataFolder turn to the user's
 * folders. PrepareDataFolder makes or checks the chosen folder and seeds it if empty, reporting
 * failure as text.
 */
#include "base/data_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/atomic_file.h"

namespace {

namespace fs = std::filesystem;

bool IsDir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Makes `dir` and its missing parents, private to the user.
std::string MakeFolders(const fs::path& dir) {
    // Grows by one component a round: for /a/b it is /, then /a, then /a/b, so each parent exists
    // before its child is made.
    fs::path partial;
    for (const auto& part : dir) {
        partial /= part;
        if (IsDir(partial)) continue;
        // EEXIST is let through because another process may have made the folder since the check;
        // if the name is no folder, a later mkdir or the final IsDir reports it.
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return std::strerror(errno);
    }
    return IsDir(dir) ? std::string() : std::strerror(ENOTDIR);
}

}  // namespace

std::string ShippedFolder(const std::string& programDir) {
    if (programDir.empty()) return {};
    // Resolved on the text alone: /opt/x/bin gives /opt/x/share/orvanel.
    const fs::path shipped = (fs::path(programDir) / ".." / "share" / "orvanel").lexically_normal();
    std::error_code ec;
    return fs::is_regular_file(shipped / "named.root", ec) ? shipped.string() : std::string();
}

std::string HelpPage(const std::string& programDir, const std::string& dataDir, const std::string& sourcePage) {
    const std::string candidates[] = {
        programDir.empty() ? std::string() : programDir + "/../share/orvanel/help/index.html",
        dataDir.empty() ? std::string() : dataDir + "/help/index.html",
        sourcePage,
    };
    for (const std::string& c : candidates) {
        std::error_code ec;
        if (c.empty() || !fs::is_regular_file(c, ec)) continue;
        // When the path cannot be resolved, the next candidate is tried.
        const fs::path page = fs::canonical(c, ec);
        if (!ec) return page.string();
    }
    return {};
}

DataFolder DefaultDataFolder(const std::string& programDir, const char* xdgDataHome, const char* home) {
    if (ShippedFolder(programDir).empty()) return {programDir, false};
    // A relative XDG_DATA_HOME is to be ignored.
    if (xdgDataHome && xdgDataHome[0] == '/') return {(fs::path(xdgDataHome) / "orvanel").string(), true};
    if (home && home[0] == '/') return {(fs::path(home) / ".local" / "share" / "orvanel").string(), true};
    return {};
}

std::string PrepareDataFolder(const std::string& dir, bool make, const std::string& shipped) {
    if (make) {
        if (auto err = MakeFolders(dir); !err.empty()) return "could not make the data folder '" + dir + "': " + err;
    } else if (!IsDir(dir)) {
        return "the data folder '" + dir + "' does not exist";
    }
    if (shipped.empty()) return {};
    std::error_code ec;
    // A folder that cannot be listed is treated like one in use: left alone, and no error.
    if (!fs::is_empty(dir, ec) || ec) return {};
    // A new folder starts from the shipped root server records, so names can
    // be resolved at once; a folder in use is never touched.
    std::ifstream in(fs::path(shipped) / "named.root", std::ios::binary);
    // A shipped file that cannot be opened is no failure; the folder just starts empty.
    if (!in) return {};
    std::ostringstream content;
    content << in.rdbuf();
    if (auto failure = modMain::WriteFileAtomic((fs::path(dir) / "named.root").string(), content.str()))
        return "could not copy named.root into '" + dir + "': " + failure->Description;
    return {};
}
