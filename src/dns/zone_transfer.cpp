/*
 * Gathers the records of a zone from the store and packs them into the messages of an outgoing
 * transfer. ZoneOf collects the zone, SOA first, as a ZoneList: references into the store where it
 * can, kept records otherwise. TransferStream then reads that list one record at a time, so most
 * of the work happens as each message is asked for. References are read back with the epoch noted
 * when the list was made, and a read may therefore give nothing.
 */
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
    // Takes the first zone longer than the apex and stops there, so it relies on the walk going
    // from the top down.
    store.ForEachPermanentZone(name, [&](std::string_view zone, bool) {
        if (zone.size() <= apex.size()) return true;
        top.assign(zone);
        return false;
    });
    return top;
}

}  // namespace

ZoneList::ZoneList(std::vector<RecordPtr> records) : kept_(std::move(records)) {
    refs_.reserve(kept_.size());
    for (size_t i = 0; i < kept_.size(); ++i) refs_.push_back(kKept | static_cast<uint32_t>(i));
}

void ZoneList::Add(const clDNSRecord& r) {
    // The kKept bit tells the two kinds of reference apart, so a place that would reach into it
    // cannot be used and the record is kept instead.
    if (const auto place = RecordStore::PermanentPlace(r); place && *place < kKept) {
        refs_.push_back(*place);
        return;
    }
    refs_.push_back(kKept | static_cast<uint32_t>(kept_.size()));
    kept_.push_back(RecordStore::Keep(r));
}

// The result may point into `scratch`, so it holds only until the next read with the same one.
// Null means that the store no longer yields the record.
const clDNSRecord* ZoneList::Read(size_t i, clDNSRecord& scratch) const {
    const uint32_t ref = refs_.at(i);
    if (ref & kKept) return kept_[ref & ~kKept].get();
    return store_ && store_->ReadPermanent(ref, epoch_, scratch) ? &scratch : nullptr;
}

std::vector<RecordPtr> ZoneList::Records() const {
    std::vector<RecordPtr> out;
    out.reserve(refs_.size());
    clDNSRecord scratch;
    for (size_t i = 0; i < refs_.size(); ++i)
        if (const clDNSRecord* r = Read(i, scratch)) out.push_back(RecordStore::Keep(*r));
    return out;
}

ZoneList ZoneOf(const RecordStore& store, std::string_view apex) {
    ZoneList out;
    out.store_ = &store;
    // Noted before any record is added, as every reference in the list is read back against it.
    out.epoch_ = store.PermanentEpoch();
    bool soa = false;
    for (const clDNSRecord& r : store.ByName(apex))
        if (r.RecType == rtype::SOA && InZoneData(r)) {
            out.Add(r);
            soa = true;
            break;
        }
    if (!soa) return out;
    // Glue is known only once every delegation's NS records are: below a
    // cut, address records wait for the second pass.
    ZoneList belowCuts;
    // The second list needs the same store and epoch, or its references could not be read in the
    // second pass.
    belowCuts.store_ = &store;
    belowCuts.epoch_ = out.epoch_;
    std::set<std::string, std::less<>> servers;
    store.ForEach([&](const clDNSRecord& r) {
        if (!InZoneData(r) || !InZone(r.Name, apex)) return;
        if (r.Name == apex) {
            // The SOA already stands first in the list and must not come twice.
            if (r.RecType != rtype::SOA) out.Add(r);
            return;
        }
        const std::string cut = TopCut(store, r.Name, apex);
        if (cut.empty()) {
            out.Add(r);
        } else if (r.Name == cut && r.RecType == rtype::NS) {
            out.Add(r);
            // Names from all cuts share one set, so an address below one cut is also taken when
            // another cut's NS names it.
            servers.insert(r.Data);
        } else if (r.RecType == rtype::A || r.RecType == rtype::AAAA) {
            belowCuts.Add(r);
        }
    });
    clDNSRecord scratch;
    for (size_t i = 0; i < belowCuts.size(); ++i)
        if (const clDNSRecord* r = belowCuts.Read(i, scratch); r && servers.contains(r->Name)) out.Add(*r);
    return out;
}

std::vector<RecordPtr> ZoneRecords(const RecordStore& store, std::string_view apex) {
    return ZoneOf(store, apex).Records();
}

std::vector<std::string> ZoneServerAddresses(const RecordStore& store, std::string_view apex,
                                             std::string_view except) {
    // An NS record's data is the server's name as stored, so it compares directly with `except`
    // and serves as the key for the address lookup. An address that two servers share is listed
    // twice.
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

TransferStream::TransferStream(int id, std::string apex, int qtype, ZoneList zone, size_t max)
    : id_(id), qtype_(qtype), apex_(std::move(apex)), zone_(std::move(zone)), max_(max) {}

// Each call fills one message and moves at_ on, so the records of a zone spread over as many
// messages as `max` requires. Only the first carries the question.
bool TransferStream::Next(std::string& msg) {
    msg.clear();
    if (broken_ || at_ >= Records()) return false;
    MessageBuilder b(msg);
    const bool first = messages_ == 0;
    b.Header(id_, 0x84, 0x00, first ? 1 : 0, 0, 0, 0);
    if (first) b.Question(apex_, qtype_);
    int count = 0;
    for (; at_ < Records(); ++at_, ++count) {
        // An index past the list's end reads entry 0 again, which sends the opening SOA once more
        // as the closing one.
        const clDNSRecord* r = zone_.Read(at_ < zone_.size() ? at_ : 0, scratch_);
        if (!r) {
            // A record that cannot be read ends the stream for good. The closing SOA is then never
            // sent, so the receiver cannot take the part it has for a whole zone.
            broken_ = true;
            msg.clear();
            return false;
        }
        const size_t before = msg.size();
        b.Record(*r, r->StoredTTL());
        // The size is known only after writing, so a record that does not fit is cut off again.
        // The first one stays even when it alone passes `max`; otherwise the stream would never
        // move on.
        if (msg.size() > max_ && count > 0) {
            // Full: this record opens the next message.
            msg.resize(before);
            break;
        }
    }
    // The answer count went out as 0 in the header and is filled in now, high byte first: 300
    // records give 1 and 44.
    msg[6] = static_cast<char>((count >> 8) & 0xFF);
    msg[7] = static_cast<char>(count & 0xFF);
    ++messages_;
    sent_ = at_;
    return true;
}

std::vector<std::string> TransferMessages(int id, std::string_view apex, int qtype, const std::vector<RecordPtr>& zone,
                                          size_t max) {
    std::vector<std::string> out;
    // A list built from kept records needs no store, so these reads do not depend on its epoch.
    TransferStream stream(id, std::string(apex), qtype, ZoneList(zone), max);
    for (std::string msg; stream.Next(msg);) out.push_back(msg);
    return out;
}

}  // namespace modDNS
