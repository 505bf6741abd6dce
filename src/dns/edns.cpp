#include "dns/edns.h"

#include <algorithm>

#include "dns/message_reader.h"

namespace modDNS {

namespace {

constexpr size_t kHeader = 12;
constexpr size_t kOptSize = 11;

unsigned U16(std::string_view m, size_t at) {
    return (static_cast<unsigned>(static_cast<unsigned char>(m[at])) << 8) | static_cast<unsigned char>(m[at + 1]);
}

void PutU16(std::string& m, size_t at, size_t v) {
    m[at] = static_cast<char>((v >> 8) & 0xFF);
    m[at + 1] = static_cast<char>(v & 0xFF);
}

}  // namespace

EdnsQuery FindOpt(std::string_view query) {
    EdnsQuery e;
    // Most queries have no Additional section, so no OPT record to look for.
    if (query.size() < kHeader || U16(query, 10) == 0) return e;
    MessageReader reader(query);
    for (WireRecord r; reader.NextRecord(r);) {
        if (r.Section != Section::Additional || r.Type != kOptType) continue;
        if (e.count++ > 0) continue;
        e.offset = r.Start;
        e.udpSize = r.Class;
        e.version = static_cast<unsigned char>(query[r.Fields + 5]);
        e.dnssecOK = (static_cast<unsigned char>(query[r.Fields + 6]) & 0x80) != 0;
        e.additionalBefore = static_cast<int>(r.Index);
    }
    return e;
}

std::string ServerOpt(int extendedRcode, bool dnssecOK) {
    std::string opt(kOptSize, '\0');
    opt[2] = static_cast<char>(kOptType);
    PutU16(opt, 3, rsize::EDNS);
    opt[5] = static_cast<char>((extendedRcode >> 4) & 0xFF);
    if (dnssecOK) opt[7] = static_cast<char>(0x80);
    return opt;
}

std::string ClientOpt(bool dnssecOK) {
    std::string opt = ServerOpt();
    if (dnssecOK) opt[7] = static_cast<char>(0x80);
    return opt;
}

ReplyLimit LimitFor(const EdnsQuery& edns, bool tcp) {
    ReplyLimit l;
    l.edns = edns.count > 0;
    l.dnssecOK = l.edns && edns.dnssecOK;
    if (tcp)
        l.size = rsize::Stream;
    else if (l.edns)
        l.size = std::clamp(static_cast<size_t>(edns.udpSize), rsize::Plain, rsize::EDNS);
    return l;
}

bool Truncate(std::string& reply, size_t limit) {
    if (reply.size() <= limit || reply.size() < kHeader) return false;
    // The entries that end within the limit, in order: questions, then records.
    MessageReader reader(reply);
    size_t keep = 0, end = kHeader;
    bool more = true;
    for (WireQuestion q; more && reader.NextQuestion(q);) {
        more = q.End <= limit;
        if (more) ++keep, end = q.End;
    }
    for (WireRecord r; more && reader.NextRecord(r);) {
        more = r.End <= limit;
        if (more) ++keep, end = r.End;
    }
    const unsigned counts[4] = {reader.Count(Section::Question), reader.Count(Section::Answer),
                                reader.Count(Section::Authority), reader.Count(Section::Additional)};
    reply.resize(end);
    size_t left = keep;
    for (int i = 0; i < 4; ++i) {
        const size_t n = std::min<size_t>(left, counts[i]);
        PutU16(reply, 4 + 2 * static_cast<size_t>(i), n);
        left -= n;
    }
    if (keep < static_cast<size_t>(counts[0]) + counts[1] + counts[2])
        reply[2] = static_cast<char>(static_cast<unsigned char>(reply[2]) | 0x02);
    return true;
}

void FitReply(std::string& reply, const ReplyLimit& limit, int extendedRcode) {
    if (reply.size() < kHeader) return;
    if (!limit.edns) {
        (void)Truncate(reply, limit.size);
        return;
    }
    (void)Truncate(reply, limit.size - kOptSize);
    PutU16(reply, 10, U16(reply, 10) + 1);
    reply += ServerOpt(extendedRcode, limit.dnssecOK);
}

}  // namespace modDNS
