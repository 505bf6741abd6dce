/*
 * Appends each part of a DNS message to the caller's buffer in the order of the calls. Header has
 * to come first, since names are compressed against offsets counted from the buffer's start. Its
 * section counts are taken as given, not checked against the questions and records that follow.
 */
#include "dns/message_builder.h"

#include "dns/codec.h"
#include "dns/record_type.h"

namespace {

// Big-endian, the low 16 bits of `v`.
void PutShort(char* to, unsigned v) {
    to[0] = static_cast<char>((v >> 8) & 0xFF);
    to[1] = static_cast<char>(v & 0xFF);
}

}  // namespace

void MessageBuilder::Header(int id, uint8_t flags1, uint8_t flags2, int qd, int an, int ns, int ar) {
    char h[12];
    PutShort(h, static_cast<unsigned>(id));
    h[2] = static_cast<char>(flags1);
    h[3] = static_cast<char>(flags2);
    PutShort(h + 4, static_cast<unsigned>(qd));
    PutShort(h + 6, static_cast<unsigned>(an));
    PutShort(h + 8, static_cast<unsigned>(ns));
    PutShort(h + 10, static_cast<unsigned>(ar));
    buf_.append(h, sizeof h);
}

void MessageBuilder::Name(std::string_view name) { modDNS::AppendZipName(buf_, buf_.size(), name); }

void MessageBuilder::Question(std::string_view name, int type) {
    Name(name);
    const char tail[4] = {static_cast<char>((type >> 8) & 0xFF), static_cast<char>(type & 0xFF), '\0', '\1'};
    buf_.append(tail, sizeof tail);
}

void MessageBuilder::Record(const clDNSRecord& r, int32_t ttl) {
    Name(r.Name);
    // Type, class IN, TTL and the data length, filled in below.
    const auto t = static_cast<uint32_t>(ttl < 0 ? 0 : ttl);
    char fixed[10];
    PutShort(fixed, static_cast<unsigned>(r.RecType));
    PutShort(fixed + 2, 1);
    // High half first: a TTL of 70000 goes out as 1, then 4464.
    PutShort(fixed + 4, t >> 16);
    PutShort(fixed + 6, t & 0xFFFF);
    PutShort(fixed + 8, 0);
    buf_.append(fixed, sizeof fixed);
    // Offset of the length field, the last two of the ten fixed bytes. An A record's four data
    // bytes bring the size to limit + 6, so len comes out as 4.
    const size_t limit = buf_.size() - 2;
    modDNS::AppendWireData(buf_, limit, modDNS::TypeOf(r.RecType), r.Data, r.Pref);
    size_t len = buf_.size() - limit - 2;
    buf_[limit] = static_cast<char>((len >> 8) & 0xFF);
    buf_[limit + 1] = static_cast<char>(len & 0xFF);
}
