#include "dns/zone_transfer.h"

#include <set>

#include "base/ip.h"
#include "dns/message_builder.h"
#include "dns/record_store.h"

namespace modDNS {

bool InZone(std::string_view name, std::string_view apex) {
    if (apex == ".") return true;
    if (name.size() < apex.size()) return false;
    if (name.size() == apex.size()) return name == apex;
    return name.substr(name.size() - apex.size()) == apex && name[name.size() - apex.size() - 1] == '.';
}

namespace {


bool InZoneData(const clDNSRecord& r) { return r.Permanent && r.Pref != -1; }

// The highest cut between `name` and the apex: a name below the apex that
// owns NS or SOA records of its own; empty when `name` lies above all cuts.
std::string TopCut(const RecordStore& store, std::string_view name, std::string_view apex) {
    std::string top;
    store.ForEachPermanentZone(name, [&](std::string_view zone, bool) {
        if (zone.size() <= apex.size()) return true;
        top.assign(zone);
        return false;
    });
    return top;
}

}  // namespace

std::vector<RecordPtr> ZoneRecords(const RecordStore& store, std::string_view apex) {
    std::vector<RecordPtr> out;
    RecordPtr soa;
    for (const clDNSRecord& r : store.ByName(apex))
        if (r.RecType == rtype::SOA && InZoneData(r)) {
            soa = RecordStore::Keep(r);
            break;
        }
    if (!soa) return out;
    out.push_back(soa);
    // Glue is known only once every delegation's NS records are: below a
    // cut, address records wait for the second pass.
    std::vector<RecordPtr> belowCuts;
    std::set<std::string, std::less<>> servers;
    store.ForEach([&](const clDNSRecord& r) {
        if (!InZoneData(r) || !InZone(r.Name, apex)) return;
        if (r.Name == apex) {
            if (r.RecType != rtype::SOA) out.push_back(RecordStore::Keep(r));
            return;
        }
        const std::string cut = TopCut(store, r.Name, apex);
        if (cut.empty()) {
            out.push_back(RecordStore::Keep(r));
        } else if (r.Name == cut && r.RecType == rtype::NS) {
            out.push_back(RecordStore::Keep(r));
            servers.insert(r.Data);
        } else if (r.RecType == rtype::A || r.RecType == rtype::AAAA) {
            belowCuts.push_back(RecordStore::Keep(r));
        }
    });
    for (RecordPtr& r : belowCuts)
        if (servers.contains(r->Name)) out.push_back(std::move(r));
    return out;
}

std::vector<std::string> ZoneServerAddresses(const RecordStore& store, std::string_view apex,
                                             std::string_view except) {
    std::vector<std::string> targets, out;
    for (const clDNSRecord& r : store.ByName(apex))
        if (r.RecType == rtype::NS && r.Data != except) targets.push_back(r.Data);
    for (const std::string& t : targets)
        for (const clDNSRecord& r : store.ByName(t)) {
            if (r.RecType == rtype::A && r.Data.size() == 4) out.push_back(modIP::DataToIP(r.Data));
            if (r.RecType == rtype::AAAA && r.Data.size() == 16) out.push_back(modIP::DataToIPv6(r.Data));
        }
    return out;
}

TransferStream::TransferStream(int id, std::string apex, int qtype, std::vector<RecordPtr> zone, size_t max)
    : id_(id), qtype_(qtype), apex_(std::move(apex)), zone_(std::move(zone)), max_(max) {}

bool TransferStream::Next(std::string& msg) {
    msg.clear();
    if (at_ >= Records()) return false;
    MessageBuilder b(msg);
    const bool first = messages_ == 0;
    b.Header(id_, 0x84, 0x00, first ? 1 : 0, 0, 0, 0);
    if (first) b.Question(apex_, qtype_);
    int count = 0;
    for (; at_ < Records(); ++at_, ++count) {
        const size_t before = msg.size();
        const clDNSRecord& r = At(at_);
        b.Record(r, r.StoredTTL());
        if (msg.size() > max_ && count > 0) {
            // Full: this record opens the next message.
            msg.resize(before);
            break;
        }
    }
    msg[6] = static_cast<char>((count >> 8) & 0xFF);
    msg[7] = static_cast<char>(count & 0xFF);
    ++messages_;
    return true;
}

std::vector<std::string> TransferMessages(int id, std::string_view apex, int qtype, const std::vector<RecordPtr>& zone,
                                          size_t max) {
    std::vector<std::string> out;
    TransferStream stream(id, std::string(apex), qtype, zone, max);
    for (std::string msg; stream.Next(msg);) out.push_back(msg);
    return out;
}

}  // namespace modDNS
