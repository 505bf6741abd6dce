/*
 * Tells the other name servers of this server's primary zones that a serial is new or changed.
 * ZonesLoaded compares the serials in the store with those of the previous load and queues one
 * PendingNotify for each address to tell. NotifyTick sends what is due and counts the tries, and
 * NotifyAnswered takes an entry off the queue when its reply comes. The queue and the remembered
 * serials live in srv.Notifies, which all of them share.
 */
#include "server/notify_out.h"

#include <algorithm>
#include <set>

#include "base/ip.h"
#include "base/text.h"
#include "dns/message_builder.h"
#include "dns/record_store.h"
#include "dns/serial.h"
#include "dns/zone_transfer.h"
#include "server/log.h"
#include "server/server.h"

namespace modDNS {

namespace {

constexpr int kNotifyOpcode = 4;

// The zones whose SOA names this server as their primary, with their serials.
std::map<std::string, uint32_t, std::less<>> PrimaryZones(const Server& srv) {
    std::map<std::string, uint32_t, std::less<>> out;
    const std::string self = srv.Options.NAME + ".";
    srv.DNSRecords.ForEach([&](const clDNSRecord& r) {
        if (r.RecType != rtype::SOA || !r.Permanent || r.Pref == -1 || SOAPrimary(r.Data) != self) return;
        // emplace keeps the first SOA met for a name; a later one for the same zone changes
        // nothing.
        out.emplace(r.Name, SOASerial(r.Data));
    });
    return out;
}

// Where this server answers: its bound address, or, bound to none, every
// address of the host, loopback too.
bool OwnAddress(const Server& srv, const std::string& ip) {
    if (!srv.Options.DNSBIND.empty()) return ip == srv.Options.DNSBIND;
    return text::StartsWith(ip, "127.") || ip == "::1" || std::find(srv.LocalIPs.begin(), srv.LocalIPs.end(), ip) != srv.LocalIPs.end();
}

std::string NotifyMessage(const Server& srv, const PendingNotify& n) {
    RecordPtr soa;
    for (const clDNSRecord& r : srv.DNSRecords.ByName(n.Zone))
        if (r.RecType == rtype::SOA && r.Permanent) {
            soa = RecordStore::Keep(r);
            break;
        }
    std::string msg;
    MessageBuilder b(msg);
    // The flags byte is 4 << 3 | 0x04 = 0x24: opcode NOTIFY with the authoritative bit. The answer
    // count must match whether the SOA is added below.
    b.Header(n.Id, static_cast<uint8_t>(kNotifyOpcode << 3 | 0x04), 0, 1, soa ? 1 : 0, 0, 0);
    b.Question(n.Zone, rtype::SOA);
    // The new SOA rides along, so the secondary sees the serial at once.
    if (soa) b.Record(*soa, soa->StoredTTL());
    return msg;
}

}  // namespace

void ZonesLoaded(Server& srv) {
    NotifyState& st = srv.Notifies;
    const auto zones = PrimaryZones(srv);
    const std::string selfName = srv.Options.NAME + ".";
    const Timestamp now = srv.Now();
    for (const auto& entry : zones) {
        // Named, not bound: a lambda below takes the zone.
        const auto& zone = entry.first;
        const auto& serial = entry.second;
        auto known = st.Serials.find(zone);
        if (known != st.Serials.end() && known->second == serial) continue;
        // Entries for the old serial go first; otherwise an address could be queued twice for the
        // same zone.
        std::erase_if(st.Pending, [&](const PendingNotify& n) { return n.Zone == zone; });
        std::set<std::string> seen;
        for (const std::string& ip : ZoneServerAddresses(srv.DNSRecords, zone, selfName)) {
            // Several name servers may share an address; seen lets each address be told once for
            // the zone.
            if (OwnAddress(srv, ip) || !seen.insert(ip).second) continue;
            st.Pending.push_back({zone, ip, static_cast<int>(srv.Random() & 0xFFFF), 0, now});
        }
    }
    // Rebuilt rather than merged, so a zone that goes away and comes back later counts as new and
    // is announced again.
    st.Serials.clear();
    st.Serials.insert(zones.begin(), zones.end());
    std::erase_if(st.Pending, [&](const PendingNotify& n) { return !st.Serials.contains(n.Zone); });
    NotifyTick(srv);
}

void NotifyTick(Server& srv) {
    NotifyState& st = srv.Notifies;
    if (st.Pending.empty()) return;
    if (!srv.TimerEnabled) srv.EnableTimer();
    // While the server is stopped the entries stay queued with no try used up, and go out at a
    // later tick.
    if (!srv.ServerRunning) return;
    const Timestamp now = srv.Now();
    // The last try also gets its two seconds for an answer: with tries at 0, 2, 4, 6 and 8
    // seconds, the entry is dropped at 10.
    std::erase_if(st.Pending, [&](const PendingNotify& n) { return n.Tries >= NotifyState::kTries && n.Next <= now; });
    for (PendingNotify& n : st.Pending) {
        if (n.Next > now || n.Tries >= NotifyState::kTries) continue;
        modMain::AddLine(srv, "Sending NOTIFY to " + n.IP + " for " + modMain::CleanName(n.Zone));
        if (auto err = srv.net.Query().Send(n.IP, 53, NotifyMessage(srv, n), "NOTIFY"))
            modMain::AddLine(srv, "NOTIFY Error " + std::to_string(err->Number) + " " + err->Description);
        // A failed send counts as a try too, so an unreachable address cannot stay queued for
        // good.
        ++n.Tries;
        n.Next = now + std::chrono::seconds(NotifyState::kApartSeconds);
    }
}

bool NotifyPending(const Server& srv) { return !srv.Notifies.Pending.empty(); }

bool NotifyAnswered(Server& srv, const std::string& fromIP, std::string_view data) {
    // Any message with the NOTIFY opcode and a full 12-byte header is claimed with true, even if
    // no pending entry matches it.
    if (data.size() < 12 || ((static_cast<unsigned char>(data[2]) >> 3) & 0x0F) != kNotifyOpcode) return false;
    const int id = (static_cast<unsigned char>(data[0]) << 8) | static_cast<unsigned char>(data[1]);
    auto& pending = srv.Notifies.Pending;
    // Only the server told, with the ID it was told with, ends the retries.
    std::erase_if(pending, [&](const PendingNotify& n) { return n.Id == id && n.IP == fromIP; });
    return true;
}

}  // namespace modDNS
