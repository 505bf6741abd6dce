// clDNSRequest: one DNS question being answered. It looks in local data
// (DHCP leases, then the record store), follows aliases, decides whether
// the server is authoritative, assembles and sends the reply, and resolves
// externally when nothing local answers a recursive question.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dns/section.h"
#include "dns/record.h"
#include "base/platform.h"

class Server;
class ServerTable;

// A name server that external resolution may still ask.
struct clNServ {
    std::string Name;  // the server's domain name, or "external"
    std::string IP;    // dotted address, "" while unknown
};

class clDNSRequest {
public:
    // Who asked: a client over the network, or another request that needs
    // the address of a name server and waits for this one to find it.
    enum class Origin { Client, SubRequest };

    // A chain of aliases longer than this is a loop or an attack; real ones
    // are a handful of names.
    static constexpr size_t kMaxAliases = 32;
    // With expired records of the question at hand, the client hears from
    // them this soon after asking, before its own time-out, while the
    // servers are still asked; their records go out with this TTL.
    static constexpr std::chrono::milliseconds kStaleAfter{1800};
    static constexpr int32_t kStaleTTL = 30;

    explicit clDNSRequest(Server& srv) : srv_(srv) {}

    // Back to a new request's state for the next question, keeping the
    // buffers: a request answered at once is reused (every field below is
    // reset here).
    void Reset();

    Origin From = Origin::Client;
    std::string FromIP;  // the client's address; empty for a sub-request
    int32_t FromPort = 0;
    bool TCP = false;      // asked over TCP: the reply goes back on that connection
    bool EDNS = false;     // the question carried an OPT record, so the reply does
    size_t MaxReply = 512; // the largest reply the client takes; a larger one is cut
    bool DO = false;       // the OPT record's DNSSEC OK bit, echoed in the reply's
    bool CD = false;       // checking disabled: passed on to the servers asked
    int32_t Id = 0;
    bool RD = false;
    std::string Name;
    // The question name's wire bytes as the client sent them, when it had no
    // pointer and held upper case: the reply's question repeats them, case
    // and all (a lower-case question is in the reply as it is).
    std::string QCase;
    int RecType = 0;
    Timestamp TimeOut{};
    std::string LastQ;
    int LastQType = 0;
    int32_t LastQID = 0;
    std::string LastQIP;
    std::string SubRequest;

    // Looks again; true when the request is finished (answered or given up).
    bool Check();
    // The reply to the last query came truncated: the same query again,
    // over TCP to the same server, with a new time-out.
    void AskAgainOverTCP();
    // The server refused the last query's EDNS (FORMERR or NOTIMP): it is
    // remembered as plain and asked again without. False when the query
    // had no EDNS to give up.
    bool AskAgainPlain();
    // A sub-request this request waited for has finished.
    void CheckSub();
    // The time for an answer from expired records has come (StaleDue):
    // sends it, once, when there is one; the request goes on. True when
    // it was sent now.
    bool AnswerStale();
    [[nodiscard]] bool StaleDue(Timestamp now) const { return staleAt_ != Timestamp{} && staleAt_ <= now; }
    [[nodiscard]] Timestamp StaleAt() const { return staleAt_; }
    // The client's reply went out from expired records.
    [[nodiscard]] bool Stale() const { return stale_; }
    // The client has its reply; what the request still learns goes to the
    // cache alone.
    [[nodiscard]] bool Answered() const { return answered_; }
    // Completes, logs, encodes and sends the reply (a sub-request wakes its
    // waiters instead).
    void SendAnswer();
    // Adds a record to a section unless an equal record already stands in
    // that section or one before it.
    void SectionAdd(::Section sec, const RecordPtr& record);
    // The same for a record seen through the store, kept only when added.
    void SectionAdd(::Section sec, const clDNSRecord& record);
    // Adds the A records of `name`, following its aliases, to Additional.
    void AddAddl(std::string name);

    // The reply's sections of records.
    [[nodiscard]] const std::vector<RecordPtr>& Section(::Section sec) const { return sections_[sec]; }
    [[nodiscard]] bool Authoritative() const { return authoritative_; }
    [[nodiscard]] int RCode() const { return rcode_; }
    [[nodiscard]] bool Done() const { return done_; }
    [[nodiscard]] const std::vector<clNServ>& NSList() const { return nsList_; }
    // The zone whose servers are asked, iterating; empty while forwarding.
    [[nodiscard]] const std::string& NSZone() const { return nsZone_; }
    // The list holds the external servers: they resolve for us.
    [[nodiscard]] bool Forwarding() const { return forwarding_; }
    [[nodiscard]] bool IsSubRequest() const { return From == Origin::SubRequest; }
    [[nodiscard]] bool WaitingSub() const { return waitingSub_; }
    // The cached negative marker that answered, if one did.
    [[nodiscard]] const RecordPtr& NegativeMarker() const { return negative_; }

    // The address record of a current lease whose client is `name` (type A),
    // or the name record of a current lease of the address `name` stands
    // for (type PTR); nothing for another type or when no lease fits.
    [[nodiscard]] RecordPtr FromLeases(const std::string& name, int type) const;
    // True when a current lease's client is `name`.
    [[nodiscard]] bool IsLeaseName(const std::string& name) const;

    // The steps of external resolution, in order.
    // The servers to ask: the external ones while forwarding; iterating,
    // those of the longest enclosing zone with NS records, or else the
    // addresses of the listed servers that are known by now.
    void ListServers();
    // Takes one server at random, preferring any with an address to one
    // without; one with an address leaves the list. `list` is not empty.
    static clNServ ChooseServer(std::vector<clNServ>& list, std::mt19937& random);
    // The same, choosing by what `table` knows of the servers when it
    // knows anything (see ServerTable::Choose).
    static clNServ ChooseServer(std::vector<clNServ>& list, std::mt19937& random, const ServerTable& table,
                                Timestamp now);
    // Asks `server` the question, with a new ID and a time-out that fits
    // the server. False when the send failed at once: the server counts a
    // failure and nothing is awaited.
    bool SendQuery(const clNServ& server);
    // A request of its own for the address of the name server `name`.
    static std::unique_ptr<clDNSRequest> SubRequestFor(Server& srv, const std::string& name);
    // Waits for the sub-request that resolves `name`, started here unless
    // one is listed. False when there is none to wait for: it finished at
    // once, sub-requests are nested too deep, or it waits for this one.
    bool AwaitAddressOf(const std::string& name);
    // A sub-request that found no server: those waiting for it go on.
    void ReleaseWaiters();

    // A query is out and its reply awaited.
    [[nodiscard]] bool Awaiting() const { return inFlight_; }
    // The reply to the last query came: the server's round trip is noted.
    void ReplyCame();
    // The last query could not be sent after all (found at the batch's
    // end): the server counts a failure; Check() then asks the next one.
    void QueryNotSent();

    // The encoded reply as SendAnswer would send it (tests and the look-up
    // tool use it).
    [[nodiscard]] std::string BuildReply() const;
    void BuildReplyInto(std::string& buf) const;

private:
    // What the local data said about the question.
    struct Finding {
        bool answered = false;
        bool apexIsSOA = false;   // the enclosing zone's apex holds an SOA
        bool nameExists = false;  // the store holds records of the last name looked at
        size_t zoneAt = 0;        // where the zone's name starts in curName_
    };

    bool CheckImpl();
    // An equal record stands in `sec` or a section before it.
    [[nodiscard]] bool Listed(::Section sec, const clDNSRecord& record) const;
    // True when the reply is complete from local data (or refused, or not
    // to be resolved further).
    bool AnswerLocally();
    // Looks in the leases and the store, following aliases.
    Finding LookUp();
    void FindZone(Finding& found);
    // Adds the store's records of curName_; true when it found an alias to
    // follow, added to `followed`.
    bool FromStore(Finding& found, std::vector<std::string>& followed);
    // A cached negative answer with its zone's SOA (and, for DO, its proofs).
    void AddNegative(const clDNSRecord& marker);
    // For DO: the cached signatures of every record set beside it, in its
    // section; true when the reply holds any signature.
    bool AddSignatures();
    // For DO: the cached proofs of the Answer's names made from a wildcard.
    void AddWildcardProofs();
    // The sum of a DO reply's signatures and proofs, when it holds any.
    void LogDnssec();
    // The record is one a client gets only with DO (or asking for its type).
    [[nodiscard]] bool Withheld(const clDNSRecord& r) const;
    // Inside one of the server's own zones: NXDOMAIN with the SOA, or the
    // SOA alone when the name has no record of the type asked.
    void AddApexAnswer(const Finding& found);
    // A name in a zone that never leaves the machine, not in local data:
    // localhost's addresses, loopback's name, otherwise no such name (or
    // no such data) with the zone's SOA. False for any other name.
    bool AnswerLocalOnly();
    // Resolves externally; without a server to ask, tries once more at a
    // later tick and then gives up. True when the request is finished.
    bool AskElsewhere();
    // Ends the request; a client's gets one server-failure reply, or the
    // answer of its expired records when there is one.
    void GiveUp();
    // Once the first query is out: the time for an answer from expired
    // records, when the question has some.
    void ArmStale();
    // Adds the expired records that answer the question, following aliases
    // (the names they lead to may be live); true when they answer it.
    bool FromStale();
    void CNAMERes();
    void AddAuth(const std::string& name);
    [[nodiscard]] int32_t NegativeSOATTL(const clDNSRecord& soa, Timestamp now) const;
    // The TTL an Authority record goes out with: an SOA and its signature
    // at the negative answer's.
    [[nodiscard]] int32_t AuthorityTTL(const clDNSRecord& r, Timestamp now) const;
    bool ExtResolve();
    // The listed sub-request resolving `name` that has not finished.
    [[nodiscard]] const clDNSRequest* ListedSub(const std::string& name) const;
    // True when the sub-request for `name` waits, itself or through others,
    // for this sub-request: waiting for it would never end.
    [[nodiscard]] bool SubWaitsForThis(std::string name) const;
    void WaitFor(const std::string& name);
    std::string GetNS(const std::string& zone);
    int FillNS(const std::string& name, std::vector<clNServ>& list, int depth = 0);
    // The last query as sent upstream, with an OPT record (DO set) when `edns`.
    [[nodiscard]] std::string UpstreamQuery(bool edns) const;
    RecordPtr MakeRecord(const std::string& name, int type, std::string data, int32_t ttl) const;

    Server& srv_;
    std::string curName_;
    bool authoritative_ = false;
    int rcode_ = 0;
    PerSection<std::vector<RecordPtr>> sections_;
    std::vector<clNServ> nsList_;
    std::string nsZone_;
    bool forwarding_ = false;
    bool waitingSub_ = false;
    bool retried_ = false;
    clNServ lastServer_;     // asked last
    bool lastEDNS_ = false;  // the last query carried EDNS
    bool done_ = false;
    bool inFlight_ = false;    // the last query's reply is awaited
    bool sendFailed_ = false;  // the last query could not be sent: no reply can come
    Timestamp sentAt_{};       // when the last query went
    // The client may be answered from the cache and by recursion: it is
    // on one of the host's networks (or loopback, or a sub-request).
    // Others get the zones, the hosts file and the DHCP names only.
    bool cacheOpen_ = true;
    RecordPtr negative_;
    Timestamp staleAt_{};      // when expired records answer, if no server has; none when zero
    bool staleLooked_ = false; // ArmStale has looked
    bool answered_ = false;    // the client has its reply (from expired records)
    bool stale_ = false;       // and it came from expired records
    // Copies of permanent records from earlier questions, for the next
    // (see Reset); a reply carries a few.
    static constexpr size_t kMaxSpares = 16;
    std::vector<RecordPtr> spares_;
};
