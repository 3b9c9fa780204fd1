// Byte-level troubles of real feeds: encodings, junk before the document, HTML entities.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "vantrel/feed/feed.h"

namespace vantrel::feed {
namespace {

// Folds every outcome into one string, so a table row needs a single comparison and a failed parse
// prints its message in the mismatch. Only the first entry is looked at.
std::string first_title(std::string_view doc) {
    auto feed = parse(doc, "https://example.org/");
    if (!feed)
        return "error: " + feed.error().message;
    // The emptiness test has to come first, as entries[0] does not exist in a feed without items.
    if (feed->entries.empty() || !feed->entries[0].title)
        return "no title";
    return feed->entries[0].title->content;
}

// The title is pasted in unescaped, which lets callers pass raw bytes, entities, comments or
// CDATA. Whatever is given as declaration lands directly before the root element, even if it is
// not an XML declaration.
std::string rss(std::string_view title, std::string_view declaration = "") {
    return std::string(declaration) + "<rss><channel><item><title>" + std::string(title) +
           "</title></item></channel></rss>";
}

// Widens each input byte to one 16-bit unit with a zero high byte, so it can only express U+0000
// to U+00FF and never produces surrogates. 't' becomes 74 00 in little-endian order and 00 74 in
// big-endian.
std::string utf16(std::string_view ascii_and_latin1, bool big_endian, bool bom) {
    std::string out;
    if (bom)
        out += big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : ascii_and_latin1) {
        const char units[2] = {'\0', c};
        out.push_back(big_endian ? units[0] : units[1]);
        out.push_back(big_endian ? units[1] : units[0]);
    }
    return out;
}

// Writes no byte-order mark, so the parser has only the pattern of zeros to go by: '<' comes out
// as 3C 00 00 00.
std::string utf32le(std::string_view ascii) {
    std::string out;
    for (const char c : ascii) {
        out.push_back(c);
        out.append(3, '\0');
    }
    return out;
}

TEST(FeedEncoding, SettlesWhatTheBytesAre) {
    // Used on real UTF-16 and also on plain 8-bit bytes, where the label has to lose to what the
    // bytes show.
    const std::string decl_utf16 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
    // The same label stands before three kinds of bytes: E9 must give é, 93 and 94 must give curly
    // quotes as in windows-1252, and C3 A9 must stay one é and not turn into two Latin-1
    // characters.
    const std::string latin1_decl = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";

    const struct {
        const char* name;
        // Has to be a std::string with its own length: the UTF-16 and UTF-32 documents are full of
        // zero bytes, and a C string would end at the first one.
        std::string doc;
        std::string title;
    } cases[] = {
        {"utf-8", rss("caf\xC3\xA9"), "caf\xC3\xA9"},
        {"utf-8 with BOM", "\xEF\xBB\xBF" + rss("caf\xC3\xA9"), "caf\xC3\xA9"},
        {"utf-16le with BOM", utf16(decl_utf16 + rss("tea"), false, true), "tea"},
        {"utf-16be with BOM", utf16(rss("tea"), true, true), "tea"},
        {"utf-16le without BOM or declaration", utf16(rss("tea"), false, false), "tea"},
        {"utf-16be without BOM", utf16(decl_utf16 + rss("tea"), true, false), "tea"},
        {"utf-32le without BOM", utf32le(rss("tea")), "tea"},
        {"latin-1 as declared", rss("caf\xE9", latin1_decl), "caf\xC3\xA9"},
        {"latin-1 label, windows-1252 bytes", rss("\x93q\x94", latin1_decl),
         "\xE2\x80\x9Cq\xE2\x80\x9D"},
        {"latin-1 label, utf-8 bytes", rss("caf\xC3\xA9", latin1_decl), "caf\xC3\xA9"},
        {"no label, windows-1252 bytes", rss("caf\xE9"), "caf\xC3\xA9"},
        {"utf-8 label, mostly utf-8 with a stray byte",
         rss("caf\xC3\xA9 \xFF", "<?xml version=\"1.0\" encoding=\"utf-8\"?>"),
         "caf\xC3\xA9 \xEF\xBF\xBD"},
        {"utf-16 label on 8-bit bytes", rss("tea", decl_utf16), "tea"},
        {"greek through libxml2",
         rss("\xE1\xE2\xE3", "<?xml version=\"1.0\" encoding=\"iso-8859-7\"?>"),
         "\xCE\xB1\xCE\xB2\xCE\xB3"},
        {"a label libxml2 half-knew (once let broken UTF-8 through)",
         rss("caf\xE9", "<?xml version=\"1.0\" encoding=\"ISO-8859/-1\"?>"), "caf\xC3\xA9"},
        {"shift_jis through iconv",
         rss("\x93\xfa\x96\x7b", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>"),
         "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"bytes the declared encoding cannot convert",
         rss("a\xFF\xFF"
             "b",
             "<?xml version=\"1.0\" encoding=\"EUC-JP\"?>"),
         "a\xEF\xBF\xBD\xEF\xBF\xBD"
         "b"},
        {"unknown label", rss("caf\xC3\xA9", "<?xml version=\"1.0\" encoding=\"x-nonsense\"?>"),
         "caf\xC3\xA9"},
        {"blank lines before the declaration", "\n\n  " + rss("t", latin1_decl), "t"},
        {"a comment before the declaration",
         "\n<!-- cleaned -->" + rss("t", "<?xml version=\"1.0\"?>"), "t"},
        {"junk before the root", "junk" + rss("t"), "t"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(first_title(c.doc), c.title);
    }
}

TEST(FeedEncoding, ConvertsAWholeDocumentOfBadBytes) {
    // Each byte iconv refuses becomes one U+FFFD, and a document made of them is read in one
    // pass: replacing them once zero-filled the buffer at every byte, minutes for a few MiB.
    const std::size_t n = 512u << 10;
    // EUC-JP has no use for the byte FF, so all 524288 title bytes are refused one by one.
    const std::string doc =
        rss(std::string(n, '\xFF'), "<?xml version=\"1.0\" encoding=\"EUC-JP\"?>");
    const std::string title = first_title(doc);
    // Three UTF-8 bytes per U+FFFD make 1572864 in all. This must be an ASSERT, since substr below
    // throws when the title is shorter than its start position, as the text "no title" would be.
    ASSERT_EQ(title.size(), 3 * n);
    EXPECT_EQ(title.substr(3 * n - 6), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Titles are XML source and are decoded exactly once: "&amp;" becomes "&", whereas the same
// characters inside CDATA come through untouched.
TEST(FeedEncoding, KeepsTheCharactersOfReferences) {
    const struct {
        std::string_view title;
        std::string_view text;
    } cases[] = {
        {"a&nbsp;b",
         "a\xC2\xA0"
         "b"},
        {"&eacute;t&eacute; &mdash; &hellip;", "\xC3\xA9t\xC3\xA9 \xE2\x80\x94 \xE2\x80\xA6"},
        {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
        {"&#233;&#xE9;&#XE9;", "\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"R&D & co", "R&D & co"},                    // bare ampersands
        {"&nosuch; &#; &#x;", "&nosuch; &#; &#x;"},  // unknown names stay as written
        {"&amp", "&amp"},                            // no semicolon
        {"<![CDATA[&nbsp;&amp;]]>", "&nbsp;&amp;"},  // CDATA is text already
        {"<!-- &nbsp; -->x", "x"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(first_title(rss(c.title)), c.text);
    }
}

TEST(FeedEncoding, KeepsPredefinedEntitiesAfterAnError) {
    // libxml2's recovery drops every entity reference after the first error, "&amp;"
    // included; the title after the broken one must keep its ampersand.
    const std::string doc =
        "<rss><channel><item><title>a</titel></item>"
        "<item><title>b &amp; c &lt;3</title><link>https://example.org/?a=1&amp;b=2</link></item>"
        "</channel></rss>";
    // Calls parse directly because the entry of interest is the second one, which first_title
    // never reads.
    auto feed = parse(doc, "https://example.org/");
    ASSERT_TRUE(feed);
    // Guards the indexing below, and shows that the mismatched end tag does not swallow the
    // following item.
    ASSERT_EQ(feed->entries.size(), 2u);
    // With its references dropped, this title would read "b  c 3".
    EXPECT_EQ(feed->entries[1].title->content, "b & c <3");
    // The link is checked too, as losing the reference there would silently merge two query
    // parameters into "a=1b=2".
    EXPECT_EQ(feed->entries[1].links[0].href, "https://example.org/?a=1&b=2");
}

}  // namespace
}  // namespace vantrel::feed
