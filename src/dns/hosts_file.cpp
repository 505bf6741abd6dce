#include "dns/hosts_file.h"

#include <cmath>
#include <fstream>
#include <string_view>
#include <sys/stat.h>

#include "dns/codec.h"
#include "base/ip.h"
#include "dns/record_store.h"
#include "base/text.h"

namespace modDNS {

namespace {

std::string Name(std::string_view word) {
    std::string name = modMain::CleanName(word);
    name += '.';
    return name;
}

// The text without the blanks around it, as text::Trim, as a view.
std::string_view TrimBlanks(std::string_view v) {
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return v;
}

// A plain dotted quad read straight into its four bytes, as IPToData reads
// it; false for anything else, which IPToData then reads.
bool PlainQuad(std::string_view ip, char (&out)[4]) {
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= ip.size() || ip[at] != '.') return false;
            ++at;
        }
        unsigned v = 0;
        size_t digits = 0;
        for (; at < ip.size() && ip[at] >= '0' && ip[at] <= '9' && digits < 4; ++at, ++digits)
            v = v * 10 + static_cast<unsigned>(ip[at] - '0');
        if (digits == 0 || digits > 3 || v > 255) return false;
        out[part] = static_cast<char>(v);
    }
    return at == ip.size();
}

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

// A hosts line taken apart, its buffers kept from line to line.
struct HostLine {
    std::string line;
    std::string_view ip, rest;  // views into line; rest holds the aliases
    std::string host;           // the cleaned name with its final dot
    bool plain = false;         // a plain dotted quad: data and reverse already made
    std::string data, reverse;
    size_t number = 0;          // of the line in the file, from 1
};

// The next line that names a host, or false at the end. Only what cannot
// fail is done here: an address of another form is read when stored.
bool ReadHostLine(std::istream& in, HostLine& h) {
    while (std::getline(in, h.line)) {
        ++h.number;
        // Views into the line, changed in place: a million lines make no copies.
        std::string_view view(h.line);
        view = view.substr(0, view.find('#'));
        for (size_t i = 0; i < view.size(); ++i)
            if (h.line[i] == '\t' || h.line[i] == '\r') h.line[i] = ' ';
        view = TrimBlanks(view);
        const size_t space = view.find(' ');
        if (space == std::string_view::npos) continue;
        h.ip = view.substr(0, space);
        h.rest = view.substr(space);
        h.host.clear();
        modMain::AppendCleanName(h.host, Word(h.rest));
        h.host += '.';
        // Longer than a wire name holds: no reply could carry it.
        if (h.host.size() > 254) continue;
        char quad[4];
        h.plain = PlainQuad(h.ip, quad);
        if (h.plain) {
            h.data.assign(quad, 4);
            h.reverse.clear();
            AppendArpa(h.reverse, h.data);
        }
        return true;
    }
    return false;
}

int32_t Int32Of(double v) {
    double t = std::trunc(v);
    return static_cast<int32_t>(std::clamp(t, -2147483648.0, 2147483647.0));
}

}  // namespace

void LoadHosts(RecordStore& store, LoadSink& sink, const std::string& path, int32_t ttl) {
    try {
        if (path.empty()) return;
        sink.Line("Loading hosts file '" + path + "'...");
        // A folder opens as a stream on Linux but holds no lines to read.
        struct stat st {};
        std::ifstream in;
        if (stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) in.open(path, std::ios::binary);
        if (!in.is_open() || !in) {
            sink.Line("-> File not found!");
            return;
        }
        // About two names a line of some 30 bytes: room made once.
        store.ReserveNames(static_cast<size_t>(st.st_size) / 16);
        RecordStore::Stamp stamp(store, RecordSource::HostsFile);
        // One time for the whole file, as the file is one moment's list.
        const Timestamp now = store.Now();
        const int32_t minTTL = store.MinTTL();
        // One line is read ahead of the one stored: the places of its two
        // names are fetched while the current line's records go in.
        HostLine lines[2];
        bool have = ReadHostLine(in, lines[0]);
        for (size_t at = 0; have; at ^= 1) {
            HostLine& cur = lines[at];
            HostLine& next = lines[at ^ 1];
            next.number = cur.number;
            have = ReadHostLine(in, next);
            if (have) {
                store.PrefetchName(next.host);
                if (next.plain) store.PrefetchName(next.reverse);
            }
            const std::string& host = cur.host;
            // An IPv6 address gives AAAA records and an ip6.arpa name; text
            // with a colon that is none is no address of either kind.
            int type = rtype::A;
            if (!cur.plain && cur.ip.find(':') != std::string_view::npos) {
                auto address = modIP::IPv6ToData(cur.ip);
                if (!address) {
                    sink.Line("-> Line " + std::to_string(cur.number) + " of '" + path +
                              "' skipped: no IPv4 or IPv6 address");
                    continue;
                }
                type = rtype::AAAA;
                cur.data = std::move(*address);
                cur.reverse.clear();
                AppendArpa6(cur.reverse, cur.data);
            } else if (!cur.plain) {
                cur.data = modIP::IPToData(cur.ip);
                cur.reverse.clear();
                AppendArpa(cur.reverse, cur.data);
            }
            std::string_view rest = cur.rest;
            // Words are taken as views: copying the rest of the line for each
            // alias made a line of a million aliases take hours.
            for (std::string_view alias = Word(rest); !alias.empty(); alias = Word(rest)) {
                std::string owner = Name(alias);
                if (owner.size() <= 254) store.Put(owner, rtype::CNAME, ttl, host, -1, true, now, minTTL);
            }
            store.Put(host, type, ttl, cur.data, -1, true, now, minTTL);
            store.Put(cur.reverse, rtype::PTR, ttl, host, -1, true, now, minTTL);
        }
    } catch (...) {
        sink.Error("modDNS LoadHosts");
    }
}

void LoadPermOld(RecordStore& store, LoadSink& sink, const std::string& path, const std::string& serverName) {
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return;
        RecordStore::Stamp stamp(store, RecordSource::LegacyFile);
        std::string line;
        // Views into the line: a line of megabytes is not copied at each step.
        while (std::getline(in, line)) {
            for (char& c : line)
                if (c == '\t' || c == '\r') c = ' ';
            std::string_view view = TrimBlanks(line);
            view = view.substr(0, view.find('#'));
            if (view.empty()) continue;
            size_t colon = view.find(':');
            if (colon == std::string_view::npos) continue;
            const std::string type = text::Upper(TrimBlanks(view.substr(0, colon)));
            std::string_view rest = TrimBlanks(view.substr(colon + 1));
            if (rest.empty()) continue;
            int32_t ttl = 86400;
            if (size_t at = rest.find("TTL="); at != std::string_view::npos) {
                ttl = Int32Of(text::Val(rest.substr(at + 4)));
                rest = TrimBlanks(rest.substr(0, at));
            }
            size_t eq = rest.find('=');
            const std::string name = Name(rest.substr(0, eq));
            // Longer than a wire name holds, as in the hosts file: no reply could carry it.
            if (name == "." || name.size() > 254) continue;
            text::Split value = text::NextWord(eq == std::string_view::npos ? std::string_view() : rest.substr(eq + 1));
            const std::string remainder = text::Trim(value.Rest);
            if (type == "A") {
                std::string ip = modIP::CleanIP(value.Word);
                if (ip.empty()) continue;
                sink.Line("-> Cached A-record: " + name + " = " + ip);
                store.CachePut(name, rtype::A, ttl, modIP::IPToData(ip), 0, true);
                store.CachePut(IPToArpa(ip), rtype::PTR, ttl, name, -1, true);
            } else if (type == "SOA") {
                const std::string& own = serverName;
                std::string data = own + '\0' + "mailbox." + own + std::string(17, '\0') + MakeLong(3600);
                store.CachePut(name, rtype::SOA, ttl, data, 0, true);
            } else if (type == "NS" || type == "CNAME" || type == "PTR" || type == "MX") {
                int pref = 0;
                if (type == "MX" && text::StartsWith(remainder, "Pref="))
                    pref = static_cast<int>(std::clamp(std::trunc(text::Val(remainder.substr(5))), -32768.0, 65535.0));
                if (const int code = TypeFromText(type)) store.CachePut(name, code, ttl, Name(value.Word), pref, true);
            }
        }
    } catch (...) {
        sink.Error("modDNS LoadPermOld");
    }
}

}  // namespace modDNS
