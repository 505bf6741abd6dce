#include "dns/hosts_file.h"

#include <cmath>
#include <fstream>
#include <string_view>
#include <sys/stat.h>

#include "dns/codec.h"
#include "dns/ip.h"
#include "dns/record_store.h"
#include "shell/server.h"
#include "shell/text.h"

namespace modDNS {

namespace {

std::string Name(const std::string& word) { return modMain::CleanName(word) + "."; }

// The next blank-separated word of rest, which moves past it.
std::string_view Word(std::string_view& rest) {
    const size_t b = rest.find_first_not_of(' ');
    if (b == std::string_view::npos) {
        rest = {};
        return {};
    }
    const size_t e = rest.find(' ', b);
    std::string_view word = rest.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b);
    rest = e == std::string_view::npos ? std::string_view() : rest.substr(e);
    return word;
}

int32_t Int32Of(double v) {
    double t = std::trunc(v);
    return static_cast<int32_t>(std::clamp(t, -2147483648.0, 2147483647.0));
}

}  // namespace

void LoadHosts(Server& srv) {
    try {
        const std::string& path = srv.Options.HOSTS;
        if (path.empty()) return;
        modMain::AddLine(srv, "Loading hosts file '" + path + "'...");
        // A folder opens as a stream on Linux but holds no lines to read.
        struct stat st {};
        std::ifstream in;
        if (stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) in.open(path, std::ios::binary);
        if (!in.is_open() || !in) {
            modMain::AddLine(srv, "-> File not found!");
            return;
        }
        const int32_t ttl = srv.Options.HOSTSTTL;
        RecordStore::Stamp stamp(srv.DNSRecords, RecordSource::HostsFile);
        std::string line;
        while (std::getline(in, line)) {
            line = line.substr(0, line.find('#'));
            for (char& c : line)
                if (c == '\t' || c == '\r') c = ' ';
            line = text::Trim(line);
            size_t space = line.find(' ');
            if (space == std::string::npos) continue;
            const std::string address = line.substr(0, space);
            std::string_view rest = std::string_view(line).substr(space);
            const std::string host = Name(std::string(Word(rest)));
            // Longer than a wire name holds: no reply could carry it.
            if (host.size() > 254) continue;
            // Words are taken as views: copying the rest of the line for each
            // alias made a line of a million aliases take hours.
            for (std::string_view alias = Word(rest); !alias.empty(); alias = Word(rest)) {
                std::string owner = Name(std::string(alias));
                if (owner.size() <= 254) CachePut(srv, owner, rtype::CNAME, ttl, host, -1, true);
            }
            CachePut(srv, host, rtype::A, ttl, modIP::IPToData(address), -1, true);
            CachePut(srv, IPToArpa(address), rtype::PTR, ttl, host, -1, true);
        }
    } catch (...) {
        modMain::ReportError(srv, "modDNS LoadHosts");
    }
}

void LoadPermOld(Server& srv) {
    try {
        std::ifstream in(srv.PathOf("perm.dat"), std::ios::binary);
        if (!in) return;
        RecordStore::Stamp stamp(srv.DNSRecords, RecordSource::LegacyFile);
        std::string line;
        while (std::getline(in, line)) {
            for (char& c : line)
                if (c == '\t' || c == '\r') c = ' ';
            line = text::Trim(line);
            line = line.substr(0, line.find('#'));
            if (line.empty()) continue;
            size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            const std::string type = text::Upper(text::Trim(line.substr(0, colon)));
            std::string rest = text::Trim(line.substr(colon + 1));
            if (rest.empty()) continue;
            int32_t ttl = 86400;
            if (size_t at = rest.find("TTL="); at != std::string::npos) {
                ttl = Int32Of(text::Val(rest.substr(at + 4)));
                rest = text::Trim(rest.substr(0, at));
            }
            size_t eq = rest.find('=');
            const std::string name = Name(rest.substr(0, eq));
            if (name == ".") continue;
            text::Split value = text::NextWord(eq == std::string::npos ? std::string() : rest.substr(eq + 1));
            const std::string remainder = text::Trim(value.Rest);
            if (type == "A") {
                std::string ip = modIP::CleanIP(value.Word);
                if (ip.empty()) continue;
                modMain::AddLine(srv, "-> Cached A-record: " + name + " = " + ip);
                CachePut(srv, name, rtype::A, ttl, modIP::IPToData(ip), 0, true);
                CachePut(srv, IPToArpa(ip), rtype::PTR, ttl, name, -1, true);
            } else if (type == "SOA") {
                const std::string& own = srv.Options.NAME;
                std::string data = own + '\0' + "mailbox." + own + std::string(17, '\0') + MakeLong(3600);
                CachePut(srv, name, rtype::SOA, ttl, data, 0, true);
            } else if (type == "NS" || type == "CNAME" || type == "PTR" || type == "MX") {
                int pref = 0;
                if (type == "MX" && text::StartsWith(remainder, "Pref="))
                    pref = static_cast<int>(std::clamp(std::trunc(text::Val(remainder.substr(5))), -32768.0, 65535.0));
                if (const int code = TypeFromText(type)) CachePut(srv, name, code, ttl, Name(value.Word), pref, true);
            }
        }
    } catch (...) {
        modMain::ReportError(srv, "modDNS LoadPermOld");
    }
}

}  // namespace modDNS
