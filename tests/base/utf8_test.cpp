#include "vantrel/base/utf8.h"

#include <string>

#include <gtest/gtest.h>

namespace vantrel::utf8 {
namespace {

struct LossyCase {
    std::string input;
    std::string expected;
};

// Cases from the WHATWG Encoding Standard's UTF-8 decoder: each maximal subpart of an
// ill-formed sequence becomes exactly one U+FFFD, and the byte that ended it starts anew.
TEST(Utf8, DecodesLossilyByMaximalSubparts) {
    const std::string r = "\xEF\xBF\xBD";
    const LossyCase cases[] = {
        {"plain ascii", "plain ascii"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"\x80", r},                          // lone continuation byte
        {"\x80\x80", r + r},                  // each continuation byte is its own error
        {"\xC0\xAF", r + r},                  // overlong lead bytes never start a sequence
        {"\xE0\x80\xAF", r + r + r},          // E0 needs A0..BF next
        {"\xED\xA0\x80", r + r + r},          // surrogates are refused at the second byte
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xE2\x82", r},                      // truncated 3-byte sequence: one replacement
        {"\xE2\x82"
         "a",
         r + "a"},            // the breaking byte is read again
        {"\xF0\x9F\x98", r},  // truncated 4-byte sequence at the end
        {"\xF0\x9F\x98"
         "\xF0\x9F\x98\x80",
         r + "\xF0\x9F\x98\x80"},
        {"\xFF\xFE", r + r},
        {"a\xC3", "a" + r},
        {r, r},  // a literal U+FFFD is valid
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(decode_lossy(c.input), c.expected);
        EXPECT_EQ(is_valid(c.input), c.input == c.expected);
    }
}

TEST(Utf8, CountsAndSlicesByCharacters) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
    EXPECT_EQ(count(text), 5u);
    EXPECT_EQ(prefix(text, 2), "a\xC3\xA9");
    EXPECT_EQ(slice(text, 2, 2), "\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(slice(text, 4, 10), "z");
    EXPECT_EQ(slice(text, 9, 1), "");
    EXPECT_EQ(byte_offset(text, 3), 6u);
    EXPECT_EQ(floor_boundary(text, 4), 3u);
    EXPECT_EQ(ceil_boundary(text, 4), 6u);
    EXPECT_EQ(ceil_boundary(text, 99), text.size());
}

TEST(Utf8, MapsUtf16Offsets) {
    const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a é 😀 z: UTF-16 units 1,1,2,1

    struct {
        std::size_t bytes, units;
    } const pairs[] = {{0, 0}, {1, 1}, {3, 2}, {7, 4}, {8, 5}};

    for (const auto& p : pairs) {
        EXPECT_EQ(utf16_offset(text, p.bytes), p.units);
        EXPECT_EQ(byte_offset_from_utf16(text, p.units), p.bytes);
    }
    // Inside a surrogate pair or a multi-byte character: the character's start.
    EXPECT_EQ(byte_offset_from_utf16(text, 3), 3u);
    EXPECT_EQ(utf16_offset(text, 5), 2u);
    EXPECT_EQ(byte_offset_from_utf16(text, 99), text.size());
}

TEST(Utf8, TrimsAndSplitsOnUnicodeWhiteSpace) {
    // U+00A0, U+3000 and U+2028 are white space; U+200B (zero width space) is not.
    const std::string text = "\xC2\xA0 one\ttwo\xE3\x80\x80three\xE2\x80\xA8 \xE2\x80\x8B ";
    EXPECT_EQ(trim(text), "one\ttwo\xE3\x80\x80three\xE2\x80\xA8 \xE2\x80\x8B");
    EXPECT_EQ(trim_start("\x0B\x0C x "), "x ");
    EXPECT_EQ(trim_end(" x\xC2\x85"), " x");
    const auto pieces = split_white_space(text);
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0], "one");
    EXPECT_EQ(pieces[2], "three");
    EXPECT_EQ(pieces[3], "\xE2\x80\x8B");
    EXPECT_TRUE(split_white_space(" \t\n").empty());
    int white = 0;
    for (char32_t c = 0; c < 0x110000; ++c)
        white += is_white_space(c);
    EXPECT_EQ(white, 25);
}

TEST(Utf8, StepsBackwardOverIllFormedBytes) {
    const std::string text = "x\xC3\xA9\x80";
    std::size_t pos = text.size();
    EXPECT_EQ(previous(text, pos), kReplacement);
    EXPECT_EQ(pos, 3u);
    EXPECT_EQ(previous(text, pos), U'\u00E9');
    EXPECT_EQ(pos, 1u);
    EXPECT_EQ(previous(text, pos), U'x');
    EXPECT_EQ(pos, 0u);
}

TEST(Utf8, PrintableQuotesOnlyCharactersThatPrint) {
    const std::string e = "\u2026";

    struct Case {
        const char* name;
        std::string bytes;
        std::size_t max_chars;
        std::string expected;
    };

    const Case cases[] = {
        {"printable text unchanged", "rss:channel", 50, "rss:channel"},
        {"non-ASCII letters kept", "Stra\u00dfe-\u6587\u5b57-\U0001F600", 50,
         "Stra\u00dfe-\u6587\u5b57-\U0001F600"},
        {"a PNG signature", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), 50, "PNG    IHDR"},
        {"a gzip header", std::string("\x1f\x8b\x08\0", 4), 50, ""},
        {"ill-formed sequences and C1 controls",
         "a\xC0\xAF"
         "b\xC2\x9B"
         "c\xED\xA0\x80"
         "d",
         50, "abcd"},
        {"replacement characters left by an earlier decoding", "\uFFFDI\uFFFDz", 50, "Iz"},
        {"bidirectional overrides, the byte-order mark, noncharacters",
         "a\u202Eb\u2066c\uFEFFd\uFDD0e\U0010FFFF", 50, "abcde"},
        {"delete",
         "a\x7F"
         "b",
         50, "ab"},
        {"white space controls become spaces, the rest stays", "a\t\n b\xC2\x85\u2028\u00a0c", 50,
         "a   b  \u00a0c"},
        {"exactly the limit", std::string(50, 'x'), 50, std::string(50, 'x')},
        {"one past the limit", std::string(51, 'x'), 50, std::string(49, 'x') + e},
        {"the limit counts characters, not bytes", std::string(40, 'x') + "\u00e9\u00e9\u00e9", 42,
         std::string(40, 'x') + "\u00e9" + e},
        {"what is dropped does not count", "\x01\x02" + std::string(50, 'x') + "\xFF", 50,
         std::string(50, 'x')},
        {"no room", "abc", 0, ""},
        {"empty", "", 50, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string quoted = printable(c.bytes, c.max_chars);
        EXPECT_EQ(quoted, c.expected);
        EXPECT_TRUE(is_valid(quoted));
        EXPECT_LE(count(quoted), c.max_chars);
    }
}

}  // namespace
}  // namespace vantrel::utf8
