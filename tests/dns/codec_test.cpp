// modDNS codec: name compression and decoding, big-endian
// numbers, type and response-code texts, reverse names.
#include "dns/codec.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <vector>
#include <string>

namespace {

// A byte string from numbers and characters.
std::string B(std::initializer_list<int> bytes) {
    // The cast keeps the low eight bits, so 0xC0 becomes that one byte even where char is signed.
    // A zero in the list is stored like any other byte, which a plain string literal would end at.
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// The wire form of a name, uncompressed: "host.example.com" -> 4host7example3com0.
std::string Wire(const std::string& name) {
    // Empty labels are skipped, so a trailing dot changes nothing and "" gives the lone zero byte.
    // Labels are not cut here: one above 63 characters would get a length byte that ZipName does
    // not write, which is why the tests of the cut build their bytes by hand.
    std::string out;
    size_t start = 0;
    while (start < name.size()) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos) dot = name.size();
        if (dot > start) {
            out += static_cast<char>(dot - start);
            out += name.substr(start, dot - start);
        }
        // After the last label dot equals name.size(), so start lands one past the end and the
        // loop stops.
        start = dot + 1;
    }
    return out + '\0';
}

// Twelve bytes is the size of a DNS header, so the first name written after it lies at offset 12,
// the 0x0C seen in many of the expected pointers.
std::string Header() { return std::string(12, '\0'); }

// Comparing the hex texts rather than the raw strings makes a failure readable, since names hold
// zero bytes and bytes outside ASCII.
std::string Hex(const std::string& s) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    // The loop variable must be unsigned: with a signed char, 0xC0 would be negative and c >> 4
    // would index before the digit table.
    for (unsigned char c : s) {
        if (!out.empty()) out += ' ';
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// ExtractName on a copy of `bytes` as the whole message and the rest.
struct Extracted {
    std::string name;
    size_t consumed;
    bool restEmpty;
};
// The decoder shortens rest from the front, so the drop in its size is the number of bytes the
// name took. The name comes back as a string of its own, and no view into bytes outlives the call.
Extracted ExtractAll(const std::string& bytes) {
    std::string_view rest(bytes);
    std::string name = modDNS::ExtractName(bytes, rest);
    return {name, bytes.size() - rest.size(), rest.empty()};
}

// The size test must come first. Without it the subtraction would wrap for a short s, and compare
// would throw on the position.
bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// ---------------------------------------------------------------- ZipName

TEST(ZipName, TailFoundInMessageBecomesPointer) {
    // A pointer is two bytes: the top two bits are set and the other 14 hold the offset. Here 0xC0
    // 0x0C stands for offset 12 and replaces the 13 bytes of example.com with its closing zero.
    std::string msg = Header() + Wire("example.com");  // example.com at offset 12
    EXPECT_EQ(Hex(modDNS::ZipName(msg, "host.example.com")), Hex(B({4, 'h', 'o', 's', 't', 0xC0, 0x0C})));
}

TEST(ZipName, WholeNameFoundGivesOnlyPointer) {
    std::string msg = std::string(40, '\x01') + Wire("host.example.com");  // at offset 40
    EXPECT_EQ(Hex(modDNS::ZipName(msg, "host.example.com")), Hex(B({0xC0, 0x28})));
}

TEST(ZipName, NoMessageNoCompression) {
    // The header is twelve zeros, so the closing zero byte of the name does occur in it. A lone
    // zero byte must still not become a pointer, which would be longer than what it replaces.
    EXPECT_EQ(Hex(modDNS::ZipName("", "host.example.com")), Hex(Wire("host.example.com")));
    EXPECT_EQ(Hex(modDNS::ZipName(Header(), "host.example.com.")), Hex(Wire("host.example.com")));
}

TEST(ZipName, EmptyRootAndDotsGiveTheZeroByte) {
    for (const char* name : {"", ".", "..", "   ", " . ", "...."})
        EXPECT_EQ(Hex(modDNS::ZipName(Header() + Wire("a"), name)), "00") << "\"" << name << "\"";
}

TEST(ZipName, TrailingDotLeadingAndDoubledDots) {
    // Dots with nothing but spaces between them add no label, and spaces around a label are
    // dropped. An empty label written out would be a zero length byte and end the name early.
    std::string expect = Wire("a.b");
    for (const char* name : {"a.b", "a.b.", ".a.b", "a..b", "..a...b..", "  a.b  ", ". a.b"})
        EXPECT_EQ(Hex(modDNS::ZipName("", name)), Hex(expect)) << "\"" << name << "\"";
}

TEST(ZipName, LabelsAreCutTo63Characters) {
    // The surplus of a long label is thrown away, not carried into a second label: 70 times x
    // gives the length 63, 63 times x and then whatever follows the next dot.
    std::string l70(70, 'x'), l64(64, 'y'), l63(63, 'z');
    EXPECT_EQ(Hex(modDNS::ZipName("", l70)), Hex(B({63}) + std::string(63, 'x') + B({0})));
    EXPECT_EQ(Hex(modDNS::ZipName("", l70 + ".com")), Hex(B({63}) + std::string(63, 'x') + Wire("com")));
    EXPECT_EQ(Hex(modDNS::ZipName("", "a." + l64 + ".com.")),
              Hex(B({1, 'a', 63}) + std::string(63, 'y') + Wire("com")));
    EXPECT_EQ(Hex(modDNS::ZipName("", l63 + ".com")), Hex(B({63}) + l63 + Wire("com")));
}

TEST(ZipName, CaseIsKeptAndCompressionIsExact) {
    // The label example takes 8 bytes from offset 12, so 3com0 starts at 20. That is the target
    // expected below when just the last label agrees in case.
    std::string msg = Header() + Wire("example.com");
    EXPECT_EQ(Hex(modDNS::ZipName(msg, "Host.EXAMPLE.COM")), Hex(Wire("Host.EXAMPLE.COM")));
    // Only the tail written in the same case is reused.
    EXPECT_EQ(Hex(modDNS::ZipName(msg, "Host.EXAMPLE.com")),
              Hex(B({4, 'H', 'o', 's', 't', 7, 'E', 'X', 'A', 'M', 'P', 'L', 'E', 0xC0, 20})));
    EXPECT_EQ(Hex(modDNS::ZipName(msg, "HOST.example.com")), Hex(B({4, 'H', 'O', 'S', 'T', 0xC0, 0x0C})));
}

TEST(ZipName, ShortestSuffixOnlyWhenLongerOnesAreAbsent) {
    // Tails are tried from the longest to the shortest: host.example.com and example.com are not
    // in the message, so com at 12 is the one that gets the pointer.
    std::string msg = Header() + Wire("com");  // 3com0 at 12
    EXPECT_EQ(Hex(modDNS::ZipName(msg, "host.example.com")),
              Hex(B({4, 'h', 'o', 's', 't', 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 0xC0, 0x0C})));
}

TEST(ZipName, LaterPassesMatchEarlierPointers) {
    // example.com at 12, then "host" + pointer to 12 at 25: the second pass
    // finds the compressed form of the whole name.
    std::string msg = Header() + Wire("example.com");
    // The expected pointer has 25 written into it, 12 for the header and 13 for example.com, so
    // the test stops here if that layout changes.
    ASSERT_EQ(msg.size(), 25u);
    msg += B({4, 'h', 'o', 's', 't', 0xC0, 0x0C});
    EXPECT_EQ(Hex(modDNS::ZipName(msg, "host.example.com")), Hex(B({0xC0, 25})));
}

TEST(ZipName, MatchAnywhereInTheRawBytes) {
    // The bytes 3com0 inside what would be RDATA or the header still count.
    std::string msg = B({0xAA, 0xBB, 3, 'c', 'o', 'm', 0, 0x99});
    EXPECT_EQ(Hex(modDNS::ZipName(msg, "x.com")), Hex(B({1, 'x', 0xC0, 0x02})));
}

TEST(ZipName, OffsetsAtAndAbove16384AreNeverPointerTargets) {
    // 16384 is 2 to the 14th, one more than the 14 offset bits can hold. The filler byte 0x01
    // followed by itself matches no tail of the names used here, so the offsets stay under the
    // test's control.
    std::string filler(16384, '\x01');
    // Only occurrence at 16384: no pointer, the name is written whole, no failure.
    std::string msg = filler + Wire("host.example.com");
    EXPECT_EQ(Hex(modDNS::ZipName(msg, "host.example.com")), Hex(Wire("host.example.com")));
    msg = std::string(20000, '\x01') + Wire("host.example.com");
    EXPECT_EQ(Hex(modDNS::ZipName(msg, "host.example.com")), Hex(Wire("host.example.com")));

    // The longest tail lies too high, a shorter one low enough.
    msg = Header() + Wire("com") + std::string(20000, '\x01') + Wire("host.example.com");
    EXPECT_EQ(Hex(modDNS::ZipName(msg, "host.example.com")),
              Hex(B({4, 'h', 'o', 's', 't', 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 0xC0, 0x0C})));

    // The highest offset a pointer can hold.
    msg = std::string(16383, '\x01') + Wire("host.example.com");
    // 16383 is 0x3FFF. With the two pointer bits on top it becomes 0xFFFF.
    EXPECT_EQ(Hex(modDNS::ZipName(msg, "host.example.com")), Hex(B({0xFF, 0xFF})));
}

TEST(ZipName, EncodedNamesDecodeBack) {
    // Build a message name by name, as answer assembly does, and read it back.
    const char* names[] = {"example.com.", "host.example.com.", "mail.example.com", "host.example.com",
                           "other.org.",   "www.other.org.",    "com.",             "."};
    std::string msg = Header();
    std::vector<size_t> at;
    for (const char* n : names) {
        // The offset is noted before the name is appended, and ZipName sees the message as it
        // stands at that moment, so a pointer can lead only to names already written.
        at.push_back(msg.size());
        msg += modDNS::ZipName(msg, n);
    }
    for (size_t i = 0; i < at.size(); ++i) {
        std::string expect = names[i];
        // The decoder ends names with a dot whether or not the encoder was given one.
        if (expect.back() != '.') expect += '.';
        std::string_view rest = std::string_view(msg).substr(at[i]);
        EXPECT_EQ(modDNS::ExtractName(msg, rest), expect);
    }
    // Written plainly the eight names take 99 bytes. With pointers they take 49: the second
    // host.example.com, for one, shrinks from 18 bytes to 2.
    EXPECT_LT(msg.size(), Header().size() + 60);  // compression did its job
}

// ------------------------------------------ ZipName against its first form

// The compression as first written, kept as the reference for the faster
// encoder: labels trimmed and cut one at a time, then each pass searches the
// message for every tail with find. Returns the pointers it set in `passes`.
std::string_view RefTrim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    // Just the space character is trimmed. A tab stays part of its label, so "a\t.b." has a first
    // label of two bytes.
    return s;
}

// Works in two steps: the first loop turns the text into length-prefixed labels with a closing
// zero, the second replaces the longest tail found in msg with a pointer and starts over. Each new
// round can match bytes that themselves end in a pointer, which is how a whole name shrinks to two
// bytes. An empty msg gives the plain form.
std::string RefZipName(std::string_view msg, std::string_view name, int* passes = nullptr) {
    std::string enc;
    std::string_view t = RefTrim(name);
    while (!t.empty()) {
        if (t[0] == '.') {
            t = RefTrim(t.substr(1));
            continue;
        }
        size_t dot = t.find('.');
        size_t end = dot == std::string_view::npos ? t.size() : dot;
        // A part longer than 63 is cut first and not trimmed, a shorter one is trimmed. So in "a."
        // followed by 70 spaces and "b.", the second part has 71 characters and yields a label of
        // 63 spaces, without the b.
        std::string_view label = end > 63 ? t.substr(0, 63) : RefTrim(t.substr(0, end));
        // Everything up to and including the dot goes, also what the cut left over, so the surplus
        // cannot turn into another label.
        t.remove_prefix(dot == std::string_view::npos ? t.size() : dot + 1);
        // In "a. .b" the middle part trims to nothing. Writing it would put a zero length byte in
        // the middle and end the name after a.
        if (label.empty()) continue;
        enc += static_cast<char>(label.size());
        enc += label;
    }
    enc += '\0';
    if (passes) *passes = 0;
    if (enc.size() == 1) return enc;
    bool changed = true;
    // The place the last pointer leads to; npos until one has been set.
    size_t target = std::string_view::npos;
    while (changed) {
        changed = false;
        size_t i = 0;
        while (i < enc.size()) {
            unsigned n = static_cast<unsigned char>(enc[i]);
            // Labels have at most 63 bytes, so a value of 192 or more can only be the start of a
            // pointer set in an earlier round. Neither that nor the closing zero is a tail worth
            // replacing.
            if (n == 0 || n >= 192) break;
            // Later rounds search past the last target. A match there ends in a pointer to that
            // target, so the chain leads to ever smaller offsets. Searching from 0 could find
            // bytes ahead of the target, as when 1 b 0xC0 0x10 lies at 12 and the target is 16:
            // the pointer inside them would lead forward.
            size_t from = target == std::string_view::npos ? 0 : target + 1;
            size_t p = msg.find(std::string_view(enc).substr(i), from);
            // find gives the lowest match. If that is already beyond 16383 no other copy of this
            // tail can serve, and the loop goes on to the next shorter one.
            if (p != std::string_view::npos && p < 16384) {
                enc.resize(i);
                // Since p is below 16384, p / 256 is at most 63 and the sum fits a byte. For p =
                // 25 the two bytes are 192 and 25, for p = 16383 they are 255 and 255.
                enc += static_cast<char>(192 + p / 256);
                enc += static_cast<char>(p % 256);
                // The target grows with each round and stays below 16384, so the rounds come to an
                // end.
                target = p;
                changed = true;
                if (passes) ++*passes;
                break;
            }
            i += n + 1;
        }
    }
    return enc;
}

// Both ways of calling the encoder must give the reference's bytes.
void ExpectSameAsReference(const std::string& msg, const std::string& name, size_t limit) {
    // The reference sees just the first limit bytes, as the encoder should. AppendZipName gets the
    // whole buffer, so a match that lies beyond the limit or runs across it would show up as a
    // difference.
    const std::string want = RefZipName(std::string_view(msg).substr(0, limit), name);
    ASSERT_EQ(Hex(modDNS::ZipName(std::string_view(msg).substr(0, limit), name)), Hex(want))
        << "name \"" << name << "\" message " << Hex(msg.substr(0, limit));
    std::string appended = msg;
    modDNS::AppendZipName(appended, limit, name);
    // Appending must leave the bytes already in the buffer alone, those beyond the limit included.
    ASSERT_EQ(Hex(appended.substr(0, msg.size())), Hex(msg)) << "name \"" << name << "\"";
    ASSERT_EQ(Hex(appended.substr(msg.size())), Hex(want)) << "name \"" << name << "\" limit " << limit;
}

TEST(ZipNameReference, TrickyNamesAgainstTrickyMessages) {
    const std::string l62(62, 'q'), l63(63, 'q'), l64(64, 'q'), l70(70, 'q');
    // The names with control bytes are given with their length, because one holds a zero byte that
    // would end a plain literal. Others have labels whose bytes look like length bytes or
    // pointers, which an encoder that scans raw bytes could mistake for structure.
    const std::string names[] = {
        "", ".", "..", " ", "  .  ", "a", "a.", ".a", "a..b", "a. .b", " a . b ", "a.b", "a.b.", "x.b.",
        "b.", "c.a.b.", "c.a.b", "A.b.", "a\t.b.", "\t.", "a b.c.", "a.b. ", " a.b.", "a. b.", ". b.", ".  " + l63 + ".b.",
        l62 + ".b.", l63 + ".b.", l64 + ".b.", l70 + ".b.", l70, "a." + l70, "a.  " + l70 + ".b", "a." + l63 + " .b.",
        "a." + std::string(70, ' ') + "b.", l63 + "." + l63 + "." + l63 + "." + l63 + ".", "a.b.c.d.e.f.g.h.",
        std::string("\xC0\x0C.b.", 5), std::string("a\0b.b.", 6), "host.example.com.", "example.com.", "com.",
        std::string("y.\4.\2.\1\2\xC0\x10.", 11),
    };
    // Earlier copies of tails: whole, as pointers, in the header, cut short at the end, and above the pointer limit.
    const std::string hdr = Header();
    // Several entries are chains. With b at 12, a plus a pointer to 12 at 15 and c plus a pointer
    // to 15 at 19, the name c.a.b. takes three rounds: pointer to 12, then to 15, then to 19, and
    // ends as 0xC0 0x13. The fillers of 16383 and 16384 bytes put a copy of b on the last usable
    // offset and one past it.
    const std::string messages[] = {
        "",
        hdr,
        hdr + Wire("b"),
        hdr + Wire("a.b") + B({0, 1, 0, 1}),
        B({1, 'b', 0}) + hdr,
        hdr + Wire("b") + B({1, 'a', 0xC0, 12}) + B({1, 'c', 0xC0, 15}),
        hdr + B({1, 'a', 0xC0, 12}) + Wire("b") + B({1, 'a', 0xC0, 16}),
        hdr + Wire("a.b").substr(0, 4),
        hdr + B({62}) + l62 + Wire("b") + B({63}) + l63 + B({0xC0, 12 + 63}),
        B({0xC0}) + B({0x0C}) + Wire("b") + B({1, 'x', 0xC0, 2}) + B({1, 'x', 0xC0, 2}),
        std::string(16380, '\x01') + Wire("a.b") + Wire("c.a.b"),
        hdr + Wire("b") + std::string(16400, '\x01') + Wire("a.b") + B({1, 'c', 0xC0, 12}),
        std::string(16383, 'b') + Wire("b") + Wire("c.a.b"),
        std::string(16383, '\xEE') + Wire("b"),
        std::string(16384, '\xEE') + Wire("b"),
        // The name below: its last label (bytes that look like a pointer to 16) lies at 16, and the
        // compressed rest, which starts at 13, overlaps it; a later pass may not reach back before 17.
        std::string(13, '\xEE') + std::string("\1y\1\4\1\2\xC0\x10\0", 9),
        // A name right after the header, and an earlier copy of it inside the header or reaching into it.
        B({0, 0, 0, 1, 'b', 0, 0, 0, 0, 0, 0, 0}) + Wire("b"),
        B({0, 0, 0, 0, 0, 0, 0, 1, 'a', 0, 1, 'a'}) + Wire("b"),
        B({1, 'b', 1, 'b', 1, 'b', 1, 'b', 1, 'b', 1, 'b'}) + Wire("b"),
    };
    // The shorter limits cut messages in the middle of names and pointers. A mismatch ends only
    // that call of the helper, so the remaining combinations still run.
    for (const auto& msg : messages)
        for (const auto& name : names)
            for (size_t limit : {msg.size(), msg.size() / 2, msg.size() > 3 ? msg.size() - 3 : 0})
                ExpectSameAsReference(msg, name, limit);
}

TEST(ZipNameReference, RandomNamesInMessagesOfEarlierNames) {
    // The seed is fixed and numbers are taken with %, not with the library's distributions, whose
    // results differ between implementations. A failing round therefore comes up again on the next
    // run.
    std::mt19937 rng(20240611);
    const char alphabet[] = {'a', 'b', 'A', '.', '.', ' ', '\t', 'c'};
    auto randomName = [&] {
        std::string name;
        const int parts = static_cast<int>(rng() % 7);
        for (int i = 0; i < parts; ++i) {
            const unsigned kind = rng() % 10;
            if (kind == 0) {
                name += std::string(60 + rng() % 8, "ab "[rng() % 3]);  // around the 63 cut
            } else if (kind < 6) {
                name += "abc"[rng() % 3];  // few labels, so names share their tails
            } else {
                const int n = static_cast<int>(rng() % 4);
                // Up to three characters of noise: dots and spaces among them give empty labels
                // and labels that need trimming. The array has no closing zero, so sizeof is the
                // number of characters.
                for (int k = 0; k < n; ++k) name += alphabet[rng() % sizeof alphabet];
            }
            // Without the dot the next part runs on into the same label, which can also push it
            // over 63.
            if (rng() % 4 != 0) name += '.';
        }
        return name;
    };
    int multiPass = 0;
    for (int round = 0; round < 400; ++round) {
        // Header, then names as a builder writes them, with bits of raw data,
        // copies of tails and now and then a long filler past the pointer limit.
        std::string msg = Header();
        // Together with the header this puts the first name between 16382 and 16411, on both sides
        // of the highest offset a pointer can hold.
        if (rng() % 20 == 0) msg += std::string(16370 + rng() % 30, '\x01');
        std::vector<std::string> used;
        for (int n = 0; n < 10; ++n) {
            // Often an earlier name again, or one under it, as answers repeat their owners.
            std::string name = randomName();
            if (!used.empty() && rng() % 2 == 0) name = (rng() % 2 ? "a." : "") + used[rng() % used.size()];
            used.push_back(name);
            int passes = 0;
            const std::string want = RefZipName(msg, name, &passes);
            if (passes >= 2) ++multiPass;
            ExpectSameAsReference(msg, name, msg.size());
            // The limit runs from 0 to the full size, both included.
            ExpectSameAsReference(msg, name, rng() % (msg.size() + 1));
            // A failed ASSERT in the helper returns from the helper alone, so the test has to stop
            // itself here.
            if (HasFatalFailure()) return;
            // What is appended decides what later names can match: a compressed copy, a plain one,
            // a copy cut short or raw bytes. want holds at least the root's zero byte, so the
            // modulo in the third case has no zero divisor.
            switch (rng() % 4) {
                case 0: msg += want; break;
                case 1: msg += RefZipName("", name); break;
                case 2: msg += want.substr(rng() % want.size()); break;
                default:
                    // The literal is in two pieces because the hex escape would otherwise take the
                    // following a and b as further digits. It holds seven bytes, counting the
                    // leading zero.
                    for (int k = 0; k < 3; ++k) msg += static_cast<char>("\0\1\2\xC0" "ab."[rng() % 7]);
            }
        }
    }
    // The random messages reach the later passes, which only pointers written before make possible.
    EXPECT_GT(multiPass, 50);
}

// As replies are built: a header, the question, then its name again as the
// answer's owner, with header bytes that now and then hold part or all of a name.
TEST(ZipNameReference, OwnerAfterItsQuestionWithNamesInTheHeader) {
    std::mt19937 rng(77);
    const std::string names[] = {"a.", "b.", "a.b.", "b.a.", "A.", "ab.", "a.a.", "host.example.com.", "a b."};
    const char bytes[] = {0, 1, 2, 'a', 'b', 'A', '\xC0', 12};
    int inHeader = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string msg;
        for (int i = 0; i < 12; ++i) msg += bytes[rng() % sizeof bytes];
        const std::string& question = names[rng() % std::size(names)];
        const std::string wire = RefZipName("", question);
        // A name of n bytes can start at 0 to 12 - n, and the size test keeps the divisor at 1 or
        // more. host.example.com takes 18 bytes and is left out.
        if (rng() % 8 == 0 && wire.size() <= 12) msg.replace(rng() % (13 - wire.size()), wire.size(), wire);
        // Written plain as well, so that a copy in the header need not have made it a pointer.
        msg += RefZipName(rng() % 2 ? std::string_view(msg) : std::string_view(), question) + B({0, 1, 0, 1});
        const std::string& owner = rng() % 4 ? question : names[rng() % std::size(names)];
        const std::string want = RefZipName(msg, owner);
        const std::string plain = RefZipName("", owner);
        // Two bytes mean the whole owner became one pointer, as the shortest plain form here has
        // three. The message stays well under 256 bytes, so the second byte is the full offset.
        // This counts rounds where the name right after the header also fits but the earlier copy
        // has to win.
        if (want.size() == 2 && static_cast<unsigned char>(want[1]) < 12 && msg.compare(12, plain.size(), plain) == 0)
            ++inHeader;
        ExpectSameAsReference(msg, owner, msg.size());
        // The limit lies between 12 and the full size, so the header is always searched while the
        // question may be cut off.
        ExpectSameAsReference(msg, owner, 12 + rng() % (msg.size() - 11));
        if (HasFatalFailure()) return;
    }
    // Often enough the owner lay whole right after the header and, before that, inside it.
    EXPECT_GT(inHeader, 100) << inHeader;
}

// ------------------------------------------------------------ ExtractName

TEST(ExtractName, Cases) {
    struct Case {
        std::string bytes;
        std::string name;
        size_t consumed;
    };
    // The pointer leads to 255 in a message of 7 bytes. The name itself is complete, so host is
    // kept and 7 bytes count as read. Where the bytes run out inside the name itself, the labels
    // read so far are dropped: 1 a 2 b gives just "incomplete." and uses up the rest.
    const std::string past = B({4, 'h', 'o', 's', 't', 0xC0, 0xFF});
    const Case cases[] = {
        {B({4, 'H', 'O', 'S', 'T', 0}), "host.", 6},
        {B({4, 'H', 'o', 'S', 't', 0, 1, 2}), "host.", 6},
        {B({0}), ".", 1},
        {B({0, 9, 9}), ".", 1},
        {Wire("www.Example.COM"), "www.example.com.", 17},
        {B({4, 'h', 'o', 's', 't'}), "incomplete.", 5},
        {B({4, 'h', 'o', 's'}), "incomplete.", 4},
        {B({}), "incomplete.", 0},
        {B({4, 'h', 'o', 's', 't', 0xC0}), "incomplete.", 6},
        {B({0xC0}), "incomplete.", 1},
        {past, "host.incomplete.", 7},
        {B({1, 'a', 2, 'b'}), "incomplete.", 4},
    };
    for (const auto& c : cases) {
        Extracted e = ExtractAll(c.bytes);
        EXPECT_EQ(e.name, c.name) << Hex(c.bytes);
        EXPECT_EQ(e.consumed, c.consumed) << Hex(c.bytes);
    }
}

// Only A-Z fold, whatever the other bytes, at every place in labels of every
// length; read directly and through a pointer.
TEST(ExtractName, OnlyAsciiCapitalsFoldAtEveryPlace) {
    // Written out instead of using tolower, whose result depends on the locale for bytes above
    // 127.
    auto fold = [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    for (size_t length = 1; length <= 63; ++length) {
        std::string wire, want;
        // Each label goes on where the one before stopped, so all 256 byte values occur for each
        // length. With 63 there are five labels, the last one running from 252 over 255 back to 0
        // and on to 58. Zero bytes and dots inside a label are plain data, as the length byte
        // alone says where it ends.
        for (int b = 0; b < 256; b += static_cast<int>(length)) {
            wire += static_cast<char>(length);
            for (size_t i = 0; i < length; ++i) {
                const auto c = static_cast<unsigned char>((b + static_cast<int>(i)) & 0xFF);
                wire += static_cast<char>(c);
                want += fold(c);
            }
            want += '.';
        }
        const std::string msg = Header() + wire + '\0';
        Extracted e = ExtractAll(msg.substr(12));
        ASSERT_EQ(Hex(e.name), Hex(want)) << "labels of " << length;
        std::string_view rest = std::string_view(msg).substr(12);
        ASSERT_EQ(Hex(modDNS::ExtractName(msg, rest)), Hex(want)) << "labels of " << length;
        // The name at 12 is reached from a second one behind it, so the fold is also checked on
        // labels read after a jump.
        const std::string withPointer = msg + B({1, 'X', 0xC0, 12});
        rest = std::string_view(withPointer).substr(msg.size());
        ASSERT_EQ(Hex(modDNS::ExtractName(withPointer, rest)), Hex("x." + want)) << "labels of " << length;
        EXPECT_TRUE(rest.empty());
        EXPECT_EQ(Hex(modDNS::UnzipName(msg, 12)), Hex(want)) << "labels of " << length;
    }
}

// ExtractNameInto says whether the labels it read before a pointer held a
// capital: the question's case is kept only then. Short and long names
// (the fold goes by words), a capital in the last byte, one behind a pointer.
TEST(ExtractName, IntoTellsOfCapitalsBeforeAPointer) {
    // The capital in Example must not count for names that point to it. Just the labels in front
    // of the pointer decide the result.
    const std::string target = Header() + Wire("Example.com");
    // The characters @, [, ` and { are the direct neighbours of A-Z and a-z, where a fold that
    // handles several bytes at a time could be off by one. The last case has a capital but no end,
    // and an incomplete name reports false.
    const struct {
        std::string bytes;
        bool upper;
    } cases[] = {
        {Wire("host"), false},
        {Wire("hOst"), true},
        {Wire("www.example.com"), false},
        {Wire("www.example.coM"), true},
        {Wire("Www.example.com"), true},
        {Wire("www.example.com.wwwwwwww"), false},
        {Wire("0-9@[`{.example"), false},
        {B({0}), false},
        {B({3, 'w', 'w', 'w', 0xC0, 12}), false},
        {B({3, 'w', 'W', 'w', 0xC0, 12}), true},
        {B({4, 'h', 'O', 's', 't'}), false},
    };
    for (const auto& c : cases) {
        const std::string msg = target + c.bytes;
        std::string_view rest = std::string_view(msg).substr(target.size());
        std::string name;
        EXPECT_EQ(modDNS::ExtractNameInto(msg, rest, name), c.upper) << Hex(c.bytes) << " " << name;
    }
}

TEST(ExtractName, IncompleteEmptiesRest) {
    std::string bytes = B({4, 'h', 'o', 's', 't'});
    std::string_view rest(bytes);
    EXPECT_EQ(modDNS::ExtractName(bytes, rest), "incomplete.");
    EXPECT_TRUE(rest.empty());
}

TEST(ExtractName, RestIsWhatFollows) {
    std::string msg = Header() + Wire("example.com") + B({0x00, 0x01, 0x00, 0x01});
    std::string_view rest = std::string_view(msg).substr(12);
    EXPECT_EQ(modDNS::ExtractName(msg, rest), "example.com.");
    EXPECT_EQ(Hex(std::string(rest)), "00 01 00 01");
}

TEST(ExtractName, PointersIntoTheMessage) {
    std::string msg = Header() + Wire("Example.COM");  // 12
    size_t second = msg.size();
    msg += B({3, 'W', 'w', 'W', 0xC0, 12, 0xAB});
    std::string_view rest = std::string_view(msg).substr(second);
    EXPECT_EQ(modDNS::ExtractName(msg, rest), "www.example.com.");
    EXPECT_EQ(Hex(std::string(rest)), "AB");  // the pointer ends the name

    // Following a pointer to the root adds no label: after a it gives "a.", not "a..", and on its
    // own it gives the single dot.
    std::string rootMsg = B({0}) + B({1, 'a', 0xC0, 0x00});
    rest = std::string_view(rootMsg).substr(1);
    EXPECT_EQ(modDNS::ExtractName(rootMsg, rest), "a.");
    std::string m2 = B({0, 0xC0, 0x00});
    rest = std::string_view(m2).substr(1);
    EXPECT_EQ(modDNS::ExtractName(m2, rest), ".");
}

TEST(ExtractName, PointerOffsetUsesLow14Bits) {
    // 0xC1 0x00 points to 256; 0xFF 0x?? to 16128 + ??.
    std::string msg = std::string(256, '\x05') + Wire("far");
    // The first byte gives 0xC1 & 0x3F = 1, so the offset is 1 * 256 + 0. If those six bits were
    // lost, the pointer would lead to offset 0 and the run of fives there, not to far.
    size_t at = msg.size();
    msg += B({0xC1, 0x00});
    std::string_view rest = std::string_view(msg).substr(at);
    EXPECT_EQ(modDNS::ExtractName(msg, rest), "far.");
}

TEST(ExtractName, NestedTargetIncompleteKeepsOuterLabels) {
    // 0: 1 b -> pointer to 0x50 (past the end); 4: 1 a -> pointer to 0.
    std::string msg = B({1, 'b', 0xC0, 0x50, 1, 'a', 0xC0, 0x00});
    // Reading starts at 4: label a, jump to 0, label b, then a jump to 80, far behind the 8 bytes
    // there are. The labels gathered on the way stay in front of "incomplete.".
    std::string_view rest = std::string_view(msg).substr(4);
    EXPECT_EQ(modDNS::ExtractName(msg, rest), "a.b.incomplete.");
    EXPECT_TRUE(rest.empty());  // the name itself was complete: 4 bytes consumed
}

TEST(ExtractName, LengthBytes64To191AreLabels) {
    // Length bytes from 64 to 191 have one or none of the pointer's two bits set together, so they
    // are read as plain lengths. For 191 the name uses 1 + 191 + 1 = 193 bytes.
    std::string l64 = B({64}) + std::string(64, 'Q') + B({0});
    EXPECT_EQ(ExtractAll(l64).name, std::string(64, 'q') + ".");
    std::string l191 = B({191}) + std::string(191, 'r') + B({0});
    EXPECT_EQ(ExtractAll(l191).name, std::string(191, 'r') + ".");
    EXPECT_EQ(ExtractAll(l191).consumed, 193u);
}

TEST(ExtractName, PointerLoopsTerminate) {
    const std::string loops[] = {
        B({0xC0, 0x00}),                      // points at itself
        B({0xC0, 0x02, 0xC0, 0x00}),          // two pointers in a ring
        B({1, 'a', 0xC0, 0x00}),              // a label and back
        B({1, 'a', 0xC0, 0x04, 1, 'b', 0xC0, 0x00}),
        B({63}) + std::string(63, 'x') + B({0xC0, 0x00}),  // long labels in a loop
    };
    // Besides ending, the decoder has to mark the result as incomplete and keep it bounded, since
    // a label inside the loop is added again on every turn.
    for (const auto& msg : loops) {
        Extracted e = ExtractAll(msg);
        EXPECT_TRUE(EndsWith(e.name, "incomplete.")) << Hex(msg) << " gave " << e.name;
        EXPECT_LE(e.name.size(), 8192u);
        EXPECT_TRUE(EndsWith(modDNS::UnzipName(msg, 0), "incomplete.")) << Hex(msg);
    }
}

TEST(ExtractName, PointerChainsThroughManyNamesTerminate) {
    // A long chain of distinct pointers, each label of 63 bytes: the decoder
    // must not build an enormous name.
    std::string msg;
    for (int i = 0; i < 200; ++i) {
        // An entry is 1 + 63 + 2 = 66 bytes, so the last pointer leads to 13200, which still fits
        // in 14 bits. Followed to the end, the chain would give 200 * 64 = 12800 characters, more
        // than the 8192 allowed, so the bound really has to act.
        size_t next = msg.size() + 66;
        msg += B({63}) + std::string(63, 'a') + B({0xC0 | static_cast<int>(next >> 8), static_cast<int>(next & 0xFF)});
    }
    msg += B({0});
    Extracted e = ExtractAll(msg);
    EXPECT_LE(e.name.size(), 8192u);
}

TEST(ExtractName, RandomBytesNeverBreakTheDecoder) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        std::string msg(rng() % 80, '\0');
        for (auto& c : msg) {
            unsigned r = rng() % 10;
            // Mostly small lengths and pointers, so that names chain and loop.
            c = static_cast<char>(r < 4 ? rng() % 8 : r < 7 ? 0xC0 | (rng() % 2) : rng() % 256);
        }
        // at == msg.size() is included: the rest is then empty and the decoder still has to return
        // a name.
        for (size_t at = 0; at <= msg.size(); ++at) {
            std::string_view rest = std::string_view(msg).substr(at);
            size_t before = rest.size();
            std::string name = modDNS::ExtractName(msg, rest);
            ASSERT_FALSE(name.empty());
            ASSERT_EQ(name.back(), '.');
            ASSERT_LE(name.size(), 8192u);
            ASSERT_LE(rest.size(), before);
            std::string u = modDNS::UnzipName(msg, at);
            // UnzipName gives an empty string for the root, where ExtractName gives a dot.
            ASSERT_TRUE(u.empty() || u.back() == '.');
        }
    }
}

TEST(ZipName, RandomNamesDecodeBackFromOneMessage) {
    std::mt19937 rng(777);
    const char* labels[] = {"a", "b", "com", "example", "www", "mail", "x", "in-addr", "arpa", "Ab"};
    for (int round = 0; round < 200; ++round) {
        std::string msg = Header();
        std::vector<std::pair<size_t, std::string>> written;
        for (int n = 0; n < 12; ++n) {
            std::string name;
            int count = static_cast<int>(rng() % 5);
            for (int i = 0; i < count; ++i) name += std::string(labels[rng() % 10]) + ".";
            // The root is noted as a dot because that is what the decoder returns for it. The
            // offset is taken before the name is appended.
            written.emplace_back(msg.size(), name.empty() ? "." : name);
            msg += modDNS::ZipName(msg, name);
            msg += B({0, 1, 0, 1});  // type and class, as in a question
        }
        for (const auto& [at, name] : written) {
            std::string expect;
            // Names with Ab are encoded in their own case and do not share tails with ab, but both
            // decode to small letters.
            for (char c : name) expect += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            std::string_view rest = std::string_view(msg).substr(at);
            ASSERT_EQ(modDNS::ExtractName(msg, rest), expect) << Hex(msg);
            // The four bytes after the name must come next in rest, which shows that a name ending
            // in a pointer uses exactly its own bytes and none of the target's.
            ASSERT_EQ(Hex(std::string(rest.substr(0, 4))), "00 01 00 01");
        }
    }
}

// -------------------------------------------------------------- UnzipName

TEST(UnzipName, Cases) {
    // UnzipName takes an offset instead of a rest. An offset at or beyond the end counts as
    // incomplete, and so does a name cut short, whatever labels came before.
    std::string msg = B({0}) + Wire("COM") + B({1, 'a', 0xC0, 1}) + B({1, 'x', 3, 'y'});
    // 0: root; 1: com; 6: a -> com; 10: x then a label running past the end
    EXPECT_EQ(modDNS::UnzipName(msg, 0), "");
    EXPECT_EQ(modDNS::UnzipName(msg, 1), "com.");
    EXPECT_EQ(modDNS::UnzipName(msg, 6), "a.com.");
    EXPECT_EQ(modDNS::UnzipName(msg, 10), "incomplete.");  // the whole result, not x.incomplete.
    EXPECT_EQ(modDNS::UnzipName(msg, msg.size()), "incomplete.");
    EXPECT_EQ(modDNS::UnzipName(msg, 100000), "incomplete.");
    std::string onePointerByte = B({1, 'a', 0xC0});
    EXPECT_EQ(modDNS::UnzipName(onePointerByte, 0), "incomplete.");
    std::string labelAtEnd = B({1, 'a'});
    EXPECT_EQ(modDNS::UnzipName(labelAtEnd, 0), "incomplete.");
}

// -------------------------------------------------------- Short and Long

TEST(ExtractShort, Cases) {
    struct Case {
        std::string bytes;
        uint16_t value;
        size_t left;
    };
    // With fewer than two bytes the value is 0 and the leftover byte is used up as well, so a
    // caller cannot tell this from a real zero by the value.
    const Case cases[] = {
        {B({0xFF, 0xFF}), 65535, 0}, {B({0x00, 0x35}), 53, 0}, {B({0x12, 0x34, 0x56}), 0x1234, 1},
        {B({0x01}), 0, 0},           {B({}), 0, 0},            {B({0x80, 0x00}), 32768, 0},
    };
    for (const auto& c : cases) {
        std::string_view rest(c.bytes);
        EXPECT_EQ(modDNS::ExtractShort(rest), c.value) << Hex(c.bytes);
        EXPECT_EQ(rest.size(), c.left) << Hex(c.bytes);
    }
}

TEST(ExtractLong, Cases) {
    struct Case {
        std::string bytes;
        int32_t value;
        size_t left;
    };
    // Values with the top bit set do not turn negative but are held at 2147483647; one below that
    // passes unchanged. Fewer than four bytes give 0 and empty the rest.
    const Case cases[] = {
        {B({0xFF, 0xFF, 0xFF, 0xFF}), 2147483647, 0},
        {B({0x80, 0x00, 0x00, 0x00}), 2147483647, 0},
        {B({0x7F, 0xFF, 0xFF, 0xFF}), 2147483647, 0},
        {B({0x7F, 0xFF, 0xFF, 0xFE}), 2147483646, 0},
        {B({0x00, 0x01, 0x51, 0x80}), 86400, 0},
        {B({0x00, 0x00, 0x00, 0x00, 0x09}), 0, 1},
        {B({0x01, 0x02, 0x03}), 0, 0},
        {B({0x01}), 0, 0},
        {B({}), 0, 0},
    };
    for (const auto& c : cases) {
        std::string_view rest(c.bytes);
        EXPECT_EQ(modDNS::ExtractLong(rest), c.value) << Hex(c.bytes);
        EXPECT_EQ(rest.size(), c.left) << Hex(c.bytes);
    }
}

TEST(MakeShort, TwoBytesTwosComplement) {
    // Just the low 16 bits are written: 70000 - 65536 = 4464, which is 0x1170, and -1 gives the
    // same bytes as 65535.
    const std::pair<long long, std::string> cases[] = {
        {-1, B({0xFF, 0xFF})},   {0, B({0, 0})},       {53, B({0, 0x35})},       {256, B({1, 0})},
        {65535, B({0xFF, 0xFF})}, {65536, B({0, 0})},  {-2, B({0xFF, 0xFE})},    {-32768, B({0x80, 0})},
        {-256, B({0xFF, 0})},    {70000, B({0x11, 0x70})},
    };
    for (const auto& [n, bytes] : cases) EXPECT_EQ(Hex(modDNS::MakeShort(n)), Hex(bytes)) << n;
}

TEST(MakeLong, FourBytesTwosComplementFractionDropped) {
    // The fraction is cut towards zero, so -1.5 becomes -1 and -0.5 becomes 0. Both the signed and
    // the unsigned 32-bit range are taken, which is why 2147483648 and -2147483648 give the same
    // bytes.
    const std::pair<double, std::string> cases[] = {
        {86400, B({0x00, 0x01, 0x51, 0x80})},
        {0, B({0, 0, 0, 0})},
        {-1, B({0xFF, 0xFF, 0xFF, 0xFF})},
        {-2, B({0xFF, 0xFF, 0xFF, 0xFE})},
        {1.9, B({0, 0, 0, 1})},
        {-1.5, B({0xFF, 0xFF, 0xFF, 0xFF})},
        {-0.5, B({0, 0, 0, 0})},
        {2147483647, B({0x7F, 0xFF, 0xFF, 0xFF})},
        {2147483648.0, B({0x80, 0, 0, 0})},
        {-2147483648.0, B({0x80, 0, 0, 0})},
        {4294967295.0, B({0xFF, 0xFF, 0xFF, 0xFF})},
        {3600.999, B({0, 0, 0x0E, 0x10})},
    };
    for (const auto& [n, bytes] : cases) EXPECT_EQ(Hex(modDNS::MakeLong(n)), Hex(bytes)) << n;
}

TEST(AppendShortLong, AppendToTheBuffer) {
    // The buffer starts with a byte of its own to show that the numbers go behind it and replace
    // nothing.
    std::string out = "x";
    modDNS::AppendShort(out, 0x1234);
    modDNS::AppendLong(out, -1);
    modDNS::AppendLong(out, 86400);
    EXPECT_EQ(Hex(out), Hex(std::string("x").append(B({0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0x51, 0x80}))));
}

TEST(ShortLong, RoundTrip) {
    for (long long n : {0LL, 1LL, 255LL, 256LL, 40000LL, 65535LL}) {
        std::string s = modDNS::MakeShort(n);
        std::string_view rest(s);
        EXPECT_EQ(modDNS::ExtractShort(rest), n);
    }
    // The values stop at 2147483647, because ExtractLong holds larger ones at that number and they
    // would not come back.
    for (double n : {0.0, 1.0, 300.0, 86400.0, 2147483647.0}) {
        std::string s = modDNS::MakeLong(n);
        std::string_view rest(s);
        EXPECT_EQ(modDNS::ExtractLong(rest), static_cast<int32_t>(n));
    }
}

// ------------------------------------------------------------------ texts

TEST(RTypeN, TableAndUnknown) {
    // Codes without an entry become TYPE and the number, also those between known ones such as 98,
    // and 0.
    const std::pair<int, const char*> cases[] = {
        {1, "A"},      {2, "NS"},     {3, "MD"},    {4, "MF"},      {5, "CNAME"},  {6, "SOA"},
        {7, "MB"},     {8, "MG"},     {9, "MR"},    {10, "NULL"},   {11, "WKS"},   {12, "PTR"},
        {13, "HINFO"}, {14, "MINFO"}, {15, "MX"},   {16, "TXT"},    {252, "AXFR"}, {253, "MAILB"},
        {254, "MAILA"}, {255, "*"},   {28, "AAAA"}, {33, "SRV"},    {44, "SSHFP"}, {65, "HTTPS"},
        {257, "CAA"},  {251, "IXFR"}, {17, "TYPE17"}, {99, "SPF"}, {98, "TYPE98"}, {0, "TYPE0"}, {256, "TYPE256"},
        {1001, "TYPE1001"}, {65280, "TYPE65280"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(modDNS::RTypeN(code), text) << code;
}

TEST(RCodeN, TableAndUnknown) {
    const std::pair<int, const char*> cases[] = {
        {0, "No Error"},
        {1, "Format Error - could not interpret the query."},
        {2, "Server Failure."},
        {3, "Name does not exist!"},
        {4, "Not implemented - no support for this query type."},
        {5, "Refused - will not answer this client or this query type."},
        {6, "Unknown error."},
        {15, "Unknown error."},
        {-1, "Unknown error."},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(modDNS::RCodeN(code), text) << code;
}

TEST(SectionNames, OneToFour) {
    // The names are indexed from 1, so the first section is not at index 0.
    EXPECT_EQ(modDNS::SectionNames[1], "Question");
    EXPECT_EQ(modDNS::SectionNames[2], "Answer");
    EXPECT_EQ(modDNS::SectionNames[3], "Authority");
    EXPECT_EQ(modDNS::SectionNames[4], "Additional");
}

// ---------------------------------------------------------- reverse names

TEST(IPToArpa, ReversedBytes) {
    // Parts are read as decimal numbers, so 010 is ten and its leading zero is gone. Missing parts
    // at the end count as 0: 10.1 is taken as 10.1.0.0.
    const std::pair<const char*, const char*> cases[] = {
        {"1.2.3.4", "4.3.2.1.in-addr.arpa."},
        {"192.168.0.1", "1.0.168.192.in-addr.arpa."},
        {"010.000.000.001", "1.0.0.10.in-addr.arpa."},
        {"10.1", "0.0.1.10.in-addr.arpa."},
        {"", "0.0.0.0.in-addr.arpa."},
    };
    for (const auto& [ip, arpa] : cases) EXPECT_EQ(modDNS::IPToArpa(ip), arpa) << ip;
}

TEST(ArpaToIP, Cases) {
    const std::pair<const char*, const char*> cases[] = {
        {"1.0.168.192.in-addr.arpa.", "192.168.0.1"},
        {"4.3.2.1.in-addr.arpa.", "1.2.3.4"},
        {"3.2.1.in-addr.arpa.", "0.1.2.3"},
        {"1.in-addr.arpa.", "0.0.0.1"},
        {".in-addr.arpa.", "0.0.0.0"},
        {"1.0.168.192.IN-ADDR.ARPA.", "0.0.0.0"},
        {"1.0.168.192.in-addr.arpa", "0.0.0.0"},
        {"in-addr.arpa.", "0.0.0.0"},
        {"example.com.", "0.0.0.0"},
        {"", "0.0.0.0"},
        {"300.1.1.1.in-addr.arpa.", "1.1.1.0"},
        {"-5.1.1.1.in-addr.arpa.", "1.1.1.5"},
        {"5.4.3.2.1.in-addr.arpa.", "2.3.4.5"},
        {"a.b.c.d.in-addr.arpa.", "0.0.0.0"},
        {"01.002.3x.4.in-addr.arpa.", "4.3.2.1"},
        {"1..2.3.in-addr.arpa.", "3.2.0.1"},
    };
    for (const auto& [name, ip] : cases) {
        EXPECT_EQ(modDNS::ArpaToIP(name), ip) << name;
        // The data has four bytes for names that are no reverse names too.
        EXPECT_EQ(modDNS::ArpaToData(name).size(), 4u) << name;
    }
}

TEST(ArpaToIP, RoundTripWithIPToArpa) {
    // These addresses have four parts without leading zeros. Other spellings would come back in
    // this plain form and not as they were given.
    for (const char* ip : {"1.2.3.4", "192.168.0.1", "10.0.0.255", "255.255.255.255", "0.0.0.1"})
        EXPECT_EQ(modDNS::ArpaToIP(modDNS::IPToArpa(ip)), ip);
}

}  // namespace
