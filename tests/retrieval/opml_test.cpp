/*
 * Checks how OPML text is turned into subscription entries and back. parse gives a list in
 * document order whose items are either a Feed or a Folder holding subscriptions, and export_opml
 * writes such a list as text; some tests pass the output of the second to the first. The helpers
 * build expected values and wrap outline snippets in a full document, so that tests can compare
 * whole entry lists. The corpus tests at the end read files below VANTREL_TESTDATA_DIR, one of
 * them guided by a manifest that states what each file should give.
 */
#include "retrieval/opml.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel::opml {
namespace {

// Builds an ordinary feed: kind and has_custom_title keep their defaults, which page and
// named_by_user then change. An absent title or site address is nullopt and not an empty string,
// and the comparisons rely on that difference.
Subscription sub(std::string url, std::optional<std::string> title = std::nullopt,
                 std::optional<std::string> html_url = std::nullopt) {
    return Subscription{std::move(url), std::move(title), std::move(html_url)};
}

// Takes its argument by value and returns the changed copy, so the helpers can be nested, as in
// named_by_user(page(sub("u", "Blog"))).
Subscription page(Subscription subscription) {
    subscription.kind = FeedKind::Page;
    return subscription;
}

Subscription named_by_user(Subscription subscription) {
    subscription.has_custom_title = true;
    return subscription;
}

// Supplies the root, head and body that parse insists on, so a test needs to spell out only its
// outlines. The body is inserted as it stands, so special characters must already be escaped.
std::string document(std::string_view body) {
    return "<?xml version=\"1.0\"?>\n<opml version=\"2.0\"><head><title>t</title></head><body>" +
           std::string(body) + "</body></opml>";
}

// For input that must parse. The message after the check is evaluated only when the check fails,
// so error() is not called on a good result. After a failure the empty list lets the calling test
// go on and report its own mismatch.
std::vector<Entry> parsed(std::string_view body) {
    auto entries = parse(document(body));
    EXPECT_TRUE(entries.has_value()) << entries.error().message;
    return entries.value_or(std::vector<Entry>{});
}

TEST(OpmlParse, NestedFoldersMergeIntoTheTopLevelFolder) {
    // Folders are one level deep in the result: Inner disappears and its feeds move into Tech,
    // still in document order, so A and B come before C.
    auto entries = parsed(R"(
        <outline text="Tech">
          <outline text="Inner">
            <outline text="A" xmlUrl="https://a.example/feed"/>
            <outline text="B" xmlUrl="https://b.example/feed"/>
          </outline>
          <outline text="C" xmlUrl="https://c.example/feed"/>
        </outline>)");
    std::vector<Entry> expected{
        Folder{"Tech",
               {sub("https://a.example/feed", "A"), sub("https://b.example/feed", "B"),
                sub("https://c.example/feed", "C")}}};
    EXPECT_EQ(entries, expected);
}

TEST(OpmlParse, SubscriptionWithChildrenGivesTopLevelFeeds) {
    // An outline with an address is a subscription even if it has children, and it does not become
    // a folder for them. All three levels come out as separate top-level feeds, parent before
    // child.
    auto entries = parsed(R"(
        <outline text="Parent" xmlUrl="https://p.example/rss">
          <outline text="Child" xmlUrl="https://c.example/rss">
            <outline text="Grandchild" xmlUrl="https://g.example/rss"/>
          </outline>
        </outline>)");
    std::vector<Entry> expected{Feed{sub("https://p.example/rss", "Parent")},
                                Feed{sub("https://c.example/rss", "Child")},
                                Feed{sub("https://g.example/rss", "Grandchild")}};
    EXPECT_EQ(entries, expected);
}

TEST(OpmlParse, FolderNamesAndDroppedOutlines) {
    // A folder is named by its title, then by its text, then by the fixed fallback; names are
    // trimmed, and a blank one counts as missing. The reference &#9; puts a real tab into the
    // address, so trimming has to cover more than spaces. That last outline is neither a feed nor
    // a folder and leaves no entry.
    auto entries = parsed(R"(
        <outline text="  " title="">
          <outline xmlUrl="https://a.example/feed"/>
        </outline>
        <outline text="Text name" title=" Title name ">
          <outline xmlUrl="https://b.example/feed"/>
        </outline>
        <outline text=" Only text ">
          <outline xmlUrl="https://c.example/feed"/>
        </outline>
        <outline text="Blank address" xmlUrl=" &#9; "/>)");
    std::vector<Entry> expected{Folder{"Untitled Folder", {sub("https://a.example/feed")}},
                                Folder{"Title name", {sub("https://b.example/feed")}},
                                Folder{"Only text", {sub("https://c.example/feed")}}};
    EXPECT_EQ(entries, expected);
}

TEST(OpmlParse, FoldersWithoutSubscriptionsAreKept) {
    struct Case {
        const char* body;
        std::vector<Entry> expected;
    };

    // The first cases have no child outline and become empty folders; a comment inside does not
    // count as a child. An xmlUrl attribute, even a blank one, or a type such as rss, link or
    // include keeps an outline from being read as a folder.
    const Case cases[] = {
        {R"(<outline text="Later" title="Later"/>)", {Folder{"Later", {}}}},
        {R"(<outline/>)", {Folder{"Untitled Folder", {}}}},
        {R"(<outline text="Closed"></outline>)", {Folder{"Closed", {}}}},
        {R"(<outline text="Commented"><!-- nothing yet --></outline>)", {Folder{"Commented", {}}}},
        // Only an outline without any child outline is an empty folder: one whose children hold
        // no subscription (a reading list of links, empty folders inside) is dropped.
        {R"(<outline text=" Outer "><outline text="Inner"/></outline>)", {}},
        {R"(<outline text="Links"><outline type="link" text="L" url="https://l.example/"/></outline>)",
         {}},
        {R"(<outline text="Deep"><outline text="Links"><outline type="link" text="L"
            url="https://l.example/"/></outline><outline type="include" text="I"
            url="https://i.example/more.opml"/></outline>)",
         {}},
        {R"(<outline text="Blank"><outline text="B" type="rss" xmlUrl=" "/></outline>)", {}},
        // What lies below without being a subscription is left out, as in any folder.
        {R"(<outline text="Mixed"><outline type="link" text="L" url="https://l.example/"/>
            <outline xmlUrl="https://m.example/feed"/></outline>)",
         {Folder{"Mixed", {sub("https://m.example/feed")}}}},
        // Outlines that name something else than a folder are still no folders.
        {R"(<outline text="Blank address" xmlUrl=" "/>)", {}},
        {R"(<outline text="Blank address" xmlUrl=""><outline text="Inner"/></outline>)", {}},
        {R"(<outline text="No address" type="rss"/>)", {}},
        {R"(<outline type="link" text="L" url="https://l.example/"/>)", {}},
        {R"(<outline type="include" text="I" url="https://i.example/more.opml"/>)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(parsed(c.body), c.expected);
    }

    // In document order among the other entries.
    std::vector<Entry> expected{Folder{"A", {sub("https://a.example/feed")}}, Folder{"B", {}},
                                Feed{sub("https://c.example/feed")}};
    // The empty folder B must stand between its neighbours: collecting empty folders separately
    // and appending them would change the order.
    EXPECT_EQ(parsed(R"(<outline text="A"><outline xmlUrl="https://a.example/feed"/></outline>
                        <outline text="B"/><outline xmlUrl="https://c.example/feed"/>)"),
              expected);
}

TEST(OpmlParse, SubscriptionFields) {
    struct Case {
        const char* outline;
        Subscription expected;
    };

    // Address and title are trimmed, but htmlUrl is kept with its surrounding spaces and dropped
    // only when blank. A blank title gives way to text. "u" shows that parse does not demand an
    // absolute address. The values of both marks are trimmed, while their spelling and that of the
    // attribute names must match in case.
    const Case cases[] = {
        {R"(<outline xmlUrl="  https://a.example/feed  "/>)", sub("https://a.example/feed")},
        {R"(<outline xmlUrl="u" title=" T " text="X"/>)", sub("u", "T")},
        {R"(<outline xmlUrl="u" title=" " text=" X "/>)", sub("u", "X")},
        {R"(<outline xmlUrl="u" text=""/>)", sub("u")},
        {R"(<outline xmlUrl="u" htmlUrl=" https://site.example/ "/>)",
         sub("u", std::nullopt, " https://site.example/ ")},
        {R"(<outline xmlUrl="u" htmlUrl="   "/>)", sub("u")},
        {R"(<outline xmlUrl="u" htmlUrl=""/>)", sub("u")},
        {R"(<outline xmlUrl="https://a.example/?a=1&amp;b=2" title="Tom &amp; Jerry &#x263A;"/>)",
         sub("https://a.example/?a=1&b=2", "Tom & Jerry \u263A")},
        // Our mark of a page subscription; any other value is an ordinary subscription.
        {R"(<outline type="rss" xmlUrl="u" vantrelKind="page"/>)", page(sub("u"))},
        {R"(<outline xmlUrl="u" vantrelKind=" page "/>)", page(sub("u"))},
        {R"(<outline xmlUrl="u" vantrelKind="feed"/>)", sub("u")},
        {R"(<outline xmlUrl="u" vantrelKind="Page"/>)", sub("u")},
        {R"(<outline xmlUrl="u" vantrelkind="page"/>)", sub("u")},
        // Our mark of a name the user gave; without a name there is nothing to mark.
        {R"(<outline text="Mine" type="rss" xmlUrl="u" title="Mine" vantrelTitle="custom"/>)",
         named_by_user(sub("u", "Mine"))},
        {R"(<outline xmlUrl="u" title=" " text=" Mine " vantrelTitle=" custom "/>)",
         named_by_user(sub("u", "Mine"))},
        {R"(<outline xmlUrl="u" text="Blog" vantrelKind="page" vantrelTitle="custom"/>)",
         named_by_user(page(sub("u", "Blog")))},
        {R"(<outline xmlUrl="u" title=" " text="" vantrelTitle="custom"/>)", sub("u")},
        {R"(<outline xmlUrl="u" text="Mine" vantrelTitle="Custom"/>)", sub("u", "Mine")},
        {R"(<outline xmlUrl="u" text="Mine" vantrelTitle="feed"/>)", sub("u", "Mine")},
        {R"(<outline xmlUrl="u" text="Mine" vantreltitle="custom"/>)", sub("u", "Mine")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outline);
        // The expected subscription is wrapped in a top-level Feed, so the comparison also shows
        // that exactly one entry came out.
        std::vector<Entry> expected{Feed{c.expected}};
        EXPECT_EQ(parsed(c.outline), expected);
    }
}

TEST(OpmlParse, AttributeNamesAreCaseSensitive) {
    // "xmlurl" is no xmlUrl: the outline is not a subscription (without a type it reads as a
    // folder with nothing in it).
    std::vector<Entry> expected{Folder{"x", {}}};
    // Two outcomes for the same misspelling: without a type the outline passes for an empty
    // folder, while type="rss" below rules that out and nothing remains.
    EXPECT_EQ(parsed(R"(<outline text="x" xmlurl="https://a.example/feed"/>)"), expected);
    EXPECT_TRUE(
        parsed(R"(<outline text="x" type="rss" xmlURL="https://a.example/feed"/>)").empty());
}

TEST(OpmlParse, Failures) {
    struct Case {
        const char* text;
        const char* reason;  // part of the message
    };

    // Each reason is a fragment of the expected message, so the rest of the wording may change. An
    // OPML root alone is not enough: a document without a body is refused as well. The last case
    // fails because nbsp is an HTML entity that XML does not define.
    const Case cases[] = {
        {"", "empty"},
        {"not xml at all", "line 1"},
        {"<opml><body><outline xmlUrl=\"u\"></body></opml>", "mismatch"},
        {"<rss version=\"2.0\"><channel/></rss>", "the root element is not opml"},
        {"<opml version=\"1.0\"><head/></opml>", "there is no body element"},
        {"<opml><body><outline text=\"&nbsp;\" xmlUrl=\"u\"/></body></opml>", "nbsp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto entries = parse(c.text);
        ASSERT_FALSE(entries.has_value());
        // Starting the search at position 0 makes this a starts-with test. Together with the
        // closing bracket checked below it fixes the frame of the message around the reason.
        EXPECT_EQ(entries.error().message.rfind("not an OPML file (", 0), 0u)
            << entries.error().message;
        EXPECT_NE(entries.error().message.find(c.reason), std::string::npos)
            << entries.error().message;
        EXPECT_EQ(entries.error().message.back(), ')');
    }
}

TEST(OpmlParse, DeclaredEntitiesAreNeverExpanded) {
    // An external entity must not be read, and an entity bomb must neither be expanded nor
    // take long to refuse.
    std::string external = R"(<?xml version="1.0"?>
<!DOCTYPE opml [<!ENTITY secret SYSTEM "file:///etc/hostname">]>
<opml version="2.0"><body><outline title="x&secret;y" xmlUrl="https://a.example/feed"/></body></opml>)";
    auto entries = parse(external);
    // Refusing the document and dropping the reference are both accepted. If it parses, the title
    // must be exactly "xy": anything between the two letters would mean that the entity had been
    // expanded.
    if (entries.has_value()) {
        std::vector<Entry> expected{Feed{sub("https://a.example/feed", "xy")}};
        EXPECT_EQ(*entries, expected);
    }

    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE opml [<!ENTITY a0 \"lol\">";
    // Each of the eleven levels refers ten times to the one before. Fully expanded, a11 would be
    // 10^11 copies of "lol", or 300 billion characters, from a document of a few hundred bytes.
    for (int i = 1; i < 12; ++i) {
        std::string refs;
        for (int j = 0; j < 10; ++j)
            refs += "&a" + std::to_string(i - 1) + ";";
        bomb += "<!ENTITY a" + std::to_string(i) + " \"" + refs + "\">";
    }
    bomb += "]><opml><body><outline title=\"&a11;\" xmlUrl=\"u\"/></body></opml>";
    // steady_clock does not jump when the system time is set, so the limit measures real duration.
    auto start = std::chrono::steady_clock::now();
    auto result = parse(bomb);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // As above, either outcome will do. If the document is accepted, one feed must remain with a
    // title of under 1,000 characters; a missing title counts as empty.
    if (result.has_value()) {
        ASSERT_EQ(result->size(), 1u);
        const Subscription& s = std::get<Feed>(result->front()).subscription;
        EXPECT_LT(s.title.value_or("").size(), 1000u);
    }
}

TEST(OpmlExport, ExactBytes) {
    // The list covers a feed without a title, characters that need escaping, a filled folder and
    // an empty one. The untitled feed is written with its address as both text and title, a
    // missing site address leaves htmlUrl out, and the empty folder becomes a self-closing
    // outline.
    std::vector<Entry> entries{
        Feed{sub("https://a.example/feed")},
        Feed{sub("https://b.example/rss?x=1&y=2", "Q&A <\"quoted\"> 'it'", "https://b.example/")},
        Folder{"News & Views", {sub("https://c.example/atom", "C")}},
        Folder{"Empty", {}},
    };
    // The whole output is compared, so attribute order, the lack of an XML declaration and the
    // lack of line breaks are all fixed here. A change to any of them in export_opml has to be
    // made in this and the other exact strings below.
    EXPECT_EQ(export_opml(entries),
              "<opml version=\"2.0\"><head><title>Vantrel subscriptions</title></head><body>"
              "<outline text=\"https://a.example/feed\" type=\"rss\" "
              "xmlUrl=\"https://a.example/feed\" title=\"https://a.example/feed\"/>"
              "<outline text=\"Q&amp;A &lt;&quot;quoted&quot;&gt; &apos;it&apos;\" type=\"rss\" "
              "xmlUrl=\"https://b.example/rss?x=1&amp;y=2\" htmlUrl=\"https://b.example/\" "
              "title=\"Q&amp;A &lt;&quot;quoted&quot;&gt; &apos;it&apos;\"/>"
              "<outline text=\"News &amp; Views\" title=\"News &amp; Views\">"
              "<outline text=\"C\" type=\"rss\" xmlUrl=\"https://c.example/atom\" title=\"C\"/>"
              "</outline>"
              "<outline text=\"Empty\" title=\"Empty\"/>"
              "</body></opml>");
}

TEST(OpmlExport, APageIsMarkedAfterTheAttributesOpmlDefines) {
    // One page sits in a folder with all its fields set and one at the top level with only an
    // address. The mark is the same in both places, and type stays "rss", so a reader that ignores
    // unknown attributes still sees an ordinary feed.
    std::vector<Entry> entries{
        Folder{"Blogs", {page(sub("https://blog.example/", "Blog & co", "https://blog.example/"))}},
        Feed{page(sub("https://p.example/"))},
    };
    EXPECT_EQ(export_opml(entries),
              "<opml version=\"2.0\"><head><title>Vantrel subscriptions</title></head><body>"
              "<outline text=\"Blogs\" title=\"Blogs\">"
              "<outline text=\"Blog &amp; co\" type=\"rss\" xmlUrl=\"https://blog.example/\" "
              "htmlUrl=\"https://blog.example/\" title=\"Blog &amp; co\" vantrelKind=\"page\"/>"
              "</outline>"
              "<outline text=\"https://p.example/\" type=\"rss\" xmlUrl=\"https://p.example/\" "
              "title=\"https://p.example/\" vantrelKind=\"page\"/>"
              "</body></opml>");
}

// A name the user gave is written as any name is, in text and title, and marked after the
// attributes OPML defines (and after the page mark); a subscription without a name has no mark.
TEST(OpmlExport, AUsersNameIsMarkedAfterTheAttributesOpmlDefines) {
    // The last feed has the custom flag but no title. Its address stands in as the written title,
    // and marking that as the user's choice would turn the address into a custom name when the
    // file is read again.
    std::vector<Entry> entries{
        Folder{"Blogs",
               {named_by_user(
                    page(sub("https://blog.example/", "My & blog", "https://blog.example/"))),
                named_by_user(sub("https://c.example/atom", "Mine"))}},
        Feed{named_by_user(sub("https://p.example/feed"))},
    };
    EXPECT_EQ(
        export_opml(entries),
        "<opml version=\"2.0\"><head><title>Vantrel subscriptions</title></head><body>"
        "<outline text=\"Blogs\" title=\"Blogs\">"
        "<outline text=\"My &amp; blog\" type=\"rss\" xmlUrl=\"https://blog.example/\" "
        "htmlUrl=\"https://blog.example/\" title=\"My &amp; blog\" vantrelKind=\"page\" "
        "vantrelTitle=\"custom\"/>"
        "<outline text=\"Mine\" type=\"rss\" xmlUrl=\"https://c.example/atom\" title=\"Mine\" "
        "vantrelTitle=\"custom\"/>"
        "</outline>"
        "<outline text=\"https://p.example/feed\" type=\"rss\" xmlUrl=\"https://p.example/feed\" "
        "title=\"https://p.example/feed\"/>"
        "</body></opml>");
}

TEST(OpmlExport, EmptyListWritesAnEmptyBody) {
    // With nothing inside, the body is written as a self-closing element but not left out, since
    // parse refuses a document without a body.
    EXPECT_EQ(export_opml({}),
              "<opml version=\"2.0\"><head><title>Vantrel subscriptions</title></head>"
              "<body/></opml>");
    // An empty list is a success and not an error, so an export made without subscriptions can be
    // imported again.
    auto back = parse(export_opml({}));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_TRUE(back->empty());
}

TEST(OpmlExport, CharactersXmlForbidsAreDropped) {
    // Control characters other than tab, line feed and carriage return, U+FFFE and U+FFFF
    // cannot appear in XML 1.0, even escaped; ill-formed UTF-8 becomes U+FFFD.
    std::string title =
        "a\x01"
        "b\x1f"
        "c\uFFFE\uFFFF\x7f\t\u00e9\xff!";
    // The address is split after \x0b because the f of "feed" is a hex digit and would be read as
    // part of the escape; the title is split before b and c for the same reason.
    std::string text =
        export_opml({Feed{sub("https://a.example/\x0b"
                              "feed",
                              title)}});
    // The forbidden characters vanish without a replacement, while the lone byte 0xFF becomes
    // U+FFFD. The delete character 0x7F and the tab are allowed in XML 1.0 and are written as they
    // are.
    EXPECT_NE(text.find("title=\"abc\x7f\t\u00e9\uFFFD!\""), std::string::npos) << text;
    EXPECT_NE(text.find("xmlUrl=\"https://a.example/feed\""), std::string::npos) << text;

    auto back = parse(text);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    ASSERT_EQ(back->size(), 1u);
    const Subscription& s = std::get<Feed>(back->front()).subscription;
    EXPECT_EQ(s.url, "https://a.example/feed");
    // Attribute-value normalisation reads the tab as a space.
    EXPECT_EQ(s.title, "abc\x7f \u00e9\uFFFD!");
}

TEST(OpmlExport, ExportThenImportGivesTheSameEntries) {
    // Each subscription here has a title, and needs one for the comparison to hold: an untitled
    // feed is exported with its address as title and would come back with that title set. The
    // spaces around one htmlUrl must survive too, as neither direction trims them.
    std::vector<Entry> entries{
        Feed{sub("https://a.example/feed", "Alpha", "https://a.example/")},
        Folder{"Tech & Science",
               {sub("https://b.example/rss", "B <b>", " https://b.example/ "),
                sub("https://c.example/atom?x=1&y=2", "C's \"feed\"")}},
        Feed{sub("https://d.example/feed", "\u65e5\u672c\u8a9e")},
        Folder{"Nothing yet", {}},
        Folder{"Second",
               {sub("https://e.example/feed", "E"), page(sub("https://f.example/", "F"))}},
        Feed{page(sub("https://g.example/blog", "G"))},
        Feed{named_by_user(sub("https://h.example/feed", "My H"))},
        Folder{"Third",
               {named_by_user(page(sub("https://i.example/", "My I"))),
                sub("https://j.example/feed", "J")}},
    };
    auto back = parse(export_opml(entries));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, entries);
}

// Every file of the OPML corpus: what libxml2 refuses fails with our message; every
// OPML document with a body gives entries whose addresses are trimmed and never empty.
TEST(OpmlCorpus, EveryFileImportsOrFailsCleanly) {
    // The macro has to expand to a string literal, as it is joined with "/opml" at compile time.
    const std::filesystem::path dir = VANTREL_TESTDATA_DIR "/opml";
    std::ifstream manifest(dir / "MANIFEST.tsv");
    ASSERT_TRUE(manifest) << "missing " << dir / "MANIFEST.tsv";
    std::string line;
    // The first line names the columns and is read only to be skipped.
    std::getline(manifest, line);  // header
    int files = 0;
    int parsed_files = 0;
    while (std::getline(manifest, line)) {
        std::vector<std::string> fields;
        std::stringstream row(line);
        // Splits the row at tabs. Empty fields in the middle are kept, so the column numbers below
        // stay right, but an empty field at the very end of a row is not delivered by getline.
        for (std::string field; std::getline(row, field, '\t');)
            fields.push_back(field);
        // Column 10 is the highest one read below, so a row needs at least 11 fields. As an ASSERT
        // it ends the whole test before a short row can be indexed out of bounds.
        ASSERT_GE(fields.size(), 11u) << line;
        const std::string& file = fields[0];  // "opml/<source>/..."
        const std::string& format = fields[7];
        const std::string& libxml2 = fields[10];
        SCOPED_TRACE(file);
        // The file column already begins with "opml/", so the path is joined to the parent of dir.
        // Binary mode hands parse the bytes as stored, without translated line ends.
        std::ifstream in(dir.parent_path() / file, std::ios::binary);
        ASSERT_TRUE(in);
        // The extra brackets around the first iterator keep this from being read as the
        // declaration of a function.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++files;

        auto entries = parse(text);
        const bool well_formed = libxml2 == "ok";
        // The manifest's format column does not say whether a body is present, so files without
        // one are recognised by their path.
        const bool opml_with_body =
            format.rfind("opml", 0) == 0 && file.find("body-element-missing") == std::string::npos;
        // Both reasons for refusal lead to the same check: a file that libxml2 rejects and a
        // well-formed one that is no OPML or lacks a body must each fail with the common message
        // prefix.
        if (!well_formed || !opml_with_body) {
            ASSERT_FALSE(entries.has_value());
            EXPECT_EQ(entries.error().message.rfind("not an OPML file (", 0), 0u);
            continue;
        }
        ASSERT_TRUE(entries.has_value()) << entries.error().message;
        ++parsed_files;
        // Shared by top-level feeds and those inside folders, so both kinds are held to the same
        // rule for addresses.
        auto check = [](const Subscription& s) {
            EXPECT_FALSE(s.url.empty());
            EXPECT_NE(s.url.front(), ' ');
            EXPECT_NE(s.url.back(), ' ');
        };
        for (const Entry& entry : *entries) {
            if (const Feed* feed = std::get_if<Feed>(&entry)) {
                check(feed->subscription);
            } else {
                const Folder& folder = std::get<Folder>(entry);
                EXPECT_FALSE(folder.name.empty());
                for (const Subscription& s : folder.feeds)
                    check(s);
            }
        }
    }
    // Guards against passing on nothing: with a manifest cut down to its header the loop would not
    // run and no other check would fail. The second count makes sure that enough files reached the
    // checks on entries.
    EXPECT_GT(files, 80);
    EXPECT_GT(parsed_files, 40);
}

// Reads a file below the opml directory as raw bytes. EXPECT is used because ASSERT cannot leave a
// function that returns a value; a missing file is reported and gives an empty string, which parse
// then refuses in the calling test.
std::string corpus_file(const char* name) {
    std::ifstream in(std::filesystem::path(VANTREL_TESTDATA_DIR "/opml") / name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(OpmlCorpus, NewsboatExampleFolders) {
    auto entries = parse(corpus_file("newsboat/example.opml"));
    ASSERT_TRUE(entries.has_value()) << entries.error().message;
    // The comparison covers names, order and grouping at once: four feeds stay at the top level,
    // followed by two folders of two feeds and one.
    std::vector<Entry> expected{
        Feed{sub("https://example.com/feed.xml", "example.com website")},
        Feed{sub("https://example.com/mirrors/distrowatch.rss", "Distrowatch mirror")},
        Feed{sub("https://example.com/feed.atom", "example.com website (Atom feed)")},
        Feed{sub("https://example.com/feed.rss09", "example.com website (RSS 0.9 feed)")},
        Folder{"should be ignored",
               {sub("https://blogs.example.com/~john/posts.rss", "John's musings"),
                sub("https://blogs.example.com/~mike/.rss", "Notes by Mike")}},
        Folder{"eloquent",
               {sub("https://fred.example.com/writing/index.php?type=rss", "Fred on everything")}},
    };
    EXPECT_EQ(*entries, expected);
}

TEST(OpmlCorpus, AReadingListOfLinksGivesNothing) {
    // Nine top-level outlines that hold only links (type "link"), and one link on its own.
    auto entries = parse(corpus_file("rome/opml_1.0_links.xml"));
    ASSERT_TRUE(entries.has_value()) << entries.error().message;
    // The file parses without error, yet nothing is left: an outline whose children are only links
    // is dropped, unlike one without children, which would be kept as an empty folder.
    EXPECT_TRUE(entries->empty());
}

TEST(OpmlCorpus, RealExportKeepsEverySubscription) {
    // NetNewsWire's test export: 207 outlines with an xmlUrl, four folders.
    auto entries = parse(corpus_file("rsparser/Subs.opml"));
    ASSERT_TRUE(entries.has_value()) << entries.error().message;
    // Feeds are counted wherever they ended up, inside a folder or at the top level, so the total
    // can be compared with the number of xmlUrl attributes in the file.
    std::size_t subscriptions = 0;
    std::vector<std::string> folders;
    for (const Entry& entry : *entries) {
        if (const Folder* folder = std::get_if<Folder>(&entry)) {
            folders.push_back(folder->name);
            subscriptions += folder->feeds.size();
        } else {
            ++subscriptions;
        }
    }
    EXPECT_EQ(subscriptions, 207u);
    // Folders are collected in the order of the entries, so this fixes their order as well as
    // their names.
    EXPECT_EQ(folders,
              (std::vector<std::string>{"Programming", "Macintosh", "Weblogs", "Writers"}));
    // "chat &amp; code", with an empty htmlUrl elsewhere in the file.
    const Subscription& fifth = std::get<Feed>((*entries)[4]).subscription;
    // Index 4 counts top-level entries from 0, folders included. std::get throws if that entry is
    // a folder, so a change in order would fail the test in any case.
    EXPECT_EQ(fifth, sub("http://corinnekrych.blogspot.com/feeds/posts/default", "chat & code",
                         "http://corinnekrych.blogspot.com/"));
    // The expected value has no site address: an empty htmlUrl must come out as nullopt and not as
    // an empty string.
    EXPECT_EQ(std::get<Feed>((*entries)[2]).subscription,
              sub("http://jvns.ca/atom.xml", "Julia Evans"));
}

}  // namespace
}  // namespace vantrel::opml
