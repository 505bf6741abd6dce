#include "editor/record_checks.h"

#include <algorithm>
#include <cmath>

#include "base/ip.h"
#include "base/text.h"
#include "dns/codec.h"
#include "dns/record_type.h"

namespace modEditor {

namespace {

// A new record has editIndex 0, which matches no entry number, so it is compared with every entry;
// an edited one is not compared with itself.
bool Other(int index, int editIndex) { return index != editIndex; }

// Another record named like the new one that no CNAME may stand beside.
std::optional<Refusal> AliasBeside(const PermEditor& ed, int editIndex, const std::string& name, Field focus) {
    for (size_t i = 0; i < ed.PermRecs.size(); ++i) {
        const clPermRec& e = ed.PermRecs[i];
        if (Other(static_cast<int>(i + 1), editIndex) && e.RecType == permtype::CNAME && e.Domain == ed.CurDomain &&
            e.Name == name)
            return Refusal{"CNAME-Record already exists for this name!", MsgIcon::Warning, focus};
    }
    return std::nullopt;
}

// The stored address of the host dialog's fields and its type; nothing
// when neither field holds one.
std::optional<std::pair<int, std::string>> HostAddress(const RecordFields& f) {
    if (!f.Data6.empty()) {
        if (auto v6 = modIP::IPv6ToData(f.Data6); v6 && *v6 != std::string(16, '\0'))
            return std::pair{permtype::AAAA, *v6};
        return std::nullopt;
    }
    if (f.Data.empty() || f.Data == "255.255.255.255") return std::nullopt;
    return std::pair{permtype::A, modIP::IPToData(f.Data)};
}

std::optional<Refusal> HostChecks(PermEditor& ed, int editIndex, RecordFields& f) {
    if (!f.Data.empty() && !f.Data6.empty())
        return Refusal{"Please enter an IPv4 or an IPv6 address, not both.", MsgIcon::Warning, Field::Data6};
    const auto address = HostAddress(f);
    if (!address)
        return f.Data6.empty() ? Refusal{"Invalid IP Address!", MsgIcon::Warning, Field::Data}
                               : Refusal{"Invalid IPv6 Address!", MsgIcon::Warning, Field::Data6};
    for (size_t i = 0; i < ed.PermRecs.size(); ++i) {
        const clPermRec& e = ed.PermRecs[i];
        if (e.RecType == permtype::Domain && e.Domain == ed.CurDomain && e.Name == f.Name) {
            ed.PushPath(PermEditor::FullName(e));
            f.Domain = modMain::CleanName(ed.CurDomain);
            f.Name.clear();
            break;
        }
    }
    for (size_t i = 0; i < ed.PermRecs.size(); ++i) {
        const clPermRec& e = ed.PermRecs[i];
        if (!Other(static_cast<int>(i + 1), editIndex) || e.Domain != ed.CurDomain || e.Name != f.Name) continue;
        if (e.RecType == address->first && e.Data == address->second)
            return Refusal{"Record already exists!", MsgIcon::Warning, Field::Name};
        if (e.RecType == permtype::CNAME)
            return Refusal{"CNAME-Record already exists for this name!", MsgIcon::Warning, Field::Name};
    }
    return std::nullopt;
}

// The strings of a text record's lines: blank lines are none.
std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!text::Trim(line).empty()) lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

// The stored data of a text record: its strings through the type's own
// reading of presentation text; nothing when they do not fit one record.
std::optional<std::string> TextData(const RecordFields& f) {
    std::string words;
    for (const std::string& line : TextLines(f.Text)) {
        if (!words.empty()) words += ' ';
        modDNS::AppendCharacterString(words, line);
    }
    auto stored = modDNS::DataFromText(permtype::TXT, words);
    if (!stored) return std::nullopt;
    return stored->Data;
}

std::optional<Refusal> TextChecks(const PermEditor& ed, int editIndex, const RecordFields& f) {
    const std::vector<std::string> lines = TextLines(f.Text);
    if (lines.empty()) return Refusal{"Please enter Text.", MsgIcon::Information, Field::Text};
    for (const std::string& line : lines)
        if (line.size() > 255)
            return Refusal{"A line of text is longer than 255 characters!", MsgIcon::Warning, Field::Text};
    const auto data = TextData(f);
    if (!data) return Refusal{"The text is too long for one record!", MsgIcon::Warning, Field::Text};
    if (auto r = AliasBeside(ed, editIndex, f.Name, Field::Name)) return r;
    for (size_t i = 0; i < ed.PermRecs.size(); ++i) {
        const clPermRec& e = ed.PermRecs[i];
        if (Other(static_cast<int>(i + 1), editIndex) && e.RecType == permtype::TXT && e.Domain == ed.CurDomain &&
            e.Name == f.Name && e.Data == *data)
            return Refusal{"Record already exists!", MsgIcon::Warning, Field::Name};
    }
    return std::nullopt;
}

// A 16-bit number field of the service record; nothing when it is none.
std::optional<uint32_t> Number16(const std::string& s) {
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const uint32_t v = static_cast<uint32_t>(std::stoul(s));
    if (v > 65535) return std::nullopt;
    return v;
}

std::optional<std::string> ServiceData(const RecordFields& f) {
    const auto priority = Number16(f.Priority), weight = Number16(f.Weight), port = Number16(f.Port);
    if (!priority || !weight || !port) return std::nullopt;
    auto stored = modDNS::DataFromText(permtype::SRV, std::to_string(*priority) + " " + std::to_string(*weight) +
                                                          " " + std::to_string(*port) + " " + f.Data + ".");
    if (!stored) return std::nullopt;
    return stored->Data;
}

std::optional<Refusal> ServiceChecks(const PermEditor& ed, int editIndex, const RecordFields& f) {
    if (f.Service.empty()) return Refusal{"Please enter Service.", MsgIcon::Information, Field::Service};
    if (f.Protocol.empty()) return Refusal{"Please enter Protocol.", MsgIcon::Information, Field::Protocol};
    if (!Number16(f.Priority)) return Refusal{"Invalid Priority! (0 to 65535)", MsgIcon::Warning, Field::Priority};
    if (!Number16(f.Weight)) return Refusal{"Invalid Weight! (0 to 65535)", MsgIcon::Warning, Field::Weight};
    const auto port = Number16(f.Port);
    if (!port || *port == 0) return Refusal{"Invalid Port! (1 to 65535)", MsgIcon::Warning, Field::Port};
    if (f.Data.empty()) return Refusal{"Please enter Target.", MsgIcon::Information, Field::Data};
    const auto data = ServiceData(f);
    if (!data) return Refusal{"Invalid Target!", MsgIcon::Warning, Field::Data};
    const std::string name = f.Service + "." + f.Protocol;
    if (auto r = AliasBeside(ed, editIndex, name, Field::Service)) return r;
    for (size_t i = 0; i < ed.PermRecs.size(); ++i) {
        const clPermRec& e = ed.PermRecs[i];
        if (Other(static_cast<int>(i + 1), editIndex) && e.RecType == permtype::SRV && e.Domain == ed.CurDomain &&
            e.Name == name && e.Data == *data)
            return Refusal{"Record already exists!", MsgIcon::Warning, Field::Service};
    }
    return std::nullopt;
}

// A name-server or mail record: one name in Data, no duplicates.
std::optional<Refusal> NameDataChecks(const PermEditor& ed, int recType, int editIndex, const RecordFields& f,
                                      const char* missing) {
    if (f.Data.empty()) return Refusal{missing, MsgIcon::Information, Field::Data};
    for (size_t i = 0; i < ed.PermRecs.size(); ++i) {
        const clPermRec& e = ed.PermRecs[i];
        // Data is held here without its final dot, so "ns1.example.com" has to become
        // "ns1.example.com." to match a stored entry. The type is compared as well, so one host
        // can be both name server and mail server.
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
        // No other data beside an alias: an address, a text, any kept type.
        if (e.RecType != permtype::Domain && e.RecType != permtype::DHCP)
            return Refusal{modDNS::RTypeN(e.RecType) + "-Record already exists for this name!", MsgIcon::Warning,
                           Field::Name};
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
    f.Pref = std::to_string(e.Pref);
    f.TTL = e.TTL;
    switch (recType) {
        case permtype::A: f.Data = modIP::DataToIP(e.Data); break;
        case permtype::AAAA: f.Data6 = modIP::DataToIPv6(e.Data); break;
        case permtype::TXT: {
            // The strings as their bytes, one per line.
            std::string_view rest = e.Data;
            while (!rest.empty()) {
                const size_t n = std::min<size_t>(static_cast<unsigned char>(rest[0]), rest.size() - 1);
                if (!f.Text.empty()) f.Text += '\n';
                f.Text.append(rest.substr(1, n));
                rest.remove_prefix(n + 1);
            }
            break;
        }
        case permtype::SRV: {
            const size_t dot = e.Name.find('.');
            f.Service = e.Name.substr(0, dot);
            f.Protocol = dot == std::string::npos ? "" : e.Name.substr(dot + 1);
            // "priority weight port target." as the type writes it.
            std::string words;
            modDNS::AppendDataWords(words, permtype::SRV, e.Data, 0);
            std::string* into[4] = {&f.Priority, &f.Weight, &f.Port, &f.Data};
            size_t at = 0;
            for (std::string* field : into) {
                const size_t end = std::min(words.find(' ', at), words.size());
                *field = words.substr(std::min(at, words.size()), end - std::min(at, words.size()));
                at = end + 1;
            }
            f.Data = modMain::CleanName(f.Data);
            f.Name.clear();
            break;
        }
        default: f.Data = modMain::CleanName(e.Data); break;
    }
    return f;
}

std::string LeaveLabel(std::string_view text) {
    std::string s = modMain::CleanName(text);
    // Without a dot, find gives npos and substr returns the whole text.
    return s.substr(0, s.find('.'));
}

std::string LeaveTarget(std::string_view text, std::string_view shownDomain) {
    std::string s = modMain::CleanName(text);
    // An empty text stays empty, so that RecordOK can still report it as missing. The joined text
    // is cleaned again because it ends in a bare dot when shownDomain is empty.
    if (!s.empty() && s.find('.') == std::string::npos) s = modMain::CleanName(s + "." + std::string(shownDomain));
    return s;
}

std::string LeavePref(std::string_view t) {
    double v = std::floor(std::fabs(text::Val(t)));
    // The negated test also catches NaN, which a plain v >= 1e15 would let through, and it keeps
    // the cast to long long in range. A parsed -12.7 becomes 12.
    if (!(v < 1e15)) v = 0;  // no number, or none a preference could hold
    return std::to_string(static_cast<long long>(v));
}

std::string LeaveIPv6(std::string_view text) {
    const std::string typed = text::Trim(text);
    if (auto v6 = modIP::IPv6ToData(typed)) return modIP::DataToIPv6(*v6);
    return typed;
}

std::string LeaveOwner(std::string_view text) {
    const std::string s = modMain::CleanRecordName(text);
    size_t at = 0;
    for (size_t dot; at < s.size() && s[at] == '_' && (dot = s.find('.', at)) != std::string::npos;) at = dot + 1;
    if (at > 0 && at < s.size() && s[at] == '_') return s;  // service labels only
    if (at > 0) return s.substr(0, at - 1);
    return s.substr(0, s.find('.'));
}

std::string LeaveServiceLabel(std::string_view text) {
    std::string s = modMain::CleanRecordName(text);
    s = s.substr(0, s.find('.'));
    s.erase(0, s.find_first_not_of('_'));
    return s.empty() ? s : "_" + s;
}

std::optional<Refusal> RecordOK(PermEditor& ed, int recType, int editIndex, RecordFields& f) {
    std::optional<Refusal> refused;
    switch (recType) {
        case permtype::A:
        case permtype::AAAA: refused = HostChecks(ed, editIndex, f); break;
        case permtype::TXT: refused = TextChecks(ed, editIndex, f); break;
        case permtype::SRV: refused = ServiceChecks(ed, editIndex, f); break;
        case permtype::NS: refused = NameDataChecks(ed, recType, editIndex, f, "Please enter Name Server."); break;
        case permtype::CNAME: refused = AliasChecks(ed, editIndex, f); break;
        case permtype::MX: refused = NameDataChecks(ed, recType, editIndex, f, "Please enter Mail Server."); break;
        default: return Refusal{"", MsgIcon::Warning, Field::None};
    }
    if (refused) return refused;

    clPermRec rec{ed.CurDomain, "", recType, "", 0, f.TTL};
    switch (recType) {
        case permtype::A:
        case permtype::AAAA: {
            const auto address = HostAddress(f);
            rec.RecType = address->first;
            rec.Name = f.Name;
            rec.Data = address->second;
            break;
        }
        case permtype::TXT:
            rec.Name = f.Name;
            rec.Data = *TextData(f);
            break;
        case permtype::SRV:
            rec.Name = f.Service + "." + f.Protocol;
            rec.Data = *ServiceData(f);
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
