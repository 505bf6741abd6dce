// The record editor's working copy of the permanent records: the entries,
// the domain shown, the path to it, and every operation on them. The
// window only shows this state and passes the operator's commands on;
// nothing reaches the server until Save.
//
//   PermEditor ed;
//   ed.LoadRecs(srv);            // from the record store and the scopes
//   ed.OpenItem(1);              // show the first top-level domain
//   ed.Save(srv);                // named.perm written
//   modMain::RestartServices(srv);  // the caller's: the server reloaded
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dns/master_file.h"  // clPermRec
#include "base/platform.h"

class Server;

namespace permtype {
constexpr int A = 1, NS = 2, CNAME = 5, Domain = 6, MX = 15, TXT = 16, AAAA = 28, SRV = 33;
// A DHCP scope: beyond every record type's code, so a record of type 99
// (SPF) is one like any other.
constexpr int DHCP = kPermScope;
}

// One row of the list for the domain shown; Key is the entry's index.
struct PermRow {
    int Key = 0;
    std::string Type, Name, Data;
    bool ReadOnly = false;  // a secondary zone's record, from its primary
    bool operator==(const PermRow&) const = default;
};

class PermEditor {
public:
    // Kept sorted by Name and then RecType unless a dialog puts an edited
    // entry back at its place. Entries are numbered from 1, as keys.
    std::vector<clPermRec> PermRecs;
    int CurItem = 0;         // the selected entry, 0 for none
    std::string CurDomain;   // the domain shown, ending in "."; "" at the root
    // The domain path list: "<root>", then each level down to the one shown.
    std::vector<std::string> Path{"<root>"};
    int PathIndex = 0;
    bool SaveCancelled = false;
    // Each secondary zone whose copy is held (full name ending in "."): its
    // serial and the time of its last transfer, for its domain row. The
    // copy's records are shown read-only: they are the primary's to change.
    std::map<std::string, std::string> SecondaryInfo;
    // Called by RefreshList so the window rebuilds its rows.
    std::function<void()> Refreshed;

    // Empties the copy and builds it from the server's permanent records
    // (not root, hosts-file or generated ones) and its DHCP scopes; shows
    // the root.
    void LoadRecs(Server& srv);

    // Inserts `rec`. Position 0 or less: sorted, before the first entry of
    // a larger Name, or of the same Name and a larger RecType (after the
    // equal ones, so repeated loads and saves keep the records' order).
    // Position n >= 1: the entry becomes number n (clamped to the end).
    void AddRec(const clPermRec& rec, int position = 0);

    // Makes sure a domain entry for `fullName` (ending in ".") exists, with
    // the levels above it; entries named like it become its apex records
    // and top-level domains below it move under it. An existing entry takes
    // `data`, `authority` and `ttl` only when `authority` is above 0.
    void AddDomain(const std::string& fullName, const std::string& data, int authority, int32_t ttl = 0);
    // Adds `fullName` below the existing domain `ancestor` (both ending in
    // "."), with structure-only levels between them.
    void AddSubDomain(const std::string& ancestor, const std::string& fullName, const std::string& data,
                      int authority, int32_t ttl = 0);
    // Records whose full name is `fullName` (ending in ".") become records
    // at that domain's apex, in sorted place.
    void MoveToApex(const std::string& fullName);
    // Moves the top-level entry at `index` to its place below its parent
    // levels, creating the missing ones.
    void MoveDomain(int index);

    // The entry's full name without the trailing dot ("pc1.example.com").
    [[nodiscard]] static std::string FullName(const clPermRec& rec);
    // The index of the domain entry whose full name is `fullName` (with or
    // without the trailing dot); 0 when none.
    [[nodiscard]] int FindDomain(const std::string& fullName) const;
    [[nodiscard]] const clPermRec& At(int index) const { return PermRecs.at(static_cast<size_t>(index - 1)); }
    [[nodiscard]] clPermRec& At(int index) { return PermRecs.at(static_cast<size_t>(index - 1)); }
    // The entry came with a secondary zone's copy: no dialog changes or
    // deletes it.
    [[nodiscard]] bool ReadOnly(int index) const;
    // The domain shown lies in a secondary zone whose copy is held: a new
    // record there would be replaced by the next transfer, so none is made.
    [[nodiscard]] bool ShowsCopy() const;
    // The secondary zone `fullNameDot` is made the operator's own (its
    // authority changed): its copy becomes entries like any other, which
    // the next save writes to named.perm.
    void TakeOverCopy(const std::string& fullNameDot);
    void RemoveAt(int index) { PermRecs.erase(PermRecs.begin() + (index - 1)); }

    // The list of the domain shown, in PermRecs order.
    [[nodiscard]] std::vector<PermRow> Rows() const;
    // Clears the selection and tells the window to rebuild its rows.
    void RefreshList();

    // Selects path item `i`: the items after it go, CurDomain follows.
    void SelectPath(int i);
    // Appends a level (clean full name) to the path and shows it.
    void PushPath(const std::string& cleanName);
    // The Up button; false at the root.
    bool Up();
    // "&Open" on a domain row: shows that domain. False for other rows.
    bool OpenItem(int index);

    // "&Delete": a domain row asks first and takes its sub-domains and
    // records with it; any other row goes at once; a read-only row stays.
    // False when nothing was removed.
    bool DeleteItem(int index, Operator& op);

    // "&Save": warns of name servers without an A entry, raises the serial
    // of each primary zone whose records changed and writes named.perm;
    // reloading the server is the caller's (RestartServices). False, with
    // SaveCancelled set, when the operator cancelled at a warning or the
    // file could not be written; the working copy and the old file then
    // stay as they were.
    bool Save(Server& srv);
    // Closing: asks whether to save, and saves on Yes. Saved: named.perm
    // was written, and the caller reloads the server; Stay: the save was
    // cancelled or failed, and the window stays open.
    enum class CloseAnswer { Unsaved, Saved, Stay };
    CloseAnswer QueryClose(Server& srv);

private:
    // The entries as last loaded or saved: a save raises the serial of each
    // zone that changed since.
    std::vector<clPermRec> saved_;
    void LoadChecked(Server& srv);
    bool SaveChecked(Server& srv);
    [[nodiscard]] bool IsDomain(const std::string& fullNameDot) const { return FindDomain(fullNameDot) != 0; }
    // Inside a held secondary zone (`fullNameDot` ending in "."), its apex
    // too when `apex`.
    [[nodiscard]] bool InCopy(const std::string& fullNameDot, bool apex) const;
};

namespace modEditor {

// Start-of-authority data in the store's layout: primary server + "." and
// a zero byte, the mailbox (the address with "@" as ".") + "." and a zero
// byte, then serial, refresh, retry, expiry and TTL as 32-bit numbers.
[[nodiscard]] std::string BuildSOA(const std::string& primary, const std::string& email, int32_t serial,
                                   int32_t refresh, int32_t retry, int32_t expire, int32_t ttl);

struct SOAFields {
    std::string Primary;  // without the trailing dot
    std::string EMail;    // with "@" back in place
    int32_t Serial = 0, Refresh = 0, Retry = 0, Expire = 0, TTL = 0;
    bool operator==(const SOAFields&) const = default;
};
// The inverse of BuildSOA; empty data gives empty texts and zeros.
[[nodiscard]] SOAFields ReadSOA(const std::string& data);

}  // namespace modEditor
