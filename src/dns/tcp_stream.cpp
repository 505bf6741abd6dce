/*
 * Cuts a TCP stream into whole messages and frames outgoing ones. Feed appends to one buffer, and
 * Next moves pos_ past each message it hands out, so one Feed may be followed by several
 * successful Next calls. A length below 12 sets malformed_ for good, and both then refuse.
 */
#include "dns/tcp_stream.h"

namespace modDNS {

namespace {
constexpr size_t kHeader = 12;
size_t LengthAt(const std::string& buf, size_t at) {
    // Without the unsigned char casts a byte from 0x80 up could turn negative; the bytes 0x01 0x2C
    // give 300.
    return (static_cast<size_t>(static_cast<unsigned char>(buf[at])) << 8) |
           static_cast<unsigned char>(buf[at + 1]);
}
}  // namespace

bool TcpStreamReader::Feed(std::string_view bytes) {
    if (malformed_) return false;
    // Handed-out messages are dropped from the front once they make up
    // half the buffer, so a long connection does not grow it.
    if (pos_ > 0 && pos_ >= buf_.size() / 2) {
        buf_.erase(0, pos_);
        pos_ = 0;
    }
    buf_.append(bytes);
    return true;
}

std::optional<std::string> TcpStreamReader::Next() {
    if (malformed_ || buf_.size() - pos_ < 2) return std::nullopt;
    const size_t length = LengthAt(buf_, pos_);
    if (length < kHeader) {
        malformed_ = true;
        buf_.clear();
        pos_ = 0;
        return std::nullopt;
    }
    // At least two bytes are here, so the subtraction cannot wrap. pos_ stays put, and the next
    // call reads the same length again.
    if (buf_.size() - pos_ - 2 < length) return std::nullopt;
    std::string message = buf_.substr(pos_ + 2, length);
    pos_ += 2 + length;
    if (pos_ == buf_.size()) {
        buf_.clear();
        pos_ = 0;
    }
    return message;
}

bool TcpStreamReader::Partial() const {
    if (malformed_ || buf_.size() == pos_) return false;
    if (buf_.size() - pos_ < 2) return true;
    return buf_.size() - pos_ - 2 < LengthAt(buf_, pos_);
}

std::string TcpFrame(std::string_view message) {
    if (message.size() > 65535) return {};
    std::string out;
    out.reserve(message.size() + 2);
    out += static_cast<char>((message.size() >> 8) & 0xFF);
    out += static_cast<char>(message.size() & 0xFF);
    out += message;
    return out;
}

}  // namespace modDNS
