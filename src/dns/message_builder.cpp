#include "dns/message_builder.h"

#include "dns/codec.h"

void MessageBuilder::Header(int id, uint8_t flags1, uint8_t flags2, int qd, int an, int ns, int ar) {
    modDNS::AppendShort(buf_, id);
    buf_ += static_cast<char>(flags1);
    buf_ += static_cast<char>(flags2);
    modDNS::AppendShort(buf_, qd);
    modDNS::AppendShort(buf_, an);
    modDNS::AppendShort(buf_, ns);
    modDNS::AppendShort(buf_, ar);
}

std::string& MessageBuilder::Scratch() {
    static std::string name;
    return name;
}

void MessageBuilder::Name(std::string_view name) {
    std::string& enc = Scratch();
    modDNS::ZipNameTo(buf_, name, enc);
    buf_ += enc;
}

void MessageBuilder::DataName(std::string_view name, size_t limit) {
    std::string& enc = Scratch();
    modDNS::ZipNameTo(std::string_view(buf_).substr(0, limit), name, enc);
    buf_ += enc;
}

void MessageBuilder::Question(std::string_view name, int type) {
    Name(name);
    buf_ += '\0';
    buf_ += static_cast<char>(type & 0xFF);
    buf_ += '\0';
    buf_ += '\1';
}

void MessageBuilder::Record(const clDNSRecord& r, int32_t ttl) {
    Name(r.Name);
    modDNS::AppendShort(buf_, r.RecType);
    buf_ += '\0';
    buf_ += '\1';
    modDNS::AppendLong(buf_, ttl < 0 ? 0 : ttl);
    const size_t limit = buf_.size();
    buf_.append(2, '\0');  // the data length, filled in below
    switch (r.RecType) {
        case rtype::A: buf_ += r.Data; break;
        case rtype::NS:
        case rtype::CNAME:
        case rtype::PTR: DataName(r.Data, limit); break;
        case rtype::MX:
            modDNS::AppendShort(buf_, r.Pref);
            DataName(r.Data, limit);
            break;
        case rtype::SOA: {
            size_t z1 = r.Data.find('\0');
            size_t z2 = z1 == std::string::npos ? std::string::npos : r.Data.find('\0', z1 + 1);
            DataName(r.Data.substr(0, z1) + ".", limit);
            DataName((z1 == std::string::npos ? std::string() : r.Data.substr(z1 + 1, z2 - z1 - 1)) + ".", limit);
            if (z2 != std::string::npos) buf_.append(r.Data, z2 + 1);
            break;
        }
        default: buf_ += r.Data; break;
    }
    size_t len = buf_.size() - limit - 2;
    buf_[limit] = static_cast<char>((len >> 8) & 0xFF);
    buf_[limit + 1] = static_cast<char>(len & 0xFF);
}
