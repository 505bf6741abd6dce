// IPv4 addresses in their three forms (dotted text, 4 bytes, 32-character
// bit text), and the one cleaning rule for domain names.
// Parsing is lenient everywhere: bad text reads as zeros, never as an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modIP {

// Any text to 4 bytes: "10.1" gives 10.1.0.0, "10.0.0.300" gives 10.0.0.0.
[[nodiscard]] std::string IPToData(std::string_view ip);
// The first 4 bytes (zero-padded) as dotted text.
[[nodiscard]] std::string DataToIP(std::string_view data);
// Canonical dotted text, or "" when the text is no usable address (0.0.0.0).
[[nodiscard]] std::string CleanIP(std::string_view ip);
[[nodiscard]] std::string IPToBin(std::string_view ip);
// The following address; 255.255.255.255 wraps to 0.0.0.0.
[[nodiscard]] std::string NextIP(std::string_view ip);
[[nodiscard]] bool SameNet(std::string_view ip1, std::string_view ip2, std::string_view mask);
// A usable host address in its subnet: neither the network nor its
// broadcast address, and not in 127.x.
[[nodiscard]] bool ValidIP(std::string_view ip, std::string_view mask);
// The address as an unsigned number, for comparisons.
[[nodiscard]] uint32_t IPToNumber(std::string_view ip);

// The strict form the sockets take, as inet_pton reads it: four decimal
// parts 0-255, no leading zeros, nothing before, between or after (the
// text ends at a NUL, as a C string would).
// `address` (as IPToNumber's) is set only when the text is one.
[[nodiscard]] bool ParseDottedQuad(std::string_view text, uint32_t& address);
// The dotted text of `address` (as IPToNumber's) written to `out`, which
// holds kDottedMax characters; returns its length. No terminating zero.
constexpr size_t kDottedMax = 15;
size_t FormatDottedQuad(uint32_t address, char* out);

// IPv6: the 16 bytes of an address in text (as inet_pton reads it, with an
// embedded IPv4 tail allowed), nothing when the text is no IPv6 address;
// and the RFC 5952 text of 16 bytes ("2001:db8::1", lower case, the longest
// run of zero groups shortened).
[[nodiscard]] std::optional<std::string> IPv6ToData(std::string_view text);
[[nodiscard]] std::string DataToIPv6(std::string_view data16);

// One of the host's own networks: an address of the host and its
// interface's mask, both dotted, and their numbers, read once here because
// every query from a client is checked against them: a changed network is
// a new HostNet.
struct HostNet {
    HostNet(std::string ip, std::string mask);
    std::string IP;
    std::string Mask;
    uint32_t MaskBits;
    uint32_t NetBits;  // IP & Mask
};
// True for a loopback address (127.x) and for one on any of `nets`.
[[nodiscard]] bool OnHostNets(const std::vector<HostNet>& nets, std::string_view ip);

}  // namespace modIP

namespace modMain {

// Lower case, only a-z 0-9 "-" ".", no leading, trailing or doubled dots.
[[nodiscard]] std::string CleanName(std::string_view name);
// The same, appended to `out`: a loader reuses one buffer for every line.
void AppendCleanName(std::string& out, std::string_view name);
// The same keeping "_", for the names of the master files: service and
// policy labels (_sip._tcp, _dmarc) are names of records there.
[[nodiscard]] std::string CleanRecordName(std::string_view name);

}  // namespace modMain
