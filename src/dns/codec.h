// The DNS message primitives of RFC 1035: names with compression, big-endian
// numbers, the texts of types and response codes, and reverse names.
// Readers take the rest of the message (a view from the read position to
// the end) and consume from its front; they never fail on bad input.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dns/section.h"

namespace modDNS {

// The name encoded against `msg`, the message built so far: labels cut to
// 63 characters, tails that occur anywhere in `msg` (below offset 16384)
// replaced by a pointer. Case is kept.
[[nodiscard]] std::string ZipName(std::string_view msg, std::string_view name);
// The same into `out`, whose capacity is reused.
void ZipNameTo(std::string_view msg, std::string_view name, std::string& out);
// The same appended to `msg`, compressed against its first `limit` bytes
// (at most its size); `name` must not lie inside `msg`.
void AppendZipName(std::string& msg, size_t limit, std::string_view name);

// Decodes the name at the front of `rest`, lower case with a trailing ".",
// and consumes it. Returns "incomplete." (and empties `rest`) when the name
// runs past the end; a pointer whose target cannot be finished gives the
// labels read so far followed by "incomplete.".
[[nodiscard]] std::string ExtractName(std::string_view msg, std::string_view& rest);
// The same into `out`, which keeps its buffer; true when the labels before
// a pointer (all of them, without one) held upper case.
bool ExtractNameInto(std::string_view msg, std::string_view& rest, std::string& out);
// True when the name at the front of `field` (a view into `msg`, such as a
// record's RDATA) ends inside `field` with a zero label or a pointer, and
// every pointer it follows leads to a name that ends inside `msg`, 255
// bytes at most: ExtractName would read it whole, not as "incomplete.".
[[nodiscard]] bool NameWithin(std::string_view msg, std::string_view field);
// Puts `asReceived`, a name's wire bytes as the client sent them, over the
// name of the same length at `at` of `msg` when the two differ in ASCII case
// only, so a reply repeats its question exactly while everything else works
// on the lower-case name. False, and `msg` untouched, otherwise.
bool RestoreCase(std::string& msg, size_t at, std::string_view asReceived);
// The name at `offset` of `msg`, without the trailing "." of the root;
// "incomplete." when it runs past the end or its pointers loop.
[[nodiscard]] std::string UnzipName(std::string_view msg, size_t offset);

// 0 when fewer than 2 (4) bytes are left, and then `rest` is emptied.
[[nodiscard]] uint16_t ExtractShort(std::string_view& rest);
// Big-endian unsigned; values from 2^31 on read as 2147483647.
[[nodiscard]] int32_t ExtractLong(std::string_view& rest);

[[nodiscard]] std::string MakeShort(long long n);
[[nodiscard]] std::string MakeLong(double n);
// Big-endian, the low 16 (32) bits of `n`.
inline void AppendShort(std::string& out, long long n) {
    const auto u = static_cast<uint16_t>(static_cast<unsigned long long>(n));
    const char b[2] = {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
    out.append(b, 2);
}
inline void AppendLong(std::string& out, long long n) {
    const auto u = static_cast<uint32_t>(static_cast<unsigned long long>(n));
    const char b[4] = {static_cast<char>(u >> 24), static_cast<char>((u >> 16) & 0xFF),
                       static_cast<char>((u >> 8) & 0xFF), static_cast<char>(u & 0xFF)};
    out.append(b, 4);
}

[[nodiscard]] std::string RTypeN(int type);
[[nodiscard]] std::string RCodeN(int rcode);

// 1.2.3.4 gives 4.3.2.1.in-addr.arpa.
[[nodiscard]] std::string IPToArpa(std::string_view ip);
// The same for an address as its four bytes.
[[nodiscard]] std::string ArpaOfData(std::string_view data);
void AppendArpa(std::string& out, std::string_view data);
// The ip6.arpa name of an IPv6 address as its 16 bytes: one label per
// hexadecimal digit, lowest first.
void AppendArpa6(std::string& out, std::string_view data16);
// The address bytes of a reverse name; 4 zero bytes when it is not one.
[[nodiscard]] std::string ArpaToData(std::string_view name);
[[nodiscard]] std::string ArpaToIP(std::string_view name);

// Section names indexed 1 to 4: "Question", "Answer", "Authority", "Additional".
extern const std::array<std::string, 5> SectionNames;
[[nodiscard]] inline const std::string& SectionName(Section s) { return SectionNames[static_cast<size_t>(s)]; }

}  // namespace modDNS
