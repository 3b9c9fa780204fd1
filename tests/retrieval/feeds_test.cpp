/*
 * Checks how feed entries become stored items, in three layers that build on each other. The first
 * tests hand-build an entry and pass it to new_item, which chooses link, title, guid, content,
 * picture, audio and author by fallback rules. The next give whole documents to parse, where the
 * format's defaults and the comparison of entries with one another come into play. One test runs
 * fetch against a local HTTP server, and the last puts a corpus through parse. Several tests
 * change one entry step by step, so their later checks depend on fields set earlier.
 */
#include "retrieval/feeds.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testing/http_server.h"
#include "vantrel/base/utf8.h"
#include "vantrel/feed/feed.h"

namespace vantrel::fetch {
namespace {

using feed::Entry;
using feed::Link;
using feed::MediaContent;
using feed::MediaObject;

// An omitted relation stays absent here; it does not turn into "alternate". That default comes in
// when a document is parsed, so link("n") exercises the fallback in new_item and not its first
// choice.
Link link(std::string href, std::optional<std::string> rel = std::nullopt,
          std::optional<std::string> type = std::nullopt) {
    return Link{std::move(href), std::move(rel), std::move(type)};
}

// A non-blank identifier is used as the guid as it stands, which keeps the link and hash fallbacks
// out of tests about other fields. The guid tests pass a blank one to reach those fallbacks.
Entry entry_with_id(std::string id) {
    Entry e;
    e.id = std::move(id);
    return e;
}

// The choice takes two steps: the first link with the relation "alternate" wherever it stands,
// else the first one that is not an enclosure. With related a, alternate b and alternate c the
// answer is b, although a comes first.
TEST(NewItem, PicksTheLink) {
    const struct {
        const char* name;
        std::vector<Link> links;
        // Absent means the item must have no link at all, which differs from an empty string.
        std::optional<std::string> expected;
    } cases[] = {
        {"first alternate wins over earlier links",
         {link("a", "related"), link("b", "alternate"), link("c", "alternate")},
         "b"},
        {"else the first link that is not an enclosure",
         {link("e", "enclosure"), link("n"), link("s", "self")},
         "n"},
        {"a relation other than alternate qualifies",
         {link("e", "enclosure"), link("s", "self")},
         "s"},
        {"relations compare exactly", {link("e", "enclosure"), link("A", "Alternate")}, "A"},
        {"only enclosures", {link("e", "enclosure")}, std::nullopt},
        {"no links", {}, std::nullopt},
    };

    for (const auto& c : cases) {
        // Names the table row in a failure message, since the failing line is the same for every
        // row.
        SCOPED_TRACE(c.name);
        Entry e = entry_with_id("id");
        e.links = c.links;
        EXPECT_EQ(new_item(std::move(e)).link, c.expected);
    }
}

TEST(NewItem, TitlesAndDates) {
    Entry e = entry_with_id("id");
    // Three things happen to an HTML title: the reference is read, the line break and the space
    // after it become one space, and the ends are trimmed.
    e.title = feed::Text{"  Fish &amp;\n chips  ", feed::Text::Type::Html};
    e.updated = 20;
    // Passed without std::move, so that e keeps its fields for the steps below.
    NewItem item = new_item(e);
    EXPECT_EQ(item.title, "Fish & chips");
    EXPECT_EQ(item.published, 20);  // updated when there is no published time

    // updated is still 20 from above, so 10 shows that the published time takes precedence.
    e.published = 10;
    // A title of nothing but white space counts as missing and gets the placeholder.
    e.title = feed::Text{" \t ", feed::Text::Type::Plain};
    item = new_item(e);
    EXPECT_EQ(item.title, "Untitled");
    EXPECT_EQ(item.published, 10);

    // Both times have to go: with updated left at 20, the item would still get a date from it.
    e.published.reset();
    e.updated.reset();
    e.title.reset();
    EXPECT_FALSE(new_item(e).published);
}

// The guid comes from the first source that has something: the identifier if not blank, else the
// link, else a hash of title and date. Stored items are matched by this value, so a change in the
// order or in the hash input would make known entries look new.
TEST(NewItem, Guid) {
    // Expected hashes were computed independently (SipHash-1-3, keys zero, over the fields).
    const struct {
        const char* name;
        std::string id;
        std::optional<std::string> title;
        std::optional<std::int64_t> published;
        std::vector<Link> links;
        // A hash appears as 16 lower-case hexadecimal digits. Rows that repeat a value show what
        // does not enter the hash: a blank title equals an absent one, and an enclosure leaves the
        // hash of "Hello" as it was.
        std::string guid;
    } cases[] = {
        {"identifier as given, spaces kept", " urn:1 ", "T", 5, {link("https://x/1")}, " urn:1 "},
        {"blank identifier: the link", " \t", "T", 5, {link("https://x/1")}, "https://x/1"},
        {"no link: hash of absent title and date",
         "  ",
         std::nullopt,
         std::nullopt,
         {},
         "76be999e3e25b2a0"},
        {"hash of a title", "", "Hello", std::nullopt, {}, "5eaa55aad3660e4f"},
        {"hash of a date", "", std::nullopt, 1709634030, {}, "756a038b00e1a399"},
        {"hash of both", "", "Hello", 1709634030, {}, "e6eb418ef7504ae8"},
        {"negative dates are signed", "", "T", -1, {}, "967fa6922a1d2f8f"},
        {"an empty title counts as none", "", " ", std::nullopt, {}, "76be999e3e25b2a0"},
        {"enclosures are no link",
         "",
         "Hello",
         std::nullopt,
         {link("https://x/a.mp3", "enclosure")},
         "5eaa55aad3660e4f"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Entry e = entry_with_id(c.id);
        // Set just for rows that have a title, so that "absent" and "present but blank" reach
        // new_item as two different inputs.
        if (c.title)
            e.title = feed::Text{*c.title, feed::Text::Type::Plain};
        // updated stays unset, so a date in the hash can come from this field alone.
        e.published = c.published;
        e.links = c.links;
        EXPECT_EQ(new_item(std::move(e)).guid, c.guid);
    }
}

// One entry goes through the sources of content in order of preference: the content, then the
// summary, then nothing. Each step relies on what the previous one left in e.
TEST(NewItem, ContentSnippetAndBody) {
    Entry e = entry_with_id("id");
    // The picture adds no text, so snippet and body are just "summary", while the image address is
    // taken from the same markup.
    const std::string summary = R"(<p>summary</p><img src="https://example.org/s.png">)";
    e.summary = feed::Text{summary, feed::Text::Type::Html};
    NewItem item = new_item(e);
    EXPECT_EQ(item.content, summary);
    EXPECT_EQ(item.snippet, "summary");
    EXPECT_EQ(item.body, "summary");
    EXPECT_EQ(item.image, "https://example.org/s.png");

    // The double space survives in content, which keeps the markup as given, but shrinks to one in
    // the texts made from it. The paragraph break is a line feed in body and a space in snippet.
    e.content = feed::Content{"<p>One</p><p>Two  words</p>", "text/html"};
    item = new_item(e);
    EXPECT_EQ(item.content, "<p>One</p><p>Two  words</p>");
    EXPECT_EQ(item.body, "One\nTwo words");
    EXPECT_EQ(item.snippet, "One Two words");

    // A content that is only referenced lets the summary through ...
    e.content = feed::Content{std::nullopt, "text/html"};
    EXPECT_EQ(new_item(e).content, summary);

    // ... and so does a blank one.
    e.content = feed::Content{" \n\u00A0", "text/html"};
    // The no-break space counts as blank too, so a test for ASCII white space would not be enough
    // here.
    EXPECT_EQ(new_item(e).content, summary);

    // Nothing but blanks: no content, and no picture from it.
    e.summary = feed::Text{" ", feed::Text::Type::Html};
    // e.content is still the blank one from the step before, so now neither source has anything to
    // show.
    item = new_item(e);
    EXPECT_FALSE(item.content);
    EXPECT_EQ(item.snippet, "");
    EXPECT_EQ(item.body, "");
    EXPECT_FALSE(item.image);
}

// Plain text must not be read as markup: "<i>" in a title is three characters to show. Numeric
// references are the exception in titles, so "&#8217;" becomes an apostrophe while "&amp;" stays
// as written. The last row has the same kind of input typed as HTML, where tags go and named
// references are read.
TEST(NewItem, PlainTextStaysText) {
    const struct {
        const char* text;
        feed::Text::Type type;
        const char* title;
    } titles[] = {
        {"Die R\u00FCckkehr von <i> und <b>", feed::Text::Type::Plain,
         "Die R\u00FCckkehr von <i> und <b>"},
        {"x<y and more", feed::Text::Type::Plain, "x<y and more"},
        {"Q&amp;A &copy=2", feed::Text::Type::Plain, "Q&amp;A &copy=2"},
        {"It&#8217;s &#x2013; here", feed::Text::Type::Plain, "It\u2019s \u2013 here"},
        {"x <b>y</b> &amp; z", feed::Text::Type::Html, "x y & z"},
    };

    for (const auto& t : titles) {
        SCOPED_TRACE(t.text);
        Entry e = entry_with_id("id");
        e.title = feed::Text{t.text, t.type};
        EXPECT_EQ(new_item(std::move(e)).title, t.title);
    }

    // Covers each kind of line break: a single one becomes <br>, a line holding just a space
    // separates paragraphs, and the one at the end adds no empty paragraph.
    const std::string text = "One\nline two\n \n<script>alert(1)</script> & x<y\n";
    const std::string html =
        "<p>One<br>line two</p><p>&lt;script&gt;alert(1)&lt;/script&gt; &amp; x&lt;y</p>";
    Entry e = entry_with_id("id");
    e.content = feed::Content{text, "text/plain"};
    NewItem item = new_item(e);
    EXPECT_EQ(item.content, html);
    // The text is that of the converted HTML: <br> and the paragraph break each give one line
    // feed, and the escaped script tag reads as the characters it was written with.
    EXPECT_EQ(item.body, "One\nline two\n<script>alert(1)</script> & x<y");
    EXPECT_EQ(item.snippet, "One line two <script>alert(1)</script> & x<y");

    // A plain-text summary standing in for the content is converted the same way.
    e.content.reset();
    // The content was cleared first because it would win over the summary, and the check would
    // then pass without testing the summary.
    e.summary = feed::Text{text, feed::Text::Type::Plain};
    EXPECT_EQ(new_item(std::move(e)).content, html);
}

TEST(NewItem, PlainTextLosesTheCharactersXmlForbids) {
    using namespace std::string_literals;
    Entry e = entry_with_id("id");
    e.title = feed::Text{"It\x01&#8217;\x02s \uFFFF<ok>", feed::Text::Type::Plain};
    // The s suffix keeps the NUL and the "e" after it; as a plain C string the text would end at
    // "d". The numeric reference passes into the HTML as a reference, its ampersand not escaped
    // again.
    e.content = feed::Content{"a\x0b\uFFFEb &#169; \x1f<c>\n\nd\0e"s, "text/plain"};
    NewItem item = new_item(e);
    EXPECT_EQ(item.title, "It\u2019s <ok>");
    EXPECT_EQ(item.content, "<p>ab &#169; &lt;c&gt;</p><p>de</p>");
}

TEST(NewItem, TheHashOfAPlainTitleIsTakenAsBefore) {
    // Stored guids of entries without identifier and link hash the title as it was read
    // before plain titles were kept as text: its markup read.
    Entry e = entry_with_id("");
    // The shown title keeps its tags while the hash input loses them, so the two must be derived
    // separately.
    e.title = feed::Text{"<b>Hello</b>", feed::Text::Type::Plain};
    const NewItem item = new_item(std::move(e));
    EXPECT_EQ(item.title, "<b>Hello</b>");
    EXPECT_EQ(item.guid, "5eaa55aad3660e4f");  // the hash of "Hello"
}

// Both identifiers are handed on side by side: the current one becomes the guid, and the former
// one lets an item stored under it be recognised.
TEST(NewItem, AnRss1ItemNamesTheGuidItHadBefore) {
    Entry e = entry_with_id("https://example.org/a");
    e.previous_id = "0123456789abcdef";
    const NewItem item = new_item(std::move(e));
    EXPECT_EQ(item.guid, "https://example.org/a");
    EXPECT_EQ(item.previous_guid, "0123456789abcdef");
}

TEST(NewItem, LongSnippetIsCut) {
    Entry e = entry_with_id("id");
    std::string words;
    for (int i = 0; i < 100; ++i)
        words += "word ";
    // One hundred times "word " makes 500 characters, well over what a snippet may hold.
    e.content = feed::Content{"<p>" + words + "</p>", "text/html"};
    const NewItem item = new_item(std::move(e));
    EXPECT_EQ(utf8::count(item.snippet), 200u);  // 39 words, 195 characters, then "…"
    // The cut falls at the end of a whole word, with no space left before the ellipsis.
    EXPECT_TRUE(item.snippet.ends_with("word\u2026"));
}

MediaObject media(std::vector<std::string> thumbnails, std::vector<MediaContent> contents) {
    return MediaObject{std::move(thumbnails), std::move(contents)};
}

// Media objects are tried in order, and within one a thumbnail comes before an image content. An
// object with neither, such as one holding a video, is passed over. If none decides, the first
// picture in the content is used.
TEST(NewItem, Image) {
    const std::string html = R"(<p>x</p><img src="/in-content.png">)";

    const struct {
        const char* name;
        std::vector<MediaObject> media;
        // Set even where a media object should win, so that a wrongly rejected object shows up as
        // the in-content picture and not as a missing one.
        bool with_content;
        std::optional<std::string> image;
    } cases[] = {
        {"a thumbnail wins over an image content of the same object",
         {media({"t.jpg"}, {{"c.jpg", "image/jpeg"}})},
         true,
         "t.jpg"},
        {"an image content, type compared without case",
         {media({}, {{"v.mp4", "video/mp4"}, {"c.png", "IMAGE/PNG"}})},
         true,
         "c.png"},
        {"the first deciding object wins",
         {media({}, {{"v.mp4", "video/mp4"}}), media({}, {{"c.png", "image/png"}}),
          media({"t.jpg"}, {})},
         true,
         "c.png"},
        {"an image content needs a type",
         {media({}, {{"c.png", std::nullopt}})},
         true,
         "https://example.org/in-content.png"},
        {"an image content needs an address",
         {media({}, {{std::nullopt, "image/png"}})},
         true,
         "https://example.org/in-content.png"},
        {"else the first image of the content, against the link",
         {},
         true,
         "https://example.org/in-content.png"},
        {"nothing", {}, false, std::nullopt},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Entry e = entry_with_id("id");
        e.links = {link("https://example.org/posts/1")};
        e.media = c.media;
        if (c.with_content)
            e.content = feed::Content{html, "text/html"};
        EXPECT_EQ(new_item(std::move(e)).image, c.image);
    }
}

// Contents of every media object are tried before enclosure links. A type, if given, settles the
// matter, so e.mp3 typed as video is refused; the extension counts for untyped ones. It is
// compared without case and ahead of the query, hence "e.MP3?x=1" matches. Unlike image types,
// audio types compare with case, and a thumbnail does not end the search.
TEST(NewItem, Audio) {
    const struct {
        const char* name;
        std::vector<MediaObject> media;
        std::vector<Link> links;
        std::optional<std::string> audio;
    } cases[] = {
        {"an untyped media content with an audio extension",
         {media({}, {{"https://x/e.MP3?x=1", std::nullopt}})},
         {},
         "https://x/e.MP3?x=1"},
        {"a typed video is not audio, whatever its address",
         {media({}, {{"https://x/e.mp3", "video/mp4"}})},
         {},
         std::nullopt},
        {"media types compare with case",
         {media({}, {{"https://x/e", "Audio/mpeg"}})},
         {},
         std::nullopt},
        {"a media content wins over an enclosure link",
         {media({}, {{"https://x/m.m4a", "audio/mp4"}})},
         {link("https://x/l.mp3", "enclosure", "audio/mpeg")},
         "https://x/m.m4a"},
        {"contents of later objects are tested too",
         {media({"t.jpg"}, {{std::nullopt, "audio/mpeg"}}),
          media({}, {{"https://x/2", "audio/ogg"}})},
         {},
         "https://x/2"},
        {"an enclosure link by type",
         {},
         {link("https://x/a", "related", "audio/mpeg"),
          link("https://x/b", "enclosure", "audio/mpeg")},
         "https://x/b"},
        {"an untyped enclosure link by extension",
         {},
         {link("https://x/b.txt", "enclosure"), link("https://x/c.ogg", "enclosure")},
         "https://x/c.ogg"},
        {"a link without the enclosure relation never",
         {},
         {link("https://x/c.ogg")},
         std::nullopt},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Entry e = entry_with_id("id");
        e.media = c.media;
        e.links = c.links;
        EXPECT_EQ(new_item(std::move(e)).audio, c.audio);
    }
}

TEST(NewItem, Author) {
    Entry e = entry_with_id("id");
    // Blank names, the no-break space included, are skipped, and the first one left is kept with
    // its spaces: the trimming serves the test, not the result.
    e.authors = {{" "}, {"\u00A0"}, {" Ann "}, {"Bob"}};
    EXPECT_EQ(new_item(e).author, " Ann ");
    e.authors = {{""}};
    EXPECT_FALSE(new_item(e).author);
}

// The text starts right after the opening parenthesis because an XML declaration must be the very
// first thing in a document. Two tests read this feed under different addresses and so expect
// different site addresses.
constexpr const char* kFeed = R"(<?xml version="1.0"?>
<feed xmlns="http://www.w3.org/2005/Atom">
  <title type="html">  My &lt;i&gt;site&lt;/i&gt; </title>
  <link rel="self" href="https://example.org/feed"/>
  <link rel="alternate" href="https://example.org/feed"/>
  <link rel="alternate" href="https://example.org/"/>
  <entry><id>1</id><title>One</title></entry>
  <entry><id>1</id><title>One again</title></entry>
  <entry><id> </id></entry>
  <entry><id> </id></entry>
</feed>)";

TEST(FetchParse, MapsTheFeed) {
    auto parsed = parse(kFeed, "https://example.org/feed");
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->url, "https://example.org/feed");
    EXPECT_EQ(parsed->title, "My site");
    // The first alternate link equals the address the feed was read from, so it cannot be the
    // site, and the second one is taken.
    EXPECT_EQ(parsed->site_url, "https://example.org/");
    EXPECT_FALSE(parsed->page);
    // Duplicates stay; entries without identifier, link, title or date share one guid.
    ASSERT_EQ(parsed->items.size(), 4u);
    EXPECT_EQ(parsed->items[0].guid, "1");
    EXPECT_EQ(parsed->items[1].guid, "1");
    EXPECT_EQ(parsed->items[2].guid, "76be999e3e25b2a0");
    EXPECT_EQ(parsed->items[3].guid, "76be999e3e25b2a0");
}

TEST(FetchParse, TextTypedFeedsKeepTheirText) {
    auto json = parse(R"({"version": "https://jsonfeed.org/version/1.1", "title": "a<b",
      "items": [{"id": "1", "title": "x<y and more",
                 "content_text": "First.\n\nSecond <script>s()</script>"}]})",
                      "https://example.org/feed.json");
    ASSERT_TRUE(json) << json.error().message;
    // JSON Feed titles are plain text, so "<b" is not taken for the start of a tag.
    EXPECT_EQ(json->title, "a<b");
    ASSERT_EQ(json->items.size(), 1u);
    EXPECT_EQ(json->items[0].title, "x<y and more");
    EXPECT_EQ(json->items[0].content,
              "<p>First.</p><p>Second &lt;script&gt;s()&lt;/script&gt;</p>");
    EXPECT_EQ(json->items[0].body, "First.\nSecond <script>s()</script>");

    // The XML parser removes one level of escaping, so the title arrives as "<i>" in a text-typed
    // field and is shown so. In the content the same characters are escaped again, because that
    // field holds HTML.
    auto atom = parse(R"(<feed xmlns="http://www.w3.org/2005/Atom"><entry><id>1</id>
      <title>Die R&#xFC;ckkehr von &lt;i&gt; und &lt;b&gt;</title>
      <content type="text">a &lt;b&gt; c</content></entry></feed>)",
                      "https://example.org/feed");
    ASSERT_TRUE(atom) << atom.error().message;
    ASSERT_EQ(atom->items.size(), 1u);
    EXPECT_EQ(atom->items[0].title, "Die R\u00FCckkehr von <i> und <b>");
    EXPECT_EQ(atom->items[0].content, "<p>a &lt;b&gt; c</p>");
}

TEST(FetchParse, AnEmptyContentLetsTheShowNotesThrough) {
    // The content element is present but empty. Choosing by presence alone would leave the episode
    // without its notes.
    auto parsed = parse(R"(<rss xmlns:content="http://purl.org/rss/1.0/modules/content/"><channel>
      <item><guid>1</guid><title>Episode</title><content:encoded><![CDATA[]]></content:encoded>
        <description><![CDATA[<p>Show notes</p>]]></description></item></channel></rss>)",
                        "https://example.org/feed");
    ASSERT_TRUE(parsed) << parsed.error().message;
    ASSERT_EQ(parsed->items.size(), 1u);
    EXPECT_EQ(parsed->items[0].content, "<p>Show notes</p>");
    EXPECT_EQ(parsed->items[0].snippet, "Show notes");
}

// Returns the guids in document order, which the tests below rely on to tell which entry kept its
// value.
std::vector<std::string> guids(std::string_view doc) {
    std::vector<std::string> out;
    auto parsed = parse(doc, "https://example.org/feed");
    // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is recorded
    // and the list comes back empty. The message is evaluated just on failure, when there is an
    // error to read.
    EXPECT_TRUE(parsed) << parsed.error().message;
    if (parsed) {
        for (const NewItem& item : parsed->items)
            out.push_back(item.guid);
    }
    return out;
}

TEST(FetchParse, EntriesWithoutIdentifierAreToldApart) {
    const std::string week2 =
        "<item><title>Weekly</title><pubDate>Mon, 08 Jan 2024 10:00:00 GMT</pubDate></item>";
    const std::string week1 =
        "<item><title>Weekly</title><pubDate>Mon, 01 Jan 2024 10:00:00 GMT</pubDate></item>";
    const std::string week3 =
        "<item><title>Weekly</title><pubDate>Mon, 15 Jan 2024 10:00:00 GMT</pubDate></item>";
    auto rss = [](const std::string& items) {
        return "<rss><channel>" + items + "</channel></rss>";
    };

    // Alone, each has the guid it had before: the one stored.
    const std::string stored1 = guids(rss(week1))[0];
    const std::string stored2 = guids(rss(week2))[0];
    // An assertion that ends the test, because the rest is about entries whose guids collide when
    // parsed alone.
    ASSERT_EQ(stored1, stored2);  // the fault: one item to the store

    // Together, the last keeps that guid and the other gets its own.
    const auto two = guids(rss(week2 + week1));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1], stored1);
    EXPECT_NE(two[0], stored1);
    // A newer one listed first changes neither.
    const auto three = guids(rss(week3 + week2 + week1));
    ASSERT_EQ(three.size(), 3u);
    // The guid given to week 2 must not depend on its position or on how many entries collide;
    // otherwise each new issue would make the older ones look new.
    EXPECT_EQ(three[1], two[0]);
    EXPECT_EQ(three[2], two[1]);
    EXPECT_NE(three[0], three[1]);
    EXPECT_NE(three[0], three[2]);

    // Blank identifiers with one link: told apart too; entries equal in every field stay one.
    const auto linked =
        guids(rss("<item><guid> </guid><link>https://example.org/</link><title>A</title></item>"
                  "<item><guid> </guid><link>https://example.org/</link><title>B</title></item>"
                  "<item><title>Same</title></item><item><title>Same</title></item>"
                  "<item><guid>given</guid><title>1</title></item>"
                  "<item><guid>given</guid><title>2</title></item>"));
    ASSERT_EQ(linked.size(), 6u);
    // Both entries fall back to the same link. The last one, B, keeps it and A, differing in
    // title, gets another.
    EXPECT_NE(linked[0], "https://example.org/");
    EXPECT_EQ(linked[1], "https://example.org/");
    // With nothing to tell them apart, they must share a guid and not be numbered by position.
    EXPECT_EQ(linked[2], linked[3]);
    // Identifiers the document gives are never changed.
    EXPECT_EQ(linked[4], "given");
    EXPECT_EQ(linked[5], "given");
}

TEST(FetchParse, SiteAddress) {
    const struct {
        const char* links;
        std::optional<std::string> site;
    } cases[] = {
        {R"(<link href="https://example.org/feed"/>)", std::nullopt},
        {R"(<link rel="self" href="https://example.org/"/>)", std::nullopt},
        {R"(<link href="https://example.org/feed"/><link href="https://example.org/"/>)",
         "https://example.org/"},
        {R"(<link rel="Alternate" href="https://a.example/"/><link href="https://b.example/"/>)",
         "https://b.example/"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.links);
        const std::string doc =
            std::string(R"(<feed xmlns="http://www.w3.org/2005/Atom"><title> </title>)") + c.links +
            "</feed>";
        auto parsed = parse(doc, "https://example.org/feed");
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->site_url, c.site);
        EXPECT_FALSE(parsed->title);  // blank title: none
    }
}

TEST(FetchParse, AtomLinkWithoutRelIsTheArticle) {
    // RFC 4287: no "rel" means "alternate", so a self link listed first is not the item's link.
    auto parsed = parse(R"(<feed xmlns="http://www.w3.org/2005/Atom"><entry><id>1</id>
        <link rel="self" href="https://api.example.org/e/1"/>
        <link href="https://example.org/e/1"/></entry></feed>)",
                        "https://example.org/feed");
    ASSERT_TRUE(parsed) << parsed.error().message;
    ASSERT_EQ(parsed->items.size(), 1u);
    // Here parsing supplies the missing relation. Were it left absent, new_item would find no
    // alternate and fall back to the self link, which comes first and is no enclosure.
    EXPECT_EQ(parsed->items[0].link, "https://example.org/e/1");
}

TEST(FetchParse, NotAFeed) {
    auto parsed = parse("<html><body>hello</body></html>", "https://example.org/");
    ASSERT_FALSE(parsed);
    // The message names the root element found, which tells a web page from other kinds of
    // documents.
    EXPECT_EQ(parsed.error().message, "not a feed (the root element is html)");
}

TEST(FetchFetch, ReadsFromTheFinalAddress) {
    testing::HttpServer server;
    server.serve("/feed.xml", kFeed, "application/atom+xml");
    server.redirect("/old", "/feed.xml", 301);
    server.serve("/page", "<html></html>");
    // Registered on the underlying server directly, as this answer needs a status and no body.
    server.server().Get("/gone",
                        [](const httplib::Request&, httplib::Response& res) { res.status = 410; });

    auto parsed = fetch(server.url("/old"));
    ASSERT_TRUE(parsed) << parsed.error().message;
    // The address after the redirect is reported, not the one asked for, and it is also what links
    // are compared with.
    EXPECT_EQ(parsed->url, server.url("/feed.xml"));
    EXPECT_EQ(parsed->items.size(), 4u);
    // Compared with the address read from, the feed's own alternate link now qualifies.
    EXPECT_EQ(parsed->site_url, "https://example.org/feed");

    auto gone = fetch(server.url("/gone"));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message, "HTTP 410 Gone");

    auto page = fetch(server.url("/page"));
    ASSERT_FALSE(page);
    // The request itself succeeds here, so the error is the one from parsing, passed on unchanged.
    EXPECT_EQ(page.error().message, "not a feed (the root element is html)");

    auto scheme = fetch("ftp://example.org/feed");
    ASSERT_FALSE(scheme);
    EXPECT_EQ(scheme.error().message, "only http and https URLs are supported");
}

// Every feed of the corpus through the whole mapping: no crash, every item with a guid.
TEST(FetchParse, Corpus) {
    const std::string dir = VANTREL_TESTDATA_DIR "/feeds";
    std::ifstream manifest(dir + "/MANIFEST.tsv");
    std::string line;
    // Reads past the first line, so that it is not taken for a corpus file.
    std::getline(manifest, line);
    std::size_t feeds = 0;
    std::size_t items = 0;
    while (std::getline(manifest, line)) {
        // Takes the first tab-separated column without its first six characters. A shorter line,
        // even an empty one, would make substr throw and end the test.
        const std::string file = line.substr(0, line.find('\t')).substr(6);
        SCOPED_TRACE(file);
        // Binary mode hands the parser the exact bytes, which matters for feeds in other encodings
        // and for line endings.
        std::ifstream in(dir + "/" + file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        auto parsed = parse(bytes.str(), "https://example.org/" + file);
        if (!parsed) {
            // The corpus may hold documents that are not feeds. Being refused as such is the one
            // accepted failure; a different error fails the test.
            EXPECT_TRUE(parsed.error().message.starts_with("not a feed ("));
            continue;
        }
        ++feeds;
        for (const NewItem& item : parsed->items) {
            ++items;
            // Trimmed first, since a guid of blanks would identify an item no better than an empty
            // one.
            EXPECT_FALSE(utf8::trim(item.guid).empty());
            EXPECT_FALSE(item.title.empty());
            EXPECT_TRUE(utf8::is_valid(item.body));
            EXPECT_LE(utf8::count(item.snippet), 201u);
        }
    }
    // Guards against a pass without work: with a missing or empty manifest the loop would not run
    // and no check above would fail.
    EXPECT_GT(feeds, 850u);
    EXPECT_GT(items, 2500u);
}

}  // namespace
}  // namespace vantrel::fetch
