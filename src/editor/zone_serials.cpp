/*
 * Compares two states of the editor's entries zone by zone and raises the serial of primary zones
 * whose records differ. Each list is boiled down to a map from zone name to sorted text lines in
 * which the SOA serial is blanked, so two zones compare as plain vectors. The real serials are
 * kept apart from that and written back in place into the SOA data of the current entries.
 */
#include "editor/zone_serials.h"

#include <algorithm>
#include <map>

#include "base/ip.h"
#include "dns/codec.h"
#include "dns/record.h"
#include "dns/record_type.h"
#include "dns/serial.h"
#include "editor/perm_editor.h"

namespace modEditor {

namespace {

// The serial's place in the SOA data: after the two names.
size_t SerialOffset(const std::string& data) {
    const modDNS::DataFields soa = modDNS::SplitData(*modDNS::FindType(rtype::SOA), data);
    // The serial is the third SOA field, a four-byte number; data that ends before it gives npos,
    // and WithSerial then returns the data unchanged.
    if (soa.Present < 3 || soa.At[2].size() != 4) return std::string::npos;
    return static_cast<size_t>(soa.At[2].data() - data.data());
}

bool IsZone(const clPermRec& e) { return e.RecType == permtype::Domain && (e.Pref == 1 || e.Pref == 2) && !e.Data.empty(); }

// Each zone's records as text, sorted, keyed by the zone's clean name; the
// SOA stands there without its serial.
std::map<std::string, std::vector<std::string>> ZoneContents(const std::vector<clPermRec>& recs) {
    std::map<std::string, std::vector<std::string>> zones;
    // Zones are registered in a pass of their own, so a record listed ahead of its SOA entry still
    // finds its zone.
    for (const clPermRec& e : recs)
        if (IsZone(e)) zones[PermEditor::FullName(e)];
    for (const clPermRec& e : recs) {
        if (e.RecType == permtype::DHCP || (e.RecType == permtype::Domain && !IsZone(e))) continue;
        const std::string owner = PermEditor::FullName(e);
        std::string at = owner;
        // Labels are dropped from the left until a zone matches: with zones x.com and sub.x.com,
        // a.sub.x.com counts for sub.x.com only. A name under no zone ends empty and is skipped.
        for (int guard = 0; guard < 128 && !at.empty() && !zones.contains(at); ++guard) {
            const size_t dot = at.find('.');
            at = dot == std::string::npos ? "" : at.substr(dot + 1);
        }
        auto zone = zones.find(at);
        if (zone == zones.end()) continue;
        std::string data = e.Data;
        if (e.RecType == permtype::Domain) data = WithSerial(data, 0);
        zone->second.push_back(owner + "\n" + std::to_string(e.RecType) + "\n" + data + "\n" + std::to_string(e.Pref) +
                               "\n" + std::to_string(e.TTL));
    }
    // Sorted, so that reordered entries do not count as a change.
    for (auto& [name, lines] : zones) std::sort(lines.begin(), lines.end());
    return zones;
}

}  // namespace

std::string WithSerial(const std::string& data, uint32_t serial) {
    const size_t at = SerialOffset(data);
    if (at == std::string::npos) return data;
    std::string out = data;
    std::string n;
    modDNS::AppendLong(n, serial);
    out.replace(at, 4, n);
    return out;
}

std::vector<std::string> RaiseChangedSerials(const std::vector<clPermRec>& before, std::vector<clPermRec>& now) {
    std::map<std::string, uint32_t> oldSerials;
    for (const clPermRec& e : before)
        if (IsZone(e)) oldSerials[PermEditor::FullName(e)] = modDNS::SOASerial(e.Data);
    const auto oldZones = ZoneContents(before);
    const auto newZones = ZoneContents(now);
    std::vector<std::string> raised;
    for (clPermRec& e : now) {
        if (!IsZone(e) || e.Pref != 1) continue;
        const std::string name = PermEditor::FullName(e);
        auto old = oldZones.find(name);
        if (old == oldZones.end() || old->second == newZones.at(name)) continue;
        const uint32_t serial = modDNS::SOASerial(e.Data);
        if (serial != oldSerials[name]) continue;
        e.Data = WithSerial(e.Data, modDNS::SerialNext(serial));
        raised.push_back(name + ".");
    }
    return raised;
}

}  // namespace modEditor
