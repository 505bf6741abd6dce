// DNS over a TCP stream: every message is a two-byte length, most
// significant byte first, and then that many bytes. A stream arrives in
// pieces of any size; the reader joins and splits them into messages.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace modDNS {

class TcpStreamReader {
public:
    // Appends the bytes as they arrived. Returns false once the stream is
    // malformed; bytes fed after that are dropped.
    bool Feed(std::string_view bytes);
    // The next whole message, once all of it has arrived. A length shorter
    // than a DNS header makes the stream malformed and gives nothing.
    [[nodiscard]] std::optional<std::string> Next();

    [[nodiscard]] bool Malformed() const { return malformed_; }
    // True while a message has begun (some of its length or body is here)
    // but is not whole yet.
    [[nodiscard]] bool Partial() const;
    [[nodiscard]] size_t Buffered() const { return buf_.size() - pos_; }

private:
    std::string buf_;
    size_t pos_ = 0;  // start of the first message not yet handed out
    bool malformed_ = false;
};

// The message with its two-byte length in front; messages longer than
// 65,535 bytes cannot be framed and give an empty string.
[[nodiscard]] std::string TcpFrame(std::string_view message);

}  // namespace modDNS
