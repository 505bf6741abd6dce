// What the options dialog does besides showing its fields: load them from
// the settings, check them, and store them: the settings file first, then
// the services restarted on the new values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/settings.h"

class Server;

namespace modMain {

// The dialog's fields, as the operator left them.
struct OptionsForm {
    std::string Name;      // txtName
    std::string Hosts;     // txtHosts
    int32_t HostsTTL = 0;  // ttlHosts
    std::string Bind;      // comBind
    bool CName = false;    // chkCNAME
    int32_t CacheTTL = 0;  // ttlMin
    bool Log = false;      // chkLog
    bool Recur = false;    // chkRecur
    bool Stale = true;     // chkStale
    std::vector<std::string> Servers;  // the server list, in order
};

[[nodiscard]] OptionsForm OptionsFormFrom(const Settings& s);
// The choices of "Bind DNS to IP address:": all addresses (""), each local
// address, then the loopback address.
[[nodiscard]] std::vector<std::string> BindChoices(const std::vector<std::string>& localIPs);

// The focus-leave rules of the text fields.
[[nodiscard]] std::string CleanedName(std::string_view typed);   // CleanName
[[nodiscard]] std::string CleanedHosts(std::string_view typed);  // blanks trimmed
[[nodiscard]] std::string CleanedBind(std::string_view typed);   // CleanIP: canonical or ""

// Adds a typed server address (cleaned) to the list; false, with the list
// untouched, for no usable address or one already listed.
bool AddServer(std::vector<std::string>& servers, std::string_view typed);

// The hosts path split for the file dialog: the folder up to and including
// the first "/", and the rest as the proposed file name; no "/" gives neither.
struct HostsPathParts {
    std::string Folder, File;
};
[[nodiscard]] HostsPathParts SplitHostsPath(std::string_view path);

enum class OptionsField { Name, Add };
struct OptionsProblem {
    std::string Text;     // shown with the warning icon
    OptionsField Focus;   // the field that gets the focus
};
// The first reason the fields cannot be stored, if any.
[[nodiscard]] std::optional<OptionsProblem> CheckOptions(const OptionsForm& f);

[[nodiscard]] Settings OptionsToSettings(const OptionsForm& f);

// Writes the settings file for `f` and, only when that worked, puts the new
// settings in force and restarts the services (paused ones stay paused,
// after the records are reloaded). A file that cannot be written is told
// to the operator; then nothing changes. Returns whether it was stored.
bool StoreOptions(Server& srv, const OptionsForm& f);

}  // namespace modMain
