// The metrics page's request reader: the input after its first byte is
// what a client sends, fed once whole and once in pieces whose sizes the
// first byte picks. Both must end in the same state with the same request;
// the reader never keeps more than the limit, a whole request lies within
// it, and every reply is one well-formed HTTP/1.1 response that closes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_files.h"
#include "server/metrics_http.h"

namespace {
using modStats::HttpRequestReader;

void CheckReply(const HttpRequestReader& r) {
    bool made = false;
    const std::string reply = modStats::HttpReply(r, [&] {
        made = true;
        return std::string("orvanel_cache_records 0\n");
    });
    const int status = modStats::HttpStatus(r);
    if (made != (status == 200)) fuzz::Fail("the page was made for status", std::to_string(status));
    if (reply.rfind("HTTP/1.1 " + std::to_string(status) + " ", 0) != 0) fuzz::Fail("status line", reply.substr(0, 40));
    const size_t end = reply.find("\r\n\r\n");
    if (end == std::string::npos) fuzz::Fail("reply without the end of its header");
    if (reply.find("Connection: close\r\n") > end) fuzz::Fail("reply that does not close");
    const std::string_view head(reply.data(), end);
    if (head.find('\n') != std::string_view::npos)
        for (size_t at = head.find('\n'); at != std::string_view::npos; at = head.find('\n', at + 1))
            if (head[at - 1] != '\r') fuzz::Fail("bare LF in the reply's header");
    if (r.Now() == HttpRequestReader::State::Whole && r.Method().size() + r.Target().size() > HttpRequestReader::kMaxRequest)
        fuzz::Fail("a whole request beyond the limit");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 40000) return 0;
    const unsigned mode = data[0];
    std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);

    HttpRequestReader whole;
    whole.Feed(in);
    CheckReply(whole);

    HttpRequestReader pieces;
    size_t piece = (mode & 15) + 1;
    for (size_t at = 0; at < in.size();) {
        const size_t n = std::min(piece, in.size() - at);
        pieces.Feed(in.substr(at, n));
        at += n;
        piece += mode >> 4;
    }
    if (pieces.Now() != whole.Now()) fuzz::Fail("pieces and whole end in different states");
    if (whole.Now() == HttpRequestReader::State::Whole &&
        (pieces.Method() != whole.Method() || pieces.Target() != whole.Target()))
        fuzz::Fail("pieces and whole read different requests");
    CheckReply(pieces);
    return 0;
}
