// The TCP stream reader: messages split and joined at any byte, lengths
// that cannot be a DNS message, and what is left waiting.
#include "dns/tcp_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns_text.h"

namespace {

using modDNS::TcpFrame;
using modDNS::TcpStreamReader;
using Messages = std::vector<std::string>;

Messages Drain(TcpStreamReader& r) {
    Messages out;
    // The cap ends the loop if a reader never stops handing out messages, so the test fails on a
    // wrong list instead of hanging.
    for (int i = 0; i < 1000; ++i) {
        auto m = r.Next();
        if (!m) break;
        out.push_back(*m);
    }
    return out;
}

const std::string kA = dnstext::Query(1, "www.example.com.", 1);
const std::string kB = dnstext::Query(2, "b.example.", 15);
// Just the 12 header bytes with a question count of zero, the shortest message the reader has to
// accept; the malformed cases below go up to 11.
const std::string kHeaderOnly = dnstext::Header(3, 1, 0, 0);

TEST(TcpStream, EverySplitOfTwoMessagesGivesBoth) {
    const std::string stream = TcpFrame(kA) + TcpFrame(kB) + TcpFrame(kHeaderOnly);
    const Messages expected{kA, kB, kHeaderOnly};
    // Cut in two at every byte, then fed one byte at a time.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        // Each cut needs a reader with no leftovers. At cut 0 and at the full size one of the two
        // pieces is empty, and Feed must still return true for it.
        TcpStreamReader r;
        Messages got;
        ASSERT_TRUE(r.Feed(std::string_view(stream).substr(0, cut)));
        for (auto& m : Drain(r)) got.push_back(m);
        ASSERT_TRUE(r.Feed(std::string_view(stream).substr(cut)));
        for (auto& m : Drain(r)) got.push_back(m);
        EXPECT_EQ(got, expected) << "cut at " << cut;
        EXPECT_FALSE(r.Partial()) << "cut at " << cut;
        EXPECT_EQ(r.Buffered(), 0u) << "cut at " << cut;
    }
    TcpStreamReader bytewise;
    Messages got;
    for (char c : stream) {
        // The view points at the loop variable, so the message comes out right only if the reader
        // keeps its own copy of the byte.
        ASSERT_TRUE(bytewise.Feed(std::string_view(&c, 1)));
        for (auto& m : Drain(bytewise)) got.push_back(m);
    }
    EXPECT_EQ(got, expected);
}

TEST(TcpStream, PartialUntilTheLastByteOfTheMessage) {
    const std::string framed = TcpFrame(kA);
    TcpStreamReader r;
    EXPECT_FALSE(r.Partial());
    // Stops before the last byte, which is fed separately below. The first two passes deliver only
    // the length, and even one byte of it must count as partial.
    for (size_t i = 0; i + 1 < framed.size(); ++i) {
        ASSERT_TRUE(r.Feed(framed.substr(i, 1)));
        EXPECT_FALSE(r.Next()) << "after byte " << i;
        EXPECT_TRUE(r.Partial()) << "after byte " << i;
    }
    ASSERT_TRUE(r.Feed(framed.substr(framed.size() - 1)));
    EXPECT_EQ(r.Next(), kA);
    EXPECT_FALSE(r.Partial());
}

TEST(TcpStream, LengthsShorterThanAHeaderAreMalformed) {
    // The streams with zero bytes pass an explicit size, because a string made from a bare literal
    // would end at its first zero.
    const struct Case {
        const char* what;
        std::string stream;
        Messages before;  // what is handed out before the fault
    } cases[] = {
        {"length 0", std::string("\0\0", 2), {}},
        {"length 1", std::string("\0\1x", 3), {}},
        {"length 11, body given", std::string("\0\x0b", 2) + std::string(11, 'x'), {}},
        {"good message, then length 0", TcpFrame(kA) + std::string("\0\0", 2) + TcpFrame(kB), {kA}},
    };
    for (const auto& c : cases) {
        TcpStreamReader r;
        // The bad bytes themselves are still accepted. The fault is checked only after draining,
        // so good messages ahead of it come out first, and from then on even a valid frame is
        // refused.
        EXPECT_TRUE(r.Feed(c.stream)) << c.what;
        EXPECT_EQ(Drain(r), c.before) << c.what;
        EXPECT_TRUE(r.Malformed()) << c.what;
        EXPECT_FALSE(r.Feed(TcpFrame(kA))) << c.what;
        EXPECT_FALSE(r.Next()) << c.what;
        EXPECT_FALSE(r.Partial()) << c.what;
    }
}

TEST(TcpStream, TheLongestLengthWaitsForItsBody) {
    TcpStreamReader r;
    // The length says 65535 and 65534 bytes follow, so the message is exactly one byte short until
    // "y" arrives and becomes its last byte.
    ASSERT_TRUE(r.Feed(std::string("\xff\xff", 2) + std::string(65534, 'x')));
    EXPECT_FALSE(r.Next());
    EXPECT_TRUE(r.Partial());
    EXPECT_FALSE(r.Malformed());
    ASSERT_TRUE(r.Feed("y"));
    auto m = r.Next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->size(), 65535u);
    EXPECT_EQ(m->back(), 'y');
}

TEST(TcpStream, ALongConnectionDoesNotKeepWhatWasHandedOut) {
    TcpStreamReader r;
    const std::string framed = TcpFrame(kA);
    for (int i = 0; i < 10000; ++i) {
        // Each message arrives with the first byte of the next one.
        ASSERT_TRUE(r.Feed(i == 0 ? framed + framed.substr(0, 1) : framed.substr(1) + framed.substr(0, 1)));
        ASSERT_EQ(r.Next(), kA) << i;
        // Only the first byte of the next frame may remain; a reader that kept old messages would
        // fail here within the first rounds.
        ASSERT_LE(r.Buffered(), 1u);
    }
}

TEST(TcpStream, FrameCarriesTheLengthBigEndian) {
    // kA is 12 header bytes, 17 for the name and 4 for type and class, 33 in all, so the high
    // length byte is zero and one char holds the rest.
    EXPECT_EQ(TcpFrame(kA).substr(0, 2), std::string("\0", 1) + static_cast<char>(kA.size()));
    EXPECT_EQ(TcpFrame(std::string(300, 'x')).substr(0, 2), "\x01\x2c");
    // The largest 16-bit length still gets its 2-byte prefix, 65535 + 2 = 65537. One byte more
    // cannot be expressed and gives an empty string.
    EXPECT_EQ(TcpFrame(std::string(65535, 'x')).size(), 65537u);
    EXPECT_EQ(TcpFrame(std::string(65536, 'x')), "");
}

}  // namespace
