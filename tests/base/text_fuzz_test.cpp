// Inputs found by fuzzing the text readers.
#include <gtest/gtest.h>

#include "base/text.h"

namespace {

// The clock counts nanoseconds in 64 bits, so it ends in April 2262; a
// date after that must not wrap round to some earlier time.
TEST(ParseDateTimeFuzz, DateBeyondTheClockRangeReadsAsItsLatestTime) {
    const auto limit = text::ParseDateTime("2262-01-01 00:00:00");
    ASSERT_TRUE(limit);
    for (const char* s : {"9020-01-15 17:30:00", "9999-12-31 23:59:59", "2263-01-01", "3000-06-01 12:00"}) {
        const auto t = text::ParseDateTime(s);
        ASSERT_TRUE(t) << s;
        EXPECT_GT(*t, *limit) << s;
        // Written and read again it stays the same time.
        const auto again = text::ParseDateTime(text::FormatDateTime(*t));
        ASSERT_TRUE(again) << s;
        EXPECT_EQ(*again, *t) << s;
    }
}

}  // namespace
