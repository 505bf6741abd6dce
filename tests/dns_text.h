// Test helpers: queries built by hand, zones loaded from master-file text,
// and replies read back as dig-like text lines, so that a failing case
// reads like a transcript.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dns/codec.h"
#include "resolver/intake.h"
#include "base/ip.h"
#include "server/record_files.h"
#include "fakes.h"

namespace dnstext {

// A message written field by field: big-endian numbers, plain names.
struct Wire {
    std::string b;
    // Returns the object itself, as the other writers do, so that calls chain. Only the low 8 bits
    // are kept, which lets U16 pass its value twice without masking: 0x1234 goes out as 12 34.
    Wire& U8(int v) {
        b += static_cast<char>(v & 0xFF);
        return *this;
    }
    Wire& U16(int v) { return U8(v >> 8).U8(v); }
    Wire& U32(uint32_t v) { return U16(static_cast<int>(v >> 16)).U16(static_cast<int>(v & 0xFFFF)); }
    Wire& Bytes(std::string_view s) {
        b += s;
        return *this;
    }
    // Empty labels are skipped, so the trailing dot is optional and "." gives just the closing
    // zero. Label lengths are written as they are, so callers must keep each label to 63 bytes or
    // fewer.
    Wire& Name(std::string_view name) {
        size_t start = 0;
        while (start < name.size()) {
            size_t dot = name.find('.', start);
            if (dot == std::string_view::npos) dot = name.size();
            if (dot > start) U8(static_cast<int>(dot - start)).Bytes(name.substr(start, dot - start));
            start = dot + 1;
        }
        return U8(0);
    }
    // The two top bits mark a pointer and leave 14 bits for the offset, which must therefore be
    // below 0x4000. Pointer(12) writes C0 0C and refers to the first byte after the header.
    Wire& Pointer(int offset) { return U16(0xC000 | offset); }
    // The data length is taken from rdata, so rdata must already be in wire form, for example from
    // AData or NameData. The owner is always written in full, without a pointer.
    Wire& RR(std::string_view owner, int type, uint32_t ttl, std::string_view rdata, int cls = 1) {
        return Name(owner).U16(type).U16(cls).U32(ttl).U16(static_cast<int>(rdata.size())).Bytes(rdata);
    }
};

// The first question of a message: its name's bytes, type and class.
inline std::string QuestionBytes(std::string_view msg) {
    size_t at = 12;
    while (at < msg.size() && msg[at] != 0) at += static_cast<unsigned char>(msg[at]) + 1;
    return std::string(msg.substr(12, at + 5 - 12));
}

inline std::string AData(const std::string& ip) { return modIP::IPToData(ip); }
inline std::string NameData(std::string_view name) { return Wire().Name(name).b; }
// The message must have at least two bytes. The casts keep a byte of 0x80 or more from being
// sign-extended where char is signed.
inline int IdOf(const std::string& msg) {
    return (static_cast<unsigned char>(msg[0]) << 8) | static_cast<unsigned char>(msg[1]);
}

// Every record of the store as a master-file line with its Pref and permanence.
inline std::vector<std::string> Dump(TestServer& t) {
    std::vector<std::string> out;
    t.srv.DNSRecords.ForEach([&](const clDNSRecord& r) {
        out.push_back(r.Name + " " + std::to_string(r.TTL(t.clock.now)) + " " +
                      modDNS::RecordDataText(r.RecType, r.Data, r.Pref) + " pref=" + std::to_string(r.Pref) +
                      (r.Permanent ? " perm" : ""));
    });
    return out;
}

// "a.example.com." as plain labels, no compression.
inline std::string Labels(std::string_view name) {
    std::string out;
    while (!name.empty()) {
        size_t dot = name.find('.');
        std::string_view label = name.substr(0, dot);
        if (!label.empty()) {
            out += static_cast<char>(label.size());
            out += label;
        }
        // Must leave before remove_prefix: npos + 1 wraps to 0, so nothing would be removed and a
        // name without a trailing dot would loop forever.
        if (dot == std::string_view::npos) break;
        name.remove_prefix(dot + 1);
    }
    return out + '\0';
}

// The flag bytes and the four counts are written as given; nothing ties the counts to what the
// caller appends afterwards, so a test can also state counts that do not match.
inline std::string Header(int id, int flags1, int flags2, int qd, int an = 0, int ns = 0, int ar = 0) {
    std::string h;
    modDNS::AppendShort(h, id);
    h += static_cast<char>(flags1);
    h += static_cast<char>(flags2);
    modDNS::AppendShort(h, qd);
    modDNS::AppendShort(h, an);
    modDNS::AppendShort(h, ns);
    modDNS::AppendShort(h, ar);
    return h;
}

// One question; `opcode` goes to bits 6-3 of byte 2, RD to bit 0.
inline std::string Query(int id, std::string_view name, int type, bool rd = true, int qclass = 1, int opcode = 0) {
    // Opcode 5 with RD gives 0x29. The opcode must stay below 16, or it would reach bit 7, which
    // marks a message as a reply.
    std::string q = Header(id, (opcode << 3) | (rd ? 1 : 0), 0, 1) + Labels(name);
    modDNS::AppendShort(q, type);
    modDNS::AppendShort(q, qclass);
    return q;
}

// A reply decoded strictly: every name must end inside the message and every
// compression pointer must point to an earlier byte.
struct Reply {
    // Stays false until Parse has reached the end of the message without a fault. Whatever was
    // decoded before a fault is kept, so Text can show how far it got.
    bool ok = false;
    std::string error;
    int id = 0, flags1 = 0, flags2 = 0;
    // The counts as the header states them; after a decode error the lists below can hold fewer
    // lines.
    int qd = 0, an = 0, ns = 0, ar = 0;
    std::vector<std::string> question;                      // "name IN TYPE"
    std::vector<std::string> answer, authority, additional;  // "name ttl IN TYPE data"
    size_t names = 0;                                       // names checked

    [[nodiscard]] bool QR() const { return (flags1 & 0x80) != 0; }
    [[nodiscard]] bool AA() const { return (flags1 & 0x04) != 0; }
    [[nodiscard]] bool TC() const { return (flags1 & 0x02) != 0; }
    [[nodiscard]] bool RD() const { return (flags1 & 0x01) != 0; }
    [[nodiscard]] bool RA() const { return (flags2 & 0x80) != 0; }
    [[nodiscard]] int RCode() const { return flags2 & 0x0F; }

    // The whole reply as a transcript, for failure messages.
    [[nodiscard]] std::string Text() const {
        std::string t = ";; id " + std::to_string(id) + ", rcode " + std::to_string(RCode()) + ", flags:";
        if (QR()) t += " qr";
        if (AA()) t += " aa";
        if (TC()) t += " tc";
        if (RD()) t += " rd";
        if (RA()) t += " ra";
        t += "; QUERY " + std::to_string(qd) + ", ANSWER " + std::to_string(an) + ", AUTHORITY " +
             std::to_string(ns) + ", ADDITIONAL " + std::to_string(ar) + "\n";
        auto part = [&](const char* head, const std::vector<std::string>& lines) {
            t += std::string(";; ") + head + "\n";
            for (const auto& l : lines) t += l + "\n";
        };
        part("QUESTION", question);
        part("ANSWER", answer);
        part("AUTHORITY", authority);
        part("ADDITIONAL", additional);
        if (!ok) t += ";; DECODE ERROR: " + error + "\n";
        return t;
    }
};

namespace detail {

// Walks the name at `at` strictly; returns its length in place (bytes up to
// and including the zero or the first pointer), or 0 when it is bad.
inline size_t StrictName(std::string_view msg, size_t at, std::string& error) {
    size_t pos = at, start = at, len = 0;
    bool jumped = false;
    // A name of at most 255 bytes has at most 127 labels, each after at
    // most one pointer, and its end: 256 steps.
    for (int steps = 0; steps < 256; ++steps) {
        if (pos >= msg.size()) {
            error = "name at " + std::to_string(at) + " runs past the end";
            return 0;
        }
        unsigned n = static_cast<unsigned char>(msg[pos]);
        if (n == 0) return jumped ? len : pos + 1 - at;
        if (n >= 192) {
            if (pos + 1 >= msg.size()) {
                error = "pointer at " + std::to_string(pos) + " cut off";
                return 0;
            }
            size_t target = ((n & 63u) << 8) | static_cast<unsigned char>(msg[pos + 1]);
            if (target >= start) {
                error = "pointer at " + std::to_string(pos) + " to " + std::to_string(target) + " is not backwards";
                return 0;
            }
            if (!jumped) len = pos + 2 - at;
            jumped = true;
            start = pos = target;
            continue;
        }
        if (n > 63) {
            error = "bad label length at " + std::to_string(pos);
            return 0;
        }
        pos += n + 1;
    }
    error = "pointer chain at " + std::to_string(at) + " too long";
    return 0;
}

}  // namespace detail

inline Reply Parse(std::string_view msg) {
    Reply r;
    if (msg.size() < 12) {
        r.error = "shorter than a header";
        return r;
    }
    // `rest` is always the unread tail of msg, and the Extract calls shorten it from the front.
    // The current offset is therefore msg.size() - rest.size(), which the name check and the data
    // length check both rely on.
    std::string_view rest = msg;
    r.id = modDNS::ExtractShort(rest);
    r.flags1 = static_cast<unsigned char>(rest[0]);
    r.flags2 = static_cast<unsigned char>(rest[1]);
    rest.remove_prefix(2);
    r.qd = modDNS::ExtractShort(rest);
    r.an = modDNS::ExtractShort(rest);
    r.ns = modDNS::ExtractShort(rest);
    r.ar = modDNS::ExtractShort(rest);

    // A name by the codec's reader, checked against the strict walk.
    auto name = [&](std::string& out) -> bool {
        const size_t at = msg.size() - rest.size();
        // The strict walk goes first, so ExtractName is only called on a name known to end inside
        // the message. Both must then agree on the bytes used, or all later fields would be read
        // from the wrong place.
        size_t len = detail::StrictName(msg, at, r.error);
        if (len == 0) return false;
        std::string_view before = rest;
        out = modDNS::ExtractName(msg, rest);
        if (before.size() - rest.size() != len) {
            r.error = "ExtractName consumed a different length at " + std::to_string(at);
            return false;
        }
        ++r.names;
        return true;
    };

    for (int i = 0; i < r.qd; ++i) {
        std::string n;
        if (!name(n)) return r;
        // Type and class take two bytes each.
        if (rest.size() < 4) {
            r.error = "question cut off";
            return r;
        }
        int type = modDNS::ExtractShort(rest);
        int cls = modDNS::ExtractShort(rest);
        r.question.push_back(n + " " + (cls == 1 ? "IN" : "CLASS" + std::to_string(cls)) + " " + modDNS::RTypeN(type));
    }
    // Runs parallel to `counts`, so that one loop decodes all three sections in the order they
    // have in the message.
    std::vector<std::string>* sections[] = {&r.answer, &r.authority, &r.additional};
    const int counts[] = {r.an, r.ns, r.ar};
    for (int s = 0; s < 3; ++s) {
        for (int i = 0; i < counts[s]; ++i) {
            std::string owner;
            if (!name(owner)) return r;
            // The fixed part after the owner: type 2, class 2, TTL 4 and data length 2 bytes.
            if (rest.size() < 10) {
                r.error = "record of " + owner + " cut off";
                return r;
            }
            int type = modDNS::ExtractShort(rest);
            int cls = modDNS::ExtractShort(rest);
            uint32_t ttl = 0;
            // Big-endian, highest byte first: 00 00 0E 10 becomes 0x0E10, which is 3600.
            for (int b = 0; b < 4; ++b) ttl = (ttl << 8) | static_cast<unsigned char>(rest[static_cast<size_t>(b)]);
            rest.remove_prefix(4);
            size_t rdlen = modDNS::ExtractShort(rest);
            if (rest.size() < rdlen) {
                r.error = "data of " + owner + " cut off";
                return r;
            }
            // Offset in msg where this record's data has to end. It is computed before the switch
            // because the cases below move `rest`.
            const size_t dataEnd = msg.size() - rest.size() + rdlen;
            std::string data;
            std::string n1, n2;
            switch (type) {
                case 1:
                    if (rdlen != 4) {
                        r.error = "A data of " + std::to_string(rdlen) + " bytes";
                        return r;
                    }
                    data = modIP::DataToIP(rest.substr(0, 4));
                    rest.remove_prefix(4);
                    break;
                // NS, CNAME and PTR data is a single name. It may point back anywhere earlier in
                // the message, so it is read against the whole message and not just the data.
                case 2:
                case 5:
                case 12:
                    if (!name(n1)) return r;
                    data = n1;
                    break;
                case 15: {
                    int pref = modDNS::ExtractShort(rest);
                    if (!name(n1)) return r;
                    data = std::to_string(pref) + " " + n1;
                    break;
                }
                case 6: {
                    if (!name(n1) || !name(n2)) return r;
                    data = n1 + " " + n2;
                    // Serial, refresh, retry, expire and minimum, 32 bits each. The size check
                    // here is against the end of the message; running past the record's own data
                    // is found after the switch.
                    for (int k = 0; k < 5; ++k) {
                        if (rest.size() < 4) {
                            r.error = "SOA numbers cut off";
                            return r;
                        }
                        uint32_t v = 0;
                        for (int b = 0; b < 4; ++b)
                            v = (v << 8) | static_cast<unsigned char>(rest[static_cast<size_t>(b)]);
                        rest.remove_prefix(4);
                        data += " " + std::to_string(v);
                    }
                    break;
                }
                default:
                    // Types without a case of their own become two hex digits per byte, so 0x1F
                    // reads "1f". The cast is needed because a negative char would index before
                    // the digit table.
                    for (size_t k = 0; k < rdlen; ++k) {
                        static const char* hex = "0123456789abcdef";
                        data += hex[static_cast<unsigned char>(rest[k]) >> 4];
                        data += hex[static_cast<unsigned char>(rest[k]) & 15];
                    }
                    rest.remove_prefix(rdlen);
                    break;
            }
            // Catches data that is shorter or longer than its stated length, such as an MX name
            // that runs on into the next record or stops before the end.
            if (msg.size() - rest.size() != dataEnd) {
                r.error = "data length of " + owner + " does not match its data";
                return r;
            }
            sections[s]->push_back(owner + " " + std::to_string(ttl) + " " +
                                   (cls == 1 ? "IN" : "CLASS" + std::to_string(cls)) + " " + modDNS::RTypeN(type) +
                                   " " + data);
        }
    }
    // Bytes left over are an error too, which also exposes a header count lower than the number of
    // records really written.
    if (!rest.empty()) {
        r.error = std::to_string(rest.size()) + " bytes after the last record";
        return r;
    }
    r.ok = true;
    return r;
}

// The text of a file, such as the fixtures in tests/data: example.com.perm,
// the zone most cases ask, and one_server.root, a root of one server.
inline std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Loads master-file text as permanent records (root file when `root`).
inline void LoadZone(TestServer& t, const std::string& text, bool root = false) {
    // The file name depends only on `root`, so two loads of the same kind in one test use the same
    // file.
    const std::string name = root ? "zone.root" : "zone.perm";
    t.WriteFile(name, text);
    modDNS::LoadFile(t.srv, t.dir + "/" + name, true, root);
}

// Asks the server as a client at 10.0.0.9:5353 would; returns the reply
// sent, or a Reply with ok false and error "no reply" when none went out.
inline Reply AskFrom(TestServer& t, const std::string& from, std::string_view name, int type, bool rd = true,
                     int id = 0x1234) {
    // The count from before the request tells a new reply from those of earlier questions. The
    // reply has to go out before ProcReq returns; a question still waiting for something else is
    // reported as "no reply".
    const size_t before = t.net.dns.sent.size();
    modDNS::ProcReq(t.srv, from, 5353, Query(id, name, type, rd));
    if (t.net.dns.sent.size() == before) {
        Reply none;
        none.error = "no reply";
        return none;
    }
    // Only the last datagram is decoded, so a test that cares about how many were sent must look
    // at `sent` itself.
    return Parse(t.net.dns.sent.back().data);
}
inline Reply Ask(TestServer& t, std::string_view name, int type, bool rd = true, int id = 0x1234) {
    return AskFrom(t, "10.0.0.9", name, type, rd, id);
}

// Empty when the replies sent to clients are exactly one server failure
// for the question `question` ("name IN TYPE") with ID `id` and no
// records; otherwise what is wrong.
inline std::string OneServerFailure(const std::vector<SentDatagram>& sent, int id, const std::string& question) {
    // Returns the reason as text instead of a bool, so a test comparing it with "" prints what
    // went wrong.
    if (sent.size() != 1) return std::to_string(sent.size()) + " replies";
    Reply r = Parse(sent[0].data);
    if (!r.ok) return r.error;
    // Comparing the whole list also demands that there is exactly one question. RCode 2 is the DNS
    // code for server failure.
    if (r.id != id || !r.QR() || r.RCode() != 2 || r.question != std::vector<std::string>{question} || r.an != 0 ||
        r.ns != 0 || r.ar != 0)
        return r.Text();
    return "";
}

}  // namespace dnstext
