/*
 * Fills the domain dialog's fields from an entry and carries them back into the editor on OK. The
 * entry's SOA data is unpacked on opening and packed again from the fields. DomainOK compares and
 * stores the texts as they stand, so the leave functions have to clean them first. An existing
 * entry is overwritten in place; a new one must find its position in the tree of domains, which
 * the editor keeps as a flat list with 1-based indexes, 0 meaning none.
 */
#include "editor/domain_checks.h"

#include <deque>

#include "base/ip.h"
#include "dns/serial.h"

namespace modEditor {

namespace {

// "a.b.c." gives "b.c." and "c." gives "", which is what ends a climb towards the root.
std::string Rest(const std::string& name) {
    size_t dot = name.find('.');
    return dot == std::string::npos ? "" : name.substr(dot + 1);
}

// The path list from the root down to the domain `fullName` (clean).
std::vector<std::string> PathTo(const PermEditor& ed, const std::string& fullName) {
    std::deque<std::string> levels;
    int at = ed.FindDomain(fullName);
    // Climbs by each entry's Domain, pushing to the front so that the list ends with the domain
    // itself. The guard ends the climb even if entries named each other as parents.
    for (int guard = 0; at != 0 && guard < 128; ++guard) {
        levels.push_front(PermEditor::FullName(ed.At(at)));
        const std::string& up = ed.At(at).Domain;
        at = up.empty() ? 0 : ed.FindDomain(up);
    }
    std::vector<std::string> path{"<root>"};
    path.insert(path.end(), levels.begin(), levels.end());
    return path;
}

}  // namespace

DomainFields OpenDomain(const PermEditor& ed, int editIndex) {
    DomainFields f;
    if (editIndex <= 0 || editIndex > static_cast<int>(ed.PermRecs.size())) {
        if (!ed.CurDomain.empty()) {
            f.Name.assign(1, '.');
            f.Name += modMain::CleanName(ed.CurDomain);
        }
        return f;
    }
    const clPermRec& e = ed.At(editIndex);
    f.Name = PermEditor::FullName(e);
    f.NameFixed = true;
    f.Authority = e.Pref >= 0 && e.Pref <= 2 ? e.Pref : 0;
    SOAFields soa = ReadSOA(e.Data);
    f.Primary = soa.Primary;
    f.EMail = soa.EMail;
    f.TTL = soa.TTL;
    // A level without start of authority has no timers yet: it takes a new
    // domain's, should it become a zone.
    if (e.Data.empty()) return f;
    f.Refresh = soa.Refresh;
    f.Retry = soa.Retry;
    f.Expire = soa.Expire;
    return f;
}

void LeaveDomainName(DomainFields& f) {
    f.Name = modMain::CleanName(f.Name);
    if (f.EMail.empty() && !f.Name.empty()) {
        f.EMail = "hostmaster@" + f.Name;
        LeaveEMail(f);
    }
}

void LeavePrimary(DomainFields& f) { f.Primary = modMain::CleanName(f.Primary); }

void LeaveEMail(DomainFields& f) {
    size_t at = f.EMail.find('@');
    if (at == std::string::npos) return;
    std::string local = f.EMail.substr(0, at);
    for (char& c : local)
        if (c == '.') c = '-';
    f.EMail = modMain::CleanName(local) + "@" + modMain::CleanName(f.EMail.substr(at + 1));
}

std::optional<Refusal> DomainOK(PermEditor& ed, int editIndex, DomainFields& f, const std::string& serverName) {
    if (f.Authority == 1) {
        f.Primary = serverName;
    } else if (f.Authority == 2) {
        if (f.Primary.empty()) return Refusal{"Please enter Primary DNS server!", MsgIcon::Warning, Field::Primary};
        if (f.Primary == serverName)
            return Refusal{"Please specify another Primary DNS server!", MsgIcon::Warning, Field::Primary};
    }
    if (f.Authority != 0) {
        size_t at = f.EMail.find('@');
        if (at == std::string::npos || at + 1 == f.EMail.size())
            return Refusal{"Invalid e-mail address!", MsgIcon::Warning, Field::EMail};
    }
    const bool existing = editIndex > 0 && editIndex <= static_cast<int>(ed.PermRecs.size());
    // An existing zone keeps its serial: the save raises it when the zone
    // changed. Serial 1 stands for a new domain only.
    const uint32_t serial = existing && !ed.At(editIndex).Data.empty() ? modDNS::SOASerial(ed.At(editIndex).Data) : 1;
    const std::string data =
        BuildSOA(f.Primary, f.EMail, static_cast<int32_t>(serial), f.Refresh, f.Retry, f.Expire, f.TTL);

    if (existing) {
        clPermRec& e = ed.At(editIndex);
        // Has to come before Pref is overwritten, as the old value tells that the zone was a
        // secondary. Its transferred records become editable.
        if (e.Pref == 2 && f.Authority != 2) ed.TakeOverCopy(PermEditor::FullName(e) + ".");
        e.Data = data;
        e.Pref = f.Authority;
        e.TTL = f.TTL;
        ed.RefreshList();
        return std::nullopt;
    }
    if (f.Name.empty()) return Refusal{"Please enter Domain Name.", MsgIcon::Information, Field::Name};
    if (ed.FindDomain(f.Name) != 0) return Refusal{"Domain already exists!", MsgIcon::Warning, Field::Name};

    const std::string full = f.Name + ".";
    ed.MoveToApex(full);
    std::string ancestor = Rest(full);
    for (int guard = 0; !ancestor.empty() && guard < 128; ++guard) {
        if (ed.FindDomain(ancestor) != 0) {
            // Missing levels between the ancestor and the new domain are created here too, so
            // PathTo then finds the whole chain to the parent.
            ed.AddSubDomain(ancestor, full, data, f.Authority, f.TTL);
            ed.Path = PathTo(ed, Rest(full));
            ed.SelectPath(static_cast<int>(ed.Path.size()) - 1);
            return std::nullopt;
        }
        ancestor = Rest(ancestor);
    }
    ed.AddRec({"", full, permtype::Domain, data, f.Authority, f.TTL});
    const std::string below = "." + full;
    // The search restarts after each move because MoveDomain removes and inserts entries, which
    // shifts the indexes. A moved entry has a Domain and no longer matches, so the loop runs dry.
    for (int guard = 0; guard < 100000; ++guard) {
        int found = 0;
        for (size_t i = 0; i < ed.PermRecs.size() && found == 0; ++i) {
            const clPermRec& e = ed.PermRecs[i];
            if (e.RecType == permtype::Domain && e.Domain.empty() && e.Name.size() > below.size() &&
                e.Name.compare(e.Name.size() - below.size(), below.size(), below) == 0)
                found = static_cast<int>(i + 1);
        }
        if (found == 0) break;
        ed.MoveDomain(found);
    }
    ed.Path = {"<root>"};
    ed.SelectPath(0);
    return std::nullopt;
}

}  // namespace modEditor
