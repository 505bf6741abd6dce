/*
 * Keeps the permanent records as one flat list, PermRecs, that stands for a tree: an entry has a
 * Name and the Domain it lies in, and domains are entries themselves. Loading builds the domains
 * first and hangs the records below them; the editing calls keep that shape, Rows shows the level
 * chosen in Path, and Save writes the list out. Indexes are 1-based with 0 for none, and adding or
 * removing an entry shifts them. The list as last loaded or saved is held in saved_, so that a
 * save can tell which zones changed. Entries from a transferred zone stay read-only until
 * TakeOverCopy releases them.
 */
#include "editor/perm_editor.h"

#include <algorithm>

#include "dns/codec.h"
#include "base/ip.h"
#include "dns/record_store.h"
#include "dns/record_type.h"
#include "server/record_files.h"
#include "server/server.h"
#include "server/log.h"
#include "base/text.h"
#include "editor/zone_serials.h"

namespace {

// "a.b.c." gives {"a", "b.c."}; a single label gives {"x", ""}.
std::pair<std::string, std::string> SplitFirst(const std::string& name) {
    size_t dot = name.find('.');
    if (dot == std::string::npos) return {name, ""};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// The owner's leading service labels (_sip._tcp, _dmarc) together, as they
// name a record of the domain after them; else its first label. The rest
// after them.
std::pair<std::string, std::string> SplitOwner(const std::string& name) {
    // For "_sip._tcp.example.com." the position goes 0, 5, 10 and stops at "e", giving
    // {"_sip._tcp", "example.com."}.
    size_t at = 0;
    for (size_t dot; at < name.size() && name[at] == '_' && (dot = name.find('.', at)) != std::string::npos;)
        at = dot + 1;
    if (at == 0) return SplitFirst(name);
    return {name.substr(0, at - 1), name.substr(at)};
}

bool Permanent(const clDNSRecord& r) { return r.Permanent && r.Pref != -1; }

std::string AuthorityText(int pref) {
    switch (pref) {
        case 1: return "Primary";
        case 2: return "Secondary";
        default: return "None";
    }
}

// A service record's data as a reader takes it in: "sip.example.com:5060
// (priority 0, weight 5)"; its words as they are when they are not four.
std::string ServiceText(const std::string& data) {
    std::string words;
    modDNS::AppendDataWords(words, permtype::SRV, data, 0);
    std::vector<std::string> w;
    // A fifth word is enough to know that there are not four, so the split stops there. From "0 5
    // 5060 sip.example.com." the words are priority, weight, port and target.
    for (size_t at = 0; at <= words.size() && w.size() < 5;) {
        const size_t end = std::min(words.find(' ', at), words.size());
        w.push_back(words.substr(at, end - at));
        at = end + 1;
    }
    if (w.size() != 4) return words;
    return modMain::CleanRecordName(w[3]) + ":" + w[2] + " (priority " + w[0] + ", weight " + w[1] + ")";
}

}  // namespace

// Either part may be empty: an apex record joins to ".example.com." and a top-level domain to
// "example.com..". The cleaning has to bring both to "example.com", since FindDomain compares the
// result with a clean name.
std::string PermEditor::FullName(const clPermRec& rec) { return modMain::CleanRecordName(rec.Name + "." + rec.Domain); }

int PermEditor::FindDomain(const std::string& fullName) const {
    const std::string want = modMain::CleanName(fullName);
    for (size_t i = 0; i < PermRecs.size(); ++i)
        if (PermRecs[i].RecType == permtype::Domain && FullName(PermRecs[i]) == want) return static_cast<int>(i + 1);
    return 0;
}

// A position of 1 or more inserts before that entry, or at the end when it is too large; otherwise
// the entry goes where the order by name, then type, puts it. Equal entries keep the order they
// were added in. References into PermRecs do not survive the call.
void PermEditor::AddRec(const clPermRec& rec, int position) {
    if (position >= 1) {
        size_t at = std::min(static_cast<size_t>(position - 1), PermRecs.size());
        PermRecs.insert(PermRecs.begin() + static_cast<std::ptrdiff_t>(at), rec);
        return;
    }
    auto at = std::find_if(PermRecs.begin(), PermRecs.end(), [&](const clPermRec& e) {
        return e.Name > rec.Name || (e.Name == rec.Name && e.RecType > rec.RecType);
    });
    PermRecs.insert(at, rec);
}

void PermEditor::AddDomain(const std::string& fullName, const std::string& data, int authority, int32_t ttl) {
    if (int existing = FindDomain(fullName)) {
        // Authority 0 only asks that the domain exists, so an NS record read after the SOA does
        // not wipe the SOA data already there.
        if (authority > 0) {
            clPermRec& d = At(existing);
            d.Data = data;
            d.Pref = authority;
            d.TTL = ttl;
        }
        return;
    }
    MoveToApex(fullName);
    // The nearest ancestor that already has an entry.
    std::string rest = SplitFirst(fullName).second;
    for (int guard = 0; !rest.empty() && guard < 128; ++guard) {
        if (IsDomain(rest)) {
            AddSubDomain(rest, fullName, data, authority, ttl);
            return;
        }
        rest = SplitFirst(rest).second;
    }
    // No ancestor exists, so the domain goes to the top level under its full name, and top-level
    // domains below it are then moved under it. The leading dot in the suffix keeps
    // "myexample.com." out of "example.com.".
    AddRec({"", fullName, permtype::Domain, data, authority, ttl});
    const std::string below = "." + fullName;
    for (int guard = 0; guard < 100000; ++guard) {
        auto it = std::find_if(PermRecs.begin(), PermRecs.end(), [&](const clPermRec& e) {
            return e.RecType == permtype::Domain && e.Domain.empty() && text::EndsWith(e.Name, below);
        });
        if (it == PermRecs.end()) break;
        MoveDomain(static_cast<int>(it - PermRecs.begin()) + 1);
    }
}

void PermEditor::MoveToApex(const std::string& fullName) {
    const std::string clean = modMain::CleanName(fullName);
    std::vector<clPermRec> moved;
    std::erase_if(PermRecs, [&](const clPermRec& e) {
        if (e.RecType == permtype::Domain || e.Domain == fullName || FullName(e) != clean) return false;
        moved.push_back(e);
        return true;
    });
    for (clPermRec& e : moved) {
        e.Name.clear();
        e.Domain = fullName;
        AddRec(e);
    }
}

// Creates the levels from `ancestor` down to the parent, then the domain itself. For
// "a.b.example.com." below "com." it adds "example" in "com.", "b" in "example.com." and last "a"
// in "b.example.com.". `ancestor` must be the parent or a whole-label suffix of it, as the length
// difference picks the next label.
void PermEditor::AddSubDomain(const std::string& ancestor, const std::string& fullName, const std::string& data,
                              int authority, int32_t ttl) {
    auto [label, parent] = SplitFirst(fullName);
    std::string level = ancestor;
    for (int guard = 0; level != parent && guard < 128; ++guard) {
        // The label directly below `level` on the way to the parent.
        std::string head = parent.substr(0, parent.size() - level.size());
        if (!head.empty() && head.back() == '.') head.pop_back();
        size_t dot = head.rfind('.');
        std::string next = dot == std::string::npos ? head : head.substr(dot + 1);
        AddRec({level, next, permtype::Domain, "", 0, 0});
        level = next + "." + level;
    }
    AddRec({parent, label, permtype::Domain, data, authority, ttl});
}

// Takes a top-level entry held under its full name and hangs it below its parent. Entries inside
// it need no change, because their Domain is the full name, which stays the same.
void PermEditor::MoveDomain(int index) {
    clPermRec& d = At(index);
    auto [label, rest] = SplitFirst(d.Name);
    // Copied before RemoveAt, as `d` refers to the slot that is about to go.
    clPermRec moved = d;
    moved.Name = label;
    moved.Domain = rest;
    RemoveAt(index);
    AddRec(moved);
    std::string level = rest;
    // Fills in parents until an existing one is met. With "example.com." present, moving
    // "a.b.example.com." also adds "b" in "example.com." and stops there.
    for (int guard = 0; !level.empty() && !IsDomain(level) && guard < 128; ++guard) {
        auto [l, up] = SplitFirst(level);
        if (up.empty()) {
            AddRec({"", level, permtype::Domain, "", 0, 0});
            break;
        }
        AddRec({up, l, permtype::Domain, "", 0, 0});
        level = up;
    }
}

void PermEditor::LoadRecs(Server& srv) {
    PermRecs.clear();
    try {
        LoadChecked(srv);
    } catch (...) {
        // What was built stays; the window shows it.
        modMain::ReportError(srv, "frmPerm LoadRecs");
    }
    // Taken after a failed load too, so that a later save compares with what the window showed.
    saved_ = PermRecs;
    Path = {"<root>"};
    SelectPath(0);
}

void PermEditor::LoadChecked(Server& srv) {
    const std::string self = srv.Options.NAME + ".";
    std::vector<clDNSRecord> kept;
    srv.DNSRecords.ForEach([&](const clDNSRecord& r) {
        if (Permanent(r)) kept.push_back(r);
    });
    SecondaryInfo.clear();
    // An entry in SecondaryInfo is also what marks a zone as a held copy for InCopy, so
    // secondaries not held are left out.
    for (const auto& [zone, z] : srv.Secondaries.Zones)
        if (z.Held)
            SecondaryInfo[zone] = "serial " + std::to_string(z.Serial) + ", transferred " +
                                  text::FormatDateTime(z.LastTransfer);
    std::vector<const clDNSRecord*> recs;
    for (const clDNSRecord& r : kept) recs.push_back(&r);
    // The domains are made in a pass of their own, so that the record pass finds the owners of NS,
    // MX and SOA records as domains and puts those records at the apex instead of under a label in
    // the parent.
    for (const clDNSRecord* r : recs) {
        if (r->RecType == rtype::NS || r->RecType == rtype::MX) {
            AddDomain(r->Name, "", 0);
        } else if (r->RecType == rtype::SOA) {
            // The SOA decides the authority: if it names this server, compared with the trailing
            // dot, the zone is primary here, otherwise secondary.
            const std::string primary(modDNS::SplitData(*modDNS::FindType(rtype::SOA), r->Data).At[0]);
            AddDomain(r->Name, r->Data, primary == self ? 1 : 2, r->StoredTTL());
        }
    }
    std::vector<clDHCPif> scopes = srv.DHCPIfs;
    scopes.insert(scopes.end(), srv.DHCPUnserved.begin(), srv.DHCPUnserved.end());
    for (const clDHCPif& s : scopes) {
        AddDomain(s.Domain, "", 0);
        // The five addresses are packed one after another, four bytes each; Rows reads the range
        // back from offsets 0 and 4.
        AddRec({s.Domain, "", permtype::DHCP,
                modIP::IPToData(s.ScopeFrom) + modIP::IPToData(s.ScopeTo) + modIP::IPToData(s.Subnet) +
                    modIP::IPToData(s.Gateway) + modIP::IPToData(s.IPaddr),
                0, s.TTL});
    }
    for (const clDNSRecord* r : recs) {
        // The types carried opaque (AAAA, TXT, SRV, ...) are kept as they
        // are, so a save writes them back.
        const bool opaque = modDNS::TypeOf(r->RecType).Opaque && modDNS::TypeOf(r->RecType).Held();
        if (r->RecType != rtype::A && r->RecType != rtype::NS && r->RecType != rtype::CNAME &&
            r->RecType != rtype::MX && !opaque)
            continue;
        // A secondary zone's copy is its primary's to change: shown, not
        // edited (its SOA is the domain's entry, which stays the operator's).
        const bool copied = r->Source == RecordSource::Transfer;
        if (IsDomain(r->Name)) {
            AddRec({r->Name, "", r->RecType, r->Data, r->Pref, r->StoredTTL(), copied});
            continue;
        }
        auto [label, rest] = SplitOwner(r->Name);
        if (rest.empty()) {
            // A single-label owner has no parent to hold it: it becomes a
            // level of its own, with the record at its apex.
            AddDomain(r->Name, "", 0);
            AddRec({r->Name, "", r->RecType, r->Data, r->Pref, r->StoredTTL(), copied});
            continue;
        }
        AddDomain(rest, "", 0);
        AddRec({rest, label, r->RecType, r->Data, r->Pref, r->StoredTTL(), copied});
    }
    // The levels made for the copy's names below its apex go with it.
    for (clPermRec& e : PermRecs)
        if (e.RecType == permtype::Domain && e.Pref == 0 && e.Data.empty() && InCopy(FullName(e) + ".", false))
            e.Transferred = true;
}

bool PermEditor::InCopy(const std::string& fullNameDot, bool apex) const {
    // At the zone's own name the answer depends on `apex`. When that is false the search goes on,
    // since the name may still lie below another held zone.
    for (const auto& [zone, info] : SecondaryInfo)
        if (fullNameDot == zone ? apex : text::EndsWith(fullNameDot, "." + zone)) return true;
    return false;
}

bool PermEditor::ReadOnly(int index) const {
    return index >= 1 && index <= static_cast<int>(PermRecs.size()) && At(index).Transferred;
}

bool PermEditor::ShowsCopy() const { return !CurDomain.empty() && InCopy(CurDomain, true); }

void PermEditor::TakeOverCopy(const std::string& fullNameDot) {
    // Nothing was erased, so the zone is not a held copy and its entries keep their flags.
    if (SecondaryInfo.erase(fullNameDot) == 0) return;
    const std::string below = "." + fullNameDot;
    for (clPermRec& e : PermRecs) {
        const std::string owner = FullName(e) + ".";
        if (e.Transferred && (owner == fullNameDot || text::EndsWith(owner, below))) e.Transferred = false;
    }
}

std::vector<PermRow> PermEditor::Rows() const {
    std::vector<PermRow> rows;
    const std::string shown = modMain::CleanName(CurDomain);
    for (size_t i = 0; i < PermRecs.size(); ++i) {
        const clPermRec& e = PermRecs[i];
        if (e.Domain != CurDomain) continue;
        // The key is the entry's index in PermRecs, not the row number, and holds only until the
        // list changes.
        PermRow r{static_cast<int>(i + 1), "", "", ""};
        switch (e.RecType) {
            case permtype::Domain: {
                r = {r.Key, "Domain", FullName(e), "Authority: " + AuthorityText(e.Pref)};
                auto info = SecondaryInfo.find(FullName(e) + ".");
                // The transfer details appear only while the entry is still set to secondary.
                if (e.Pref == 2 && info != SecondaryInfo.end()) r.Data += " (" + info->second + ")";
                break;
            }
            case permtype::A: r = {r.Key, "A", FullName(e), modIP::DataToIP(e.Data)}; break;
            case permtype::NS: r = {r.Key, "NS", shown, modMain::CleanName(e.Data)}; break;
            case permtype::CNAME: r = {r.Key, "CNAME", FullName(e), modMain::CleanName(e.Data)}; break;
            case permtype::MX: r = {r.Key, "MX", shown, modMain::CleanName(e.Data)}; break;
            case permtype::DHCP:
                // substr throws when it starts beyond the end, so the second address is read only
                // from data longer than four bytes.
                r = {r.Key, "DHCP", shown,
                     modIP::DataToIP(e.Data.substr(0, 4)) + " - " +
                         modIP::DataToIP(e.Data.size() > 4 ? e.Data.substr(4, 4) : "")};
                break;
            case permtype::SRV: r = {r.Key, "SRV", FullName(e), ServiceText(e.Data)}; break;
            default: {
                std::string words;
                modDNS::AppendDataWords(words, e.RecType, e.Data, e.Pref);
                r = {r.Key, modDNS::RTypeN(e.RecType), FullName(e), words};
                break;
            }
        }
        // Set after the switch, because the cases replace the whole row and would reset it.
        r.ReadOnly = e.Transferred;
        rows.push_back(std::move(r));
    }
    return rows;
}

void PermEditor::RefreshList() {
    // The list may have changed, so an index kept from before could mean another entry.
    CurItem = 0;
    if (Refreshed) Refreshed();
}

// Cuts the path behind the chosen level: from {"<root>", "example.com", "a.example.com"}, 1 leaves
// the first two and makes CurDomain "example.com.". The dot is needed because Rows compares it
// with the entries' Domain; the root is "". Path must hold at least the root, or the clamp has no
// valid range.
void PermEditor::SelectPath(int i) {
    i = std::clamp(i, 0, static_cast<int>(Path.size()) - 1);
    Path.resize(static_cast<size_t>(i + 1));
    PathIndex = i;
    CurDomain = i == 0 ? "" : Path.back() + ".";
    RefreshList();
}

void PermEditor::PushPath(const std::string& cleanName) {
    Path.push_back(cleanName);
    SelectPath(static_cast<int>(Path.size()) - 1);
}

bool PermEditor::Up() {
    if (PathIndex == 0) return false;
    SelectPath(PathIndex - 1);
    return true;
}

bool PermEditor::OpenItem(int index) {
    if (index < 1 || index > static_cast<int>(PermRecs.size()) || At(index).RecType != permtype::Domain) return false;
    PushPath(FullName(At(index)));
    return true;
}

bool PermEditor::DeleteItem(int index, Operator& op) {
    if (index < 1 || index > static_cast<int>(PermRecs.size()) || ReadOnly(index)) return false;
    const clPermRec& e = At(index);
    if (e.RecType != permtype::Domain) {
        RemoveAt(index);
        RefreshList();
        return true;
    }
    // The name is a copy made before RemoveAt, after which `e` no longer refers to this entry.
    const std::string name = FullName(e);
    if (op.ShowMessage("Delete everything in Domain " + name + " ?", MsgIcon::Question, MsgButtons::YesNo,
                       MsgAnswer::No) != MsgAnswer::Yes)
        return false;
    RemoveAt(index);
    // The dot put in front of both sides lets ".example.com." match the domain itself and
    // "a.example.com.", but not "myexample.com.". Nested domains go as well, since their own
    // Domain matches.
    const std::string below = "." + name + ".";
    std::erase_if(PermRecs, [&](const clPermRec& r) { return text::EndsWith("." + r.Domain, below); });
    RefreshList();
    return true;
}

// An exception is reported and counts as a cancelled save, so callers see one kind of failure.
bool PermEditor::Save(Server& srv) {
    SaveCancelled = false;
    try {
        return SaveChecked(srv);
    } catch (...) {
        SaveCancelled = true;
        modMain::ReportError(srv, "frmPerm mnuSave");
        return false;
    }
}

bool PermEditor::SaveChecked(Server& srv) {
    for (const clPermRec& ns : PermRecs) {
        // A copy's name servers are its primary's concern.
        if (ns.RecType != permtype::NS || ns.Transferred) continue;
        const std::string server = modMain::CleanName(ns.Data);
        // Only A entries in this list count; a name server with nothing but an AAAA record still
        // brings up the warning. OK goes on to the next NS record, while any other answer stops
        // the save before anything is written.
        bool hasA = std::any_of(PermRecs.begin(), PermRecs.end(), [&](const clPermRec& a) {
            return a.RecType == permtype::A && FullName(a) == server;
        });
        if (hasA) continue;
        if (srv.op.ShowMessage("Warning:\n\nNo A-Records defined for '" + ns.Data + "'\n(Name Server for '" +
                                   FullName(ns) + "')",
                               MsgIcon::Warning, MsgButtons::OKCancel, MsgAnswer::Cancel) != MsgAnswer::OK) {
            SaveCancelled = true;
            return false;
        }
    }
    // Raised on a copy: a failed write leaves the working copy as it was.
    std::vector<clPermRec> out = PermRecs;
    modEditor::RaiseChangedSerials(saved_, out);
    if (auto failure = modDNS::SavePerm(srv, out)) {
        // The old file is whole and the server keeps what it serves; the
        // operator can mend the folder and save again.
        srv.op.ShowMessage("Could not save DNS Records to " + srv.PathOf("named.perm") + "\n\n" +
                               failure->Description,
                           MsgIcon::Warning, MsgButtons::OK);
        SaveCancelled = true;
        return false;
    }
    // Taken over only once the file is written, so the next save starts from the serials that are
    // in it.
    PermRecs = std::move(out);
    saved_ = PermRecs;
    return true;
}

PermEditor::CloseAnswer PermEditor::QueryClose(Server& srv) {
    if (srv.op.ShowMessage("Save DNS Records ?", MsgIcon::Question, MsgButtons::YesNo, MsgAnswer::Yes) != MsgAnswer::Yes)
        return CloseAnswer::Unsaved;
    // A save that failed or was cancelled keeps the window open, so the edits are not lost.
    return Save(srv) ? CloseAnswer::Saved : CloseAnswer::Stay;
}

namespace modEditor {

std::string BuildSOA(const std::string& primary, const std::string& email, int32_t serial, int32_t refresh,
                     int32_t retry, int32_t expire, int32_t ttl) {
    std::string mbox = email;
    text::ReplaceAll(mbox, "@", ".");
    const std::string names[2] = {primary + ".", mbox + "."};
    std::string numbers;
    for (int32_t n : {serial, refresh, retry, expire, ttl}) modDNS::AppendLong(numbers, n);
    // The fields are views into `names` and `numbers`, four bytes for each number, so neither
    // string may change between here and JoinData.
    const std::string_view fields[7] = {names[0], names[1], std::string_view(numbers).substr(0, 4),
                                        std::string_view(numbers).substr(4, 4), std::string_view(numbers).substr(8, 4),
                                        std::string_view(numbers).substr(12, 4), std::string_view(numbers).substr(16, 4)};
    return modDNS::JoinData(*modDNS::FindType(rtype::SOA), fields, 7);
}

SOAFields ReadSOA(const std::string& data) {
    SOAFields f;
    if (data.empty()) return f;
    const modDNS::DataFields soa = modDNS::SplitData(*modDNS::FindType(rtype::SOA), data);
    std::string primary(soa.At[0]);
    if (!primary.empty()) primary.pop_back();
    f.Primary = primary;
    // With no field present the e-mail and the numbers keep the defaults of SOAFields, as they do
    // for empty data.
    if (soa.Present == 0) return f;
    std::string mbox(soa.At[1]);
    if (!mbox.empty()) mbox.pop_back();
    if (size_t dot = mbox.find('.'); dot != std::string::npos) mbox[dot] = '@';
    f.EMail = mbox == "@" ? "" : mbox;
    // The order has to match the one in which BuildSOA appends the numbers.
    int32_t* numbers[5] = {&f.Serial, &f.Refresh, &f.Retry, &f.Expire, &f.TTL};
    for (size_t i = 0; i < 5; ++i) {
        std::string_view n = soa.At[2 + i];
        *numbers[i] = modDNS::ExtractLong(n);
    }
    return f;
}

}  // namespace modEditor
