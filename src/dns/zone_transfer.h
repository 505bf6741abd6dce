// A zone as a transfer carries it: the records of the store that belong to
// it, SOA first, and the messages that carry them to a secondary.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dns/record.h"

class RecordStore;

namespace modDNS {

namespace xfrtype {
constexpr int IXFR = 251, AXFR = 252;
}

// True when `name` is `apex` or lies below it (both lower case, ending in ".").
[[nodiscard]] bool InZone(std::string_view name, std::string_view apex);

// What a message of a transfer may hold; also below the reach of a
// compression pointer.
constexpr size_t kTransferMessageMax = 16384;

// The zone `apex` (lower case, ending in ".") as a transfer sends it: its
// permanent SOA first, then every permanent record of the zone in store
// order down to its cuts: at a delegation (a name below the apex owning NS
// or SOA records of its own) only the NS records, below it only the glue
// (address records of those name servers). Records outside the zone data
// (root file, hosts file, generated ones) are not part of it. Empty when
// the store holds no permanent SOA at `apex`.
//
// Held as the records' places in the store, four bytes each, so a long
// transfer keeps no copy of its zone; read back one at a time, and no
// longer readable once the store has dropped one of them.
class ZoneList {
public:
    ZoneList() = default;
    // Every record kept whole (for a zone that is no store's).
    explicit ZoneList(std::vector<RecordPtr> records);
    [[nodiscard]] size_t size() const { return refs_.size(); }
    [[nodiscard]] bool empty() const { return refs_.empty(); }
    // The i-th record, read into `scratch` when it has a place in `store`;
    // null when it is gone from there since.
    [[nodiscard]] const clDNSRecord* Read(size_t i, clDNSRecord& scratch) const;
    // The records as copies of their own; those gone are left out.
    [[nodiscard]] std::vector<RecordPtr> Records() const;

private:
    friend ZoneList ZoneOf(const RecordStore& store, std::string_view apex);
    void Add(const clDNSRecord& r);
    static constexpr uint32_t kKept = 0x80000000u;  // the rest indexes kept_
    const RecordStore* store_ = nullptr;
    uint64_t epoch_ = 0;
    std::vector<uint32_t> refs_;
    std::vector<RecordPtr> kept_;
};

[[nodiscard]] ZoneList ZoneOf(const RecordStore& store, std::string_view apex);
// The same as copies of the records.
[[nodiscard]] std::vector<RecordPtr> ZoneRecords(const RecordStore& store, std::string_view apex);

// The addresses of the zone's own name servers: the A (dotted text) and
// AAAA (RFC 5952 text) records in the store of the targets of the NS
// records at its apex, but those of the server named `except`.
[[nodiscard]] std::vector<std::string> ZoneServerAddresses(const RecordStore& store, std::string_view apex,
                                                           std::string_view except = {});

// The messages of a transfer answering query `id` for `apex` and `qtype`,
// made one at a time: `zone` as ZoneOf gives it, with its SOA sent again at
// the end; the question in the first message; each message as full as
// `max` allows (a record alone larger than that goes alone). A record gone
// from the store before its turn (the zone reloaded) ends the messages
// early, Broken() then true: the secondary never sees the closing SOA.
class TransferStream {
public:
    TransferStream(int id, std::string apex, int qtype, ZoneList zone, size_t max = kTransferMessageMax);
    // Writes the next message into `msg` (emptied first); false when all
    // have been made, or the rest cannot be.
    bool Next(std::string& msg);
    [[nodiscard]] size_t Records() const { return zone_.empty() ? 0 : zone_.size() + 1; }
    [[nodiscard]] size_t Messages() const { return messages_; }
    [[nodiscard]] bool Broken() const { return broken_; }
    // The records in the messages made so far.
    [[nodiscard]] size_t Sent() const { return sent_; }

private:
    int id_, qtype_;
    std::string apex_;
    ZoneList zone_;
    size_t max_;
    size_t at_ = 0;  // the next record, counting the closing SOA as the last
    size_t messages_ = 0, sent_ = 0;
    bool broken_ = false;
    clDNSRecord scratch_;
};

// All the messages of TransferStream at once.
[[nodiscard]] std::vector<std::string> TransferMessages(int id, std::string_view apex, int qtype,
                                                        const std::vector<RecordPtr>& zone,
                                                        size_t max = kTransferMessageMax);

}  // namespace modDNS
