/*
 * Folds aliases into the records they lead to, separately within each section. A scan takes out
 * the first CNAME it finds and re-issues the records named by its target under the alias's own
 * name. With a to b, b to c and an address at c, the first scan leaves a to c, and the second
 * leaves just the address, now named a.
 */
#include <algorithm>
#include <unordered_set>

#include "dns/record_store.h"
#include "resolver/request.h"
#include "server/server.h"

void clDNSRequest::CNAMERes() {
    try {
        const Timestamp now = srv_.Now();
        for (auto& s : sections_) {
            // Each scan removes one alias; the bound only matters for sections
            // built from hostile data.
            for (size_t scans = 0; scans < 4 * s.size() + 64; ++scans) {
                auto it = std::find_if(s.begin(), s.end(), [](const RecordPtr& r) { return r->RecType == rtype::CNAME; });
                if (it == s.end()) break;
                const std::string alias = (*it)->Name;
                const std::string target = (*it)->Data;
                int32_t running = (*it)->TTL(now);
                const bool aliasStale = (*it)->Stale;
                // From here the alias is gone even if no record in the section bears its target's
                // name.
                s.erase(it);
                // Records converted in this step are never converted again,
                // so an alias of itself cannot spin.
                std::unordered_set<const clDNSRecord*> converted;
                for (size_t j = 0; j < s.size();) {
                    const RecordPtr r = s[j];
                    if (converted.count(r.get()) || r->Name != target) {
                        ++j;
                        continue;
                    }
                    // The minimum carries on from record to record: an alias with 300 left, then
                    // records with 60 and 200, gives 60 to both.
                    running = std::min(running, r->TTL(now));
                    RecordPtr copy = MakeRecord(alias, r->RecType, r->Data, running);
                    copy->Pref = r->Pref;
                    copy->Source = r->Source;
                    copy->LearnedFrom = r->LearnedFrom;
                    copy->Collapsed = true;
                    copy->Stale = r->Stale || aliasStale;
                    converted.insert(copy.get());
                    // The erase moves the next record into position j, so j stays put; the copy at
                    // the end is passed over through the set.
                    s.erase(s.begin() + static_cast<long>(j));
                    s.push_back(copy);
                }
            }
        }
    } catch (...) {
        modMain::ReportError(srv_, "clDNSReq CNAMERes");
    }
}
