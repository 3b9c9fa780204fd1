// The refresh queue against a loopback server: the six-fetch bound and its order, refreshes
// that are not repeated, failures stored with the subscription, the weekly icon rule, one icon
// lookup per site and refresh, results that must not reach a subscription that took over the id
// or the address, results that come back after the window closed, and closing the window while
// any kind of download waits on a silent server.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "reader_testing.h"
#include "refresh_testing.h"

namespace vantrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

class RefreshTest : public ReaderTest {
protected:
    // A subscription to the server's /feed{name}, which serves its items under that title.
    std::int64_t add_served(const std::string& name, const std::vector<std::string>& items) {
        server_.serve("/feed" + name, rss("Feed " + name, "", items));
        return add_feed(server_.url("/feed" + name));
    }

    const Feed* feed(const Reader& reader, std::int64_t id) const {
        for (const Feed& listed : reader.feeds) {
            if (listed.id == id)
                return &listed;
        }
        return nullptr;
    }

    // The titles stored for a subscription, in list order.
    std::vector<std::string> titles(std::int64_t id) {
        std::vector<std::string> found;
        auto items = seed().items(ListFilter::feed(id));
        EXPECT_TRUE(items) << items.error().message;
        for (const ItemSummary& item : items.value_or(std::vector<ItemSummary>{}))
            found.push_back(item.title);
        return found;
    }

    static bool idle(const Reader& reader) {
        return reader.queued.empty() && reader.in_flight == 0 && reader.icon_fetches.empty();
    }

    FeedServer server_;
};

TEST_F(RefreshTest, AtMostSixFetchesRunAndTheRestFollowInSidebarOrder) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 10; ++i) {
        const std::string name = std::to_string(i);
        server_.hold("/feed" + name);
        ids.push_back(add_served(name, {"item " + name}));
    }
    auto reader = open();
    ASSERT_TRUE(wait_until([&] { return server_.feeds_in_progress() == 6; }));
    run_events(200);
    EXPECT_EQ(server_.feeds_in_progress(), 6);
    EXPECT_EQ(reader->in_flight, 6u);
    EXPECT_THAT(reader->pending, ElementsAre(ids[6], ids[7], ids[8], ids[9]));
    EXPECT_THAT(reader->queued, UnorderedElementsAreArray(ids));

    // Unsubscribing from a waiting one takes it out at once; it is never fetched.
    ASSERT_TRUE(reader->check(reader->db.delete_feed(ids[8])));
    reader->unqueue({ids[8]});
    reader->reload();
    EXPECT_THAT(reader->pending, ElementsAre(ids[6], ids[7], ids[9]));
    EXPECT_FALSE(reader->queued.contains(ids[8]));

    // One result applied, the seventh starts.
    server_.release("/feed0");
    ASSERT_TRUE(wait_until([&] { return server_.count("/feed6") == 1; }));
    EXPECT_EQ(server_.count("/feed7"), 0);
    EXPECT_EQ(server_.feeds_in_progress(), 6);

    server_.release_all();
    ASSERT_TRUE(wait_until([&] { return idle(*reader); }));
    EXPECT_EQ(server_.most_feeds_at_once(), 6);
    EXPECT_EQ(server_.count("/feed8"), 0);
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 9}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(server_.count("/feed" + std::to_string(i)), 1);
        EXPECT_THAT(titles(ids[static_cast<std::size_t>(i)]),
                    ElementsAre("item " + std::to_string(i)));
        EXPECT_EQ(feed(*reader, ids[static_cast<std::size_t>(i)])->title,
                  "Feed " + std::to_string(i));
    }
}

TEST_F(RefreshTest, ARefreshDuringARunningFetchIsNotRepeated) {
    server_.hold("/feedA");
    const auto id = add_served("A", {"one"});
    auto reader = open();
    ASSERT_TRUE(wait_until([&] { return server_.count("/feedA") == 1; }));
    reader->refresh({id});
    reader->refresh({id, id});
    EXPECT_THAT(reader->pending, IsEmpty());
    server_.release_all();
    ASSERT_TRUE(wait_until([&] { return idle(*reader); }));
    run_events(100);
    EXPECT_EQ(server_.count("/feedA"), 1);
    EXPECT_THAT(titles(id), ElementsAre("one"));
}

TEST_F(RefreshTest, AFailedFetchIsStoredWithoutNoticeOrIconRequest) {
    server_.fail("/feedA", 500);
    const auto failed = add_feed(server_.url("/feedA"));
    auto reader = open();
    ASSERT_TRUE(wait_until([&] { return idle(*reader); }));
    run_events(100);
    ASSERT_NE(feed(*reader, failed), nullptr);
    EXPECT_EQ(feed(*reader, failed)->error, "HTTP 500 Internal Server Error");
    EXPECT_FALSE(reader->notice);
    EXPECT_THAT(server_.log(), ElementsAre("/feedA"));

    // The next good fetch clears the error and asks for the icon: the home page, then the
    // usual place.
    server_.serve("/feedA", rss("Feed A", "", {"back"}));
    reader->refresh({failed});
    ASSERT_TRUE(wait_until([&] { return idle(*reader); }));
    EXPECT_EQ(feed(*reader, failed)->error, std::nullopt);
    EXPECT_THAT(titles(failed), ElementsAre("back"));
    EXPECT_THAT(server_.log(), ElementsAre("/feedA", "/feedA", "/", "/favicon.ico"));
}

// A result is stored whole or not at all: when its items cannot be stored, the subscription keeps
// its last error and title rather than showing as fetched with none of the items.
TEST_F(RefreshTest, AResultWhoseItemsCannotBeStoredLeavesTheSubscriptionAsItWas) {
    const auto id = add_served("A", {"one"});
    ASSERT_TRUE(seed().record_error(id, "timed out"));
    exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON items"
        " BEGIN SELECT RAISE(ABORT, 'items refused'); END");
    auto reader = open();
    ASSERT_TRUE(wait_until([&] { return idle(*reader); }));
    ASSERT_TRUE(reader->notice);
    EXPECT_EQ(*reader->notice, Notice::error("Database error: items refused"));
    ASSERT_NE(feed(*reader, id), nullptr);
    EXPECT_EQ(feed(*reader, id)->error, "timed out");
    EXPECT_EQ(feed(*reader, id)->title, server_.url("/feedA"));
    EXPECT_THAT(titles(id), IsEmpty());

    exec("DROP TRIGGER refuse");
    reader->refresh({id});
    ASSERT_TRUE(wait_until([&] { return idle(*reader); }));
    EXPECT_EQ(feed(*reader, id)->error, std::nullopt);
    EXPECT_EQ(feed(*reader, id)->title, "Feed A");
    EXPECT_THAT(titles(id), ElementsAre("one"));
}

TEST_F(RefreshTest, TodaysCountFollowsEachResultAndEachItemRead) {
    add_served("A", {"a1", "a2"});
    const auto b = add_served("B", {"b1"});
    auto reader = open();
    ASSERT_TRUE(wait_until([&] { return idle(*reader); }));
    EXPECT_EQ(reader->today_unread, 3);

    reader->select_item(0);
    EXPECT_EQ(reader->today_unread, 2);
    server_.serve("/feedB", rss("Feed B", "", {"b1", "b2", "b3"}));
    reader->refresh({b});
    ASSERT_TRUE(wait_until([&] { return idle(*reader); }));
    EXPECT_EQ(reader->today_unread, 4);
    EXPECT_EQ(reader->today_unread, seed().unread_since(now_seconds() - 86'400).value());
}

// A page subscription's post whose page failed with a server error is asked for again on the
// next refresh, not taken as stored for good.
TEST_F(RefreshTest, APagePostThatFailedForNowIsAskedForAgain) {
    std::string index = "<!doctype html><html><head><title>A blog</title></head><body>";
    for (int i = 1; i <= 5; ++i) {
        const std::string n = std::to_string(i);
        index += "<article><h2><a href=\"/posts/p" + n + "\">Post " + n +
                 "</a></h2><p>Summary of post " + n + ".</p></article>";
        if (i != 3) {
            server_.serve("/posts/p" + n,
                          "<html><body><article><p>The whole of post " + n +
                              ".</p></article>"
                              "</body></html>",
                          "text/html");
        }
    }
    server_.serve("/blog", index + "</body></html>", "text/html");
    server_.fail("/posts/p3", 503);
    const auto page = add_feed(server_.url("/blog"));
    ASSERT_TRUE(seed().set_feed_kind(page, FeedKind::Page));
    auto reader = open();
    ASSERT_TRUE(wait_until([&] { return idle(*reader); }));
    EXPECT_EQ(server_.count("/posts/p3"), 1);
    EXPECT_EQ(server_.count("/posts/p1"), 1);

    reader->refresh({page});
    ASSERT_TRUE(wait_until([&] { return idle(*reader); }));
    EXPECT_EQ(server_.count("/posts/p3"), 2);
    EXPECT_EQ(server_.count("/posts/p1"), 1);
}

TEST_F(RefreshTest, IconsAreAskedForAtMostOnceAWeek) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> tried_days_ago;
        bool has_icon;
        bool asked;
    };

    const Case cases[] = {
        {"never", std::nullopt, false, true},
        {"yesterday", 1, false, false},
        {"last week", 8, false, true},
        {"stored", 8, true, false},
    };
    // A site of its own for each, whose home page names its icon.
    const std::string icon = png(16, 16);
    std::vector<std::unique_ptr<FeedServer>> sites;
    std::vector<std::int64_t> ids;
    for (const Case& c : cases) {
        auto& site = *sites.emplace_back(std::make_unique<FeedServer>());
        site.serve("/", "<link rel=icon href=\"/icon.png\">", "text/html");
        site.serve("/icon.png", icon, "image/png");
        const auto id = add_served(std::to_string(ids.size()), {c.name});
        server_.serve("/feed" + std::to_string(ids.size()), rss(c.name, site.url("/"), {c.name}));
        ids.push_back(id);
        if (c.has_icon) {
            const std::vector<std::uint8_t> bytes(icon.begin(), icon.end());
            ASSERT_TRUE(seed().set_icon(id, bytes));
        }
        if (c.tried_days_ago) {
            exec("UPDATE feeds SET icon_checked = " +
                 std::to_string(now_seconds() - *c.tried_days_ago * 86'400) +
                 " WHERE id = " + std::to_string(id));
        }
    }
    auto reader = open();
    ASSERT_TRUE(wait_until([&] { return idle(*reader); }));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sites[i]->count("/"), c.asked ? 1 : 0);
        const Feed* listed = feed(*reader, ids[i]);
        ASSERT_NE(listed, nullptr);
        EXPECT_EQ(listed->has_icon, c.asked || c.has_icon);
        EXPECT_EQ(reader->icons.contains(ids[i]), c.asked || c.has_icon);
        if (c.asked) {
            EXPECT_GE(listed->icon_checked.value_or(0), now_seconds() - 60);
        }
    }

    // A failed attempt is stored too, so the next good refresh does not ask again.
    FeedServer bare;
    server_.serve("/feedbare", rss("bare", bare.url("/"), {"b"}));
    ASSERT_TRUE(reader->check(reader->db.add_feed(server_.url("/feedbare"), {}, {}, {})));
    reader->reload();
    const std::int64_t added = reader->feeds.back().id;
    reader->refresh({added});
    ASSERT_TRUE(wait_until([&] { return idle(*reader); }));
    EXPECT_THAT(bare.log(), ElementsAre("/", "/favicon.ico"));
    EXPECT_FALSE(feed(*reader, added)->has_icon);
    EXPECT_GE(feed(*reader, added)->icon_checked.value_or(0), now_seconds() - 60);
    reader->refresh({added});
    ASSERT_TRUE(wait_until([&] { return idle(*reader); }));
    EXPECT_EQ(server_.count("/feedbare"), 2);
    EXPECT_EQ(bare.log().size(), 2u);
}

// Fetch running for subscription 7 → unsubscribe → a new subscription gets id 7 and is
// refreshed: the old result must not land in it, and the new fetch waits for the old one.
TEST_F(RefreshTest, AResultForADeletedSubscriptionSkipsTheOneThatReusesItsId) {
    server_.hold("/feedOld");
    const auto id = add_served("Old", {"old item"});
    auto reader = open();
    ASSERT_TRUE(wait_until([&] { return server_.count("/feedOld") == 1; }));

    ASSERT_TRUE(reader->check(reader->db.delete_feed(id)));
    reader->unqueue({id});
    reader->reload();
    server_.serve("/feedNew", rss("Feed New", "", {"new item"}));
    auto added = reader->db.add_feed(server_.url("/feedNew"), {}, {}, {});
    ASSERT_TRUE(added);
    ASSERT_EQ(added->id, id) << "the store no longer reuses ids: this test needs another way in";
    reader->reload();
    reader->refresh({id});
    run_events(200);
    EXPECT_EQ(server_.count("/feedNew"), 0) << "started while the old fetch of the id runs";
    EXPECT_TRUE(reader->queued.contains(id));

    server_.release_all();
    ASSERT_TRUE(wait_until([&] { return idle(*reader); }));
    EXPECT_EQ(server_.count("/feedNew"), 1);
    EXPECT_EQ(feed(*reader, id)->title, "Feed New");
    EXPECT_THAT(titles(id), ElementsAre("new item"));
}

// A refresh started before "Edit Feed URL" ends after it: its result is for the old address.
TEST_F(RefreshTest, AResultForAnOldAddressIsDropped) {
    server_.hold("/feedOld");
    const auto id = add_served("Old", {"old item"});
    server_.serve("/feedNew", rss("Feed New", "", {"new item"}));
    auto reader = open();
    ASSERT_TRUE(wait_until([&] { return server_.count("/feedOld") == 1; }));
    ASSERT_TRUE(reader->check(reader->db.set_feed_url(id, server_.url("/feedNew"))));
    ASSERT_TRUE(reader->check(reader->db.record_success(id, "Feed New", std::nullopt)));
    reader->reload();

    server_.release_all();
    ASSERT_TRUE(wait_until([&] { return idle(*reader); }));
    run_events(100);
    EXPECT_EQ(feed(*reader, id)->title, "Feed New");
    EXPECT_THAT(titles(id), IsEmpty());

    // Refreshing now fetches the new address.
    reader->refresh({id});
    ASSERT_TRUE(wait_until([&] { return idle(*reader); }));
    EXPECT_THAT(titles(id), ElementsAre("new item"));
    EXPECT_EQ(server_.count("/feedOld"), 1);
}

// Fault mended: every subscription looked for its site's icon on its own, so a refresh of many
// subscriptions of one site asked that site for its home page and /favicon.ico once each.
TEST_F(RefreshTest, EachSiteIsAskedForItsIconOncePerRefresh) {
    const std::string icon = png(16, 16);
    FeedServer a;  // named by its subscriptions' site links, each written its own way
    FeedServer b;  // the host of its subscriptions' feeds, which name no site
    FeedServer c;  // has no icon
    a.serve("/favicon.ico", icon, "image/png");
    b.serve("/favicon.ico", icon, "image/png");
    // A's home page answers only when the test lets it: its lookup is under way while the other
    // subscriptions of A ask.
    a.hold("/");
    const auto served = [&](FeedServer& host, const std::string& name, const std::string& site) {
        host.serve("/feed" + name, rss("Feed " + name, site, {name}));
        return add_feed(host.url("/feed" + name));
    };
    const std::vector<std::int64_t> of_a = {
        served(server_, "A1", a.url("/")), served(server_, "A2", a.url("/blog/")),
        served(server_, "A3", a.url("/blog/?page=2#top")), served(server_, "A4", a.url("/x"))};
    // Fetched once A's lookup has ended, while the refresh is still under way.
    server_.hold("/feedA5");
    const auto late = served(server_, "A5", a.url("/late/"));
    const std::vector<std::int64_t> of_b = {served(b, "B1", ""), served(b, "B2", "")};
    const std::vector<std::int64_t> of_c = {served(server_, "C1", c.url("/")),
                                            served(server_, "C2", c.url("/c2"))};

    auto reader = open();
    const auto waiting = [&](const std::vector<std::int64_t>& ids) {
        return std::any_of(ids.begin(), ids.end(),
                           [&](std::int64_t id) { return reader->icon_fetches.contains(id); });
    };
    ASSERT_TRUE(wait_until([&] {
        return std::all_of(of_a.begin(), of_a.end(),
                           [&](std::int64_t id) { return reader->icon_fetches.contains(id); });
    }));
    // One of them moves to another address meanwhile: what was looked up is not its own now.
    ASSERT_TRUE(reader->check(reader->db.set_feed_url(of_a[3], server_.url("/feedA4moved"))));
    reader->reload();
    a.release("/");
    ASSERT_TRUE(wait_until([&] { return !waiting(of_a); }));
    EXPECT_TRUE(reader->queued.contains(late));
    server_.release_all();
    ASSERT_TRUE(wait_until([&] { return idle(*reader); }));

    EXPECT_THAT(a.log(), ElementsAre("/", "/favicon.ico"));
    EXPECT_EQ(b.count("/"), 1);
    EXPECT_EQ(b.count("/favicon.ico"), 1);
    EXPECT_THAT(c.log(), ElementsAre("/", "/favicon.ico"));
    const auto stored = [&](std::int64_t id) {
        auto found = seed().feed(id);
        EXPECT_TRUE(found && *found);
        return found && *found ? **found : Feed{};
    };
    for (const std::int64_t id : {of_a[0], of_a[1], of_a[2], late, of_b[0], of_b[1]}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(stored(id).has_icon);
        EXPECT_GE(stored(id).icon_checked.value_or(0), now_seconds() - 60);
        EXPECT_TRUE(reader->icons.contains(id));
    }
    EXPECT_FALSE(stored(of_a[3]).has_icon);
    EXPECT_EQ(stored(of_a[3]).icon_checked, std::nullopt);
    // The site's failure is a try for each of its subscriptions.
    for (const std::int64_t id : of_c) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(stored(id).has_icon);
        EXPECT_GE(stored(id).icon_checked.value_or(0), now_seconds() - 60);
    }

    // What a refresh found is not kept for the next one.
    const auto added = served(server_, "A6", a.url("/"));
    reader->reload();
    reader->refresh({added});
    ASSERT_TRUE(wait_until([&] { return idle(*reader); }));
    EXPECT_EQ(a.count("/"), 2);
    EXPECT_TRUE(stored(added).has_icon);
}

// Closing the window ends each kind of download the Reader starts at once: no pool of it waits
// for a server that does not answer.
TEST_F(RefreshTest, ClosingTheWindowCutsEveryKindOfDownloadShort) {
    struct Case {
        const char* name;
        std::string held;  // the request that is never answered
        std::function<void(FeedServer&)> before;
        std::function<void(FeedServer&, Reader&)> after;  // none: opening starts it
    };

    const Case cases[] = {
        {"a post of a page", "/posts/p1",
         [&](FeedServer& host) {
             std::string index = "<!doctype html><html><body>";
             for (const char* n : {"1", "2", "3"}) {
                 index += std::string("<article><h2><a href=\"/posts/p") + n + "\">Post " + n +
                          "</a></h2><p>Summary of post " + n + ".</p></article>";
             }
             host.serve("/blog", index + "</body></html>", "text/html");
             ASSERT_TRUE(seed().set_feed_kind(add_feed(host.url("/blog")), FeedKind::Page));
         },
         nullptr},
        {"a site icon", "/",
         [&](FeedServer& host) {
             host.serve("/feedA", rss("Feed A", "", {"one"}));
             add_feed(host.url("/feedA"));
         },
         nullptr},
        {"an article image", "/picture.png", [](FeedServer&) {},
         [](FeedServer& host, Reader& reader) {
             reader.load_image(host.url("/picture.png"), ImageCache::Article);
         }},
        {"a thumbnail", "/picture.png", [](FeedServer&) {},
         [](FeedServer& host, Reader& reader) {
             reader.load_image(host.url("/picture.png"), ImageCache::Thumbnails);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeedServer host;
        host.hold(c.held);
        c.before(host);
        auto reader = open();
        if (c.after)
            c.after(host, *reader);
        ASSERT_TRUE(wait_until([&] { return host.count(c.held) == 1; }));
        const auto closing = std::chrono::steady_clock::now();
        reader.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(3));
        exec("DELETE FROM feeds");
    }
}

TEST_F(RefreshTest, ClosingTheWindowNeitherWaitsForNorAppliesARunningFetch) {
    server_.hold("/feedA");
    const auto id = add_served("A", {"one"});
    auto reader = open();
    ASSERT_TRUE(wait_until([&] { return server_.count("/feedA") == 1; }));
    run_events(50);
    const auto closing = std::chrono::steady_clock::now();
    reader.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::milliseconds(800));

    server_.release_all();
    run_events(200);
    auto stored = seed().feeds();
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ(stored->front().error, std::nullopt);
    EXPECT_EQ(stored->front().title, server_.url("/feedA"));
    EXPECT_THAT(titles(id), IsEmpty());
}

}  // namespace
}  // namespace vantrel::testing
