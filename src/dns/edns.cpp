#include "dns/edns.h"

#include <algorithm>
#include <vector>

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

// The offset just after the name at `at`, or npos when it runs past the end.
// A pointer ends a name where it stands, so none is followed.
size_t SkipName(std::string_view m, size_t at) {
    for (size_t labels = 0; at < m.size() && labels <= 128; ++labels) {
        const unsigned n = static_cast<unsigned char>(m[at]);
        if (n == 0) return at + 1;
        if (n >= 192) return at + 2 <= m.size() ? at + 2 : std::string_view::npos;
        at += n + 1;
    }
    return std::string_view::npos;
}

// The offsets where each question and record of `m` ends, in order, as far
// as they can be read.
struct Walk {
    std::vector<size_t> ends;
    unsigned counts[4] = {0, 0, 0, 0};  // QD, AN, NS, AR from the header
};

// `withEnds`: list where each record ends (the truncation needs it; the
// look-up of a query's OPT record does not).
template <typename OnRecord>
Walk WalkMessage(std::string_view m, OnRecord onRecord, bool withEnds = true) {
    Walk w;
    if (m.size() < kHeader) return w;
    for (int i = 0; i < 4; ++i) w.counts[i] = U16(m, 4 + 2 * static_cast<size_t>(i));
    size_t at = kHeader;
    for (unsigned q = 0; q < w.counts[0]; ++q) {
        at = SkipName(m, at);
        if (at == std::string_view::npos || at + 4 > m.size()) return w;
        at += 4;
        if (withEnds) w.ends.push_back(at);
    }
    for (int sec = 1; sec <= 3; ++sec) {
        for (unsigned r = 0; r < w.counts[sec]; ++r) {
            const size_t start = at;
            at = SkipName(m, at);
            if (at == std::string_view::npos || at + 10 > m.size()) return w;
            const size_t rdlength = U16(m, at + 8);
            if (at + 10 + rdlength > m.size()) return w;
            onRecord(sec, start, at, r);
            at += 10 + rdlength;
            if (withEnds) w.ends.push_back(at);
        }
    }
    return w;
}

}  // namespace

EdnsQuery FindOpt(std::string_view query) {
    EdnsQuery e;
    // Most queries have no Additional section, so no OPT record to look for.
    if (query.size() < kHeader || U16(query, 10) == 0) return e;
    (void)WalkMessage(query, [&](int sec, size_t start, size_t fields, unsigned index) {
        if (sec != 3 || U16(query, fields) != kOptType) return;
        if (e.count++ > 0) return;
        e.offset = start;
        e.udpSize = static_cast<int>(U16(query, fields + 2));
        e.version = static_cast<unsigned char>(query[fields + 5]);
        e.dnssecOK = (static_cast<unsigned char>(query[fields + 6]) & 0x80) != 0;
        e.additionalBefore = static_cast<int>(index);
    }, false);
    return e;
}

std::string ServerOpt(int extendedRcode) {
    std::string opt(kOptSize, '\0');
    opt[2] = static_cast<char>(kOptType);
    PutU16(opt, 3, rsize::EDNS);
    opt[5] = static_cast<char>((extendedRcode >> 4) & 0xFF);
    return opt;
}

ReplyLimit LimitFor(const EdnsQuery& edns, bool tcp) {
    ReplyLimit l;
    l.edns = edns.count > 0;
    if (tcp)
        l.size = rsize::Stream;
    else if (l.edns)
        l.size = std::clamp(static_cast<size_t>(edns.udpSize), rsize::Plain, rsize::EDNS);
    return l;
}

bool Truncate(std::string& reply, size_t limit) {
    if (reply.size() <= limit || reply.size() < kHeader) return false;
    const Walk w = WalkMessage(reply, [](int, size_t, size_t, unsigned) {});
    size_t keep = 0;  // entries kept, in order
    while (keep < w.ends.size() && w.ends[keep] <= limit) ++keep;
    reply.resize(keep == 0 ? kHeader : w.ends[keep - 1]);
    size_t left = keep;
    for (int i = 0; i < 4; ++i) {
        const size_t n = std::min<size_t>(left, w.counts[i]);
        PutU16(reply, 4 + 2 * static_cast<size_t>(i), n);
        left -= n;
    }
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
    reply += ServerOpt(extendedRcode);
}

}  // namespace modDNS
