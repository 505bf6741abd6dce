// A server on fakes with named.perm written and loaded, and an editor
// opened on it; entries written as one line of text each.
#pragma once

#include <string>
#include <vector>

#include "base/ip.h"
#include "server/record_files.h"
#include "editor/perm_editor.h"
#include "fakes.h"

namespace editortest {

using Lines = std::vector<std::string>;

// "Domain|Name|data words|Pref|TTL"; a structure-only domain reads "Domain".
inline std::string Describe(const clPermRec& e) {
    std::string data;
    if (e.RecType == permtype::Domain) {
        data = e.Data.empty() ? "Domain" : modDNS::RecordDataText(6, e.Data, 0);
    } else if (e.RecType == permtype::DHCP) {
        data = "DHCP";
        for (size_t i = 0; i < 5; ++i) data += " " + modIP::DataToIP(e.Data.size() > i * 4 ? e.Data.substr(i * 4, 4) : "");
    } else {
        data = modDNS::RecordDataText(e.RecType, e.Data, e.Pref);
    }
    return e.Domain + "|" + e.Name + "|" + data + "|" + std::to_string(e.Pref) + "|" + std::to_string(e.TTL);
}

inline Lines Describe(const std::vector<clPermRec>& recs) {
    Lines out;
    for (const auto& e : recs) out.push_back(Describe(e));
    return out;
}

inline Lines RowTexts(const PermEditor& ed) {
    Lines out;
    for (const auto& r : ed.Rows()) out.push_back(r.Type + "|" + r.Name + "|" + r.Data);
    return out;
}

struct Editor {
    TestServer t;
    PermEditor ed;

    explicit Editor(const std::string& perm = "", std::vector<std::string> localIPs = {}) {
        t.srv.Options.NAME = "ns.example.com";
        t.srv.LocalIPs = std::move(localIPs);
        Load(perm);
    }
    // Writes named.perm, reloads the server and opens the editor anew.
    void Load(const std::string& perm) {
        t.WriteFile("named.perm", perm);
        modDNS::LoadPerm(t.srv);
        ed.LoadRecs(t.srv);
    }
    // Shows the domain at path `names` (clean full names, top down).
    void Show(const Lines& names) {
        ed.SelectPath(0);
        for (const auto& n : names) ed.PushPath(n);
    }
    [[nodiscard]] int Find(const std::string& line) const {
        for (size_t i = 0; i < ed.PermRecs.size(); ++i)
            if (Describe(ed.PermRecs[i]) == line) return static_cast<int>(i + 1);
        return 0;
    }
};

}  // namespace editortest
