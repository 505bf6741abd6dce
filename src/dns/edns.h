// EDNS(0) (RFC 6891) and the size of a reply: the OPT record a query may
// carry, the OPT record the server answers with, and the cutting of a reply
// that is larger than its client takes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace modDNS {

namespace rsize {
constexpr size_t Plain = 512;     // a UDP client without EDNS
constexpr size_t EDNS = 1232;     // the most the server sends over UDP, and advertises
constexpr size_t Stream = 65535;  // a message over TCP
}  // namespace rsize

constexpr int kOptType = 41;
constexpr int kBadVers = 16;  // extended response code: EDNS version not supported

// The OPT records of a query's Additional section.
struct EdnsQuery {
    int count = 0;         // OPT records found; 0 means a plain query
    size_t offset = 0;     // where the first one starts
    int udpSize = 0;       // of the first: the largest UDP reply the client takes
    int version = 0;
    bool dnssecOK = false;
    int additionalBefore = 0;  // Additional records in front of the first OPT
};

// Walks the query past its questions and records to its Additional
// section; a record that runs past the end ends the walk with what was found.
[[nodiscard]] EdnsQuery FindOpt(std::string_view query);

// The server's OPT record: owner ".", UDP size 1232, the upper bits of
// `extendedRcode`, version 0, DO as the query had it, no options. 11 bytes.
[[nodiscard]] std::string ServerOpt(int extendedRcode = 0, bool dnssecOK = false);

// The OPT record of a query this server sends: UDP size 1232, version 0,
// DO as `dnssecOK`. 11 bytes.
[[nodiscard]] std::string ClientOpt(bool dnssecOK);

// How a reply goes back to its client.
struct ReplyLimit {
    bool edns = false;          // the reply carries the server's OPT record
    size_t size = rsize::Plain;  // largest reply the client takes
    bool dnssecOK = false;      // the query's DO bit, echoed in the OPT record
};
// 512 over plain UDP; the size advertised in the OPT record (at least 512,
// at most 1232) over EDNS; 65,535 over TCP.
[[nodiscard]] ReplyLimit LimitFor(const EdnsQuery& edns, bool tcp);

// Cuts `reply` (a whole message without OPT record) to at most `limit`
// bytes after the last whole entry that fits, question and records counted
// in order (so the Answer section is kept first), and fixes the counts. TC
// is set only when an Answer or Authority record went: Additional records
// are dropped from the end without it, so the client does not ask again
// over TCP for glue. Returns false (and leaves it alone) when it already fits.
bool Truncate(std::string& reply, size_t limit);

// Makes a reply fit its client: cut when too large, then the OPT record
// (with `extendedRcode`) appended when the query carried one.
void FitReply(std::string& reply, const ReplyLimit& limit, int extendedRcode = 0);

}  // namespace modDNS
