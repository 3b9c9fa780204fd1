/*
 * Feeds literal documents to parse() and checks the Feed that comes back, for RSS, RDF, Atom and
 * JSON Feed input, and for broken, hostile or oversized text. Most tests go through parse_ok,
 * which reports a parse error and hands back an empty Feed, then flatten links, titles or
 * identifiers into strings that can be compared as one list. Size assertions stand before much of
 * the indexing, because a failed expectation alone does not stop a test. No state is shared
 * between tests beyond the constant base address, against which relative addresses in the
 * documents resolve.
 */
#include "vantrel/feed/feed.h"

#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantrel::feed {
namespace {

using ::testing::ElementsAre;

constexpr std::string_view kBase = "https://example.org/blog/feed.xml";

// The check has to be an EXPECT, since gtest's ASSERT macros cannot be used in a function that
// returns a value. The streamed message is evaluated only when the check fails, so error() is not
// touched on a good result. After a failure the caller goes on with an empty Feed.
Feed parse_ok(std::string_view doc, std::string_view base = kBase) {
    auto result = parse(doc, base);
    EXPECT_TRUE(result) << result.error().message;
    return result ? std::move(*result) : Feed{};
}

std::vector<std::string> hrefs(const std::vector<Link>& links) {
    std::vector<std::string> out;
    for (const Link& l : links)
        out.push_back(l.href + "|" + l.rel.value_or("-") + "|" + l.media_type.value_or("-"));
    return out;
}

TEST(FeedRss, MapsChannelAndItemFields) {
    const Feed feed = parse_ok(R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:content="http://purl.org/rss/1.0/modules/content/"
     xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:atom="http://www.w3.org/2005/Atom">
<channel>
  <title>The &lt;b&gt;Blog&lt;/b&gt;</title>
  <link>/blog/</link>
  <atom:link rel="self" type="application/rss+xml; charset=utf-8" href="https://example.org/blog/feed.xml"/>
  <item>
    <title>First</title>
    <link> posts/1.html </link>
    <atom:link rel="replies" href="posts/1/comments"/>
    <guid isPermaLink="false">  id 1  </guid>
    <pubDate>Tue, 05 Mar 2024 10:20:30 GMT</pubDate>
    <dc:date>2020-01-01T00:00:00Z</dc:date>
    <description>summary &amp; more</description>
    <content:encoded><![CDATA[<p>Body &nbsp;</p>]]></content:encoded>
    <author>a@example.org (Ann)</author>
    <dc:creator> Bob </dc:creator>
  </item>
  <item>
    <title>Second</title>
    <dc:date>2024-03-05T10:20:30Z</dc:date>
  </item>
</channel>
</rss>)");
    EXPECT_EQ(feed.format, Format::Rss);
    ASSERT_TRUE(feed.title);
    // The XML escapes are decoded once, so &lt;b&gt; turns into a literal tag in the title and is
    // not stripped.
    EXPECT_EQ(feed.title->content, "The <b>Blog</b>");
    // The RSS link and the atom:link end up in one list in document order. The plain link has no
    // rel, and the type of the second loses its "; charset=utf-8" parameter.
    EXPECT_THAT(hrefs(feed.links),
                ElementsAre("https://example.org/blog/|-|-",
                            "https://example.org/blog/feed.xml|self|application/rss+xml"));
    ASSERT_EQ(feed.entries.size(), 2u);

    const Entry& first = feed.entries[0];
    // Whitespace around a guid is part of the identifier, whereas the whitespace around the link
    // text in the same item is trimmed before it is resolved.
    EXPECT_EQ(first.id, "  id 1  ");
    EXPECT_EQ(first.title->content, "First");
    EXPECT_THAT(hrefs(first.links),
                ElementsAre("https://example.org/blog/posts/1.html|-|-",
                            "https://example.org/blog/posts/1/comments|replies|-"));
    // 1709634030 is 2024-03-05 10:20:30 UTC in seconds since 1970: 19787 days of 86400 seconds
    // plus 37230. The dc:date in this item is from 2020, so using it would show.
    EXPECT_EQ(first.published, 1709634030);  // pubDate wins over dc:date
    ASSERT_TRUE(first.content);
    EXPECT_EQ(first.content->body, "<p>Body &nbsp;</p>");  // CDATA is left as written
    EXPECT_EQ(first.summary->content, "summary & more");
    // author and dc:creator are both kept, in document order, and neither is split into name and
    // address or trimmed.
    ASSERT_EQ(first.authors.size(), 2u);
    EXPECT_EQ(first.authors[0].name, "a@example.org (Ann)");
    EXPECT_EQ(first.authors[1].name, " Bob ");

    const Entry& second = feed.entries[1];
    EXPECT_EQ(second.published, 1709634030);  // dc:date when there is no pubDate
    EXPECT_FALSE(second.content);
    EXPECT_FALSE(second.summary);
    EXPECT_EQ(second.id.size(), 16u);  // invented
}

TEST(FeedRss, ReadsEnclosuresAndMediaObjectsInOrder) {
    // "media" is used without being declared, as some feeds do.
    const Feed feed = parse_ok(R"(<rss><channel><item>
  <title>t</title>
  <enclosure url="ep.mp3" length="1" type="audio/mpeg"/>
  <media:content url="https://cdn.example.org/v.mp4" type="video/mp4">
    <media:thumbnail url="v.jpg"/>
  </media:content>
  <media:group>
    <media:thumbnail url="g1.jpg"/>
    <media:content url="g.png" type="IMAGE/PNG"/>
    <media:content url="g2.ogg"><media:thumbnail url="g2.jpg"/></media:content>
  </media:group>
  <media:thumbnail url="loose.jpg"/>
  <media:thumbnail/>
</item></channel></rss>)");
    ASSERT_EQ(feed.entries.size(), 1u);
    const auto& media = feed.entries[0].media;
    // The four objects are the enclosure, the standalone media:content, the whole group and the
    // loose thumbnail. The final media:thumbnail has no url and adds nothing.
    ASSERT_EQ(media.size(), 4u);
    ASSERT_EQ(media[0].contents.size(), 1u);
    EXPECT_EQ(media[0].contents[0].url, "https://example.org/blog/ep.mp3");
    EXPECT_EQ(media[0].contents[0].media_type, "audio/mpeg");
    EXPECT_TRUE(media[0].thumbnails.empty());
    EXPECT_THAT(media[1].thumbnails, ElementsAre("https://example.org/blog/v.jpg"));
    EXPECT_EQ(media[1].contents[0].media_type, "video/mp4");
    // A group becomes a single object: its own thumbnail and the one nested in its second content
    // are gathered into one list, each resolved against the base.
    EXPECT_THAT(media[2].thumbnails,
                ElementsAre("https://example.org/blog/g1.jpg", "https://example.org/blog/g2.jpg"));
    ASSERT_EQ(media[2].contents.size(), 2u);
    EXPECT_EQ(media[2].contents[0].media_type, "IMAGE/PNG");  // case kept
    // A missing type stays missing; it is not derived from the .ogg ending.
    EXPECT_FALSE(media[2].contents[1].media_type);
    EXPECT_THAT(media[3].thumbnails, ElementsAre("https://example.org/blog/loose.jpg"));
}

TEST(FeedRss, KeepsRawMarkupInDescriptions) {
    const Feed feed = parse_ok(
        "<rss><channel><item><description>Hi <b>there</b> &amp; <br/>you"
        "</description></item></channel></rss>");
    ASSERT_EQ(feed.entries.size(), 1u);
    // With child elements present the description is written back as HTML, so text is escaped
    // again and &amp; stays, while the empty br loses its slash. A description of text alone is
    // decoded instead, as "summary & more" shows in the first test.
    EXPECT_EQ(feed.entries[0].summary->content, "Hi <b>there</b> &amp; <br>you");
}

TEST(FeedRss, ReadsRdfItemsBesideTheChannel) {
    const Feed feed = parse_ok(R"(<?xml version="1.0"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://purl.org/rss/1.0/"
         xmlns:dc="http://purl.org/dc/elements/1.1/">
  <channel rdf:about="https://example.org/"><title>RDF</title><link>https://example.org/</link></channel>
  <item rdf:about="https://example.org/a"><title>A</title><link>https://example.org/a</link>
    <dc:date>2024-03-05T10:20:30Z</dc:date><dc:creator>Ann</dc:creator></item>
  <item rdf:about="https://example.org/b"><title>B</title><link>https://example.org/b</link></item>
</rdf:RDF>)");
    EXPECT_EQ(feed.title->content, "RDF");
    // In RDF the items are siblings of the channel and not its children, so a search limited to
    // the channel would find none.
    ASSERT_EQ(feed.entries.size(), 2u);
    EXPECT_EQ(feed.entries[0].title->content, "A");
    EXPECT_EQ(feed.entries[0].published, 1709634030);
    EXPECT_EQ(feed.entries[0].authors[0].name, "Ann");
    EXPECT_THAT(hrefs(feed.entries[1].links), ElementsAre("https://example.org/b|-|-"));
}

TEST(FeedAtom, MapsEntriesWithTextConstructsAndXmlBase) {
    const Feed feed = parse_ok(R"(<?xml version="1.0" encoding="utf-8"?>
<feed xmlns="http://www.w3.org/2005/Atom" xmlns:media="http://search.yahoo.com/mrss/"
      xml:base="https://other.example/root/">
  <title type="html">Feed &amp;amp; co</title>
  <link href="/"/>
  <link rel="self" href="https://example.org/atom"/>
  <entry xml:base="posts/">
    <id> urn:x:1 </id>
    <title type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml">A <b>bold</b> &amp; <br/>title</div></title>
    <link href="1"/>
    <link rel="enclosure" type="audio/mpeg" length="5" href="1.mp3" xml:base="/media/"/>
    <link rel="alternate" href=""/>
    <published>2024-03-05T10:20:30Z</published>
    <updated>2024-03-06T10:20:30Z</updated>
    <summary>Plain &lt;summary&gt;</summary>
    <content type="html">&lt;p&gt;Hi&lt;/p&gt;</content>
    <author><name>Ann</name><email>a@example.org</email></author>
    <author><email>b@example.org</email></author>
    <media:group><media:thumbnail url="t.jpg"/><media:content url="v.swf" type="application/x-shockwave-flash"/></media:group>
  </entry>
  <entry>
    <id>urn:x:2</id>
    <title>Second</title>
    <updated>2024-03-05T10:20:30Z</updated>
    <content src="https://example.org/2.html" type="text/html"/>
    <summary type="text">fallback</summary>
  </entry>
  <entry>
    <id>urn:x:3</id>
    <content type="xhtml"><xhtml:div xmlns:xhtml="http://www.w3.org/1999/xhtml"><xhtml:p class="a&quot;b">x &lt; y</xhtml:p><xhtml:img src="i.png"/></xhtml:div></content>
  </entry>
</feed>)");
    EXPECT_EQ(feed.format, Format::Atom);
    // One round of XML decoding turns &amp;amp; into &amp;, and the result is HTML source, so the
    // remaining entity must not be decoded again.
    EXPECT_EQ(feed.title->content, "Feed &amp; co");
    EXPECT_EQ(feed.title->type, Text::Type::Html);
    // An Atom link without rel is reported as alternate, unlike an RSS link, which has none. The
    // "/" resolves against the feed's xml:base, not kBase, and so lands on other.example.
    EXPECT_THAT(hrefs(feed.links), ElementsAre("https://other.example/|alternate|-",
                                               "https://example.org/atom|self|-"));
    ASSERT_EQ(feed.entries.size(), 3u);

    const Entry& first = feed.entries[0];
    EXPECT_EQ(first.id, " urn:x:1 ");
    EXPECT_EQ(first.title->type, Text::Type::Xhtml);
    // The div that wraps XHTML content is dropped and its inside is written as HTML, with &
    // escaped again and br without a slash.
    EXPECT_EQ(first.title->content, "A <b>bold</b> &amp; <br>title");
    // xml:base values nest: "posts/" on the entry extends /root/ to /root/posts/, giving
    // /root/posts/1. The enclosure's own "/media/" starts from the host root, giving /media/1.mp3.
    EXPECT_THAT(hrefs(first.links),
                ElementsAre("https://other.example/root/posts/1|alternate|-",
                            "https://other.example/media/1.mp3|enclosure|audio/mpeg"));
    EXPECT_EQ(first.published, 1709634030);
    // The updated time is exactly one day, 86400 seconds, after the published one, which shows
    // that the two elements are not mixed up.
    EXPECT_EQ(first.updated, 1709634030 + 86400);
    EXPECT_EQ(first.summary->content, "Plain <summary>");
    EXPECT_EQ(first.summary->type, Text::Type::Plain);
    EXPECT_EQ(first.content->body, "<p>Hi</p>");
    // The second author has an email but no name and is left out, so the list can be shorter than
    // the number of author elements.
    ASSERT_EQ(first.authors.size(), 1u);
    EXPECT_EQ(first.authors[0].name, "Ann");
    ASSERT_EQ(first.media.size(), 1u);
    // The entry's xml:base also applies to media elements, although they belong to another
    // namespace.
    EXPECT_THAT(first.media[0].thumbnails, ElementsAre("https://other.example/root/posts/t.jpg"));

    const Entry& second = feed.entries[1];
    // An entry with only an updated date keeps published empty; the one does not fill in for the
    // other.
    EXPECT_FALSE(second.published);
    EXPECT_EQ(second.updated, 1709634030);
    ASSERT_TRUE(second.content);
    EXPECT_FALSE(second.content->body);  // only referenced
    EXPECT_EQ(second.summary->content, "fallback");

    // The xhtml: prefix goes along with the wrapping div. Characters with a meaning in HTML are
    // escaped again, &quot; inside the attribute and &lt; in the text, and img gets no end tag.
    // The image address stays relative, unlike link addresses.
    EXPECT_EQ(feed.entries[2].content->body,
              R"(<p class="a&quot;b">x &lt; y</p><img src="i.png">)");
}

TEST(FeedAtom, ReadsAtom03) {
    const Feed feed = parse_ok(R"(<feed version="0.3" xmlns="http://purl.org/atom/ns#">
  <title>Old</title>
  <link rel="alternate" type="text/html" href="https://example.org/"/>
  <entry>
    <title>E</title>
    <link rel="alternate" type="text/html" href="https://example.org/e"/>
    <id>tag:example.org,2004:e</id>
    <issued>2004-03-05T10:20:30-05:00</issued>
    <modified>2004-03-06T10:20:30Z</modified>
    <content type="text/html" mode="escaped">&lt;p&gt;E&lt;/p&gt;</content>
  </entry>
</feed>)");
    EXPECT_EQ(feed.format, Format::Atom);
    ASSERT_EQ(feed.entries.size(), 1u);
    const Entry& e = feed.entries[0];
    // issued maps to published and modified to updated. The -05:00 offset is applied, so 10:20:30
    // local time is 15:20:30 UTC; ignoring it would give a value 18000 lower.
    EXPECT_EQ(e.published, 1078500030);
    EXPECT_EQ(e.updated, 1078568430);
    // The older mode="escaped" with a MIME type as type leads to the same decoded HTML as
    // type="html" does in the newer format.
    EXPECT_EQ(e.content->body, "<p>E</p>");
    EXPECT_THAT(hrefs(e.links), ElementsAre("https://example.org/e|alternate|text/html"));
}

TEST(FeedJson, MapsItems) {
    const Feed feed = parse_ok(R"({
  "version": "https://jsonfeed.org/version/1.1",
  "title": "J",
  "home_page_url": "https://example.org/",
  "feed_url": "https://example.org/feed.json",
  "items": [
    {"id": 42, "url": "/a", "external_url": "https://elsewhere.example/x", "title": "A",
     "content_html": "<p>A</p>", "content_text": "A", "summary": "sum",
     "date_published": "2024-03-05T10:20:30Z", "date_modified": "2024-03-06T10:20:30Z",
     "authors": [{"name": "Ann"}, {"url": "https://x"}, {"name": "Bob"}],
     "attachments": [{"url": "ep.m4a", "mime_type": "audio/x-m4a"}, {"mime_type": "x/y"}],
     "image": "i.png"},
    {"id": "b", "content_text": "plain", "author": {"name": "Old"}, "title": 7},
    {"id": 1.5, "content_html": ""},
    "not an item"
  ]
})");
    EXPECT_EQ(feed.format, Format::JsonFeed);
    EXPECT_EQ(feed.title->content, "J");
    EXPECT_THAT(hrefs(feed.links), ElementsAre("https://example.org/|alternate|-",
                                               "https://example.org/feed.json|self|-"));
    // The items array has four members; the bare string is skipped without failing the document.
    ASSERT_EQ(feed.entries.size(), 3u);
    const Entry& a = feed.entries[0];
    // Numeric identifiers are turned into text, 42 into "42" and, further down, 1.5 into "1.5".
    EXPECT_EQ(a.id, "42");
    // The rel comes from the field: url gives alternate, external_url related and an attachment
    // enclosure. The second attachment has no url and is dropped.
    EXPECT_THAT(
        hrefs(a.links),
        ElementsAre("https://example.org/a|alternate|-", "https://elsewhere.example/x|related|-",
                    "https://example.org/blog/ep.m4a|enclosure|audio/x-m4a"));
    // content_html is preferred when content_text is there as well; the second item shows the text
    // used alone, with media type text/plain.
    EXPECT_EQ(a.content->body, "<p>A</p>");
    EXPECT_EQ(a.summary->content, "sum");
    EXPECT_EQ(a.published, 1709634030);
    EXPECT_EQ(a.updated, 1709634030 + 86400);
    // An author with only a url is dropped, so Bob moves up to index 1.
    ASSERT_EQ(a.authors.size(), 2u);
    EXPECT_EQ(a.authors[1].name, "Bob");
    ASSERT_EQ(a.media.size(), 1u);
    // The item's image appears as a media object with just a thumbnail.
    EXPECT_THAT(a.media[0].thumbnails, ElementsAre("https://example.org/blog/i.png"));

    const Entry& b = feed.entries[1];
    EXPECT_EQ(b.content->body, "plain");
    EXPECT_EQ(b.content->media_type, "text/plain");
    // The singular author object is read too when there is no authors array.
    EXPECT_EQ(b.authors[0].name, "Old");
    EXPECT_FALSE(b.title);  // not a string
    EXPECT_EQ(feed.entries[2].id, "1.5");
}

TEST(FeedParse, FailsOnWhatIsNoFeed) {
    // Messages are compared in full, so rewording one in the parser means changing this table.
    // Whitespace alone counts as empty, and the two JSON cases separate text that does not parse
    // from valid JSON that is no feed.
    const struct {
        std::string_view doc;
        std::string_view error;
    } cases[] = {
        {"", "the document is empty"},
        {"  \n ", "the document is empty"},
        {"<html><body>hi</body></html>", "the root element is html"},
        {"<?xml version=\"1.0\"?><note/>", "the root element is note"},
        {"{\"items\": [", "invalid JSON"},
        {"{\"hello\": 1}", "not a JSON Feed"},
        {"just text", "Start tag expected, '<' not found"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        const auto result = parse(c.doc, kBase);
        // A document that parses by mistake ends the whole test here, because reading error() on a
        // success would be invalid. The trace names the document.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.error);
    }
}

TEST(FeedParse, InventsStableIdentifiers) {
    // Returns the identifiers in entry order, or an empty list after a failed parse, which the
    // size check on the first result then catches.
    auto ids = [](std::string_view doc, std::string_view base) {
        std::vector<std::string> out;
        auto feed = parse(doc, base);
        EXPECT_TRUE(feed);
        if (feed) {
            for (const Entry& e : feed->entries)
                out.push_back(e.id);
        }
        return out;
    };
    // Neighbouring items differ in one thing at a time: the link for the first two, the title for
    // the next two, the enclosure for the fifth and sixth, and the body for the seventh. Each
    // difference alone has to change the identifier.
    const std::string_view doc = R"(<rss><channel>
      <item><title>T</title><link>https://example.org/1</link></item>
      <item><title>T</title><link>https://example.org/2</link></item>
      <item><title>T</title></item>
      <item><title>U</title></item>
      <item><description>body one</description><enclosure url="https://example.org/1.mp3"/></item>
      <item><description>body one</description><enclosure url="https://example.org/2.mp3"/></item>
      <item><description>body two</description></item>
      <item><guid>  </guid><title>T</title></item>
    </channel></rss>)";
    const auto first = ids(doc, "https://example.org/feed");
    ASSERT_EQ(first.size(), 8u);
    // The same document gives the same identifiers every time, whatever the base for entries
    // with a link, and a different one for a title-only entry of another feed.
    EXPECT_EQ(ids(doc, "https://example.org/feed"), first);
    const auto moved = ids(doc, "https://example.org/other");
    EXPECT_EQ(moved[0], first[0]);
    EXPECT_NE(moved[2], first[2]);
    // The enclosure address is absolute, so this entry without a link keeps its identifier under
    // another base as well.
    EXPECT_EQ(moved[4], first[4]);
    // Stops at 7 because the last item has its own blank guid and no invented identifier. The
    // inner loop compares each with the earlier ones, 21 pairs in all.
    for (std::size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_THAT(first[i], ::testing::MatchesRegex("[0-9a-f]{16}"));
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(first[i], first[j]) << j;
    }
    EXPECT_EQ(first[7], "  ");  // a blank identifier the document gives is kept
}

std::vector<std::string> titles(const Feed& feed) {
    std::vector<std::string> out;
    for (const Entry& e : feed.entries)
        out.push_back(e.title ? e.title->content : "-");
    return out;
}

TEST(FeedRecovery, FindsTheEntriesAnUnclosedElementHolds) {
    // In each document an element lacks its end tag, so a strict reading would nest later items
    // inside it or give up. Both the number and the order of the titles must survive, which
    // catches entries lost as well as entries found twice.
    const struct {
        const char* name;
        std::string_view doc;
        std::vector<std::string> titles;
    } cases[] = {
        {"a raw br in the channel description",
         "<rss><channel><description>Hi<br>there</description><link>https://example.org/</link>"
         "<item><title>A</title></item><item><title>B</title></item></channel></rss>",
         {"A", "B"}},
        {"an itunes:category without its end tag",
         "<rss xmlns:itunes='http://www.itunes.com/dtds/podcast-1.0.dtd'><channel>"
         "<itunes:category text='Arts'><itunes:category text='Design'/>"
         "<item><title>A</title></item><item><title>B</title></item><item><title>C</title></item>"
         "</channel></rss>",
         {"A", "B", "C"}},
        {"a category without its end tag in an item",
         "<rss><channel><item><title>A</title><category>news</item>"
         "<item><title>B</title></item></channel></rss>",
         {"A", "B"}},
        {"a raw b in an Atom subtitle",
         "<feed xmlns='http://www.w3.org/2005/Atom'><subtitle>a <b>b</subtitle>"
         "<entry><id>1</id><title>A</title></entry><entry><id>2</id><title>B</title></entry>"
         "</feed>",
         {"A", "B"}},
        {"an item without its end tag",
         "<rss><channel><item><title>A</title><item><title>B</title></item>"
         "<item><title>C</title></item></channel></rss>",
         {"A", "B", "C"}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(titles(parse_ok(c.doc)), c.titles);
    }
}

TEST(FeedRecovery, EachEntryKeepsOnlyItsOwnContent) {
    const Feed feed = parse_ok(R"(<rss><channel><title>T</title><description>x<br>y</description>
<link>https://example.org/</link>
<item><title>A</title><description>Hi<br>there <b>bold</description><guid>a</guid></item>
<item><title>B</title><description>b</description><guid>b</guid></item>
</channel></rss>)");
    // The link follows the broken description and would be swallowed by the open br; it must still
    // be found, and only once.
    EXPECT_THAT(hrefs(feed.links), ElementsAre("https://example.org/|-|-"));
    ASSERT_EQ(feed.entries.size(), 2u);
    EXPECT_EQ(feed.entries[0].id, "a");
    // The b left open is closed at the end of the description and does not run on into the guid or
    // the next item. br is void in HTML and gets no end tag.
    EXPECT_EQ(feed.entries[0].summary->content, "Hi<br>there <b>bold</b>");
    EXPECT_EQ(feed.entries[1].id, "b");
    EXPECT_EQ(feed.entries[1].summary->content, "b");
}

// Looks at the first link only, so a link taken from a guid has to come ahead of an enclosure to
// be seen.
std::vector<std::string> first_links(const Feed& feed) {
    std::vector<std::string> out;
    for (const Entry& e : feed.entries)
        out.push_back(e.links.empty() ? "-" : e.links.front().href);
    return out;
}

TEST(FeedRss, APermalinkGuidIsTheLinkOfAnItemWithout) {
    const Feed feed = parse_ok(R"(<rss xmlns:atom="http://www.w3.org/2005/Atom"><channel>
  <item><guid>https://example.org/a</guid></item>
  <item><guid isPermaLink=" TRUE ">/posts/b</guid></item>
  <item><guid isPermaLink="false">https://example.org/c</guid></item>
  <item><guid>https://example.org/d</guid><link>https://example.org/own</link></item>
  <item><guid>https://example.org/e</guid><enclosure url="e.mp3" type="audio/mpeg"/></item>
  <item><guid>12345</guid></item>
  <item><guid>tag:example.org,2024:/f</guid></item>
  <item><guid>mailto:x@example.org</guid></item>
</channel></rss>)");
    // The attribute is matched without regard to case or surrounding spaces, and a missing one
    // counts as true. An item's own link wins, but an enclosure does not count as one. The values
    // 12345, tag: and mailto: give no link even though they are not marked false.
    EXPECT_THAT(first_links(feed),
                ElementsAre("https://example.org/a", "https://example.org/posts/b", "-",
                            "https://example.org/own", "https://example.org/e", "-", "-", "-"));
    EXPECT_EQ(feed.entries[1].id, "/posts/b");  // the guid stays as written
}

TEST(FeedRss, RdfAboutIdentifiesAnRss1Item) {
    const std::string_view doc = R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
    xmlns="http://purl.org/rss/1.0/">
  <item rdf:about="https://example.org/a"><title>Title</title><link>https://example.org/a</link></item>
  <item rdf:about="https://example.org/b"><guid>g</guid><link>https://example.org/b</link></item>
  <item><title>Title</title><link>https://example.org/a</link></item>
</rdf:RDF>)";
    const Feed feed = parse_ok(doc);
    ASSERT_EQ(feed.entries.size(), 3u);
    EXPECT_EQ(feed.entries[0].id, "https://example.org/a");
    // rdf:about is an identifier the document gives, so the entry is not flagged as invented.
    EXPECT_FALSE(feed.entries[0].invented_id);
    // What the item was known by before: the identifier an item without rdf:about still gets.
    EXPECT_EQ(feed.entries[0].previous_id, feed.entries[2].id);
    // This item repeats the title and link of the first but has no rdf:about, so its invented
    // identifier is the value the first one carries as previous_id.
    EXPECT_TRUE(feed.entries[2].invented_id);
    EXPECT_FALSE(feed.entries[2].previous_id);
    EXPECT_EQ(feed.entries[1].id, "g");  // a guid comes first
    EXPECT_FALSE(feed.entries[1].previous_id);
}

TEST(FeedRss, ITunesAndMediaTextsWhereTheItemHasNone) {
    const Feed feed = parse_ok(R"(<rss xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd"
     xmlns:media="http://search.yahoo.com/mrss/"><channel>
  <item><title>1</title><itunes:author>Ann</itunes:author><itunes:summary>Show notes</itunes:summary></item>
  <item><title>2</title><author>bob@example.org (Bob)</author><description>d</description>
    <itunes:author>Ann</itunes:author><itunes:summary>Show notes</itunes:summary></item>
  <item><title>3</title><media:group><media:description>Line one
line two</media:description></media:group></item>
  <item><title>4</title><media:content url="v.mp4"><media:description type="html">&lt;b&gt;x&lt;/b&gt;</media:description></media:content></item>
  <item><title>5</title><author><name>Cy</name><email>cy@example.org</email></author></item>
  <item><title>6</title><author> <email>dee@example.org</email> <uri>https://dee.example</uri></author></item>
  <item><title>7</title><itunes:summary> </itunes:summary><media:description>m</media:description></item>
</channel></rss>)");
    ASSERT_EQ(feed.entries.size(), 7u);
    auto author = [&](std::size_t i) {
        return feed.entries[i].authors.empty() ? "-" : feed.entries[i].authors.front().name;
    };
    // Appends the text type, so one string shows both which source was chosen and how its content
    // is to be read.
    auto summary = [&](std::size_t i) {
        const auto& s = feed.entries[i].summary;
        return s ? s->content + (s->type == Text::Type::Plain ? " (text)" : " (html)") : "-";
    };
    EXPECT_EQ(author(0), "Ann");
    // itunes:summary is treated as HTML, while a media:description counts as plain text unless its
    // type says html, as items 3 and 4 show.
    EXPECT_EQ(summary(0), "Show notes (html)");
    EXPECT_EQ(author(1), "bob@example.org (Bob)");
    // itunes:author is a fallback and is not added to an author the item already has, in contrast
    // to dc:creator, which is.
    EXPECT_EQ(feed.entries[1].authors.size(), 1u);
    EXPECT_EQ(summary(1), "d (html)");
    EXPECT_EQ(summary(2), "Line one\nline two (text)");
    EXPECT_EQ(summary(3), "<b>x</b> (html)");
    EXPECT_EQ(author(4), "Cy");
    // With a name child, as in item 5, only the name is used. Without one the text of the children
    // stands in, leading space removed, so the email and uri run together with the space between
    // them.
    EXPECT_EQ(author(5), "dee@example.org https://dee.example");
    // A blank itunes:summary does not count as a summary, and the search goes on to
    // media:description.
    EXPECT_EQ(summary(6), "m (text)");
}

TEST(FeedAtom, MediaDescriptionIsTheSummaryOfAVideoEntry) {
    const Feed feed = parse_ok(R"(<feed xmlns="http://www.w3.org/2005/Atom"
      xmlns:media="http://search.yahoo.com/mrss/"><entry><id>v</id><title>Video</title>
  <media:group><media:title>Video</media:title><media:description>What it shows</media:description></media:group>
</entry></feed>)");
    ASSERT_EQ(feed.entries.size(), 1u);
    ASSERT_TRUE(feed.entries[0].summary);
    EXPECT_EQ(feed.entries[0].summary->content, "What it shows");
    EXPECT_EQ(feed.entries[0].summary->type, Text::Type::Plain);
}

TEST(FeedJson, InvalidUtf8IsReadLossily) {
    const Feed feed = parse_ok(
        "{\"version\": \"https://jsonfeed.org/version/1.1\", \"items\": "
        "[{\"id\": \"1\", \"title\": \"caf\xE9 \xC3\xA9\"}]}");
    ASSERT_EQ(feed.entries.size(), 1u);
    // The byte E9 followed by a space is not valid UTF-8 and becomes one replacement character,
    // while the valid pair C3 A9 next to it still reads as U+00E9. The document is not rejected.
    EXPECT_EQ(feed.entries[0].title->content, "caf\uFFFD \u00E9");
}

TEST(FeedParse, LoadsNoExternalEntityAndExpandsNone) {
    // Expanding c would give 10 times 10 times 10, that is 1000 letters, and secret would pull in
    // a local file. Both references have to come out as the literal text that was written.
    const std::string_view xxe = R"(<?xml version="1.0"?>
<!DOCTYPE rss [<!ENTITY secret SYSTEM "file:///etc/passwd"><!ENTITY a "aaaaaaaaaa">
<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]>
<rss><channel><title>&secret;|&c;</title></channel></rss>)";
    const Feed feed = parse_ok(xxe);
    ASSERT_TRUE(feed.title);
    EXPECT_EQ(feed.title->content, "&secret;|&c;");
}

TEST(FeedParse, BoundsNesting) {
    // Far deeper than any feed: read without exhausting the stack, the deep part dropped.
    std::string doc = "<rss><channel><item><title>t</title><description>";
    // None of the 100000 elements is closed, so anything that walks or frees the tree by plain
    // recursion would go that deep as well.
    for (int i = 0; i < 100000; ++i)
        doc += "<d>";
    doc += "x";
    const auto result = parse(doc, kBase);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->entries.size(), 1u);
    // The title precedes the deep part and must survive, so the depth limit cuts the content and
    // does not fail the document.
    EXPECT_EQ(result->entries[0].title->content, "t");
}

TEST(FeedParse, RefusesHugeDocuments) {
    // One byte over the limit and nothing but spaces: the size has to be checked before the test
    // for a blank document, or the message would be that the document is empty.
    const std::string doc(kMaxDocumentBytes + 1, ' ');
    const auto result = parse(doc, kBase);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "the document is too large");
}

}  // namespace
}  // namespace vantrel::feed
