// The steps of ProcAns, each callable alone: read the reply, accept it for
// the request that asked, cache its records, then cache what it says is
// not there and wake the requests waiting for its question (or, when the
// server failed or refused, send those that asked it on to the next one).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dns/message_reader.h"
#include "resolver/intake.h"

class Server;
class clDNSRequest;

namespace modDNS {

// A reply from another server, read as far as its question.
struct ReplyRead {
    MessageReader reader;  // stands after the questions: the records come next
    int id = 0;
    bool aa = false, truncated = false;
    int rcode = 0;
    std::string name;  // the question; of the request with this ID when the reply has none
    int type = 0;
};

// Nothing when the reply is shorter than a header or its questions are cut.
[[nodiscard]] std::optional<ReplyRead> ReadReply(Server& srv, std::string_view data);

// The request whose last query this answers, with the reply's first lines
// logged; null when none asked (logged too) or when a truncated UDP reply
// is asked again over TCP.
clDNSRequest* AcceptReply(Server& srv, const ReplyRead& reply, const std::string& fromIP, Transport transport);

// What the reply's SOA record says of names that are not there.
struct NegativeSource {
    std::optional<int32_t> ttl;  // the lesser of the SOA record's TTL and its MINIMUM
    std::string zone;            // its owner
    std::vector<std::string> proofs;  // owners of the NSEC and NSEC3 records cached from Authority
    int32_t proofTTL = 0;             // the least of their TTLs
};

// Logs every record of the reply and caches those of class IN that the
// server `asker` asked speaks for: an external server while forwarding
// speaks for every name, one asked iterating for its zone (NSZone()).
NegativeSource CacheRecords(Server& srv, ReplyRead& reply, const clDNSRequest& asker);

// A trusted answer that the name or its records are not there: remembered.
void CacheNegative(Server& srv, const ReplyRead& reply, const NegativeSource& negative);

// The proofs of an answer made from a wildcard: kept under the question,
// for the validators that ask it again.
void CacheProofs(Server& srv, const ReplyRead& reply, const NegativeSource& negative);

// Looks again at every request waiting for the reply's question; those done go.
void WakeWaiting(Server& srv, const ReplyRead& reply);

// The server failed or refused: the requests that asked it ask the next one.
void AskNextServer(Server& srv, const ReplyRead& reply, const std::string& fromIP);

}  // namespace modDNS
