#include "retrieval/escape.h"

#include <string>

#include <gtest/gtest.h>

namespace vantrel::markup {
namespace {

using namespace std::string_literals;

std::string escaped(std::string_view text, Escape escape) {
    std::string out;
    append_escaped(out, text, escape);
    return out;
}

TEST(Escape, WhatBecomesAReferenceDependsOnWhereTheTextGoes) {
    const struct {
        const char* text;
        const char* as_text;
        const char* as_attribute;
        const char* as_xml;
    } cases[] = {
        {R"(a&b<c>"d"'e')", R"(a&amp;b&lt;c&gt;"d"'e')", R"(a&amp;b&lt;c&gt;&quot;d&quot;'e')",
         R"(a&amp;b&lt;c&gt;&quot;d&quot;&apos;e&apos;)"},
        {"&amp;&#38;", "&amp;amp;&amp;#38;", "&amp;amp;&amp;#38;", "&amp;amp;&amp;#38;"},
        {"", "", "", ""},
        {"plain", "plain", "plain", "plain"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(escape_attribute(c.text), c.as_attribute);
        EXPECT_EQ(escaped(c.text, Escape::Text), c.as_text);
        EXPECT_EQ(escaped(c.text, Escape::Attribute), c.as_attribute);
        EXPECT_EQ(escaped(c.text, Escape::Xml), c.as_xml);
    }
}

TEST(Escape, LeavesOutWhatXmlForbidsAndKeepsEveryOtherCharacter) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        // C0 controls: only tab, line feed and carriage return are characters of XML 1.0.
        {"a\0b"s, "ab"},
        {"\x01\x08\x0b\x0e\x1f|\t\n\r|\x7f", "|\t\n\r|\x7f"},
        // A form feed is white space to HTML: it keeps the words apart as a space.
        {"a\fb\f", "a b "},
        // Noncharacters XML leaves out; the ones next to them and the ends of each range stay.
        {"x\uFFFEy\uFFFFz", "xyz"},
        {"\uD7FF\uE000\uFFFD\uFFFC\U00010000\U0010FFFF\u0085\u00A0",
         "\uD7FF\uE000\uFFFD\uFFFC\U00010000\U0010FFFF\u0085\u00A0"},
        // Multi-byte characters stay whole, next to references and dropped characters.
        {"\u00e9<\u65e5\x01\u672c>\U0001F600&", "\u00e9&lt;\u65e5\u672c&gt;\U0001F600&amp;"},
        // Ill-formed UTF-8: one U+FFFD for each maximal subpart, so no surrogate comes out.
        {"a\xff"
         "b",
         "a\uFFFD"
         "b"},
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
        {"\xc3\x28", "\uFFFD("},                 // a lead byte without its continuation
        {"\xc0\xaf", "\uFFFD\uFFFD"},            // an overlong "/"
        {"ab\xe6\x97", "ab\uFFFD"},              // cut short at the end
        {"\xef\xbf\xbe\xef\xbf", "\uFFFD"},      // U+FFFE, then a cut U+FFFF
    };

    for (const auto& c : cases) {
        for (const Escape escape : {Escape::Text, Escape::Attribute, Escape::Xml}) {
            SCOPED_TRACE(testing::Message() << "text " << testing::PrintToString(c.text)
                                            << ", escape " << static_cast<int>(escape));
            EXPECT_EQ(escaped(c.text, escape), c.expected);
        }
    }
}

TEST(Escape, AppendsToWhatIsThere) {
    std::string out = "<p title=\"";
    append_escaped(out, "\"x\"\x02", Escape::Attribute);
    out += "\">";
    append_escaped(out, "1 < 2", Escape::Text);
    EXPECT_EQ(out, "<p title=\"&quot;x&quot;\">1 &lt; 2");
}

}  // namespace
}  // namespace vantrel::markup
