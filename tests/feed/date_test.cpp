/*
 * Checks conversion of date strings to UTC Unix seconds by running tables of texts through the
 * parsers. Most rows spell the same instant, kT, in different ways, so a wrong offset, zone or
 * field order shows up as a difference from one constant. The RFC 3339 table goes through both
 * parse_rfc3339 and parse_date, the looser RFC 2822 table through parse_date alone. The last test
 * calls to_unix directly, with no text involved.
 */
#include "vantrel/feed/date.h"

#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace vantrel::feed {
namespace {

struct Case {
    std::string_view text;
    // Refusal is nullopt and not a special number, because negative values are real results:
    // 1969-12-31T23:59:59Z is -1.
    std::optional<std::int64_t> seconds;
};

// 2024-03-05T10:20:30Z
constexpr std::int64_t kT = 1709634030;

// Missing parts count as zero, or as day 1: without seconds the result is kT - 30, and a bare date
// gives midnight, kT - 37230, since 10 * 3600 + 20 * 60 + 30 = 37230.
TEST(FeedDate, Rfc3339AndW3cProfile) {
    const Case cases[] = {
        {"2024-03-05T10:20:30Z", kT},
        {"2024-03-05t10:20:30z", kT},
        {"2024-03-05 10:20:30Z", kT},
        {"2024-03-05T10:20:30.999Z", kT},  // fractions dropped, not rounded
        {"2024-03-05T11:20:30+01:00", kT},
        {"2024-03-05T05:20:30-0500", kT},
        {"2024-03-05T10:20:30", kT},  // no zone: UTC
        {"2024-03-05T10:20Z", kT - 30},
        {"2024-03-05", kT - 37230},
        {"2024-03", 1709251200},
        {"  2024-03-05T10:20:30Z\n", kT},
        {"1969-12-31T23:59:59Z", -1},
        {"2016-12-31T23:59:60Z", 1483228799},  // leap second: last second of the minute
        {"2024-02-29T00:00:00Z", 1709164800},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-03-05T24:00:00Z", std::nullopt},
        {"2024-03-05T10:20:30+25:00", std::nullopt},
        {"2024-03-05T10:20:30 nonsense", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_rfc3339(c.text), c.seconds);
        // The general parser must agree on every row, refusals included, so its wider rules may
        // not rescue an impossible date such as 2023-02-29.
        EXPECT_EQ(parse_date(c.text), c.seconds);
    }
}

// Named zones are given as local time: 02:20:30 PST is eight hours behind UTC, hence 10:20:30 and
// kT.
TEST(FeedDate, Rfc2822AsFoundInTheWild) {
    const Case cases[] = {
        {"Tue, 05 Mar 2024 10:20:30 GMT", kT},
        {"Tue, 05 Mar 2024 10:20:30 +0000", kT},
        {"Tue, 5 Mar 2024 11:20:30 +0100", kT},
        {"Tue, 05 Mar 2024 02:20:30 PST", kT},
        {"Tue, 05 Mar 2024 05:20:30 EST", kT},
        {"Tue, 05 Mar 2024 06:20:30 EDT", kT},
        {"Tue, 05 Mar 2024 11:20:30 CET", kT},
        {"Tue, 05 Mar 2024 10:20:30 Z", kT},
        {"Tue, 05 Mar 2024 10:20:30 A", kT},  // military letters read as UTC
        {"Tue, 05 Mar 2024 10:20:30", kT},    // no zone: UTC
        {"Tue, 05 Mar 2024 11:20:30 +01:00", kT},
        {"Tue, 05 Mar 2024 11:20:30 GMT+0100", kT},
        {"Tue, 05 Mar 2024 10:20:30 GMT (Coordinated Universal Time)", kT},
        {"Tuesday, 05 March 2024 10:20:30 GMT", kT},
        {"Tue 05 Mar 2024 10:20:30 GMT", kT},
        {"05 Mar 2024 10:20:30 GMT", kT},
        {"Tue, 05 Mar 24 10:20:30 GMT", kT},         // 00-49: 20xx
        {"Fri, 05 Mar 99 10:20:30 GMT", 920629230},  // 50-99: 19xx
        {"Tue, 05-Mar-24 10:20:30 GMT", kT},
        {"Tue, 05 Mar 2024 10:20 GMT", kT - 30},
        {"Mar 5, 2024 10:20:30 GMT", kT},
        {"Tuesday, March 5, 2024 10:20:30 AM", kT},
        {"Tue, Mar 05 2024 10:20:30 PM", kT + 12 * 3600},
        {"Tue, 05 Mar 2024", kT - 37230},
        {"Tue, 05 Mar 2024 10:20:30.5 GMT", kT},
        {"Tue, 05 Mar 2024 10:20:30 +0000\r\n", kT},
        {"2024-03-05T10:20:30Z", kT},  // ISO dates in pubDate
        {"Tue, 31 Feb 2024 10:20:30 GMT", std::nullopt},
        {"Tue, 05 Foo 2024 10:20:30 GMT", std::nullopt},
        {"mar, 05 mars 2024 10:20:30 +0100", std::nullopt},  // only English names
        {"Tue, 05 Mar 2024 10:61:30 GMT", std::nullopt},
        {"Tue, 05 Mar 2024 10:20:30 QQQ", std::nullopt},
        {"yesterday", std::nullopt},
        {"1518478934", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_date(c.text), c.seconds);
    }
}

// Arguments run from year down to second. The March dates test the century rule: 2000 has a 29
// February, so 1 March is 60 days after 1 January, while in 1900 it is 59.
TEST(FeedDate, ToUnixAcrossEras) {
    EXPECT_EQ(to_unix(1970, 1, 1, 0, 0, 0), 0);
    EXPECT_EQ(to_unix(2000, 3, 1, 0, 0, 0), 951868800);
    EXPECT_EQ(to_unix(1900, 3, 1, 0, 0, 0), -2203891200);
    EXPECT_EQ(to_unix(9999, 12, 31, 23, 59, 59), 253402300799);
    EXPECT_EQ(to_unix(1, 1, 1, 0, 0, 0), -62135596800);
}

}  // namespace
}  // namespace vantrel::feed
