// Where the data folder is when none is named, and what a new one starts
// with. An installed program keeps its shipped files in <prefix>/share/orvanel
// beside <prefix>/bin; one run from its build folder has none.
#pragma once

#include <string>

// The folder of the shipped files (named.root, the help page) of an
// installed program whose executable lies in `programDir`; empty when the
// program is not installed.
[[nodiscard]] std::string ShippedFolder(const std::string& programDir);

// The help page shipped with the program: installed beside the program in
// `programDir` under share/orvanel, else beside the data in `dataDir`, else
// `sourcePage` (the source tree's); the first that is a file, as a
// canonical path. Empty when none is; an empty folder or page is skipped.
[[nodiscard]] std::string HelpPage(const std::string& programDir, const std::string& dataDir = {},
                                   const std::string& sourcePage = {});

struct DataFolder {
    std::string Path;   // empty when there is none (no home folder)
    bool Make = false;  // made on first start
};

// The data folder when --dir is not given: $XDG_DATA_HOME/orvanel (by
// default ~/.local/share/orvanel) for an installed program, the program's
// own folder otherwise. `xdgDataHome` and `home` are the environment's
// values, nullptr when unset.
[[nodiscard]] DataFolder DefaultDataFolder(const std::string& programDir, const char* xdgDataHome,
                                           const char* home);

// Readies the data folder: makes it (and its parents) when `make`, and
// gives an empty folder the shipped named.root when `shipped` names the
// shipped files. Returns what went wrong, empty when all is well.
[[nodiscard]] std::string PrepareDataFolder(const std::string& dir, bool make, const std::string& shipped);
