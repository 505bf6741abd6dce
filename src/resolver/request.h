// clDNSRequest: one DNS question being answered. It looks in local data
// (DHCP leases, then the record store), follows aliases, decides whether
// the server is authoritative, assembles and sends the reply, and resolves
// externally when nothing local answers a recursive question.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dns/section.h"
#include "dns/record.h"
#include "base/platform.h"

class Server;

// A name server that external resolution may still ask.
struct clNServ {
    std::string Name;  // the server's domain name, or "external"
    std::string IP;    // dotted address, "" while unknown
};

class clDNSRequest {
public:
    explicit clDNSRequest(Server& srv) : srv_(srv) {}

    // Back to a new request's state for the next question, keeping the
    // buffers: a request answered at once is reused (every field below is
    // reset here).
    void Reset();

    std::string FromIP;  // the client's address, or "SUB" for a sub-request
    int32_t FromPort = 0;
    bool TCP = false;      // asked over TCP: the reply goes back on that connection
    bool EDNS = false;     // the question carried an OPT record, so the reply does
    size_t MaxReply = 512; // the largest reply the client takes; a larger one is cut
    int32_t Id = 0;
    bool RD = false;
    std::string Name;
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
    // A sub-request this request waited for has finished.
    void CheckSub();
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
    [[nodiscard]] const std::string& NSZone() const { return nsZone_; }
    [[nodiscard]] bool WaitingSub() const { return waitingSub_; }
    // The cached negative marker that answered, if one did.
    [[nodiscard]] const RecordPtr& NegativeMarker() const { return negative_; }

    // The encoded reply as SendAnswer would send it (tests and the look-up
    // tool use it).
    [[nodiscard]] std::string BuildReply() const;
    void BuildReplyInto(std::string& buf) const;

private:
    bool CheckImpl();
    // Ends the request; a client's gets one server-failure reply.
    void GiveUp();
    void CNAMERes();
    void AddAuth(const std::string& name);
    bool ExtResolve();
    std::string GetNS(const std::string& zone);
    int FillNS(const std::string& name, std::vector<clNServ>& list, int depth = 0);
    RecordPtr MakeRecord(const std::string& name, int type, std::string data, int32_t ttl) const;

    Server& srv_;
    std::string curName_;
    bool authoritative_ = false;
    int rcode_ = 0;
    PerSection<std::vector<RecordPtr>> sections_;
    std::vector<clNServ> nsList_;
    std::string nsZone_;
    bool waitingSub_ = false;
    bool retried_ = false;
    bool done_ = false;
    // The client may be answered from the cache and by recursion: it is
    // on one of the host's networks (or loopback, or a sub-request).
    // Others get the zones, the hosts file and the DHCP names only.
    bool cacheOpen_ = true;
    RecordPtr negative_;
    // Copies of permanent records from earlier questions, for the next
    // (see Reset); a reply carries a few.
    static constexpr size_t kMaxSpares = 16;
    std::vector<RecordPtr> spares_;
};
