/*
 * Checks the fields parse_version fills in, the messages it refuses with, and the order that
 * precedence gives to parsed versions. The messages are compared in full, so rewording one in the
 * parser means changing the table here.
 */
#include "vantrel/app_update/semver.h"

#include <gtest/gtest.h>

namespace vantrel::app_update {
namespace {

TEST(SemVer, ParsesEveryPart) {
    // The first hyphen opens the pre-release; the one in x-y belongs to its identifier. Numeric
    // identifiers stay text, so 1 comes back as "1".
    auto v = parse_version("1.20.300-rc.1.x-y+build.5");
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 20u);
    EXPECT_EQ(v->patch, 300u);
    EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
    EXPECT_EQ(v->build, "build.5");
}

TEST(SemVer, RefusesWhatTheGrammarDoesNot) {
    // A leading space is refused, not trimmed. The last patch number is about 1e20, beyond even 64
    // bits (about 1.8e19), and must be refused instead of wrapping.
    const std::pair<const char*, const char*> cases[] = {
        {"", "empty version"},
        {"1.2", "missing patch version"},
        {"1", "missing minor version"},
        {"1.2.3.4", "too many version numbers"},
        {"v1.2.3", "invalid character in the major version"},
        {"01.2.3", "leading zero in the major version"},
        {"1.2.3-01", "leading zero in a numeric pre-release identifier"},
        {"1.2.3-", "empty identifier in the pre-release"},
        {"1.2.3-a..b", "empty identifier in the pre-release"},
        {"1.2.3+", "empty identifier in the build metadata"},
        {"1.2.3-a_b", "invalid character in the pre-release"},
        {" 1.2.3", "invalid character in the major version"},
        {"1.2.99999999999999999999", "the patch version is too large"},
    };
    for (auto [text, message] : cases) {
        auto v = parse_version(text);
        ASSERT_FALSE(v) << text;
        EXPECT_EQ(v.error().message, message) << text;
    }
    // Leading zeros are fine inside alphanumeric identifiers and build metadata.
    EXPECT_TRUE(parse_version("1.2.3-0a.0+001"));
}

TEST(SemVer, PrecedenceFollowsTheStandardsOrder) {
    const char* ordered[] = {"0.1.4",      "0.1.5-alpha",  "0.1.5-alpha.1", "0.1.5-alpha.beta",
                             "0.1.5-beta", "0.1.5-beta.2", "0.1.5-beta.11", "0.1.5-rc.1",
                             "0.1.5",      "0.9.0",        "0.10.0",        "1.0.0"};
    // Compares neighbours in both directions, 11 pairs for 12 versions. Comparing as text would
    // fail on beta.2 before beta.11 and on 0.9.0 before 0.10.0, and alpha.1 before alpha.beta
    // needs numeric identifiers to rank below alphanumeric ones.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        auto a = parse_version(ordered[i]);
        auto b = parse_version(ordered[i + 1]);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(precedence(*a, *b), std::strong_ordering::less) << ordered[i];
        EXPECT_EQ(precedence(*b, *a), std::strong_ordering::greater) << ordered[i];
    }
    auto plain = parse_version("0.1.5");
    auto built = parse_version("0.1.5+linux.7");
    // Build metadata takes no part in precedence, so these are equal although their build fields
    // differ.
    EXPECT_EQ(precedence(*plain, *built), std::strong_ordering::equal);
}

}  // namespace
}  // namespace vantrel::app_update
