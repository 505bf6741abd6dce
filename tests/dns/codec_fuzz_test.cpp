// Names found by fuzzing the codec through query intake.
#include <gtest/gtest.h>

#include <string>

#include "dns/codec.h"

namespace {

// Strict decoders (dig among them) take a pointer only to an earlier
// offset than the one before it. Bytes inside a label can look like a
// name followed by a pointer that leads forward; compression must not
// point there.
TEST(ZipNameFuzz, PointerChainsOnlyLeadBackwards) {
    std::string msg(12, '\0');
    msg += std::string("\x01" "b" "\xc0\x10", 4);   // 12: looks like b + pointer to 16
    msg += std::string("\x04root\x04test\x00", 11);  // 16: root.test.
    EXPECT_EQ(modDNS::ZipName(msg, "b.root.test."), std::string("\x01" "b" "\xc0\x10", 4));

    // The same bytes after the name they point to are a fine target.
    std::string later(12, '\0');
    later += std::string("\x04root\x04test\x00", 11);  // 12
    later += std::string("\x01" "b" "\xc0\x0c", 4);    // 23: b.root.test.
    EXPECT_EQ(modDNS::ZipName(later, "b.root.test."), std::string("\xc0\x17", 2));
}

}  // namespace
