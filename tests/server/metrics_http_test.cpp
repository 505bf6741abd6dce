// The metrics page's request reader: whole requests in one piece or byte
// by byte, the statuses of paths and methods, malformed and oversized
// requests, and the replies' header fields.
#include "server/metrics_http.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using modStats::HttpRequestReader;
using State = HttpRequestReader::State;

// Each row's request is read twice, in one piece and byte by byte, and both readers must reach the
// same state and status. Thus the reader may not rely on a line end or a field arriving in a
// single piece.
TEST(MetricsHttp, RequestsAndTheirStatus) {
    const struct Case {
        const char* what;
        std::string bytes;
        State state;
        int status;
    } cases[] = {
        {"curl's request", "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1:9153\r\nUser-Agent: curl\r\nAccept: */*\r\n\r\n",
         State::Whole, 200},
        {"HTTP/1.0, no fields", "GET /metrics HTTP/1.0\r\n\r\n", State::Whole, 200},
        {"lines ended by LF alone", "GET /metrics HTTP/1.1\nHost: x\n\n", State::Whole, 200},
        {"a query after the path", "GET /metrics?name[]=up HTTP/1.1\r\n\r\n", State::Whole, 200},
        {"HEAD", "HEAD /metrics HTTP/1.1\r\n\r\n", State::Whole, 200},
        {"another path", "GET / HTTP/1.1\r\n\r\n", State::Whole, 404},
        {"a longer path", "GET /metrics/x HTTP/1.1\r\n\r\n", State::Whole, 404},
        {"POST", "POST /metrics HTTP/1.1\r\nContent-Length: 2\r\n\r\nab", State::Whole, 405},
        {"no version", "GET /metrics\r\n\r\n", State::Malformed, 400},
        {"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", State::Malformed, 400},
        {"lower-case method", "get /metrics HTTP/1.1\r\n\r\n", State::Malformed, 400},
        {"two spaces", "GET  /metrics HTTP/1.1\r\n\r\n", State::Malformed, 400},
        {"a control byte in the target", std::string("GET /met\x01rics HTTP/1.1\r\n\r\n"), State::Malformed, 400},
        {"not yet whole", "GET /metrics HTTP/1.1\r\nHost: x\r\n", State::Partial, 400},
        {"a field of 9000 bytes", "GET /metrics HTTP/1.1\r\nX: " + std::string(9000, 'a') + "\r\n\r\n", State::TooLarge, 431},
        {"8 kB of fields without an end", "GET /metrics HTTP/1.1\r\n" + std::string(8200, 'a'), State::TooLarge, 431},
    };
    for (const auto& c : cases) {
        HttpRequestReader whole;
        // Feed returns the state reached after the piece it was given, so one call is enough here.
        EXPECT_EQ(whole.Feed(c.bytes), c.state) << c.what;
        // A status is asked for in each state, not just Whole: the request that is still Partial
        // is expected to give 400.
        EXPECT_EQ(modStats::HttpStatus(whole), c.status) << c.what;
        HttpRequestReader bytewise;
        // Bytes go on being fed after the state is settled, as with the "ab" that follows the
        // blank line of the POST. A final state must therefore hold against later input, and only
        // the last one is compared, through Now().
        for (char b : c.bytes) bytewise.Feed(std::string_view(&b, 1));
        EXPECT_EQ(bytewise.Now(), c.state) << c.what << " byte by byte";
        EXPECT_EQ(modStats::HttpStatus(bytewise), c.status) << c.what << " byte by byte";
    }
}

TEST(MetricsHttp, TheLimitIsEightKilobytes) {
    const std::string start = "GET /metrics HTTP/1.1\r\nX: ";
    for (size_t total : {HttpRequestReader::kMaxRequest - 1, HttpRequestReader::kMaxRequest,
                         HttpRequestReader::kMaxRequest + 1}) {
        // The start takes 26 bytes and the end 4, so a total of 100 would need 70 bytes of filler.
        // The subtraction is unsigned: a total below 30 would wrap around.
        const std::string req = start + std::string(total - start.size() - 4, 'a') + "\r\n\r\n";
        ASSERT_EQ(req.size(), total);
        HttpRequestReader r;
        // The limit is inclusive: a request of exactly kMaxRequest bytes is Whole, and one more
        // byte makes it TooLarge.
        EXPECT_EQ(r.Feed(req), total <= HttpRequestReader::kMaxRequest ? State::Whole : State::TooLarge) << total;
    }
}

TEST(MetricsHttp, Replies) {
    HttpRequestReader get;
    get.Feed("GET /metrics HTTP/1.1\r\n\r\n");
    int pages = 0;
    // The page comes from a callback, and counting its calls shows whether a reply made the page
    // at all.
    const std::string ok = modStats::HttpReply(get, [&] {
        ++pages;
        return std::string("orvanel_cache_records 0\n");
    });
    // The reply is compared as a whole, so the order of the header fields counts too. The length
    // of 24 is 23 characters and the line feed.
    EXPECT_EQ(ok,
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\nContent-Length: 24\r\n"
              "Connection: close\r\n\r\norvanel_cache_records 0\n");
    HttpRequestReader head;
    head.Feed("HEAD /metrics HTTP/1.1\r\n\r\n");
    const std::string h = modStats::HttpReply(head, [] { return std::string("abc"); });
    // A reply to HEAD stops at the blank line, yet its Content-Length is that of the page "abc"
    // which GET would send.
    EXPECT_EQ(h.substr(h.size() - 4), "\r\n\r\n");
    EXPECT_NE(h.find("Content-Length: 3\r\n"), std::string::npos);

    HttpRequestReader other;
    other.Feed("GET /x HTTP/1.1\r\n\r\n");
    EXPECT_EQ(modStats::HttpReply(other, [&] {
                  ++pages;
                  return std::string();
              }).substr(0, 24),
              "HTTP/1.1 404 Not Found\r\n");
    // This callback shares the counter with the GET above, so a page made for the 404 would bring
    // it to 2.
    EXPECT_EQ(pages, 1) << "the page is made only when asked for";
    HttpRequestReader post;
    post.Feed("POST /metrics HTTP/1.1\r\n\r\n");
    EXPECT_NE(modStats::HttpReply(post, [] { return std::string(); }).find("Allow: GET, HEAD\r\n"), std::string::npos);
}

}  // namespace
