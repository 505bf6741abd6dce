/*
 * Builds DNS queries byte by byte, judges which datagram answers one, and turns the reply into
 * text lines. Session ties this together: Start makes the bytes and remembers the type, name and
 * target; Receive holds a datagram against them, first its sender, then Match, and passes the one
 * that fits to DecodeReply. ParseTarget turns typed text into the Target that Start takes. Beside
 * the lines, Decoded keeps which line shows which record, so that notes can be set against them.
 */
#include "lookup/query.h"

#include <algorithm>
#include <charconv>

#include "dns/codec.h"
#include "dns/message_reader.h"
#include "base/ip.h"
#include "dns/record.h"
#include "dns/record_type.h"
#include "server/log.h"
#include "server/server.h"

namespace modLookup {

const std::array<QueryType, 13> QueryTypes = {{
    {"<all>", "All types", rtype::ANY},
    {"A", "Host Address ( Name to IP-Address )", rtype::A},
    {"MX", "E-Mail Server", rtype::MX},
    {"PTR", "Pointer ( IP-Address to Name )", rtype::PTR},
    {"CNAME", "Canonical NAME ( Alias )", rtype::CNAME},
    {"NS", "Authoritative DNS Server", rtype::NS},
    {"SOA", "Start of Authority", rtype::SOA},
    {"AAAA", "IPv6 Address ( Name to IPv6-Address )", 28},
    {"TXT", "Text ( SPF, DKIM, Verification )", 16},
    {"SRV", "Service ( _service._protocol.name )", 33},
    {"CAA", "Certificate Authorities allowed", 257},
    {"HTTPS", "HTTPS Service Binding", 65},
    {"Other...", "Another type, by its number", kOtherType},
}};

std::string OtherTypeDescription(int type) {
    std::string text = "Type " + std::to_string(type);
    if (const modDNS::RecordType* t = modDNS::FindType(type); t && !t->Mnemonic.empty())
        text += " ( " + modDNS::RTypeN(type) + " )";
    return text;
}

std::string CleanTyped(std::string_view typed, int type) {
    switch (type) {
        case rtype::PTR: return modIP::CleanIP(typed);
        case rtype::ANY:
        case rtype::A:
        case rtype::NS:
        case rtype::CNAME:
        case rtype::SOA:
        case rtype::MX: return modMain::CleanName(typed);
        default: return modMain::CleanRecordName(typed);
    }
}

const QueryType& QueryTypeOf(int type) {
    for (const auto& t : QueryTypes)
        if (t.Type == type && type != kOtherType) return t;
    // The fallback goes by position: the "A" entry has to stay second in the list. The number 0 of
    // "Other..." also lands here.
    return QueryTypes[1];
}

// An ID of 0 is never produced: 65535 and negative counters both restart at 1.
int32_t NextQueryId(int32_t counter) { return counter >= 65535 || counter < 0 ? 1 : counter + 1; }

std::string QuestionName(std::string_view typed, int type) {
    if (type == rtype::PTR) return modDNS::IPToArpa(typed);
    return std::string(typed) + ".";
}

std::string BuildQuery(int32_t id, int type, std::string_view typed) {
    std::string q;
    modDNS::AppendShort(q, id);
    q += '\x01';  // RD
    q += '\0';
    modDNS::AppendShort(q, 1);
    // The answer, authority and additional counts stay zero, which completes the 12-byte header;
    // the question's name, type and class follow.
    q.append(6, '\0');
    q += modDNS::ZipName(q, QuestionName(typed, type));
    modDNS::AppendShort(q, type);
    modDNS::AppendShort(q, 1);
    return q;
}

namespace {

int IdOf(std::string_view data) {
    return (static_cast<unsigned char>(data[0]) << 8) | static_cast<unsigned char>(data[1]);
}

}  // namespace

Verdict Match(std::string_view data, int32_t id, std::string_view name, int type) {
    // The length is tested first, since the ID, flags and question count are read by fixed offset;
    // the top bit of the third byte marks a response.
    if (data.size() < 12 || (static_cast<unsigned char>(data[2]) & 0x80) == 0) return Verdict::NotAReply;
    if (IdOf(data) != id) return Verdict::OtherId;
    std::string_view rest = data.substr(4);
    if (modDNS::ExtractShort(rest) == 0) return Verdict::Reply;  // some error replies carry no question
    rest = data.substr(12);
    // The whole message goes along because a compressed name points back to earlier bytes. Each
    // Extract call moves `rest` on, so name, type and class must be read in this order.
    const std::string asked = modDNS::ExtractName(data, rest);
    const int askedType = modDNS::ExtractShort(rest);
    const int askedClass = modDNS::ExtractShort(rest);
    // Names are compared as decoded, lower case: a server may change the case.
    std::string want(name);
    std::transform(want.begin(), want.end(), want.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (asked != want || askedType != type || askedClass != 1) return Verdict::OtherQuestion;
    return Verdict::Reply;
}

namespace {

// "MX-record for x.=m.x. Pref=10 TTL=300": the field the log shows, read
// as far as the data goes, and a preference where the type has one.
std::string RecordText(std::string_view msg, const std::string& owner, int type, int32_t ttl, std::string_view rdata) {
    const modDNS::RecordType& t = modDNS::TypeOf(type);
    if (!t.Held()) return modDNS::RTypeN(type) + "-record for " + owner + " (record type not implemented)";
    // A reverse name shows as the address it stands for.
    const std::string head = modDNS::RTypeN(type) + "-record for " +
                             (type == rtype::PTR ? modDNS::ArpaToIP(owner) : owner) + "=";
    if (t.Opaque) {
        std::string text = head;
        modDNS::AppendDataWords(text, type, rdata, 0);
        return text + " TTL=" + std::to_string(ttl);
    }
    std::string shown;
    // -1 means no preference was read, so a preference of 0 is still shown.
    int pref = -1;
    // Fields are read from the front up to the one the log shows, as each has to be consumed to
    // reach the next; an MX record holds its preference first, then the server name.
    for (size_t i = 0; i <= static_cast<size_t>(t.LogField); ++i) {
        switch (t.Fields[i]) {
            case modDNS::Field::Pref: pref = modDNS::ExtractShort(rdata); break;
            case modDNS::Field::Name: shown = modDNS::ExtractName(msg, rdata); break;
            case modDNS::Field::Address4:
                shown = modIP::DataToIP(rdata.substr(0, 4));
                rdata.remove_prefix(std::min<size_t>(4, rdata.size()));
                break;
            default: (void)modDNS::ExtractLong(rdata); break;
        }
    }
    std::string text = head + shown;
    if (pref >= 0) text += " Pref=" + std::to_string(pref);
    return text + " TTL=" + std::to_string(ttl);
}

}  // namespace

void DecodeReply(std::string_view data, int type, std::string_view typed, Decoded& out) {
    auto line = [&out](std::string text) { out.Lines.push_back(std::move(text)); };
    if (data.size() < 12) {
        out.Cut = true;
        return;
    }
    const auto f1 = static_cast<unsigned char>(data[2]);
    const int rcode = static_cast<unsigned char>(data[3]) & 0x0F;
    line(std::string("Authoritative Answer: ") + ((f1 & 0x04) ? "Yes" : "No"));
    // Whatever follows may be only part of the answer.
    if (f1 & 0x02) line("Truncated: Yes");
    if (rcode != 0) {
        line("");
        line("Header:");
        // Taken before the line is added, so it is the index of the line about to follow. When the
        // answer is empty as well, the test further down keeps this line as the negative one.
        out.NegativeLine = out.Lines.size();
        line(modDNS::RCodeN(rcode));
    }
    modDNS::MessageReader reader(data);
    if (reader.Count(Section::Answer) == 0) {
        line("");
        line("Answer:");
        if (!out.NegativeLine) out.NegativeLine = out.Lines.size();
        line("There are no " + modDNS::RTypeN(type) + "-Records for " + std::string(typed));
    }
    // The questions are read only to bring the reader to the first record; none of them gets a
    // line.
    std::string owner;
    for (modDNS::WireQuestion q; reader.NextQuestion(q, &owner);) {
    }
    if (reader.Cut()) {
        out.Cut = true;
        return;
    }
    // Each section that has records gets its heading, even when its first one is cut.
    std::optional<Section> shown;
    auto heading = [&](Section sec) {
        if (sec == shown) return;
        shown = sec;
        line("");
        line(modDNS::SectionName(sec) + ":");
    };
    for (modDNS::WireRecord r; reader.NextRecord(r, &owner);) {
        heading(r.Section);
        // A record of another class, such as an EDNS OPT record, whose class field holds a size,
        // gets no line, though its section heading is already out.
        if (r.Class != 1) continue;
        out.Records.push_back({out.Lines.size(), r.Section, r.Index, owner, r.Type});
        line(RecordText(data, owner, r.Type, r.TTL, r.RData));
    }
    out.Cut = reader.Cut();
    if (out.Cut) {
        // The cut may fall in a section from which no record came out; heading() adds its title
        // then, and does nothing if that section is already the current one.
        heading(reader.CutIn());
        line("");
        line("The reply ends inside a record: the rest of it is missing.");
    }
}

std::optional<Target> ParseTarget(const Server& srv, std::string_view text, int ownPort) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    std::string_view address = text;
    std::optional<int> port;
    if (size_t colon = text.find(':'); colon != std::string_view::npos) {
        address = text.substr(0, colon);
        std::string_view digits = text.substr(colon + 1);
        int p = 0;
        auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), p);
        if (digits.empty() || err != std::errc() || end != digits.data() + digits.size() || p < 1 || p > 65535)
            return std::nullopt;
        port = p;
    }
    // Only four whole numbers count: the lenient address reader would turn
    // a typing slip ("10.0.0.300") into some other server's address.
    std::string_view parts = address;
    for (int k = 0; k < 4; ++k) {
        const size_t dot = parts.find('.');
        // The first three parts must be followed by a dot and the fourth must not: "10.0.1" fails
        // at its third part, "10.0.0.1.5" at its fourth.
        if ((k < 3) != (dot != std::string_view::npos)) return std::nullopt;
        const std::string_view part = parts.substr(0, dot);
        int v = 0;
        auto [end, err] = std::from_chars(part.data(), part.data() + part.size(), v);
        if (part.empty() || part.size() > 3 || err != std::errc() || end != part.data() + part.size() || v < 0 || v > 255)
            return std::nullopt;
        parts = dot == std::string_view::npos ? std::string_view() : parts.substr(dot + 1);
    }
    Target t;
    t.IP = modIP::CleanIP(address);
    if (t.IP.empty()) return std::nullopt;
    if (port) {
        t.Port = *port;
        return t;
    }
    // Where Orvanel listens: its bound address, or every address of the
    // machine when it is bound to none. 127.0.0.1 is always taken as asking
    // Orvanel, the address the window asked before it could ask others.
    const std::string& bound = srv.Options.DNSBIND;
    const bool local = t.IP.rfind("127.", 0) == 0 ||
                       std::find(srv.LocalIPs.begin(), srv.LocalIPs.end(), t.IP) != srv.LocalIPs.end();
    const bool own = t.IP == "127.0.0.1" || t.IP == bound || (bound.empty() && local);
    t.Port = own ? ownPort : 53;
    return t;
}

std::string Session::Start(int type, std::string_view typed, const Target& target) {
    // The ID moves on with each query, so a late reply to the one before fails Match instead of
    // being read as the answer to this one.
    counter_ = NextQueryId(counter_);
    type_ = type;
    typed_ = std::string(typed);
    name_ = QuestionName(typed, type);
    target_ = target;
    std::string q = BuildQuery(counter_, type, typed);
    waiting_ = true;
    return q;
}

std::optional<Decoded> Session::Receive(const std::string& fromIP, int fromPort, std::string_view data) {
    if (!waiting_) return std::nullopt;
    // Only the server asked may answer: any program on the machine could
    // send a datagram with the counter's next ID.
    if (fromIP != target_.IP || fromPort != target_.Port) return std::nullopt;
    // A datagram that does not match leaves the wait running, so the real reply can still come
    // after a stray one.
    if (Match(data, counter_, name_, type_) != Verdict::Reply) return std::nullopt;
    // Cleared ahead of the decoding, so a reply that fails to decode still ends the wait.
    waiting_ = false;
    Decoded out;
    try {
        DecodeReply(data, type_, typed_, out);
    } catch (...) {
        modMain::ReportError(srv_, "frmQuery Winsock");
    }
    return out;
}

}  // namespace modLookup
