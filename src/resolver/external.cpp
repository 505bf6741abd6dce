#include <algorithm>
#include <random>
#include <unordered_set>

#include "dns/codec.h"
#include "base/ip.h"
#include "dns/message_builder.h"
#include "dns/record_store.h"
#include "resolver/request.h"
#include "server/server.h"
#include "base/text.h"

namespace {
// Sub-requests that start sub-requests of their own, synchronously, stop
// this deep: real delegations need one or two levels.
constexpr int kMaxSubDepth = 8;
constexpr int kMaxAliases = 32;
}  // namespace

int clDNSRequest::FillNS(const std::string& name, std::vector<clNServ>& list, int depth) {
    int result = 0;
    try {
        for (const auto& r : srv_.DNSRecords.ByName(name)) {
            if (r.RecType == rtype::A) {
                list.push_back({name, modIP::DataToIP(r.Data)});
                result = 1;
            } else if (r.RecType == rtype::CNAME) {
                if (depth >= kMaxAliases) return result;  // an alias loop knows nothing
                const std::string target = r.Data;
                return FillNS(target, list, depth + 1);
            } else if (r.RecType == rtype::NoData + rtype::A) {
                result = -1;
            } else if (r.RecType == rtype::NoName) {
                return -1;
            }
        }
    } catch (...) {
        modMain::ReportError(srv_, "clDNSReq FillNS");
    }
    return result;
}

std::string clDNSRequest::GetNS(const std::string& zone) {
    std::string result = zone;
    try {
        RecordStore& store = srv_.DNSRecords;
        // Zones none of whose servers can be asked; their permanent NS
        // records stay in the store, so they must not be found again.
        std::unordered_set<std::string> unusable;
        while (true) {
            std::string best = zone;
            modDNS::ForEachEnclosing(curName_, true, [&](const std::string& z) {
                if (z.size() <= best.size()) return true;
                if (unusable.count(z)) return false;
                for (const auto& r : store.ByName(z)) {
                    if (r.RecType == rtype::NS) {
                        best = z;
                        return true;
                    }
                }
                return false;
            });
            if (best == zone) return result;

            std::vector<RecordPtr> servers;
            for (const auto& r : store.ByName(best))
                if (r.RecType == rtype::NS) servers.push_back(RecordStore::Keep(r));
            std::vector<clNServ> found;
            for (const auto& ns : servers) {
                const std::string target = ns->Data;
                int known = FillNS(target, found);
                if (known == 1) continue;
                // A server known not to exist, or one inside the zone it serves
                // without glue, can never be asked.
                if (known == -1 || modDNS::Encloses(best, target)) {
                    // Only learned records go: the operator's own would be
                    // lost for good the next time the record editor saves.
                    if (!ns->Permanent) store.Remove(ns);
                    continue;
                }
                found.push_back({target, ""});
            }
            if (!found.empty()) {
                nsList_ = std::move(found);
                result = best;
                return result;
            }
            unusable.insert(best);
        }
    } catch (...) {
        modMain::ReportError(srv_, "clDNSReq GetNS");
    }
    return result;
}

void clDNSRequest::AskAgainOverTCP() {
    try {
        TimeOut = srv_.Now() + std::chrono::seconds(2);
        std::string query;
        MessageBuilder b(query);
        b.Header(LastQID, srv_.Options.RECURSIONOUT ? 0x01 : 0x00, 0, 1, 0, 0, 0);
        b.Question(LastQ, LastQType);
        modMain::AddLine(srv_, "Sending request to " + LastQIP + " over TCP for " + modDNS::RTypeN(LastQType) +
                                   "-record for " + text::ShowName(LastQ));
        if (auto err = srv_.net.QueryTCP().Send(LastQIP, 53, query))
            modMain::AddLine(srv_, "XR-WS Error " + std::to_string(err->Number) + " " + err->Description);
        srv_.EnableTimer();
    } catch (...) {
        modMain::ReportError(srv_, "clDNSReq AskAgainOverTCP");
    }
}

bool clDNSRequest::ExtResolve() {
    bool result = true;
    try {
        const Timestamp now = srv_.Now();
        if (LastQ != curName_) {
            nsList_.clear();
            nsZone_.clear();
        }
        if (srv_.Options.RECURSIONOUT) {
            if (nsZone_.empty()) {
                for (const auto& ip : srv_.Options.ExtServers) nsList_.push_back({"external", ip});
                nsZone_ = "0";
            }
        } else {
            std::string z = GetNS(nsZone_);
            if (z.size() > nsZone_.size()) {
                nsZone_ = z;
            } else {
                for (size_t i = 0; i < nsList_.size();) {
                    if (nsList_[i].IP.empty()) {
                        std::string name = nsList_[i].Name;
                        int known = FillNS(name, nsList_);
                        if (known != 0) {
                            nsList_.erase(nsList_.begin() + static_cast<long>(i));
                            continue;
                        }
                    }
                    ++i;
                }
            }
            std::erase_if(nsList_, [&](const clNServ& s) { return s.Name == curName_ && s.IP.empty(); });
        }
        auto sendQuery = [&](const clNServ& server) {
            // Unpredictable IDs: anyone off the path must not guess them.
            std::uniform_int_distribution<int> id(1, 65535);
            srv_.QueryID = id(srv_.Entropy);
            LastQ = curName_;
            LastQType = RecType;
            LastQID = srv_.QueryID;
            LastQIP = server.IP;
            TimeOut = now + std::chrono::seconds(2);

            std::string query;
            MessageBuilder b(query);
            b.Header(LastQID, srv_.Options.RECURSIONOUT ? 0x01 : 0x00, 0, 1, 0, 0, 0);
            b.Question(curName_, RecType);
            modMain::AddLine(srv_, "Sending request to " + text::ShowName(server.Name) + " (" + server.IP + ") for " +
                                       modDNS::RTypeN(RecType) + "-record for " + text::ShowName(curName_));
            if (auto err = srv_.net.Query().Send(server.IP, 53, query, "XR-WS"))
                modMain::AddLine(srv_, "XR-WS Error " + std::to_string(err->Number) + " " + err->Description);
            // Also after a failed send: otherwise nothing notices the time-out when
            // no other request keeps the timer running, and the request stays forever.
            srv_.EnableTimer();
        };

        // The listed sub-request that resolves `name`, if one is under way.
        auto listedSub = [&](const std::string& name) -> const clDNSRequest* {
            for (const auto& other : srv_.DNSRequests)
                if (other->FromIP == "SUB" && other->Name == name && !other->Done()) return other.get();
            return nullptr;
        };
        // True when the sub-request for `name` waits, itself or through
        // others, for this sub-request: waiting for it would never end.
        auto waitsForThis = [&](std::string name) {
            if (FromIP != "SUB") return false;
            for (size_t step = 0; step < srv_.DNSRequests.size(); ++step) {
                const clDNSRequest* sub = listedSub(name);
                if (!sub || sub->SubRequest.empty()) return false;
                if (sub->SubRequest == Name) return true;
                name = sub->SubRequest;
            }
            return false;
        };

        // Each pass either sends, waits for a sub-request, or drops one
        // server without address from the list, so the loop ends.
        while (!nsList_.empty()) {
            std::uniform_int_distribution<size_t> pick(0, nsList_.size() - 1);
            size_t at = pick(srv_.Random);
            clNServ chosen = nsList_[at];
            if (!chosen.IP.empty()) {
                nsList_.erase(nsList_.begin() + static_cast<long>(at));
            } else {
                auto withIP =
                    std::find_if(nsList_.begin(), nsList_.end(), [](const clNServ& s) { return !s.IP.empty(); });
                if (withIP != nsList_.end()) {
                    chosen = *withIP;
                    nsList_.erase(withIP);
                }
            }

            if (!chosen.IP.empty()) {
                sendQuery(chosen);
                return true;
            }

            // No address is known for the chosen server: resolve it first.
            auto waitFor = [&] {
                TimeOut = now + std::chrono::hours(24);
                SubRequest = chosen.Name;
                waitingSub_ = true;
                // The list now belongs to this name: resumed, the request goes
                // on with it instead of building it afresh.
                LastQ = curName_;
                return true;
            };
            if (listedSub(chosen.Name)) {
                if (!waitsForThis(chosen.Name)) return waitFor();
            } else if (srv_.SubDepth < kMaxSubDepth) {
                auto sub = std::make_unique<clDNSRequest>(srv_);
                sub->FromIP = "SUB";
                sub->Name = chosen.Name;
                sub->RecType = rtype::A;
                sub->RD = true;
                // Not yet marked as waiting, so a sub-request that finishes at
                // once does not resume this request from inside this call.
                ++srv_.SubDepth;
                const bool finished = sub->Check();
                --srv_.SubDepth;
                if (!finished) {
                    srv_.DNSRequests.push_back(std::move(sub));
                    if (!waitsForThis(chosen.Name)) return waitFor();
                }
            }
            // Finished at once (whatever it learned is in the cache), too
            // deep, or waiting for this very request: asking for the same
            // server again would end the same way.
            std::erase_if(nsList_, [&](const clNServ& s) { return s.Name == chosen.Name && s.IP.empty(); });
            (void)FillNS(chosen.Name, nsList_);
        }

        if (FromIP == "SUB" && retried_) {
            // Given up on its return (the second time no server was left):
            // those waiting for this address go on with their other servers
            // rather than waiting a day for a reply that never comes.
            done_ = true;
            const size_t listed = srv_.DNSRequests.size();
            for (size_t i = 0; i < listed && i < srv_.DNSRequests.size(); ++i) {
                clDNSRequest* other = srv_.DNSRequests[i].get();
                if (other == this || other->SubRequest != Name) continue;
                std::erase_if(other->nsList_, [&](const clNServ& s) { return s.Name == Name && s.IP.empty(); });
                other->CheckSub();
                if (other->Done()) other->TimeOut = Timestamp{};  // dropped at the next tick, not in a day
            }
        }
        return false;
    } catch (...) {
        modMain::ReportError(srv_, "clDNSReq ExtResolve");
    }
    return result;
}
