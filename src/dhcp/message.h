// The DHCP wire layer: reading a client message out of a socket's receive
// buffer, building the OFFER, ACK and NAK replies, and the hexadecimal text
// of hardware addresses and client identifiers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dhcp/lease.h"

class Server;

// One client message being processed; lives for the handling of one message.
struct clDHCPRequest {
    int16_t WSIndex = 0;                // DHCP socket it came in on; the reply leaves through it
    std::optional<clDHCPif> Interface;  // the scope of the receiving socket's address
    std::string DomainName;             // ClientName + "." + scope domain, ending with "."; "" without a host name
    std::string txID;                   // xid, 4 raw bytes
    int16_t HWType = 0;
    std::string HWAddr;                 // hlen bytes from offset 28
    std::string ClientIP;               // ciaddr, dotted; "0.0.0.0" when the client has none
    std::string RelayIP = "0.0.0.0";    // giaddr, dotted; "0.0.0.0" when no relay agent passed it on
    uint16_t Flags = 0;                 // flags as the client sent them
    std::string ClientID;               // option 61, raw; without it, Arrival puts htype + chaddr here
    bool ClientIDSent = true;           // false when ClientID stands for the hardware address: not echoed
    std::string ClientName;             // option 12 up to the first NUL or ".", cleaned; "" when absent
    std::string ReqIP;                  // option 50, dotted; "" when absent
    bool Inform = false;                // DHCPINFORM: the reply carries options only, no address or lease time
};

namespace modDHCP {

constexpr int DHCPDISCOVER = 1, DHCPOFFER = 2, DHCPREQUEST = 3, DHCPDECLINE = 4, DHCPACK = 5, DHCPNAK = 6,
              DHCPRELEASE = 7, DHCPINFORM = 8;
constexpr int MaxDHCPSockets = 10;  // sockets 1..10; index 0 is never used

}  // namespace modDHCP

// What the server keeps of one DHCP socket between its datagrams.
struct DhcpSocket {
    std::string Buffer;    // received bytes not yet read as a message
    bool Kept = false;     // the buffer holds an incomplete message from an earlier datagram
    std::string KeptFrom;  // who sent the bytes in Buffer
    std::string Address;   // the scope address the socket was bound for
};

namespace modDHCP {

enum class ReadStatus {
    Incomplete,  // fewer than 241 bytes, an option past the end, or no end option yet: keep the bytes
    NotRequest,  // op is not BOOTREQUEST
    NoCookie,    // the four bytes before the options are not the DHCP magic cookie: no DHCP options follow
    Malformed,   // complete, but its message type option carries no value
    Complete,
};

// What reading a receive buffer found. For Complete, Req holds the fixed
// fields and options; WSIndex, Interface and DomainName are the caller's.
struct DHCPMessage {
    ReadStatus Status = ReadStatus::Incomplete;
    clDHCPRequest Req;
    int MsgType = 0;           // option 53; 0 when absent
    std::string ServerID;      // option 54, dotted; "" when absent
    bool HostNameSent = false; // option 12 was present, even if it cleaned to nothing
};

// Reads one message from the start of `buffer`. Never throws on bad bytes.
[[nodiscard]] DHCPMessage ReadMessage(std::string_view buffer);

// The client's full name in a scope's domain, normalised so that the lease
// file gives it back unchanged; "" when the host name is empty.
[[nodiscard]] std::string FullName(std::string_view clientName, std::string_view domain);

// The reply of `type` (2, 5 or 6) for `address`; `dnsBind` is the DNSBIND
// setting. nullopt when a value would be longer than 255 bytes. The ACK to
// an INFORM (req.Inform) offers no address and no lease time.
[[nodiscard]] std::optional<std::string> BuildReply(const clDHCPRequest& req, const clDHCPif& scope, int type,
                                                    std::string_view address, std::string_view dnsBind);

// Where the reply goes: the relay agent that passed the message on, else
// ciaddr when the client has one, else the limited broadcast address.
[[nodiscard]] std::string ReplyDestination(const clDHCPRequest& req);
// 67 for a relay agent, 68 for a client.
[[nodiscard]] int ReplyPort(const clDHCPRequest& req);

// Reads and dispatches at most one message from DHCPSlots[index].Buffer, which
// holds the datagram just received from `sourceIP`. Bytes of an incomplete
// message are kept for one further datagram, then given up. Messages on a
// socket whose address has no scope are logged and dropped; index 0 and
// indexes above 10 are dropped.
void Arrival(Server& srv, int index, const std::string& sourceIP);

// Appends a datagram to its socket's buffer and calls Arrival: the one call
// the socket layer needs. Kept bytes are given up first when the datagram
// comes from another sender or is a whole message by itself. Indexes
// outside 1..10 are dropped, never stored.
void Receive(Server& srv, int index, std::string_view datagram, const std::string& sourceIP);

// Builds, logs and sends a reply on socket req.WSIndex to ReplyDestination
// and ReplyPort. A send that fails is logged as "Winsock Error sending DHCP
// messages.".
void Send(Server& srv, const clDHCPRequest& req, int type, const std::string& address);

// Two upper-case hex digits per byte, no separator.
[[nodiscard]] std::string HWToHex(std::string_view bytes);
// Two characters per byte; a pair not starting with a hex digit gives 0,
// a last odd character is ignored.
[[nodiscard]] std::string HexToHW(std::string_view hex);

}  // namespace modDHCP
