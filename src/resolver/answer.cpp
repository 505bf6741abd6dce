/*
 * Completes the reply to a request, then logs it, counts it and writes it into the socket's queue.
 * SendAnswer runs the steps in order: proofs and signatures, alias collapsing, name servers, then
 * sending. The helpers add to the shared sections_ through SectionAdd, which refuses repeats, so
 * they can overlap or run twice. While cacheOpen_ is false, the look-ups for addresses, name
 * servers, markers and signatures pass over records that are not permanent. BuildReplyInto encodes
 * the sections and works out each TTL at that moment.
 */
#include <algorithm>
#include <unordered_set>

#include "dns/codec.h"
#include "dns/dnssec.h"
#include "dns/edns.h"
#include "base/ip.h"
#include "dns/message_builder.h"
#include "dns/record_store.h"
#include "dns/record_type.h"
#include "resolver/counting.h"
#include "resolver/request.h"
#include "server/server.h"
#include "base/text.h"

// Looks through the sections up to and including sec, and counts on kRecordSections being in
// ascending order. A record in Answer is therefore not repeated in Additional, while one in
// Additional does not keep it out of Answer. TTLs are not compared.
inline bool clDNSRequest::Listed(::Section sec, const clDNSRecord& record) const {
    for (::Section i : kRecordSections) {
        if (i > sec) break;
        for (const auto& r : sections_[i])
            if (r->RecType == record.RecType && r->Name == record.Name && r->Data == record.Data) return true;
    }
    return false;
}

void clDNSRequest::SectionAdd(::Section sec, const RecordPtr& record) {
    try {
        if (!Listed(sec, *record)) sections_[sec].push_back(record);
    } catch (...) {
        modMain::ReportError(srv_, "clDNSReq SectionAdd");
    }
}

// For a record that lies in the store: Keep makes the pointer the section holds, and only once the
// record is known to be new.
void clDNSRequest::SectionAdd(::Section sec, const clDNSRecord& record) {
    try {
        if (!Listed(sec, record)) sections_[sec].push_back(RecordStore::Keep(record, spares_));
    } catch (...) {
        modMain::ReportError(srv_, "clDNSReq SectionAdd");
    }
}

// Adds the A records of a name, following aliases: for a name server that is a CNAME, first the
// CNAME, then the A records of its target. One CNAME ends the scan of its name, and seen, which
// starts with the name itself, limits the chain to kMaxAliases names.
void clDNSRequest::AddAddl(std::string name) {
    try {
        std::unordered_set<std::string> seen{name};
        for (bool again = true; again;) {
            again = false;
            std::string next;
            for (const auto& r : srv_.DNSRecords.ByName(name)) {
                if (!cacheOpen_ && !r.Permanent) continue;
                if (r.RecType == rtype::A) {
                    SectionAdd(::Section::Additional, r);
                } else if (r.RecType == rtype::CNAME) {
                    SectionAdd(::Section::Additional, r);
                    // A chain that returns to a name already listed ends here.
                    if (seen.size() < kMaxAliases && seen.insert(r.Data).second) {
                        next = r.Data;
                        again = true;
                    }
                    break;
                }
            }
            // The name changes only after the scan of its records is over.
            if (again) name = std::move(next);
        }
    } catch (...) {
        modMain::ReportError(srv_, "clDNSReq AddAddl");
    }
}

void clDNSRequest::AddAuth(const std::string& name) {
    try {
        // An SOA here marks a negative answer, which gets no name servers beside it.
        for (const auto& r : sections_[::Section::Authority])
            if (r->RecType == rtype::SOA) return;
        std::string found;
        modDNS::ForEachEnclosing(name, true, [&](const std::string& zone) {
            // A quick test first. HasNS alone is not enough, as the NS records may all be cached
            // ones this request may not use.
            if (!srv_.DNSRecords.HasNS(zone)) return false;
            for (const auto& r : srv_.DNSRecords.ByName(zone)) {
                if (!cacheOpen_ && !r.Permanent) continue;
                if (r.RecType == rtype::NS && !r.Data.empty()) {
                    found = zone;
                    return true;
                }
            }
            return false;
        });
        if (found.empty()) return;
        // Collected first, so the scan of the store is finished before SectionAdd and AddAddl do
        // their work.
        std::vector<RecordPtr> servers;
        for (const auto& r : srv_.DNSRecords.ByName(found))
            if (r.RecType == rtype::NS && (cacheOpen_ || r.Permanent)) servers.push_back(RecordStore::Keep(r));
        for (const auto& r : servers) {
            SectionAdd(::Section::Authority, r);
            AddAddl(r->Data);
        }
    } catch (...) {
        modMain::ReportError(srv_, "clDNSReq AddAuth");
    }
}

// For each distinct owner in Answer, looks for a marker of type rtype::Proofs + RecType, whose
// data names the owners of the NSEC or NSEC3 records to add to Authority. Must run before
// AddSignatures, which then finds the signatures of those records too.
void clDNSRequest::AddWildcardProofs() {
    std::vector<std::string> owners;
    for (const auto& r : sections_[::Section::Answer])
        if (std::find(owners.begin(), owners.end(), r->Name) == owners.end()) owners.push_back(r->Name);
    for (const auto& owner : owners) {
        // Holds on to the marker, since the names MarkerProofs gives are views into its data.
        RecordPtr kept;
        for (const auto& r : srv_.DNSRecords.ByName(owner))
            if (r.RecType == rtype::Proofs + RecType && (cacheOpen_ || r.Permanent)) kept = RecordStore::Keep(r);
        if (!kept) continue;
        for (std::string_view proofOwner : modDNS::MarkerProofs(kept->Data))
            for (const auto& r : srv_.DNSRecords.ByName(proofOwner))
                if (r.RecType == modDNS::dnssec::NSEC || r.RecType == modDNS::dnssec::NSEC3)
                    SectionAdd(::Section::Authority, r);
    }
}

// Adds the stored signatures for each record set and tells whether the reply holds any, those
// already present included.
bool clDNSRequest::AddSignatures() {
    bool any = false;
    for (::Section sec : kRecordSections) {
        auto& records = sections_[sec];
        const size_t sets = records.size();  // the signatures join after them
        for (size_t i = 0; i < sets; ++i) {
            // A copy of the pointer, as SectionAdd may grow this same vector and move its
            // elements.
            const RecordPtr r = records[i];
            if (r->RecType == modDNS::dnssec::RRSIG) {
                any = true;
                continue;
            }
            // A record made for this reply has no signature of its own.
            if (r->Collapsed || r->Source == RecordSource::Lease) continue;
            // One look-up per set: of three A records with the same name, only the first goes on
            // to the store.
            const bool setSeen = std::any_of(records.begin(), records.begin() + static_cast<long>(i),
                                             [&](const RecordPtr& o) { return o->RecType == r->RecType && o->Name == r->Name; });
            if (setSeen) continue;
            for (const auto& sig : srv_.DNSRecords.ByName(r->Name)) {
                if (sig.RecType != modDNS::dnssec::RRSIG || (!cacheOpen_ && !sig.Permanent)) continue;
                if (modDNS::SignatureCovers(sig.Data) != r->RecType) continue;
                SectionAdd(sec, sig);
                any = true;
            }
        }
    }
    return any;
}

void clDNSRequest::LogDnssec() {
    size_t signatures = 0, proofs = 0;
    for (const auto& sec : sections_)
        for (const auto& r : sec) {
            if (r->RecType == modDNS::dnssec::RRSIG) ++signatures;
            if (r->RecType == modDNS::dnssec::NSEC || r->RecType == modDNS::dnssec::NSEC3) ++proofs;
        }
    if (signatures + proofs == 0) return;  // the server's own zones are not signed: nothing to say
    // Two signatures and one proof give "-> DNSSEC: 2 signatures, 1 proof".
    auto count = [](size_t n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); };
    modMain::AddLine(srv_, "-> DNSSEC: " + count(signatures, "signature") + ", " + count(proofs, "proof"));
}

std::string clDNSRequest::BuildReply() const {
    std::string buf;
    BuildReplyInto(buf);
    return buf;
}

int32_t clDNSRequest::NegativeSOATTL(const clDNSRecord& soa, Timestamp now) const {
    // An SOA in Authority stands for a negative answer: it lives only as long
    // as that may be kept, and a cached one no longer than its marker.
    const int32_t ttl = modDNS::NegativeTTL(soa.Data, soa.TTL(now));
    // If the SOA allows 300 seconds and the marker has 120 left, the result is 120.
    return negative_ ? std::min(ttl, negative_->TTL(now)) : ttl;
}

// An SOA, and the signature over it, take the negative TTL; other records keep their own. A
// signature with 3600 seconds left over an SOA sent with 120 goes out with 120.
int32_t clDNSRequest::AuthorityTTL(const clDNSRecord& r, Timestamp now) const {
    if (r.RecType == rtype::SOA) return NegativeSOATTL(r, now);
    if (r.RecType != modDNS::dnssec::RRSIG || modDNS::SignatureCovers(r.Data) != rtype::SOA) return r.TTL(now);
    // The signature of a negative answer's SOA lives no longer than the SOA.
    for (const auto& soa : sections_[::Section::Authority])
        if (soa->RecType == rtype::SOA && soa->Name == r.Name) return std::min(r.TTL(now), NegativeSOATTL(*soa, now));
    return r.TTL(now);
}

void clDNSRequest::BuildReplyInto(std::string& buf) const {
    buf.clear();
    MessageBuilder b(buf);
    // The first byte marks a response and carries the authoritative and recursion-desired bits;
    // the second says recursion is available and holds the low four bits of rcode_. A name error
    // (3) from the cache with RD set gives 0x81 and 0x83.
    uint8_t f1 = 0x80 | (authoritative_ ? 0x04 : 0) | (RD ? 0x01 : 0);
    uint8_t f2 = static_cast<uint8_t>(0x80 | (rcode_ & 0x0F));
    b.Header(Id, f1, f2, 1, static_cast<int>(sections_[::Section::Answer].size()),
             static_cast<int>(sections_[::Section::Authority].size()), static_cast<int>(sections_[::Section::Additional].size()));
    b.Question(Name, RecType);
    // Read once, so that all TTLs in the reply are counted from the same moment.
    const Timestamp now = srv_.Now();
    for (const ::Section sec : kRecordSections)
        for (const auto& r : sections_[sec])
            b.Record(*r, sec == ::Section::Authority ? AuthorityTTL(*r, now) : r->TTL(now));
    // Owner names that point at the question show its case too.
    if (!QCase.empty()) (void)modDNS::RestoreCase(buf, 12, QCase);
}

void clDNSRequest::SendAnswer() {
    try {
        if (IsSubRequest()) {
            // Resume those who waited for this address; nothing goes out.
            const size_t last = srv_.DNSRequests.size();
            // CheckSub may change the list: last keeps requests added meanwhile out of this pass,
            // and the second test stops it if the list has shrunk.
            for (size_t i = 0; i < last && i < srv_.DNSRequests.size(); ++i) {
                clDNSRequest* other = srv_.DNSRequests[i].get();
                if (other != this && other->SubRequest == Name) other->CheckSub();
            }
            return;
        }
        // Collapsing would leave the signatures of the chain without their
        // sets: a signed reply goes out as it stands.
        if (DO) AddWildcardProofs();
        // Runs after the proofs are in, and only if DO is set. A DO request for unsigned data
        // gives false, so its aliases may still be collapsed.
        const bool signedReply = DO && AddSignatures();
        if (srv_.Options.AUTOCNAME && !signedReply) CNAMERes();
        // Without recursion asked for, a reply that is neither authoritative nor refused (5) names
        // the servers to ask: those for the question if Answer is empty, otherwise those for each
        // answer's owner. CNAMEs are passed over unless they were the question.
        if (!authoritative_ && !RD && rcode_ != 5) {
            if (sections_[::Section::Answer].empty()) {
                AddAuth(Name);
            } else {
                for (size_t i = 0; i < sections_[::Section::Answer].size(); ++i) {
                    const RecordPtr r = sections_[::Section::Answer][i];
                    if (r->RecType == rtype::CNAME && RecType != rtype::CNAME) continue;
                    AddAuth(r->Name);
                }
            }
        }
        if (DO) (void)AddSignatures();  // the name servers just added

        modMain::LogReplyTo(srv_, FromIP, RecType, Name);
        // An empty answer that is neither authoritative nor to a query with RD only points to
        // other servers, so it gets no "no records" line.
        if (rcode_ > 0)
            modMain::LogReplyHeader(srv_, rcode_);
        else if (sections_[::Section::Answer].empty() && (RD || authoritative_))
            modMain::LogNoRecords(srv_, RecType, Name);
        for (::Section sec : kRecordSections)
            for (const auto& r : sections_[sec])
                modMain::LogAnswerRecord(srv_, sec, r->RecType, r->Name, r->Data, r->Stale);
        if (DO) LogDnssec();

        // Called once the sections are final, so a listener sees the records in the order they are
        // sent.
        if (srv_.ReplySent) srv_.ReplySent(*this);
        srv_.Stats.Replied(RecType, rcode_, TCP ? stats::Via::TCP : stats::Via::UDP, modDNS::AnswerSource(*this), srv_.Now());
        // The reply is written straight into the socket's queue.
        DatagramSender& socket = TCP ? srv_.net.TCP() : srv_.net.DNS();
        auto fill = [this](std::string& reply) {
            BuildReplyInto(reply);
            modDNS::FitReply(reply, {EDNS, MaxReply, DO});
        };
        // A failed send is logged and not tried again here.
        if (auto err = socket.SendFilled(FromIP, FromPort, fill, "SA-WS"))
            modMain::AddLine(srv_, "SA-WS Error " + std::to_string(err->Number) + " " + err->Description);
    } catch (...) {
        modMain::ReportError(srv_, "clDNSReq SendAnswer");
    }
}
