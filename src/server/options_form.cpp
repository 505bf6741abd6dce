/*
 * Carries the option dialog's values between the form and the settings. OptionsFormFrom fills the
 * form and the Cleaned functions and AddServer tidy what is typed. CheckOptions finds the first
 * problem, and StoreOptions saves, applies and restarts. StoreOptions does not call CheckOptions
 * itself, so its caller has to do that first.
 */
#include "server/options_form.h"

#include <algorithm>

#include "base/ip.h"
#include "server/server.h"
#include "server/services.h"
#include "base/text.h"

namespace modMain {

namespace {

// The one pairing of the dialog's fields with the settings, for both ways.
template <class Form, class Values, class Copy>
void EachField(Form& f, Values& s, Copy copy) {
    // The copy function decides the direction: one caller assigns setting to field, the other
    // field to setting. A new option needs one line here to travel both ways.
    copy(f.Name, s.NAME);
    copy(f.Hosts, s.HOSTS);
    copy(f.HostsTTL, s.HOSTSTTL);
    copy(f.Bind, s.DNSBIND);
    copy(f.CName, s.AUTOCNAME);
    copy(f.CacheTTL, s.CACHETTL);
    copy(f.Log, s.WRITELOG);
    copy(f.Recur, s.RECURSIONOUT);
    copy(f.Stale, s.SERVESTALE);
    copy(f.Servers, s.ExtServers);
}

}  // namespace

OptionsForm OptionsFormFrom(const Settings& s) {
    OptionsForm f;
    EachField(f, s, [](auto& field, const auto& value) { field = value; });
    return f;
}

std::vector<std::string> BindChoices(const std::vector<std::string>& localIPs) {
    std::vector<std::string> out{""};
    out.insert(out.end(), localIPs.begin(), localIPs.end());
    out.push_back("127.0.0.1");
    return out;
}

std::string CleanedName(std::string_view typed) { return CleanName(typed); }
std::string CleanedHosts(std::string_view typed) { return text::Trim(typed); }
std::string CleanedBind(std::string_view typed) { return modIP::CleanIP(typed); }

bool AddServer(std::vector<std::string>& servers, std::string_view typed) {
    std::string ip = modIP::CleanIP(typed);
    // The list is compared with the cleaned form, so another spelling of a listed address is found
    // as a duplicate if CleanIP makes them equal.
    if (ip.empty() || std::find(servers.begin(), servers.end(), ip) != servers.end()) return false;
    servers.push_back(std::move(ip));
    return true;
}

HostsPathParts SplitHostsPath(std::string_view path) {
    // "/etc/hosts" splits at its first character into the folder "/" and the file "etc/hosts".
    const size_t slash = path.find('/');
    if (slash == std::string_view::npos) return {};
    return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

std::optional<OptionsProblem> CheckOptions(const OptionsForm& f) {
    // The name is checked before the servers, so with both missing only the name is reported.
    if (f.Name.empty()) return OptionsProblem{"Please enter server name!", OptionsField::Name};
    if (f.Recur && f.Servers.empty())
        return OptionsProblem{
            "Please add at least one external DNS server\nIP Address to use external record resolution!",
            OptionsField::Add};
    return std::nullopt;
}

Settings OptionsToSettings(const OptionsForm& f) {
    // Starts from a fresh Settings: a setting that EachField does not pair comes out with its
    // default, not with the value in force.
    Settings s;
    EachField(f, s, [](const auto& field, auto& value) { value = field; });
    s.HOSTS = text::Trim(f.Hosts);  // the path without the blanks around it
    return s;
}

bool StoreOptions(Server& srv, const OptionsForm& f) {
    Settings next = OptionsToSettings(f);
    const std::string path = srv.PathOf("orvanel.ini");
    // The file first: settings in force that the file does not hold would be
    // lost at the next start without anyone knowing.
    if (auto failure = SaveOptions(path, next)) {
        srv.op.ShowMessage("Could not save the settings to " + path + " !\n\n" + failure->Description +
                               "\n\nThe settings in force are unchanged.",
                           MsgIcon::Warning, MsgButtons::OK);
        return false;
    }
    srv.Options = std::move(next);
    // The restart comes after the assignment, so that the services come up on the new options.
    RestartServices(srv);
    return true;
}

}  // namespace modMain
