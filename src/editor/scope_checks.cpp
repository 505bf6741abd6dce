#include "editor/scope_checks.h"

#include "base/ip.h"

namespace modDHCP {

ScopeFields OpenScope(const PermEditor& ed, int editIndex) {
    ScopeFields f;
    f.Domain = modMain::CleanName(ed.CurDomain);
    if (editIndex <= 0 || editIndex > static_cast<int>(ed.PermRecs.size())) return f;
    const clPermRec& e = ed.At(editIndex);
    for (size_t i = 0; i < 4; ++i)
        f.IP[i] = modIP::CleanIP(modIP::DataToIP(e.Data.size() > i * 4 ? e.Data.substr(i * 4, 4) : ""));
    f.TTL = e.TTL;
    return f;
}

std::string ProposeMask(const std::string& first) {
    if (first.empty()) return "";
    const uint32_t n = modIP::IPToNumber(first) >> 24;
    if (n < 126) return "255.0.0.0";
    if (n <= 191) return "255.255.0.0";
    return "255.255.255.0";
}

bool ValidMask(const std::string& mask) {
    const uint32_t m = modIP::IPToNumber(mask);
    int ones = 0;
    while (ones < 32 && (m & (0x80000000u >> ones)) != 0) ++ones;
    if (ones == 32) return false;
    const uint32_t rest = ones == 0 ? m : (m << ones);
    return rest == 0 && ones >= 2 && ones <= 30;
}

std::optional<Refusal> ScopeOK(PermEditor& ed, int editIndex, ScopeFields& f, const std::vector<std::string>& localIPs) {
    auto& [from, to, mask, gateway] = f.IP;
    if (from.empty() || to.empty()) return Refusal{"Please enter IP-Addresses!", MsgIcon::Warning, Field::IPFrom};
    if (mask.empty()) mask = ProposeMask(from);
    if (!ValidMask(mask)) return Refusal{"Invalid subnet mask!", MsgIcon::Warning, Field::Mask};
    if (!modIP::SameNet(from, to, mask))
        return Refusal{"IP-Addresses must be on the same subnet!", MsgIcon::Warning, Field::IPFrom};
    if (!modIP::ValidIP(from, mask)) return Refusal{"Invalid from IP-Address!", MsgIcon::Warning, Field::IPFrom};
    if (!modIP::ValidIP(to, mask)) return Refusal{"Invalid to IP-Address!", MsgIcon::Warning, Field::IPTo};
    std::string iface;
    for (const std::string& local : localIPs)
        if (modIP::SameNet(from, local, mask)) iface = local;
    if (iface.empty())
        return Refusal{"This computer has no interface on that subnet!", MsgIcon::Warning, Field::IPFrom};
    const std::string ifaceData = modIP::IPToData(iface);
    for (size_t i = 0; i < ed.PermRecs.size(); ++i) {
        const clPermRec& e = ed.PermRecs[i];
        if (static_cast<int>(i + 1) != editIndex && e.RecType == permtype::DHCP && e.Data.size() >= 20 &&
            e.Data.substr(16, 4) == ifaceData)
            return Refusal{"DHCP-Record for this interface already exists!", MsgIcon::Warning, Field::IPFrom};
    }
    if (!gateway.empty()) {
        if (!modIP::SameNet(from, gateway, mask))
            return Refusal{"Default gateway must be on the same subnet!", MsgIcon::Warning, Field::Gateway};
        if (!modIP::ValidIP(gateway, mask))
            return Refusal{"Invalid default gateway IP-Address!", MsgIcon::Warning, Field::Gateway};
    }
    if (f.TTL == 0) return Refusal{"The TTL for DHCP-Records cannot be zero!", MsgIcon::Warning, Field::TTL};

    if (modIP::IPToNumber(from) > modIP::IPToNumber(to)) std::swap(from, to);
    int position = 0;
    if (editIndex > 0 && editIndex <= static_cast<int>(ed.PermRecs.size())) {
        ed.RemoveAt(editIndex);
        position = editIndex;
    }
    ed.AddRec({ed.CurDomain, "", permtype::DHCP,
               modIP::IPToData(from) + modIP::IPToData(to) + modIP::IPToData(mask) +
                   modIP::IPToData(gateway.empty() ? "0.0.0.0" : gateway) + ifaceData,
               0, f.TTL},
              position);
    ed.RefreshList();
    return std::nullopt;
}

}  // namespace modDHCP
