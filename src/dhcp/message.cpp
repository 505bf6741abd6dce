#include "dhcp/message.h"

#include "dhcp/assignment.h"
#include "base/ip.h"
#include "server/log.h"
#include "server/server.h"
#include "base/text.h"

namespace modDHCP {

namespace {

constexpr size_t OptionsStart = 240;
constexpr std::string_view kMagicCookie = "\x63\x82\x53\x63";  // 99.130.83.99

unsigned Byte(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

// Options 50 and 54 read as if zero-filled to 4 bytes.
std::string AddressValue(std::string_view value) { return modIP::DataToIP(value.substr(0, 4)); }

std::string HostName(std::string_view value) {
    value = value.substr(0, value.find('\0'));
    value = value.substr(0, value.find('.'));
    // The name becomes a DNS name and a lease file field: keep only what
    // CleanName keeps, so the file gives back the same lease.
    return modMain::CleanName(value);
}

void AppendOption(std::string& out, int code, std::string_view value) {
    out += static_cast<char>(code);
    out += static_cast<char>(value.size());
    out += value;
}

std::string Long(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    return s;
}

bool Relayed(const clDHCPRequest& r) { return r.RelayIP != "0.0.0.0"; }

// A message by itself, whether or not it is one to answer.
bool IsWhole(ReadStatus s) { return s == ReadStatus::Complete || s == ReadStatus::Malformed; }

// A client that has its address asks for the scope's options: an ACK to
// ciaddr (or its relay agent), the lease table left alone.
void Inform(Server& srv, clDHCPRequest& req, const std::string& sourceIP) {
    modMain::AddLine(srv, "DHCP Inform from " + req.ClientIP);
    if (req.ClientIP == "0.0.0.0" && !Relayed(req)) {
        // Nowhere to send it: a broadcast would reach every host but this one's owner.
        modMain::AddLine(srv, "DHCP message from " + sourceIP + " dropped: an inform without the client's address.");
        return;
    }
    req.Inform = true;
    Send(srv, req, DHCPACK, req.ClientIP);
}

}  // namespace

DHCPMessage ReadMessage(std::string_view buf) {
    DHCPMessage m;
    if (buf.size() <= OptionsStart) return m;
    if (Byte(buf, 0) != 1) {
        m.Status = ReadStatus::NotRequest;
        return m;
    }
    if (buf.substr(OptionsStart - 4, 4) != kMagicCookie) {
        m.Status = ReadStatus::NoCookie;
        return m;
    }
    clDHCPRequest& r = m.Req;
    r.HWType = static_cast<int16_t>(Byte(buf, 1));
    r.txID = std::string(buf.substr(4, 4));
    r.Flags = static_cast<uint16_t>(Byte(buf, 10) << 8 | Byte(buf, 11));
    r.ClientIP = modIP::DataToIP(buf.substr(12, 4));
    r.RelayIP = modIP::DataToIP(buf.substr(24, 4));
    r.HWAddr = std::string(buf.substr(28, Byte(buf, 2)));

    bool typeWithoutValue = false;
    size_t pos = OptionsStart;
    for (;;) {
        if (pos >= buf.size()) return DHCPMessage{};
        unsigned code = Byte(buf, pos);
        if (code == 255) break;
        if (code == 0) {
            ++pos;
            continue;
        }
        if (pos + 1 >= buf.size()) return DHCPMessage{};
        size_t len = Byte(buf, pos + 1);
        // Accepted only when at least one byte (the end option) follows the value.
        if (pos + 2 + len >= buf.size()) return DHCPMessage{};
        std::string_view value = buf.substr(pos + 2, len);
        switch (code) {
            case 12:
                r.ClientName = HostName(value);
                m.HostNameSent = true;
                break;
            case 50: r.ReqIP = AddressValue(value); break;
            case 53:
                typeWithoutValue = value.empty();
                m.MsgType = value.empty() ? 0 : static_cast<int>(Byte(value, 0));
                break;
            case 54: m.ServerID = AddressValue(value); break;
            case 61: r.ClientID = std::string(value); break;
            default: break;
        }
        pos += 2 + len;
    }
    m.Status = typeWithoutValue ? ReadStatus::Malformed : ReadStatus::Complete;
    return m;
}

std::string FullName(std::string_view clientName, std::string_view domain) {
    if (clientName.empty()) return {};
    std::string joined = std::string(clientName) + "." + std::string(domain);
    return modMain::CleanName(joined) + ".";
}

std::optional<std::string> BuildReply(const clDHCPRequest& req, const clDHCPif& scope, int type,
                                      std::string_view address, std::string_view dnsBind) {
    const std::string domain = modMain::CleanName(scope.Domain);
    // Only what goes out must fit: a hardware key (type + 255 bytes) is never sent.
    if ((req.ClientIDSent && req.ClientID.size() > 255) || req.ClientName.size() > 255 || domain.size() > 255 ||
        req.HWAddr.size() > 255)
        return std::nullopt;

    std::string out;
    out.reserve(OptionsStart + 64 + req.ClientID.size() + req.ClientName.size() + domain.size());
    out += '\x02';
    out += static_cast<char>(req.HWType & 0xFF);
    out += static_cast<char>(req.HWAddr.size());
    out += '\0';
    std::string xid = req.txID.substr(0, 4);
    xid.resize(4, '\0');
    out += xid;
    out += std::string(2, '\0');  // secs
    // A relay agent reads the broadcast flag to reach a client that has no
    // address yet, and a NAK must reach the client whatever it asked for.
    uint16_t flags = Relayed(req) ? static_cast<uint16_t>(req.Flags | (type == DHCPNAK ? 0x8000 : 0)) : 0;
    out += static_cast<char>(flags >> 8);
    out += static_cast<char>(flags & 0xFF);
    out += modIP::IPToData(req.ClientIP);
    out += type == DHCPNAK || req.Inform ? std::string(4, '\0') : modIP::IPToData(address);
    out += std::string(4, '\0');  // siaddr
    // The relay agent finds the client's network by it.
    out += Relayed(req) ? modIP::IPToData(req.RelayIP) : std::string(4, '\0');
    std::string chaddr = req.HWAddr.substr(0, 16);
    chaddr.resize(16, '\0');
    out += chaddr;
    out += std::string(192, '\0');  // sname, file
    out += kMagicCookie;

    AppendOption(out, 53, std::string(1, static_cast<char>(type)));
    // Echoed only as the client sent it: clients drop replies whose
    // identifier or host name option is empty, as both must hold a value.
    if (req.ClientIDSent && !req.ClientID.empty()) AppendOption(out, 61, req.ClientID);
    AppendOption(out, 1, modIP::IPToData(scope.Subnet));
    AppendOption(out, 54, modIP::IPToData(scope.IPaddr));
    if (!req.Inform) AppendOption(out, 51, Long(static_cast<uint32_t>(scope.TTL)));
    AppendOption(out, 6, modIP::IPToData(dnsBind.empty() ? std::string_view(scope.IPaddr) : dnsBind));
    // Read as a number so that "" or "0.0.0.00" also mean no gateway.
    if (modIP::IPToNumber(scope.Gateway) != 0) AppendOption(out, 3, modIP::IPToData(scope.Gateway));
    if (!req.ClientName.empty()) AppendOption(out, 12, req.ClientName);
    AppendOption(out, 15, domain);
    out += '\xFF';
    return out;
}

std::string ReplyDestination(const clDHCPRequest& req) {
    if (Relayed(req)) return req.RelayIP;
    return req.ClientIP != "0.0.0.0" ? req.ClientIP : std::string("255.255.255.255");
}

int ReplyPort(const clDHCPRequest& req) { return Relayed(req) ? 67 : 68; }

void Arrival(Server& srv, int index, const std::string& sourceIP) {
    if (index == 0) {
        srv.DHCPSlots[0].Buffer.clear();
        return;
    }
    if (index < 0 || index > MaxDHCPSockets) {
        modMain::AddLine(srv, "DHCP message on socket " + std::to_string(index) + " dropped: no receive buffer.");
        return;
    }
    DhcpSocket& socket = srv.DHCPSlots[static_cast<size_t>(index)];
    std::string& buffer = socket.Buffer;
    try {
        DHCPMessage m = ReadMessage(buffer);
        if (m.Status == ReadStatus::Incomplete) {
            // One further datagram may complete the kept bytes; after that
            // they are junk, and keeping them would swallow every later message.
            if (socket.Kept) buffer.clear();
            socket.Kept = !socket.Kept;
            return;
        }
        buffer.clear();
        socket.Kept = false;
        if (m.Status == ReadStatus::NotRequest) return;
        if (m.Status == ReadStatus::Malformed) {
            modMain::AddLine(srv, "DHCP message from " + sourceIP + " dropped: message type option without a value.");
            return;
        }
        if (m.Status == ReadStatus::NoCookie) {
            // Without it the bytes after the header are not DHCP options: a plain BOOTP client or junk.
            modMain::AddLine(srv, "DHCP message from " + sourceIP + " dropped: no DHCP magic cookie.");
            return;
        }

        const std::string& localIP = socket.Address;
        clDHCPRequest& req = m.Req;
        req.WSIndex = static_cast<int16_t>(index);
        for (const auto& scope : srv.DHCPIfs) {
            if (scope.IPaddr == localIP) {
                req.Interface = scope;
                break;
            }
        }
        if (!req.Interface) {
            // The scope went away with a reload while its socket stayed bound.
            modMain::AddLine(srv, "DHCP message from " + sourceIP + " dropped: no DHCP scope for " + localIP + ".");
            return;
        }
        if (m.HostNameSent) req.DomainName = FullName(req.ClientName, req.Interface->Domain);
        if (req.ClientID.empty() && !req.HWAddr.empty()) {
            // Many clients send no identifier; sharing the empty one would let
            // each such client's message remove another's lease, and hand its
            // address out twice. Known by hardware address, as the lease file
            // would show a sent identifier of the usual form.
            req.ClientID = static_cast<char>(req.HWType & 0xFF) + req.HWAddr;
            req.ClientIDSent = false;
        }

        srv.Stats.DhcpReceived(m.MsgType);
        switch (m.MsgType) {
            case DHCPDISCOVER: {
                std::string line = "DHCP Discovery from " + req.ClientName;
                if (!req.ReqIP.empty()) line += " (Looking for " + req.ReqIP + ")";
                modMain::AddLine(srv, line);
                Discover(srv, req);
                break;
            }
            case DHCPREQUEST:
                if (req.ClientIP == sourceIP && sourceIP != "0.0.0.0") {
                    req.ReqIP = sourceIP;
                    modMain::AddLine(srv, "DHCP Renewal Request from " + req.ClientName + " for " + req.ReqIP);
                } else if (m.ServerID.empty() && req.ClientIP == "0.0.0.0" && !req.ReqIP.empty()) {
                    Reboot(srv, req);  // logs only what it answers
                    break;
                } else {
                    if (m.ServerID != localIP) return;  // meant for another server
                    modMain::AddLine(srv, "DHCP Lease Request from " + req.ClientName + " for " + req.ReqIP);
                }
                Request(srv, req);
                break;
            case DHCPDECLINE: modMain::AddLine(srv, "DHCP Decline from " + req.ClientName); break;
            case DHCPRELEASE:
                modMain::AddLine(srv, "DHCP Release from " + sourceIP);
                Release(srv, req.ClientID);  // refreshes the lease list itself
                break;
            case DHCPINFORM: Inform(srv, req, sourceIP); break;
            default: break;
        }
    } catch (...) {
        buffer.clear();
        socket.Kept = false;
        modMain::ReportError(srv, "modDHCP Arrival");
    }
}

void Receive(Server& srv, int index, std::string_view datagram, const std::string& sourceIP) {
    if (index >= 1 && index <= MaxDHCPSockets) {
        DhcpSocket& socket = srv.DHCPSlots[static_cast<size_t>(index)];
        std::string& buffer = socket.Buffer;
        // Kept bytes are only ever the start of their own sender's message:
        // glued to another sender's datagram, or to a datagram that is a
        // message by itself, they would only spoil a good message.
        if (!buffer.empty() && (socket.KeptFrom != sourceIP || IsWhole(ReadMessage(datagram).Status))) {
            buffer.clear();
            socket.Kept = false;
        }
        buffer += datagram;
        socket.KeptFrom = sourceIP;
    }
    Arrival(srv, index, sourceIP);
}

void Send(Server& srv, const clDHCPRequest& req, int type, const std::string& address) {
    try {
        if (!req.Interface) throw OrvError(91, "Object variable not set");
        std::optional<std::string> reply = BuildReply(req, *req.Interface, type, address, srv.Options.DNSBIND);
        if (!reply) throw OrvError(5, "Invalid procedure call or argument");

        std::string line;
        if (type == DHCPOFFER) line = "Sending DHCP Offer to ";
        else if (type == DHCPACK) line = "Sending DHCP Acknowledgement to ";
        else line = "Sending DHCP Negative to ";
        modMain::AddLine(srv, line + req.ClientName + " for " + address);

        DatagramSender* socket = srv.net.DHCP(req.WSIndex);
        if (!socket || socket->Send(ReplyDestination(req), ReplyPort(req), *reply)) {
            modMain::AddLine(srv, "Winsock Error sending DHCP messages.");
            return;
        }
        srv.Stats.DhcpSent(type);
    } catch (...) {
        modMain::ReportError(srv, "modDHCP Send");
    }
}

std::string HWToHex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string HexToHW(std::string_view hex) {
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        int hi = HexDigit(hex[i]);
        int lo = HexDigit(hex[i + 1]);
        int v = hi < 0 ? 0 : lo < 0 ? hi : hi * 16 + lo;
        out += static_cast<char>(v);
    }
    return out;
}

}  // namespace modDHCP
