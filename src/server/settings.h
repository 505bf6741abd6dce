// The settings file "orvanel.ini": its keys, its reader and its writer.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "server/log.h"

struct Settings {
    std::string NAME;     // this server's full domain name
    std::string HOSTS;    // path of the hosts file, "" for none
    int32_t HOSTSTTL = 3600;
    std::string DNSBIND;  // local address of the DNS socket, "" for all
    bool AUTOCNAME = false;
    bool WRITELOG = false;
    bool RECURSIONOUT = false;
    int32_t CACHETTL = 0;
    // Answer from expired cached records when no server answers in time.
    bool SERVESTALE = true;
    std::vector<std::string> ExtServers;  // the repeated key NS

    bool operator==(const Settings&) const = default;
};

namespace modMain {

struct OptionsRead {
    Settings Values;
    // Set when a line could not be applied (a number too large for 32 bits);
    // the lines before it stand, the rest keep their defaults.
    std::optional<std::string> Failure;
};

// Reads settings from the lines of a settings file, starting from defaults.
[[nodiscard]] OptionsRead ParseOptions(std::istream& in);
// The whole text of the settings file for `s`, lines ending in CR LF.
[[nodiscard]] std::string OptionsText(const Settings& s);
// Replaces the settings file at `path` whole; returns the failure, if any.
[[nodiscard]] std::optional<Failure> SaveOptions(const std::string& path, const Settings& s);

}  // namespace modMain
