// The edit field against a loopback server and real databases: adding (a feed, a page without a
// feed, an address already subscribed, addresses that are not acceptable or answer with bytes
// that are no text, a failed discovery), renaming, re-addressing, what Enter, Escape and a blur
// do, discoveries that overlap, and closing the window while a discovery waits on the network.
#include <algorithm>
#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands_testing.h"

namespace vantrel::testing {
namespace {

using ::testing::ElementsAre;

std::optional<Feed> find_feed(Db& db, std::string_view url) {
    auto feeds = db.feeds();
    EXPECT_TRUE(feeds);
    for (Feed& feed : *feeds) {
        if (feed.url == url)
            return std::move(feed);
    }
    return std::nullopt;
}

std::optional<std::int64_t> folder_of_add(const Reader& reader) {
    return std::get<input_kind::AddFeed>(reader.edit->kind).folder_id;
}

class EditTest : public CommandsTest {};

TEST_F(EditTest, AddingAFeedFilesItIntoTheFieldsFolder) {
    const auto folder = add_folder("News", false);
    server_.serve("/feed", rss("Alpha", "http://site.example/", {"one", "two"}),
                  "application/rss+xml");
    Reader& r = open_reader();
    r.sidebar_visible = false;

    r.open_add_feed(folder);
    EXPECT_TRUE(r.sidebar_visible);
    EXPECT_TRUE(r.edit_focus->is_focused());
    type(server_.url("/feed"));
    r.notice = Notice::info("old news");
    r.confirm_input();
    EXPECT_TRUE(r.edit->busy);
    EXPECT_FALSE(r.notice);

    ASSERT_TRUE(wait_for([&] { return !r.edit; }));
    const auto feed = find_feed(r.db, server_.url("/feed"));
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->title, "Alpha");
    EXPECT_EQ(feed->site_url, "http://site.example/");
    EXPECT_EQ(feed->folder_id, folder);
    EXPECT_EQ(feed->kind, FeedKind::Feed);
    EXPECT_EQ(feed->unread, 2);
    EXPECT_TRUE(r.folders.front().expanded);  // so that the new row shows
    EXPECT_EQ(r.filter, ListFilter::feed(feed->id));
    EXPECT_EQ(r.anchor, feed->id);
    EXPECT_EQ(r.items.size(), 2u);
    EXPECT_FALSE(r.notice);
}

TEST_F(EditTest, AddingAPageWithoutFeedFollowsThePage) {
    server_.serve("/", blog_index(5));
    Reader& r = open_reader();
    r.open_add_feed(std::nullopt);
    type(server_.url("/"));
    r.confirm_input();
    ASSERT_TRUE(wait_for([&] { return !r.edit; }));

    const auto feed = find_feed(r.db, server_.url("/"));
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->kind, FeedKind::Page);
    EXPECT_EQ(feed->folder_id, std::nullopt);
    EXPECT_EQ(r.notice,
              Notice::info(
                  "That site has no feed, so its new posts will be found by checking the page."));
}

// A page is stored as a page from the moment it is subscribed, so that a failure to store its
// posts (or a kill before they are stored) does not leave it to be fetched as a feed next time.
TEST_F(EditTest, APageWhosePostsCannotBeStoredIsStillFollowedAsAPage) {
    server_.serve("/", blog_index(5));
    exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON items"
        " BEGIN SELECT RAISE(ABORT, 'items refused'); END");
    Reader& r = open_reader();
    r.open_add_feed(std::nullopt);
    type(server_.url("/"));
    r.confirm_input();
    ASSERT_TRUE(wait_for([&] { return !r.edit; }));

    EXPECT_EQ(r.notice, Notice::error("Database error: items refused"));
    const auto feed = find_feed(r.db, server_.url("/"));
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->kind, FeedKind::Page);
}

TEST_F(EditTest, AnAddressAlreadySubscribedIsShownWithoutARequest) {
    add_feed("https://a.example/");
    const auto known = add_feed(server_.url("/feed"));
    Reader& r = open_reader();
    r.open_add_feed(std::nullopt);
    type("  " + server_.url("/feed") + " ");
    r.confirm_input();

    EXPECT_FALSE(r.edit);
    EXPECT_EQ(r.filter, ListFilter::feed(known));
    EXPECT_EQ(r.anchor, known);
    ASSERT_TRUE(wait_idle(r));
    EXPECT_EQ(requests(), 0);
}

TEST_F(EditTest, AddressesThatCannotBeAddedKeepTheFieldOpen) {
    struct Case {
        std::string typed;
        std::string notice;
    };

    const Case cases[] = {
        {"", "Couldn't add feed: enter a URL"},
        {"ftp://files.example/feed", "Couldn't add feed: only http and https URLs are supported"},
        {server_.url("/missing"), "Couldn't add feed: HTTP 404 Not Found"},
        // Bytes that are no text are not quoted.
        {server_.url("/binary"), "Couldn't add feed: not a feed (the root element is Iz)"},
    };
    server_.serve("/binary",
                  std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03<\x89I\x8fz \xc3\xa9\x01\xff", 21),
                  "application/gzip");
    Reader& r = open_reader();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        r.open_add_feed(std::nullopt);
        r.edit->buffer = buffer::Buffer({c.typed});
        r.confirm_input();
        ASSERT_TRUE(wait_for([&] { return r.notice.has_value(); }));
        EXPECT_EQ(r.notice, Notice::error(c.notice));
        ASSERT_TRUE(r.edit);
        EXPECT_FALSE(r.edit->busy);
        EXPECT_EQ(r.edit->text(), c.typed);
        r.notice.reset();
    }
    EXPECT_THAT(r.feeds, ::testing::IsEmpty());
}

// Fault mended: an address typed without http:// is tried as https; when the server spoke only
// plain http, the notice showed the TLS library's text ("OpenSSL/3.0.19: error:0A00010B:SSL
// routines::wrong version number"). It now says that the site didn't answer over https, and how to
// try it unencrypted.
TEST_F(EditTest, AnAddressTypedWithoutSchemeThatHasNoHttpsSaysSoInPlainWords) {
    server_.serve("/feed", rss("Plain", "http://site.example/", {"one"}), "application/rss+xml");
    const std::string place = server_.url("/").substr(std::string("http://").size());
    const std::string host_and_port = place.substr(0, place.size() - 1);  // "127.0.0.1:{port}"
    int closed_port = 0;
    {
        HttpServer closed;
        closed_port = closed.port();
    }
    const std::string closed = "127.0.0.1:" + std::to_string(closed_port);

    struct Case {
        std::string typed;
        std::string notice;
    };

    const Case cases[] = {
        {host_and_port + "/feed",
         "Couldn't add feed: " + host_and_port +
             " didn't answer over https; type http:// in front of the address to try it "
             "unencrypted"},
        {closed + "/feed", "Couldn't add feed: " + closed +
                               " didn't answer over https; type http:// in front of the address "
                               "to try it unencrypted"},
        // Typed with https: the same in plain words, without the advice.
        {"https://" + host_and_port + "/feed",
         "Couldn't add feed: " + host_and_port +
             " didn't answer over https (no secure connection could be made)"},
        {"http://" + closed + "/feed", "Couldn't add feed: couldn't connect to " + closed},
    };
    Reader& r = open_reader();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        r.open_add_feed(std::nullopt);
        r.edit->buffer = buffer::Buffer({c.typed});
        r.confirm_input();
        ASSERT_TRUE(wait_for([&] { return r.notice.has_value(); }));
        EXPECT_EQ(r.notice, Notice::error(c.notice));
        EXPECT_THAT(r.notice->text, ::testing::Not(::testing::HasSubstr("SSL")));
        ASSERT_TRUE(r.edit);
        EXPECT_FALSE(r.edit->busy);
        r.notice.reset();
    }
    // As the notice says: with http:// in front it is added.
    r.edit->buffer = buffer::Buffer({"http://" + host_and_port + "/feed"});
    r.confirm_input();
    ASSERT_TRUE(wait_for([&] { return !r.edit; }));
    EXPECT_TRUE(find_feed(r.db, server_.url("/feed")));
}

TEST_F(EditTest, OpeningTheAddFieldAgain) {
    const auto folder = add_folder("F");
    Reader& r = open_reader();
    r.start_rename(ListFilter::folder(folder));
    // A rename field is dropped without storing.
    type("Renamed");
    r.open_add_feed(folder);
    EXPECT_EQ(folder_of_add(r), folder);
    EXPECT_EQ(r.folders.front().name, "F");

    // An idle add field keeps its text and takes the new folder. The text comes back all
    // selected, with the caret at its end, so typing replaces it.
    type("half typed");
    r.edit->buffer.move_cursor(buffer::Motion::Left, false);
    r.open_add_feed(std::nullopt);
    EXPECT_EQ(r.edit->text(), "half typed");
    EXPECT_EQ(folder_of_add(r), std::nullopt);
    EXPECT_EQ(r.edit->buffer.selection().start(), (selection::Position{0, 0}));
    EXPECT_EQ(r.edit->buffer.selection().end(), (selection::Position{0, 10}));
    EXPECT_EQ(r.edit->buffer.caret(), (selection::Position{0, 10}));
    type("new");
    EXPECT_EQ(r.edit->text(), "new");

    // A busy one is left as it is.
    r.edit->busy = true;
    r.open_add_feed(folder);
    EXPECT_EQ(folder_of_add(r), std::nullopt);
}

TEST_F(EditTest, Renaming) {
    const auto folder = add_folder("Folder");
    const auto feed = add_feed("https://a.example/");
    ASSERT_TRUE(seed().record_success(feed, "Own title", std::nullopt));
    ASSERT_TRUE(seed().rename_feed(feed, "Custom"));
    Reader& r = open_reader();

    struct Case {
        ListFilter target;
        std::string typed;
        std::string shown;
    };

    const Case cases[] = {
        {ListFilter::folder(folder), " Reading ", "Reading"},
        {ListFilter::feed(feed), "Better", "Better"},
        // An empty name clears the custom title: the subscription's own title shows again.
        {ListFilter::feed(feed), "  ", "Own title"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        r.start_rename(c.target);
        EXPECT_EQ(r.filter, c.target);
        ASSERT_TRUE(r.edit);
        // The whole name is selected, so typing replaces it.
        type(c.typed);
        r.confirm_input();
        EXPECT_FALSE(r.edit);
        EXPECT_TRUE(r.feeds_focus->is_focused());
        EXPECT_EQ(r.feed_title(c.target), c.shown);
    }
}

TEST_F(EditTest, RenamingToTheSameNameWritesNothing) {
    const auto feed = add_feed("https://a.example/");
    ASSERT_TRUE(seed().rename_feed(feed, "Name"));
    Reader& r = open_reader();
    exec(
        "CREATE TRIGGER no_renames BEFORE UPDATE ON feeds BEGIN"
        " SELECT RAISE(ABORT, 'feeds are read-only'); END");
    r.start_rename(ListFilter::feed(feed));
    r.edit->buffer = buffer::Buffer({"  Name \t"});
    r.confirm_input();
    EXPECT_FALSE(r.edit);
    EXPECT_FALSE(r.notice);  // a write would have failed

    // A different name does reach the database.
    r.start_rename(ListFilter::feed(feed));
    type("Other");
    r.confirm_input();
    EXPECT_EQ(r.notice, Notice::error("Database error: feeds are read-only"));
    EXPECT_EQ(r.feed_title(ListFilter::feed(feed)), "Name");
}

TEST_F(EditTest, LosingTheFocus) {
    const auto feed = add_feed("https://a.example/");
    Reader& r = open_reader();

    // A rename is stored.
    r.start_rename(ListFilter::feed(feed));
    type("Stored");
    r.items_focus->focus();
    EXPECT_FALSE(r.edit);
    EXPECT_EQ(r.feed_title(ListFilter::feed(feed)), "Stored");

    // An empty add field closes; one holding text stays.
    r.open_add_feed(std::nullopt);
    r.edit->buffer = buffer::Buffer({"  "});
    r.items_focus->focus();
    EXPECT_FALSE(r.edit);
    r.open_add_feed(std::nullopt);
    type("https://b.example/");
    r.items_focus->focus();
    EXPECT_TRUE(r.edit);

    // An idle address field closes without storing.
    r.edit_feed_url(feed);
    type("https://c.example/");
    r.items_focus->focus();
    EXPECT_FALSE(r.edit);
    EXPECT_EQ(r.feeds.front().url, "https://a.example/");
}

TEST_F(EditTest, ABlurOfAFieldSinceReplacedIsIgnored) {
    const auto feed = add_feed("https://a.example/");
    Reader& r = open_reader();
    r.start_rename(ListFilter::feed(feed));
    const auto renaming = r.edit->generation;
    r.open_add_feed(std::nullopt);
    // The rename field's widget reports its blur late: the empty add field stays.
    r.input_blurred(renaming);
    ASSERT_TRUE(r.edit);
    EXPECT_TRUE(std::holds_alternative<input_kind::AddFeed>(r.edit->kind));
    r.input_blurred(r.edit->generation);
    EXPECT_FALSE(r.edit);
}

TEST_F(EditTest, ReAddressing) {
    const auto feed = add_feed(server_.url("/old"));
    const auto other = add_feed(server_.url("/taken"));
    server_.serve("/new", rss("New home", "http://site.example/", {"n1"}), "application/rss+xml");
    server_.serve("/taken", rss("Taken", "http://site.example/", {}), "application/rss+xml");
    server_.redirect("/moved", server_.url("/taken"));
    Reader& r = open_reader();

    // The same address after normalising: the field just closes.
    r.edit_feed_url(feed);
    EXPECT_EQ(r.edit->text(), server_.url("/old"));
    EXPECT_EQ(r.filter, ListFilter::feed(feed));
    r.edit->buffer = buffer::Buffer({" " + server_.url("/old") + "  "});
    r.confirm_input();
    EXPECT_FALSE(r.edit);
    ASSERT_TRUE(wait_idle(r));
    EXPECT_EQ(requests(), 0);

    // An address that leads to another subscription's.
    r.edit_feed_url(feed);
    type(server_.url("/moved"));
    r.confirm_input();
    EXPECT_TRUE(r.edit->busy);
    ASSERT_TRUE(wait_for([&] { return !r.edit->busy; }));
    EXPECT_EQ(r.notice, Notice::error("Couldn't change the feed URL: you're already subscribed "
                                      "to that feed"));
    EXPECT_EQ(r.edit->text(), server_.url("/moved"));

    r.edit->buffer = buffer::Buffer({"nota url at all://"});
    r.confirm_input();
    EXPECT_THAT(r.notice->text, ::testing::StartsWith("Couldn't change the feed URL: "));
    EXPECT_FALSE(r.edit->busy);

    r.edit->buffer = buffer::Buffer({server_.url("/new")});
    r.confirm_input();
    ASSERT_TRUE(wait_for([&] { return !r.edit; }));
    EXPECT_FALSE(r.notice);
    EXPECT_EQ(find_feed(r.db, server_.url("/new"))->id, feed);
    EXPECT_EQ(r.feed_title(ListFilter::feed(feed)), "New home");
    EXPECT_EQ(r.feed_title(ListFilter::feed(other)), "Taken");
    EXPECT_EQ(r.items.size(), 1u);
}

TEST_F(EditTest, EscapeChain) {
    Reader& r = open_reader();
    // In the edit field: closes it and moves to the sidebar list.
    r.open_add_feed(std::nullopt);
    type("https://a.example/");
    r.cancel_input();
    EXPECT_FALSE(r.edit);
    EXPECT_TRUE(r.feeds_focus->is_focused());

    // In the search field: clears the text (ending the search), then moves to the sidebar.
    r.search_focus->focus();
    r.search.buffer.insert("word");
    r.run_search();
    EXPECT_EQ(r.query, "word");
    r.cancel_input();
    EXPECT_EQ(r.search.text(), "");
    EXPECT_TRUE(r.search.buffer.undo_steps().empty());
    EXPECT_EQ(r.query, "");
    EXPECT_TRUE(r.search_focus->is_focused());
    r.cancel_input();
    EXPECT_TRUE(r.feeds_focus->is_focused());
}

TEST_F(EditTest, EnterInTheSearchFieldMovesToTheMatches) {
    const auto feed = add_feed("https://a.example/");
    add_items(feed, {"apple pie", "apple tart", "pear"}, now_seconds() - 100);
    Reader& r = open_reader();
    r.search_focus->focus();
    r.confirm_input();  // no search in force: nothing
    EXPECT_TRUE(r.search_focus->is_focused());

    r.search.buffer.insert("apple");
    r.run_search();
    ASSERT_TRUE(finish_search(r));
    r.confirm_input();
    EXPECT_TRUE(r.items_focus->is_focused());
    ASSERT_EQ(r.items.size(), 2u);
    EXPECT_EQ(r.selected, r.items[0].id);
}

// Fault mended: a result acted on whatever field was open when it came back.
TEST_F(EditTest, AResultActsOnlyOnTheFieldThatAskedForIt) {
    const auto folder = add_folder("B's folder");
    const auto feed = add_feed("https://x.example/");
    serve_gated("/a", rss("A", "http://a.example/", {}), "application/rss+xml", gate_a);
    serve_gated("/b", "gone", "text/plain", gate_b);
    Reader& r = open_reader();

    // A asks, its field is replaced, then B asks from a new field.
    r.open_add_feed(std::nullopt);
    type(server_.url("/a"));
    r.confirm_input();
    r.start_rename(ListFilter::feed(feed));
    r.cancel_input();
    r.open_add_feed(folder);
    type(server_.url("/b"));
    r.confirm_input();
    ASSERT_TRUE(r.edit->busy);
    const auto b = r.edit->generation;

    // A's success files A at the top level and leaves B's field open and busy.
    gate_a.open();
    ASSERT_TRUE(wait_for([&] { return find_feed(r.db, server_.url("/a")).has_value(); }));
    EXPECT_EQ(find_feed(r.db, server_.url("/a"))->folder_id, std::nullopt);
    ASSERT_TRUE(r.edit);
    EXPECT_EQ(r.edit->generation, b);
    EXPECT_TRUE(r.edit->busy);

    // B's own failure un-busies it.
    gate_b.open();
    ASSERT_TRUE(wait_for([&] { return !r.edit->busy; }));
    EXPECT_THAT(r.notice->text, ::testing::StartsWith("Couldn't add feed: "));
}

TEST_F(EditTest, AnotherFieldsFailureLeavesABusyFieldBusy) {
    const auto feed = add_feed("https://x.example/");
    serve_gated("/a", "gone", "text/plain", gate_a);
    serve_gated("/b", rss("B", "http://b.example/", {}), "application/rss+xml", gate_b);
    Reader& r = open_reader();
    r.open_add_feed(std::nullopt);
    type(server_.url("/a"));
    r.confirm_input();
    r.start_rename(ListFilter::feed(feed));
    r.cancel_input();
    r.open_add_feed(std::nullopt);
    type(server_.url("/b"));
    r.confirm_input();

    gate_a.open();
    ASSERT_TRUE(wait_for([&] { return r.notice.has_value(); }));
    EXPECT_TRUE(r.edit->busy);
    gate_b.open();
    ASSERT_TRUE(wait_for([&] { return !r.edit; }));
    EXPECT_TRUE(find_feed(r.db, server_.url("/b")));
}

// Fault mended: Escape closed a busy field but the subscription was added all the same.
TEST_F(EditTest, EscapeCancelsABusyField) {
    const auto feed = add_feed(server_.url("/old"));
    serve_gated("/a", rss("A", "http://a.example/", {"one"}), "application/rss+xml", gate_a);
    serve_gated("/b", rss("B", "http://b.example/", {"two"}), "application/rss+xml", gate_b);
    Reader& r = open_reader();
    r.open_add_feed(std::nullopt);
    type(server_.url("/a"));
    r.confirm_input();
    r.cancel_input();
    EXPECT_FALSE(r.edit);

    r.edit_feed_url(feed);
    type(server_.url("/b"));
    r.confirm_input();
    r.cancel_input();

    gate_a.open();
    gate_b.open();
    ASSERT_TRUE(wait_for([&] { return requests() == 2; }));
    ASSERT_TRUE(wait_idle(r));
    auto feeds = r.db.feeds();
    ASSERT_TRUE(feeds);
    ASSERT_EQ(feeds->size(), 1u);
    EXPECT_EQ(feeds->front().url, server_.url("/old"));
    EXPECT_FALSE(r.notice);
}

// Fault mended: the field closed before the write, so a failed write lost what was typed.
TEST_F(EditTest, AFailedWriteKeepsTheFieldAndItsText) {
    const auto feed = add_feed(server_.url("/old"));
    server_.serve("/new", rss("New", "http://n.example/", {}), "application/rss+xml");
    exec(
        "CREATE TRIGGER no_adds BEFORE INSERT ON feeds BEGIN"
        " SELECT RAISE(ABORT, 'disk full'); END;"
        "CREATE TRIGGER no_moves BEFORE UPDATE OF url ON feeds BEGIN"
        " SELECT RAISE(ABORT, 'disk full'); END");
    Reader& r = open_reader();

    r.open_add_feed(std::nullopt);
    type(server_.url("/new"));
    r.confirm_input();
    ASSERT_TRUE(wait_for([&] { return !r.edit->busy; }));
    EXPECT_EQ(r.notice, Notice::error("Database error: disk full"));
    EXPECT_EQ(r.edit->text(), server_.url("/new"));

    r.edit_feed_url(feed);
    type(server_.url("/new"));
    r.confirm_input();
    ASSERT_TRUE(wait_for([&] { return !r.edit->busy; }));
    EXPECT_EQ(r.notice, Notice::error("Database error: disk full"));
    EXPECT_EQ(r.edit->text(), server_.url("/new"));
}

// Fault mended: a database error while re-addressing left the field busy for good.
TEST_F(EditTest, ADatabaseErrorAfterDiscoveryLeavesTheFieldIdle) {
    const auto feed = add_feed(server_.url("/old"));
    serve_gated("/new", rss("New", "http://n.example/", {}), "application/rss+xml", gate_a);
    Reader& r = open_reader();
    r.edit_feed_url(feed);
    type(server_.url("/new"));
    r.confirm_input();
    ASSERT_TRUE(r.edit->busy);
    exec("ALTER TABLE feeds RENAME TO feeds_elsewhere");
    gate_a.open();
    ASSERT_TRUE(wait_for([&] { return !r.edit->busy; }));
    EXPECT_EQ(r.notice, Notice::error("Database error: no such table: feeds"));
    EXPECT_EQ(r.edit->text(), server_.url("/new"));
}

// Fault mended: the notice of a failed "already subscribed?" lookup was cleared at once.
TEST_F(EditTest, AFailedLookupKeepsItsNotice) {
    serve_gated("/a", rss("A", "http://a.example/", {}), "application/rss+xml", gate_a);
    Reader& r = open_reader();
    r.open_add_feed(std::nullopt);
    type(server_.url("/a"));
    exec("ALTER TABLE feeds RENAME TO feeds_elsewhere");
    r.confirm_input();
    EXPECT_TRUE(r.edit->busy);
    EXPECT_EQ(r.notice, Notice::error("Database error: no such table: feeds"));
    gate_a.open();
}

// Fault mended: a discovery waiting on a silent server held the window's end (and quitting)
// until the download's 20-second deadline.
TEST_F(EditTest, ClosingTheWindowDoesNotWaitForADiscovery) {
    struct Case {
        const char* name;
        bool edit_url;
        std::string typed;
        std::string waits_on;  // the request that never gets an answer
    };

    const Case cases[] = {
        {"add", false, server_.url("/silent"), "/silent"},
        {"edit feed URL", true, server_.url("/silent"), "/silent"},
        {"add a page whose posts do not answer", false, server_.url("/blog"), "/posts/p1"},
    };
    const auto feed = add_feed(server_.url("/old"));
    serve_gated("/silent", rss("Never", "http://n.example/", {}), "application/rss+xml", gate_a);
    server_.serve("/blog", blog_index(3));
    serve_gated("/posts/.*", "<html><body><p>never</p></body></html>", "text/html", gate_a);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader& r = open_reader();
        if (c.edit_url)
            r.edit_feed_url(feed);
        else
            r.open_add_feed(std::nullopt);
        r.edit->buffer = buffer::Buffer({c.typed});
        r.confirm_input();
        ASSERT_TRUE(r.edit->busy);
        ASSERT_TRUE(wait_for([&] {
            const auto asked = paths();
            return std::find(asked.begin(), asked.end(), c.waits_on) != asked.end();
        }));

        const auto closing = std::chrono::steady_clock::now();
        window.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(3));
    }
    // Nothing was stored for the discoveries that were cut short.
    auto stored = seed().feeds();
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ(stored->front().url, server_.url("/old"));
}

}  // namespace
}  // namespace vantrel::testing
