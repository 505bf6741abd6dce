/*
 * Turns the server's running counters and live tables into text, in two forms: labelled samples in
 * the Prometheus exposition format, and plain lines for a person to read. ScopeUses and
 * UpstreamUses first gather per-scope and per-upstream figures, which the text builders then
 * print; the label functions turn slot numbers into names. All of it takes the server as const and
 * computes the figures anew at each call, so nothing here needs resetting or keeping in step.
 */
#include "server/metrics.h"

#include <algorithm>
#include <cstdio>

#include "base/ip.h"
#include "dns/record_type.h"
#include "server/server.h"

namespace modStats {

namespace {

using stats::Counters;
using stats::Source;
using stats::Via;

// Backslash, quote and line feed are the characters the exposition format requires escaped in a
// label value; a raw quote or line feed would end the value or the sample early.
void AppendEscaped(std::string& out, std::string_view v) {
    for (char c : v) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
}

// HELP and TYPE before the samples of one metric.
void Head(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
    // The format allows one HELP and one TYPE line per metric name, so this is called once for a
    // name, ahead of the loop that writes its samples.
    out.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

// The name is a view because callers pass literals; the value is owned because it is often built
// on the spot, as by TypeLabel.
struct Label {
    std::string_view name;
    std::string value;
};

// Writes one line such as orvanel_dhcp_messages_total{kind="OFFER",direction="sent"} 3. With no
// labels the braces are left out as well. The value is written unescaped, so it must already be a
// number in text form.
void Sample(std::string& out, std::string_view name, std::initializer_list<Label> labels, std::string_view value) {
    out.append(name);
    if (labels.size() > 0) {
        out += '{';
        bool first = true;
        for (const auto& l : labels) {
            if (!first) out += ',';
            first = false;
            out.append(l.name).append("=\"");
            AppendEscaped(out, l.value);
            out += '"';
        }
        out += '}';
    }
    out.append(" ").append(value).append("\n");
}

// For whole-number counts; fractional values such as seconds go to the text overload directly.
void Sample(std::string& out, std::string_view name, std::initializer_list<Label> labels, uint64_t value) {
    Sample(out, name, labels, std::to_string(value));
}

// Seconds with the microseconds they were measured in, "0.012500".
std::string SecondsText(std::chrono::microseconds t) {
    char text[32];
    const long long us = t.count();
    // Integer division and remainder keep every microsecond, with no floating-point rounding. The
    // padding to six digits matters: 1,012,500 gives 1 and 12500, which must read "1.012500" and
    // not "1.12500".
    std::snprintf(text, sizeof text, "%lld.%06lld", us / 1000000, us % 1000000);
    return text;
}

// The formatter's return value is used as the text's length, so the buffer needs no terminator.
std::string Ip(uint32_t n) {
    char text[modIP::kDottedMax];
    return std::string(text, modIP::FormatDottedQuad(n, text));
}

}  // namespace

// The shared slot for other types is tested first, since its number is a position in the counters
// and not a type code. A type with no mnemonic in the record table falls back to its number, so
// slot 200 would read "TYPE200" if the table had no name for it.
std::string TypeLabel(size_t slot) {
    if (slot == Counters::kOtherType) return "OTHER";
    if (slot == 255) return "ANY";
    if (const modDNS::RecordType* t = modDNS::FindType(static_cast<int>(slot)); t != nullptr && !t->Mnemonic.empty())
        return std::string(t->Mnemonic);
    return "TYPE" + std::to_string(slot);
}

// The array is indexed by the code itself, so its order must not change. Codes 11 to 15 have no
// name here and become "RCODE11" to "RCODE15"; 16 lies beyond the array and is named separately.
std::string RcodeLabel(size_t rcode) {
    static const char* const names[] = {"NOERROR", "FORMERR", "SERVFAIL", "NXDOMAIN", "NOTIMP", "REFUSED",
                                        "YXDOMAIN", "YXRRSET", "NXRRSET", "NOTAUTH", "NOTZONE"};
    if (rcode < std::size(names)) return names[rcode];
    if (rcode == 16) return "BADVERS";
    return "RCODE" + std::to_string(rcode);
}

// The index is the DHCP message type, 1 for DISCOVER up to 18 for TLS, so a new name may only be
// added at the end. Slot 0 and numbers past the array both read "OTHER".
std::string DhcpKindLabel(size_t kind) {
    static const char* const names[] = {"OTHER",   "DISCOVER", "OFFER",   "REQUEST", "DECLINE",
                                        "ACK",     "NAK",      "RELEASE", "INFORM",  "FORCERENEW",
                                        "LEASEQUERY", "LEASEUNASSIGNED", "LEASEUNKNOWN", "LEASEACTIVE",
                                        "BULKLEASEQUERY", "LEASEQUERYDONE", "ACTIVELEASEQUERY",
                                        "LEASEQUERYSTATUS", "TLS"};
    return kind < std::size(names) ? names[kind] : "OTHER";
}

// Each scope is checked against the whole lease list, so the cost grows with scopes times leases.
// A lease belongs to a scope by its address alone, and one lying in two overlapping scopes counts
// in both.
std::vector<ScopeUse> ScopeUses(const Server& srv) {
    std::vector<ScopeUse> out;
    const Timestamp now = srv.Now();
    for (const auto& s : srv.DHCPIfs) {
        ScopeUse u;
        u.scope = s.IPaddr;
        u.from = s.ScopeFrom;
        u.to = s.ScopeTo;
        const uint32_t from = modIP::IPToNumber(s.ScopeFrom), to = modIP::IPToNumber(s.ScopeTo);
        // Both ends can be leased, hence the + 1: host numbers 10 to 20 make 11 addresses. A
        // reversed range gets size 0, where the unsigned subtraction would wrap to a huge number,
        // and no lease can match it below.
        u.size = to >= from ? to - from + 1 : 0;
        for (const auto& l : srv.DHCPLeases) {
            const uint32_t ip = modIP::IPToNumber(l.IPaddr);
            // A lease whose expiry equals the present moment no longer counts.
            if (l.Expires > now && ip >= from && ip <= to) ++u.inUse;
        }
        out.push_back(std::move(u));
    }
    return out;
}

// Joins two sources by address: the running totals from the counters, and the present state from
// the resolver's server table. The counters decide which servers are listed; one absent from the
// table keeps known false, and callers then skip its state figures.
std::vector<UpstreamUse> UpstreamUses(const Server& srv) {
    std::vector<UpstreamUse> out;
    const Timestamp now = srv.Now();
    for (const auto& u : srv.Stats.Upstreams()) {
        UpstreamUse use;
        use.server = Ip(u.ip);
        use.queries = u.queries;
        use.answers = u.answers;
        use.timeouts = u.timeouts;
        if (const ServerTable::Entry* e = srv.Servers.Find(use.server)) {
            use.known = true;
            // Only a server that has answered has a measured round trip; otherwise rtt stays
            // empty, which is distinct from zero.
            if (e->Answered) use.rtt = e->SRTT;
            use.recentTimeOuts = e->RecentTimeOuts;
            // Rounded up, so that 200 ms left shows as 1 second and a server still being left
            // alone never shows 0.
            if (e->BackOffUntil > now)
                use.backOffLeft = std::chrono::ceil<std::chrono::seconds>(e->BackOffUntil - now);
        }
        out.push_back(std::move(use));
    }
    return out;
}

std::string RttText(std::optional<std::chrono::microseconds> rtt) {
    if (!rtt) return "-";
    char text[32];
    const double ms = double(rtt->count()) / 1000.0;
    // Compares with the rounding point and not with 1000: 999.96 would round to "1000.0 ms", so it
    // goes to the other branch and prints "1.00 s".
    if (ms < 999.95)  // below what would print as "1000.0 ms"
        std::snprintf(text, sizeof text, "%.1f ms", ms);
    else
        std::snprintf(text, sizeof text, "%.2f s", ms / 1000.0);
    return text;
}

// All samples of one metric must stand together under its Head, which is why the same upstreams
// and scopes are looped over again for each metric.
std::string MetricsText(const Server& srv) {
    const Counters& c = srv.Stats;
    std::string out;
    out.reserve(8192);

    Head(out, "orvanel_queries_total", "counter", "Questions answered, by record type, RCODE and transport.");
    // Combinations with a zero count are left out, as the full grid of types, codes and transports
    // is large and mostly empty.
    for (size_t t = 0; t < Counters::kTypes; ++t)
        for (size_t r = 0; r < Counters::kRcodes; ++r)
            for (Via v : {Via::UDP, Via::TCP})
                if (uint64_t n = c.Queries(t, r, v))
                    Sample(out, "orvanel_queries_total",
                           {{"type", TypeLabel(t)}, {"rcode", RcodeLabel(r)}, {"transport", v == Via::UDP ? "udp" : "tcp"}},
                           n);

    Head(out, "orvanel_answers_total", "counter", "Replies sent, by where their answer came from.");
    // The sources are few, so they are written even at zero.
    for (size_t s = 0; s < stats::kSources; ++s)
        Sample(out, "orvanel_answers_total", {{"source", std::string(stats::SourceName(static_cast<Source>(s)))}},
               c.Answers(static_cast<Source>(s)));

    Head(out, "orvanel_cache_records", "gauge", "Records in the cache.");
    Sample(out, "orvanel_cache_records", {}, srv.DNSRecords.CachedCount());
    Head(out, "orvanel_cache_hits_total", "counter", "Questions the cache answered.");
    Sample(out, "orvanel_cache_hits_total", {}, c.CacheHits());
    Head(out, "orvanel_cache_misses_total", "counter", "Questions the cache could not answer, so other servers were asked.");
    Sample(out, "orvanel_cache_misses_total", {}, c.CacheMisses());

    Head(out, "orvanel_requests_pending", "gauge", "Questions waiting for other servers.");
    Sample(out, "orvanel_requests_pending", {}, srv.DNSRequests.size());

    // Taken once, so that the six upstream metrics below list the same servers and agree with each
    // other.
    const auto ups = UpstreamUses(srv);
    Head(out, "orvanel_upstream_queries_total", "counter", "Queries sent to each upstream server.");
    for (const auto& u : ups) Sample(out, "orvanel_upstream_queries_total", {{"server", u.server}}, u.queries);
    Head(out, "orvanel_upstream_answers_total", "counter", "Replies accepted from each upstream server.");
    for (const auto& u : ups) Sample(out, "orvanel_upstream_answers_total", {{"server", u.server}}, u.answers);
    Head(out, "orvanel_upstream_timeouts_total", "counter", "Queries to each upstream server that went unanswered in time.");
    for (const auto& u : ups) Sample(out, "orvanel_upstream_timeouts_total", {{"server", u.server}}, u.timeouts);
    // How each does now, from the resolver's own table; a server that never
    // answered has no round trip to show.
    Head(out, "orvanel_upstream_rtt_seconds", "gauge", "Smoothed round trip of each upstream server's replies.");
    for (const auto& u : ups)
        if (u.rtt) Sample(out, "orvanel_upstream_rtt_seconds", {{"server", u.server}}, SecondsText(*u.rtt));
    Head(out, "orvanel_upstream_recent_timeouts", "gauge",
         "Queries in a row each upstream server has left unanswered (time-outs and failed sends).");
    // A known server with no time-outs is written as 0; one the table does not hold gets no
    // sample, since 0 would claim a state nobody has recorded.
    for (const auto& u : ups)
        if (u.known)
            Sample(out, "orvanel_upstream_recent_timeouts", {{"server", u.server}}, uint64_t(u.recentTimeOuts));
    Head(out, "orvanel_upstream_backoff_seconds", "gauge",
         "Seconds each upstream server is still left alone after its time-outs.");
    for (const auto& u : ups)
        if (u.known)
            Sample(out, "orvanel_upstream_backoff_seconds", {{"server", u.server}}, uint64_t(u.backOffLeft.count()));

    Head(out, "orvanel_dhcp_messages_total", "counter", "DHCP messages received and sent, by kind.");
    // Each direction is tested by itself, so a kind that was only ever received has no "sent"
    // sample.
    for (size_t k = 0; k < Counters::kDhcpKinds; ++k) {
        if (uint64_t n = c.DhcpIn(k)) Sample(out, "orvanel_dhcp_messages_total", {{"kind", DhcpKindLabel(k)}, {"direction", "received"}}, n);
        if (uint64_t n = c.DhcpOut(k)) Sample(out, "orvanel_dhcp_messages_total", {{"kind", DhcpKindLabel(k)}, {"direction", "sent"}}, n);
    }
    const auto scopes = ScopeUses(srv);
    Head(out, "orvanel_dhcp_leases", "gauge", "Current leases in each DHCP scope.");
    for (const auto& s : scopes) Sample(out, "orvanel_dhcp_leases", {{"scope", s.scope}}, s.inUse);
    Head(out, "orvanel_dhcp_addresses_free", "gauge", "Addresses each DHCP scope can still lease.");
    for (const auto& s : scopes) Sample(out, "orvanel_dhcp_addresses_free", {{"scope", s.scope}}, s.Free());
    return out;
}

// The short form for reading: per-type and per-code detail is summed away, and each upstream gets
// only its totals. ServerTableLines adds round trips and back-off.
std::vector<std::string> TotalsLines(const Server& srv) {
    const Counters& c = srv.Stats;
    std::vector<std::string> lines;
    uint64_t udp = 0, tcp = 0;
    // Adds up the same cells that MetricsText writes one by one, so the totals here match the sum
    // of its query samples.
    for (size_t t = 0; t < Counters::kTypes; ++t)
        for (size_t r = 0; r < Counters::kRcodes; ++r) {
            udp += c.Queries(t, r, Via::UDP);
            tcp += c.Queries(t, r, Via::TCP);
        }
    lines.push_back("Questions  : " + std::to_string(udp + tcp) + " answered (UDP " + std::to_string(udp) + ", TCP " +
                    std::to_string(tcp) + ")");
    std::string answers = "Answers    :";
    for (size_t s = 0; s < stats::kSources; ++s) {
        answers += s == 0 ? " " : ", ";
        answers += std::string(stats::SourceName(static_cast<Source>(s))) + " " +
                   std::to_string(c.Answers(static_cast<Source>(s)));
    }
    lines.push_back(answers);
    lines.push_back("Cache      : " + std::to_string(srv.DNSRecords.CachedCount()) + " records, " +
                    std::to_string(c.CacheHits()) + " hits, " + std::to_string(c.CacheMisses()) + " misses");
    for (const auto& u : c.Upstreams())
        lines.push_back("Upstream   : " + Ip(u.ip) + " " + std::to_string(u.queries) + " queries, " +
                        std::to_string(u.answers) + " answers, " + std::to_string(u.timeouts) + " time-outs");
    std::string dhcp = "DHCP       :";
    // Tells whether a kind has been written yet, which picks the separator and, at the end, the
    // word "none". Three DISCOVERs in and two OFFERs out give ": DISCOVER in 3, OFFER out 2".
    bool any = false;
    for (size_t k = 0; k < Counters::kDhcpKinds; ++k) {
        if (c.DhcpIn(k)) {
            dhcp += std::string(any ? ", " : " ") + DhcpKindLabel(k) + " in " + std::to_string(c.DhcpIn(k));
            any = true;
        }
        if (c.DhcpOut(k)) {
            dhcp += std::string(any ? ", " : " ") + DhcpKindLabel(k) + " out " + std::to_string(c.DhcpOut(k));
            any = true;
        }
    }
    lines.push_back(any ? dhcp : dhcp + " none");
    for (const auto& s : ScopeUses(srv))
        lines.push_back("Scope      : " + s.scope + " " + std::to_string(s.inUse) + " of " + std::to_string(s.size) +
                        " addresses leased");
    return lines;
}

// Lists at most `most` servers in the table's own order, then says how many were left out.
std::vector<std::string> ServerTableLines(const Server& srv, size_t most) {
    std::vector<std::string> lines;
    const Timestamp now = srv.Now();
    size_t n = 0;
    srv.Servers.ForEach([&](const ServerTable::Entry& e) {
        // The return skips only this entry; the walk goes on, and n still counts it. With most at
        // 2 and five servers, n ends at 5 and the closing line reports 3 more.
        if (n++ >= most) return;
        std::string line = "Server     : " + e.IP + " RTT " +
                           RttText(e.Answered ? std::optional(e.SRTT) : std::nullopt) + ", " +
                           std::to_string(e.TimeOuts) + " time-outs (" + std::to_string(e.RecentTimeOuts) +
                           " in a row), back-off ";
        line += e.BackOffUntil > now
                    ? std::to_string(std::chrono::ceil<std::chrono::seconds>(e.BackOffUntil - now).count()) + " s left"
                    : std::string("none");
        lines.push_back(std::move(line));
    });
    if (n == 0) lines.push_back("Server     : none known");
    if (n > most) lines.push_back("Server     : " + std::to_string(n - most) + " more not listed");
    return lines;
}

}  // namespace modStats
