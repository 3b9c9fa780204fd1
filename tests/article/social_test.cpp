// Pieces of social posts: tweet dates, bylines and fake-link spans.
#include "article/social.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

namespace vantrel::social {
namespace {

// Local time comes from the process-wide TZ variable, so every PostDate test starts by pinning it
// to UTC. A test that sets another zone, as the New York one does, then can't shift the results of
// the next.
class PostDate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(setenv("TZ", "UTC", 1), 0);
        // Makes the C library read the changed TZ; setting the variable alone need not reach its
        // cached zone.
        tzset();
    }
};

// The offset is taken off the written time: 17:05 at +01:30 gives 15:35, and 23:30 at -01:00 on 31
// December lands in the next year. Seconds are dropped, so the leap second :60 stays at 23:59. A
// missing zone, missing seconds, an empty fraction, an offset without a colon and a trailing space
// each give nullopt.
TEST_F(PostDate, FormatsRfc3339InLocalTime) {
    const struct {
        const char* input;
        std::optional<std::string> expected;
    } cases[] = {
        {"2024-03-01T17:05:09Z", "1 Mar 2024 17:05"},
        {"2024-03-01t17:05:09.123456z", "1 Mar 2024 17:05"},
        {"2024-03-01 17:05:09+01:30", "1 Mar 2024 15:35"},
        {"2023-12-31T23:30:00-01:00", "1 Jan 2024 00:30"},
        {"2024-02-29T00:00:00Z", "29 Feb 2024 00:00"},
        {"2016-12-31T23:59:60Z", "31 Dec 2016 23:59"},
        {"0001-01-01T00:00:00Z", "1 Jan 0001 00:00"},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2024-03-01T17:05:09", std::nullopt},
        {"2024-03-01T17:05Z", std::nullopt},
        {"2024-03-01T24:00:00Z", std::nullopt},
        {"2024-03-01T17:05:09.Z", std::nullopt},
        {"2024-03-01T17:05:09+0100", std::nullopt},
        {"2024-03-01T17:05:09Z ", std::nullopt},
        {"Fri, 01 Mar 2024 17:05:09 GMT", std::nullopt},
        {"", std::nullopt},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(format_post_date(c.input), c.expected);
    }
}

// New York is four hours behind UTC in July and five in January, so the same 03:00 falls on the
// previous day at 23:00 and at 22:00.
TEST_F(PostDate, UsesTheLocalTimeZone) {
    ASSERT_EQ(setenv("TZ", "America/New_York", 1), 0);
    tzset();
    EXPECT_EQ(format_post_date("2024-07-04T03:00:00Z"), "3 Jul 2024 23:00");
    EXPECT_EQ(format_post_date("2024-01-04T03:00:00Z"), "3 Jan 2024 22:00");
}

// Leading dashes and spaces go and runs of spaces shrink to one, but the entity `&mdash;` is plain
// text and stays. A bracket with no name before it becomes the name, an empty text becomes "Post",
// and without a closing bracket the rest is the date.
TEST(Byline, SplitsNameHandleAndDate) {
    const struct {
        const char* input;
        Byline expected;
    } cases[] = {
        {"\n&mdash; Ann  Lee (@ann) March 1, 2024", {"&mdash; Ann Lee", "ann", "March 1, 2024"}},
        {"\u2014 Ann Lee (@@ann) March 1, 2024", {"Ann Lee", "ann", "March 1, 2024"}},
        {" - -\u2014Bo", {"Bo", std::nullopt, std::nullopt}},
        {"", {"Post", std::nullopt, std::nullopt}},
        {"\u2014 (x)", {"(x)", std::nullopt, std::nullopt}},
        {"\u2014 A (x)", {"A", "x", std::nullopt}},
        {"Name (no closing", {"Name", std::nullopt, "no closing"}},
        {"Name (@) (b) c", {"Name", std::nullopt, "(b) c"}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(parse_byline(c.input), c.expected);
    }
}

// Text starting with @ becomes a link whose address loses every leading @ while the visible text
// keeps them. Other text just loses its span, and a span that is never closed stays as it is.
TEST(FakeLinks, ReplacesEachSpanOnce) {
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {R"(hi <span class="tweet-fake-link">@@bob</span>!)",
         R"(hi <a href="https://x.com/bob">@@bob</a>!)"},
        {R"(<span class="tweet-fake-link">#tag</span><span class="tweet-fake-link">@</span>)",
         R"(#tag<a href="https://x.com/">@</a>)"},
        {R"(a <span class="tweet-fake-link">open only)",
         R"(a <span class="tweet-fake-link">open only)"},
        {R"(<span class="tweet-fake-link">x</span> <span class="tweet-fake-link">y)",
         R"(x <span class="tweet-fake-link">y)"},
        {"no spans </span>", "no spans </span>"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(replace_fake_links(c.input), c.expected);
    }
}

}  // namespace
}  // namespace vantrel::social
