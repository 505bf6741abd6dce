#include "editor/record_checks.h"

#include <algorithm>
#include <cmath>

#include "base/ip.h"
#include "base/text.h"

namespace modEditor {

namespace {

bool Other(int index, int editIndex) { return index != editIndex; }

std::optional<Refusal> HostChecks(PermEditor& ed, int editIndex, RecordFields& f) {
    if (f.Data.empty() || f.Data == "255.255.255.255") return Refusal{"Invalid IP Address!", MsgIcon::Warning, Field::Data};
    for (size_t i = 0; i < ed.PermRecs.size(); ++i) {
        const clPermRec& e = ed.PermRecs[i];
        if (e.RecType == permtype::Domain && e.Domain == ed.CurDomain && e.Name == f.Name) {
            ed.PushPath(PermEditor::FullName(e));
            f.Domain = modMain::CleanName(ed.CurDomain);
            f.Name.clear();
            break;
        }
    }
    const std::string data = modIP::IPToData(f.Data);
    for (size_t i = 0; i < ed.PermRecs.size(); ++i) {
        const clPermRec& e = ed.PermRecs[i];
        if (!Other(static_cast<int>(i + 1), editIndex) || e.Domain != ed.CurDomain || e.Name != f.Name) continue;
        if (e.RecType == permtype::A && e.Data == data)
            return Refusal{"Record already exists!", MsgIcon::Warning, Field::Name};
        if (e.RecType == permtype::CNAME)
            return Refusal{"CNAME-Record already exists for this name!", MsgIcon::Warning, Field::Name};
    }
    return std::nullopt;
}

// A name-server or mail record: one name in Data, no duplicates.
std::optional<Refusal> NameDataChecks(const PermEditor& ed, int recType, int editIndex, const RecordFields& f,
                                      const char* missing) {
    if (f.Data.empty()) return Refusal{missing, MsgIcon::Information, Field::Data};
    for (size_t i = 0; i < ed.PermRecs.size(); ++i) {
        const clPermRec& e = ed.PermRecs[i];
        if (Other(static_cast<int>(i + 1), editIndex) && e.RecType == recType && e.Domain == ed.CurDomain &&
            e.Data == f.Data + ".")
            return Refusal{"Record already exists!", MsgIcon::Warning, Field::Data};
    }
    return std::nullopt;
}

std::optional<Refusal> AliasChecks(const PermEditor& ed, int editIndex, const RecordFields& f) {
    if (f.Name.empty()) return Refusal{"Please enter host name!", MsgIcon::Warning, Field::Name};
    if (f.Data.empty()) return Refusal{"Please enter Alias for", MsgIcon::Information, Field::Data};
    for (size_t i = 0; i < ed.PermRecs.size(); ++i) {
        const clPermRec& e = ed.PermRecs[i];
        if (!Other(static_cast<int>(i + 1), editIndex) || e.Domain != ed.CurDomain || e.Name != f.Name) continue;
        if (e.RecType == permtype::CNAME) return Refusal{"Record already exist!", MsgIcon::Warning, Field::Name};
        if (e.RecType == permtype::A)
            return Refusal{"A-Record already exists for this name!", MsgIcon::Warning, Field::Name};
    }
    return std::nullopt;
}

}  // namespace

RecordFields OpenRecord(const PermEditor& ed, int recType, int editIndex) {
    RecordFields f;
    f.Domain = modMain::CleanName(ed.CurDomain);
    if (editIndex <= 0 || editIndex > static_cast<int>(ed.PermRecs.size())) return f;
    const clPermRec& e = ed.At(editIndex);
    f.Name = e.Name;
    f.Data = recType == permtype::A ? modIP::DataToIP(e.Data) : modMain::CleanName(e.Data);
    f.Pref = std::to_string(e.Pref);
    f.TTL = e.TTL;
    return f;
}

std::string LeaveLabel(std::string_view text) {
    std::string s = modMain::CleanName(text);
    return s.substr(0, s.find('.'));
}

std::string LeaveTarget(std::string_view text, std::string_view shownDomain) {
    std::string s = modMain::CleanName(text);
    if (!s.empty() && s.find('.') == std::string::npos) s = modMain::CleanName(s + "." + std::string(shownDomain));
    return s;
}

std::string LeavePref(std::string_view t) {
    double v = std::floor(std::fabs(text::Val(t)));
    if (!(v < 1e15)) v = 0;  // no number, or none a preference could hold
    return std::to_string(static_cast<long long>(v));
}

std::optional<Refusal> RecordOK(PermEditor& ed, int recType, int editIndex, RecordFields& f) {
    std::optional<Refusal> refused;
    switch (recType) {
        case permtype::A: refused = HostChecks(ed, editIndex, f); break;
        case permtype::NS: refused = NameDataChecks(ed, recType, editIndex, f, "Please enter Name Server."); break;
        case permtype::CNAME: refused = AliasChecks(ed, editIndex, f); break;
        case permtype::MX: refused = NameDataChecks(ed, recType, editIndex, f, "Please enter Mail Server."); break;
        default: return Refusal{"", MsgIcon::Warning, Field::None};
    }
    if (refused) return refused;

    clPermRec rec{ed.CurDomain, "", recType, "", 0, f.TTL};
    switch (recType) {
        case permtype::A:
            rec.Name = f.Name;
            rec.Data = modIP::IPToData(f.Data);
            break;
        case permtype::CNAME:
            rec.Name = f.Name;
            rec.Data = f.Data + ".";
            break;
        case permtype::MX:
            rec.Data = f.Data + ".";
            rec.Pref = static_cast<int>(std::lround(std::clamp(text::Val(f.Pref), 0.0, 32767.0)));
            break;
        default: rec.Data = f.Data + "."; break;
    }
    int position = 0;
    if (editIndex > 0 && editIndex <= static_cast<int>(ed.PermRecs.size())) {
        ed.RemoveAt(editIndex);
        position = editIndex;
    }
    ed.AddRec(rec, position);
    ed.RefreshList();
    return std::nullopt;
}

}  // namespace modEditor
