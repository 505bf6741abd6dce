// The master files "named.root", "named.perm" and "named.cache": one
// reader (LoadFile) and two writers (saveCache, SavePerm).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "dns/load_sink.h"

class RecordStore;

// One entry of the record editor's working copy.
// The record editor's code of a DHCP scope entry, which no record type has.
constexpr int kPermScope = 0x10000 + 99;

struct clPermRec {
    std::string Domain;  // full name of its domain, ending in "."; "" for a top-level domain entry
    std::string Name;    // label relative to Domain
    int RecType = 0;     // 6 domain, a record's type, or kPermScope
    std::string Data;
    int Pref = 0;        // MX preference; for a domain entry its authority
    int32_t TTL = 0;
    // Part of a secondary zone's copy from its primary: shown, never
    // edited, and never written to named.perm (the copy has its own file).
    bool Transferred = false;
};

namespace modDNS {

// Reads one master file into the store (and DHCP lines to the sink).
// Cached files (not permanent) have the file's age, by the store's clock,
// taken off every TTL. Returns false when the file cannot be opened or
// reading failed.
bool LoadFile(RecordStore& store, LoadSink& sink, const std::string& path, bool permanent, bool root);

// The text of named.cache for the cached records that have not expired.
[[nodiscard]] std::string CacheText(const RecordStore& store);
// Writes the cache file at `path`; a failure is reported and the old file stays whole.
void saveCache(const RecordStore& store, LoadSink& sink, const std::string& path);

// The text of named.perm for the editor's records, those transferred left out.
[[nodiscard]] std::string PermText(const std::vector<clPermRec>& recs);
// Writes the permanent record file at `path` from the editor's records;
// returns the failure, if any.
[[nodiscard]] std::optional<Failure> SavePerm(const std::string& path, const std::vector<clPermRec>& recs);

// The master-file data words of a stored record ("A 1.2.3.4", "MX 10 m.x.",
// "SOA p. m. 1 2 3 4 5", "NE zone."), shared by the writers.
[[nodiscard]] std::string RecordDataText(int type, const std::string& data, int pref);

}  // namespace modDNS
