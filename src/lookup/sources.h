// Where the records of Orvanel's own reply came from, read from the store
// in this process as the reply is sent: the wire cannot tell a zone record
// from a cached one, nor which server a cached one was learned from.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dns/record.h"
#include "lookup/query.h"
#include "base/platform.h"

class Server;
class clDNSRequest;

namespace modLookup {

// One record of a reply as the server sent it, and the text of its source.
struct SourcedRecord {
    std::string Name;
    int RecType = 0;
    std::string Text;
};

struct ReplySources {
    std::string ClientIP;
    int ClientPort = 0;
    int32_t Id = 0;
    std::string Name;  // the question
    int RecType = 0;
    PerSection<std::vector<SourcedRecord>> Sections;
    // Why the answer is empty or the name does not exist; "" when it is not.
    std::string Negative;
};

// "zone data (named.perm)", "cache, 120 s left, learned from 10.0.0.1",
// "DHCP lease of pc9.lan., expires ...", and so on; records made by
// collapsing an alias say so.
[[nodiscard]] std::string SourceText(const Server& srv, const clDNSRecord& r, Timestamp now);
// The text for a cached negative marker.
[[nodiscard]] std::string MarkerText(const clDNSRecord& marker, Timestamp now);
// The sources of every record of a request's reply, in the order sent.
[[nodiscard]] ReplySources Describe(const Server& srv, const clDNSRequest& req);

// The source of each line of a decoded reply ("" for lines that show no
// record): a record line takes the source of the record at the same place
// of the same section, if that is the same name and type.
[[nodiscard]] std::vector<std::string> SourceColumn(const Decoded& decoded, const ReplySources& sources);

// Catches the server's reply to one query of the look-up window. Only one
// watch may exist per server; it stops listening when it ends.
class SourceWatch {
public:
    explicit SourceWatch(Server& srv);
    ~SourceWatch();
    SourceWatch(const SourceWatch&) = delete;
    SourceWatch& operator=(const SourceWatch&) = delete;

    // Waits for the reply to the query `id` about (`name`, `type`) sent
    // from local port `port`; forgets what was caught before.
    void Expect(int port, int32_t id, const std::string& name, int type);
    void Clear();
    // The sources of that reply, once the server has sent it.
    [[nodiscard]] const std::optional<ReplySources>& Caught() const { return caught_; }

private:
    void Sent(const clDNSRequest& req);

    Server& srv_;
    bool expecting_ = false;
    int port_ = 0;
    int32_t id_ = 0;
    std::string name_;
    int type_ = 0;
    std::optional<ReplySources> caught_;
};

}  // namespace modLookup
