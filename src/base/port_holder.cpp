#include "base/port_holder.h"

#include <arpa/inet.h>
#include <pwd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

struct TableEntry {
    std::string Address;  // dotted text for IPv4 and v4-mapped, else IPv6 text
    bool V6Any = false;   // "::", which may hold the IPv4 port too
    unsigned Uid = 0;
    unsigned long Inode = 0;
};

// The tables print each 32-bit word of an address as the machine stores
// it, so the bytes come back through memory, not arithmetic.
bool HexWords(const std::string& hex, unsigned char* out, size_t words) {
    if (hex.size() != words * 8) return false;
    for (size_t w = 0; w < words; ++w) {
        uint32_t v = 0;
        for (size_t i = 0; i < 8; ++i) {
            const char c = hex[w * 8 + i];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) return false;
            v = (v << 4) | static_cast<uint32_t>(d);
        }
        std::memcpy(out + w * 4, &v, 4);
    }
    return true;
}

std::string Dotted(const unsigned char* b) {
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

// The entries of one table whose local port is `port`.
std::vector<TableEntry> ReadTable(const fs::path& path, bool v6, int port) {
    std::vector<TableEntry> out;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // the column heads
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        unsigned uid = 0;
        unsigned long timeout = 0, inode = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        const auto colon = local.find(':');
        if (colon == std::string::npos) continue;
        if (std::strtol(local.c_str() + colon + 1, nullptr, 16) != port) continue;
        TableEntry e;
        e.Uid = uid;
        e.Inode = inode;
        std::array<unsigned char, 16> b{};
        if (!HexWords(local.substr(0, colon), b.data(), v6 ? 4 : 1)) continue;
        if (!v6) {
            e.Address = Dotted(b.data());
        } else {
            static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
            if (std::memcmp(b.data(), mapped, 12) == 0) {
                e.Address = Dotted(b.data() + 12);
            } else {
                char text[INET6_ADDRSTRLEN] = {};
                inet_ntop(AF_INET6, b.data(), text, sizeof text);
                e.Address = text;
                e.V6Any = e.Address == "::";
                if (!e.V6Any) continue;  // another IPv6 address never holds an IPv4 port
            }
        }
        out.push_back(e);
    }
    return out;
}

bool Collides(const std::string& wanted, const std::string& held) {
    return wanted.empty() || wanted == "0.0.0.0" || held == "0.0.0.0" || held == wanted;
}

std::string UserName(unsigned uid) {
    passwd pw{}, *found = nullptr;
    std::array<char, 4096> buffer{};
    if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found) return pw.pw_name;
    return std::to_string(uid);
}

// The process owning each socket inode, where its descriptors are readable.
std::map<unsigned long, std::pair<int, std::string>> Owners(const fs::path& procRoot,
                                                            const std::vector<unsigned long>& inodes) {
    std::map<unsigned long, std::pair<int, std::string>> out;
    std::error_code ec;
    fs::directory_iterator processes(procRoot, ec), end;
    for (; !ec && processes != end && out.size() < inodes.size(); processes.increment(ec)) {
        const std::string name = processes->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code fdError;
        fs::directory_iterator fds(processes->path() / "fd", fdError);
        for (; !fdError && fds != end; fds.increment(fdError)) {
            std::error_code linkError;
            const std::string target = fs::read_symlink(fds->path(), linkError).string();
            if (linkError || target.rfind("socket:[", 0) != 0) continue;
            const unsigned long inode = std::strtoul(target.c_str() + 8, nullptr, 10);
            for (unsigned long wanted : inodes) {
                if (inode != wanted || out.count(inode)) continue;
                std::ifstream comm(processes->path() / "comm");
                std::string program;
                std::getline(comm, program);
                out[inode] = {std::stoi(name), program};
            }
        }
    }
    return out;
}

}  // namespace

std::vector<PortHolder> UdpPortHolders(const std::string& procRoot, const std::string& address, int port) {
    const fs::path root(procRoot);
    std::vector<TableEntry> held;
    for (const auto& e : ReadTable(root / "net" / "udp", false, port))
        if (Collides(address, e.Address)) held.push_back(e);
    // A socket on "::" holds the IPv4 port unless it is IPv6-only, which the
    // table does not say: name those only when nothing else explains it.
    std::vector<TableEntry> v6 = ReadTable(root / "net" / "udp6", true, port);
    for (const auto& e : v6)
        if (!e.V6Any && Collides(address, e.Address)) held.push_back(e);
    if (held.empty())
        for (const auto& e : v6)
            if (e.V6Any) held.push_back(e);

    std::vector<unsigned long> inodes;
    for (const auto& e : held) inodes.push_back(e.Inode);
    const auto owners = Owners(root, inodes);
    std::vector<PortHolder> out;
    for (const auto& e : held) {
        PortHolder h;
        h.Address = e.Address;
        h.User = UserName(e.Uid);
        if (auto it = owners.find(e.Inode); it != owners.end()) {
            h.Pid = it->second.first;
            h.Program = it->second.second;
        }
        out.push_back(h);
    }
    return out;
}

std::string DescribeBindFailure(const std::string& address, int port, const SocketError& error,
                                const std::vector<PortHolder>& holders) {
    std::string text = "UDP port " + std::to_string(port) + " on " +
                       (address.empty() ? std::string("every address (0.0.0.0)") : address) + ": " +
                       error.Description + ".";
    if (error.Number == EACCES && port < 1024)
        text += " Ports below 1024 need root or the capability CAP_NET_BIND_SERVICE.";
    // One entry per process (or per user, when the process is hidden), with
    // every address it holds.
    struct Group {
        std::string Who;
        std::vector<std::string> Addresses;
    };
    std::vector<Group> groups;
    for (const auto& h : holders) {
        const std::string who = h.Program.empty()
                                    ? "a program of user " + h.User
                                    : h.Program + " (process " + std::to_string(h.Pid) + ", user " + h.User + ")";
        auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.Who == who; });
        if (g == groups.end()) g = groups.insert(groups.end(), Group{who, {}});
        if (std::find(g->Addresses.begin(), g->Addresses.end(), h.Address) == g->Addresses.end())
            g->Addresses.push_back(h.Address);
    }
    for (size_t i = 0; i < groups.size(); ++i) {
        text += (i == 0 ? " Held by " : "; ") + groups[i].Who + " on ";
        for (size_t a = 0; a < groups[i].Addresses.size(); ++a)
            text += (a == 0 ? "" : ", ") + groups[i].Addresses[a];
    }
    if (!groups.empty()) text += ".";
    return text;
}

std::string BindFailureHeadline(const SocketError& error, const std::string& program) {
    if (error.Number == EADDRINUSE) return "Port used by other DNS server.";
    if (error.Number == EACCES) {
        // Quoted for the shell when the path holds anything but the plain characters.
        std::string path = program.empty() ? std::string("orvanel") : program;
        const bool plain = std::all_of(path.begin(), path.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || (c != '\0' && std::strchr("/._+-", c));
        });
        if (!plain) {
            std::string quoted = "'";
            for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
            path = quoted + "'";
        }
        return "Ports below 1024 need root or the capability to bind them:\nsudo setcap "
               "cap_net_bind_service,cap_net_raw+ep " + path;
    }
    if (error.Description.empty()) return "Error " + std::to_string(error.Number) + ".";
    return error.Description + ".";
}
