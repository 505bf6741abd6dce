#include <algorithm>
#include <random>
#include <unordered_set>

#include "dns/codec.h"
#include "dns/edns.h"
#include "base/ip.h"
#include "dns/message_builder.h"
#include "dns/record_store.h"
#include "resolver/request.h"
#include "resolver/server_table.h"
#include "server/server.h"
#include "base/text.h"

namespace {
// Sub-requests that start sub-requests of their own, synchronously, stop
// this deep: real delegations need one or two levels.
constexpr int kMaxSubDepth = 8;
}  // namespace

std::string clDNSRequest::UpstreamQuery(bool edns) const {
    std::string query;
    MessageBuilder b(query);
    b.Header(LastQID, srv_.Options.RECURSIONOUT ? 0x01 : 0x00, CD ? 0x10 : 0x00, 1, 0, 0, edns ? 1 : 0);
    b.Question(LastQ, LastQType);
    // Signatures come only to a query that says it takes them (DO).
    if (edns) query += modDNS::ClientOpt(true);
    return query;
}

int clDNSRequest::FillNS(const std::string& name, std::vector<clNServ>& list, int depth) {
    int result = 0;
    try {
        for (const auto& r : srv_.DNSRecords.ByName(name)) {
            if (r.RecType == rtype::A) {
                list.push_back({name, modIP::DataToIP(r.Data)});
                result = 1;
            } else if (r.RecType == rtype::CNAME) {
                if (static_cast<size_t>(depth) >= kMaxAliases) return result;  // an alias loop knows nothing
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
        const std::string query = UpstreamQuery(lastEDNS_);
        modMain::AddLine(srv_, "Sending request to " + LastQIP + " over TCP for " + modDNS::RTypeN(LastQType) +
                                   "-record for " + text::ShowName(LastQ));
        srv_.Stats.UpstreamQuery(modIP::IPToNumber(LastQIP));
        if (auto err = srv_.net.QueryTCP().Send(LastQIP, 53, query))
            modMain::AddLine(srv_, "XR-WS Error " + std::to_string(err->Number) + " " + err->Description);
        srv_.EnableTimer();
    } catch (...) {
        modMain::ReportError(srv_, "clDNSReq AskAgainOverTCP");
    }
}

void clDNSRequest::ListServers() {
    if (LastQ != curName_) {
        nsList_.clear();
        nsZone_.clear();
        forwarding_ = false;
    }
    if (srv_.Options.RECURSIONOUT) {
        if (!forwarding_ && nsZone_.empty()) {
            for (const auto& ip : srv_.Options.ExtServers) nsList_.push_back({"external", ip});
            forwarding_ = true;
        }
        return;
    }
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

clNServ clDNSRequest::ChooseServer(std::vector<clNServ>& list, std::mt19937& random) {
    std::uniform_int_distribution<size_t> pick(0, list.size() - 1);
    const size_t at = pick(random);
    clNServ chosen = list[at];
    if (!chosen.IP.empty()) {
        list.erase(list.begin() + static_cast<long>(at));
        return chosen;
    }
    auto withIP = std::find_if(list.begin(), list.end(), [](const clNServ& s) { return !s.IP.empty(); });
    if (withIP != list.end()) {
        chosen = *withIP;
        list.erase(withIP);
    }
    return chosen;
}

clNServ clDNSRequest::ChooseServer(std::vector<clNServ>& list, std::mt19937& random, const ServerTable& table,
                                   Timestamp now) {
    const size_t at = table.Choose(list, random, now);
    if (at == ServerTable::npos) return ChooseServer(list, random);
    clNServ chosen = list[at];
    list.erase(list.begin() + static_cast<long>(at));
    return chosen;
}

bool clDNSRequest::SendQuery(const clNServ& server) {
    // Unpredictable IDs: anyone off the path must not guess them.
    std::uniform_int_distribution<int> id(1, 65535);
    srv_.QueryID = id(srv_.Entropy);
    LastQ = curName_;
    LastQType = RecType;
    LastQID = srv_.QueryID;
    LastQIP = server.IP;
    sentAt_ = srv_.Now();
    TimeOut = sentAt_ + srv_.Servers.WaitFor(server.IP);
    srv_.Servers.Sent(server.IP, sentAt_);
    lastServer_ = server;
    lastEDNS_ = !srv_.Servers.Plain(server.IP, sentAt_);

    const std::string query = UpstreamQuery(lastEDNS_);
    modMain::AddLine(srv_, "Sending request to " + text::ShowName(server.Name) + " (" + server.IP + ") for " +
                               modDNS::RTypeN(RecType) + "-record for " + text::ShowName(curName_));
    srv_.Stats.UpstreamQuery(modIP::IPToNumber(server.IP));
    if (auto err = srv_.net.Query().Send(server.IP, 53, query, "XR-WS")) {
        modMain::AddLine(srv_, "XR-WS Error " + std::to_string(err->Number) + " " + err->Description);
        // Unreachable or refused at once: as good as an answer that it
        // cannot help, so the next server is asked without waiting.
        srv_.Servers.Failed(server.IP, sentAt_);
        inFlight_ = false;
        sendFailed_ = true;
        return false;
    }
    inFlight_ = true;
    sendFailed_ = false;
    srv_.EnableTimer();
    srv_.net.WakeAt(TimeOut);
    return true;
}

void clDNSRequest::ReplyCame() {
    if (!inFlight_) return;
    inFlight_ = false;
    srv_.Servers.Answered(LastQIP, std::chrono::duration_cast<std::chrono::microseconds>(srv_.Now() - sentAt_));
}

void clDNSRequest::QueryNotSent() {
    if (!inFlight_) return;
    inFlight_ = false;
    sendFailed_ = true;
    srv_.Servers.Failed(LastQIP, srv_.Now());
}

std::unique_ptr<clDNSRequest> clDNSRequest::SubRequestFor(Server& srv, const std::string& name) {
    auto sub = std::make_unique<clDNSRequest>(srv);
    sub->From = Origin::SubRequest;
    sub->Name = name;
    sub->RecType = rtype::A;
    sub->RD = true;
    return sub;
}

const clDNSRequest* clDNSRequest::ListedSub(const std::string& name) const {
    for (const auto& other : srv_.DNSRequests)
        if (other->IsSubRequest() && other->Name == name && !other->Done()) return other.get();
    return nullptr;
}

bool clDNSRequest::SubWaitsForThis(std::string name) const {
    if (!IsSubRequest()) return false;
    for (size_t step = 0; step < srv_.DNSRequests.size(); ++step) {
        const clDNSRequest* sub = ListedSub(name);
        if (!sub || sub->SubRequest.empty()) return false;
        if (sub->SubRequest == Name) return true;
        name = sub->SubRequest;
    }
    return false;
}

void clDNSRequest::WaitFor(const std::string& name) {
    TimeOut = srv_.Now() + std::chrono::hours(24);
    SubRequest = name;
    waitingSub_ = true;
    // The list now belongs to this name: resumed, the request goes on with
    // it instead of building it afresh.
    LastQ = curName_;
}

bool clDNSRequest::AwaitAddressOf(const std::string& name) {
    if (!ListedSub(name)) {
        if (srv_.SubDepth >= kMaxSubDepth) return false;
        auto sub = SubRequestFor(srv_, name);
        // Not yet marked as waiting, so a sub-request that finishes at once
        // does not resume this request from inside this call.
        ++srv_.SubDepth;
        const bool finished = sub->Check();
        --srv_.SubDepth;
        if (finished) return false;
        srv_.DNSRequests.push_back(std::move(sub));
    }
    if (SubWaitsForThis(name)) return false;
    WaitFor(name);
    return true;
}

void clDNSRequest::ReleaseWaiters() {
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

bool clDNSRequest::AskAgainPlain() {
    if (!lastEDNS_) return false;
    srv_.Servers.MarkPlain(LastQIP, srv_.Now());
    (void)SendQuery(lastServer_);
    return true;
}

bool clDNSRequest::ExtResolve() {
    try {
        ListServers();
        // Each pass either sends, waits for a sub-request, or drops one
        // server without address from the list, so the loop ends.
        while (!nsList_.empty()) {
            const clNServ chosen = ChooseServer(nsList_, srv_.Random, srv_.Servers, srv_.Now());
            if (!chosen.IP.empty()) {
                if (SendQuery(chosen)) return true;
                continue;
            }
            // No address is known for the chosen server: resolve it first.
            if (AwaitAddressOf(chosen.Name)) return true;
            // Finished at once (whatever it learned is in the cache), too
            // deep, or waiting for this very request: asking for the same
            // server again would end the same way.
            std::erase_if(nsList_, [&](const clNServ& s) { return s.Name == chosen.Name && s.IP.empty(); });
            (void)FillNS(chosen.Name, nsList_);
        }
        // Given up on its return (the second time no server was left):
        // those waiting for this address go on with their other servers
        // rather than waiting a day for a reply that never comes.
        if (IsSubRequest() && (retried_ || sendFailed_)) ReleaseWaiters();
        return false;
    } catch (...) {
        modMain::ReportError(srv_, "clDNSReq ExtResolve");
    }
    return true;
}
