// Subscriptions, folders, the sidebar layout, icons and settings.
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store_testing.h"

namespace vantrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using FeedsTest = StoreTest;

TEST_F(FeedsTest, DisplayTitlePrefersCustomTitleThenTitleThenUrl) {
    const auto a = add_feed("https://a.example/");
    const auto b = add_feed("https://b.example/");
    const auto c = add_feed("https://c.example/");
    // An empty custom title and no title leave the URL, a custom title wins over the feed's own,
    // and without one the feed's title is shown. The empty custom title has to be written by hand,
    // since renaming to a blank name stores NULL.
    raw().exec(
        "UPDATE feeds SET custom_title = '', title = NULL WHERE id = " + std::to_string(a) +
        "; UPDATE feeds SET custom_title = 'Mine', title = 'Theirs' WHERE id = " +
        std::to_string(b) +
        "; UPDATE feeds SET custom_title = NULL, title = 'Theirs' WHERE id = " + std::to_string(c));
    auto feeds = db_.feeds();
    ASSERT_TRUE(feeds) << feeds.error().message;
    ASSERT_EQ(feeds->size(), 3u);
    EXPECT_EQ((*feeds)[0].title, "https://a.example/");
    EXPECT_EQ((*feeds)[1].title, "Mine");
    EXPECT_EQ((*feeds)[2].title, "Theirs");
    // Only a name the user gave counts as theirs; an empty one is none.
    EXPECT_FALSE((*feeds)[0].has_custom_title);
    EXPECT_TRUE((*feeds)[1].has_custom_title);
    EXPECT_FALSE((*feeds)[2].has_custom_title);
}

TEST_F(FeedsTest, FeedsCarryEveryFieldInSidebarOrder) {
    const auto folder = db_.add_folder("Tech");
    ASSERT_TRUE(folder);
    auto added = db_.add_feed("https://x.example/feed", "X", "https://x.example/", *folder);
    ASSERT_TRUE(added);
    const auto top = add_feed("https://y.example/");
    ASSERT_TRUE(db_.upsert_items(added->id, std::vector{new_item("1", "a"), new_item("2", "b")}));
    ASSERT_TRUE(db_.record_error(top, "timed out"));
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G'};
    ASSERT_TRUE(db_.set_icon(added->id, png));
    ASSERT_TRUE(db_.set_feed_kind(added->id, FeedKind::Page));
    // set_icon stamps the current time, so both rows get a fixed value that the comparison below
    // can name.
    raw().exec("UPDATE feeds SET icon_checked = 1234");

    auto feeds = db_.feeds();
    ASSERT_TRUE(feeds) << feeds.error().message;
    // The folder took top-level position 0, so the top-level subscription has 1; the filed one
    // has 0 inside its folder and comes first by id.
    EXPECT_THAT(
        *feeds,
        ElementsAre(Feed{added->id, "https://x.example/feed", "X", "https://x.example/",
                         std::nullopt, 2, *folder, 0, true, 1234, FeedKind::Page, false},
                    Feed{top, "https://y.example/", "https://y.example/", std::nullopt, "timed out",
                         0, std::nullopt, 1, false, 1234, FeedKind::Feed, false}));
}

// An unknown kind is read as an ordinary feed and isn't an error. The comparison is
// case-sensitive: 'Page' with a capital counts as unknown.
TEST_F(FeedsTest, KindReadsAsPageOnlyForTheExactText) {
    const auto a = add_feed("https://a.example/");
    const auto b = add_feed("https://b.example/");
    raw().exec("UPDATE feeds SET kind = 'Page' WHERE id = " + std::to_string(a) +
               "; UPDATE feeds SET kind = 'page' WHERE id = " + std::to_string(b));
    auto feeds = db_.feeds();
    ASSERT_TRUE(feeds);
    EXPECT_EQ((*feeds)[0].kind, FeedKind::Feed);
    EXPECT_EQ((*feeds)[1].kind, FeedKind::Page);
}

TEST_F(FeedsTest, ValueOfTheWrongTypeFailsTheWholeList) {
    add_feed("https://a.example/");
    const auto b = add_feed("https://b.example/");
    // x'41' is a BLOB literal, which SQLite keeps as a BLOB even in a text column. The first
    // subscription is readable, yet the call returns an error for the whole list and no partial
    // result; the message names the type found and the column.
    raw().exec("UPDATE feeds SET site_url = x'41' WHERE id = " + std::to_string(b));
    auto feeds = db_.feeds();
    ASSERT_FALSE(feeds);
    EXPECT_THAT(feeds.error().message, HasSubstr("BLOB"));
    EXPECT_THAT(feeds.error().message, HasSubstr("site_url"));
}

TEST_F(FeedsTest, AddingAKnownUrlReturnsItsIdAndChangesNothing) {
    const auto folder = db_.add_folder("F");
    ASSERT_TRUE(folder);
    auto first = db_.add_feed("https://a.example/", "Title", std::nullopt, std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->added);
    // A title, a site URL and a folder are offered this time, but the row keeps what the first
    // call stored: its title, no site URL and position 1 at the top level, after the folder at 0.
    auto again = db_.add_feed("https://a.example/", "Other", "https://site/", *folder);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, (Db::AddedFeed{first->id, false}));
    EXPECT_THAT(raw().rows("SELECT title, site_url, folder_id, position, kind FROM feeds"),
                ElementsAre("Title|NULL|NULL|1|feed"));
    // Byte-wise: another spelling is another subscription.
    auto other = db_.add_feed("https://A.example/", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->added);
}

TEST_F(FeedsTest, NewEntriesGoToTheEndOfTheirLevel) {
    // Folders and unfiled subscriptions share one numbering at the top level. A, u1 and B hold 0,
    // 1 and 2, so the new folder gets 3 and the next subscription 4.
    raw().exec(
        "INSERT INTO folders (id, name, position) VALUES (1, 'A', 0), (2, 'B', 2);"
        "INSERT INTO feeds (id, url, added_at, position) VALUES (1, 'u1', 0, 1);");
    auto folder = db_.add_folder("C");
    ASSERT_TRUE(folder);
    EXPECT_EQ(raw().integer("SELECT position FROM folders WHERE id = " + std::to_string(*folder)),
              3);
    const auto feed = add_feed("u2");
    EXPECT_EQ(raw().integer("SELECT position FROM feeds WHERE id = " + std::to_string(feed)), 4);
    // Inside a folder the numbering is its own and starts at 0, whatever position the folder
    // itself has.
    const auto filed = add_feed("u3", 2);
    EXPECT_EQ(raw().value("SELECT folder_id || ',' || position FROM feeds WHERE id = " +
                          std::to_string(filed)),
              "2,0");
    const auto filed_next = add_feed("u4", 2);
    EXPECT_EQ(raw().integer("SELECT position FROM feeds WHERE id = " + std::to_string(filed_next)),
              1);
    auto empty = Db::open_in_memory();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->next_position(std::nullopt).value(), 0);
}

// Many additions in a row count on from the last one; what else was written meanwhile, through
// this connection or another, is read again.
TEST_F(FeedsTest, NewEntriesFollowWhatWasWrittenMeanwhile) {
    const auto position = [&](const char* table, std::int64_t id) {
        return raw().integer("SELECT position FROM " + std::string(table) +
                             " WHERE id = " + std::to_string(id));
    };
    const auto folder = db_.add_folder("F").value();
    const auto a = add_feed("a", folder);
    const auto b = add_feed("b");
    const auto c = add_feed("c");
    EXPECT_EQ(position("feeds", add_feed("d", folder)), 1);
    // The layout puts a, b and c in the folder at 0, 1 and 2. Had the count been carried on from
    // d's position 1, e would get 2 and share it with c.
    ASSERT_TRUE(db_.save_layout(std::vector<tree::Entry>{tree::Entry::folder(folder, {a, b, c})}));
    EXPECT_EQ(position("feeds", add_feed("e", folder)), 3);
    // A gap is not filled: after the outside row at 7 the next positions are 8 and then 9, the
    // latter counted on from f.
    raw().exec("INSERT INTO feeds (url, added_at, folder_id, position) VALUES ('x', 0, " +
               std::to_string(folder) + ", 7)");
    EXPECT_EQ(position("feeds", add_feed("f", folder)), 8);
    EXPECT_EQ(position("feeds", add_feed("g", folder)), 9);

    // With b and c filed, the top level holds just the folder at 0, so the next entry gets 1 and
    // not 3.
    EXPECT_EQ(position("feeds", add_feed("t")), 1);
    raw().exec("INSERT INTO folders (name, position) VALUES ('G', 5)");
    EXPECT_EQ(position("folders", db_.add_folder("H").value()), 6);
    EXPECT_EQ(position("feeds", add_feed("u")), 7);
}

TEST_F(FeedsTest, RenamingTrimsAndBlankNamesFallBack) {
    auto added = db_.add_feed("https://a.example/", "Own", std::nullopt, std::nullopt);
    ASSERT_TRUE(added);
    // Trimming covers Unicode spaces too: the no-break space U+00A0 and the ideographic space
    // U+3000 go here, the em space U+2003 below.
    auto folder = db_.add_folder(" \u00A0News\u3000");
    ASSERT_TRUE(folder);

    ASSERT_TRUE(db_.rename_feed(added->id, "\tMine "));
    EXPECT_EQ(raw().value("SELECT custom_title FROM feeds"), "Mine");
    // A name of nothing but spaces removes the custom title, and the list goes back to the feed's
    // own title.
    ASSERT_TRUE(db_.rename_feed(added->id, " \u2003 "));
    EXPECT_EQ(raw().value("SELECT custom_title FROM feeds"), "NULL");
    EXPECT_EQ(db_.feeds()->front().title, "Own");

    EXPECT_EQ(db_.folders()->front().name, "News");
    // A folder has no second title to fall back to, so a blank new name leaves the old one in
    // place.
    ASSERT_TRUE(db_.rename_folder(*folder, "   "));
    EXPECT_EQ(db_.folders()->front().name, "News");
    ASSERT_TRUE(db_.rename_folder(*folder, " World "));
    EXPECT_EQ(db_.folders()->front().name, "World");
}

// A subscription added with the user's own name for it (an imported one they had renamed) keeps
// that name through a refresh that brings the feed's title, as a renamed one does.
TEST_F(FeedsTest, AddingWithTheUsersNameStoresItAsTheCustomTitle) {
    auto named = db_.add_feed("https://a.example/", std::nullopt, "https://a.example/site",
                              std::nullopt, FeedKind::Page, " Mine\t");
    ASSERT_TRUE(named) << named.error().message;
    // A blank user's name is stored as NULL, not as an empty text, so the given title shows.
    auto blank = db_.add_feed("https://b.example/", "Given", std::nullopt, std::nullopt,
                              FeedKind::Feed, " \u2003 ");
    ASSERT_TRUE(blank) << blank.error().message;
    EXPECT_THAT(
        raw().rows("SELECT url, title, custom_title, site_url, kind FROM feeds ORDER BY id"),
        ElementsAre("https://a.example/|NULL|Mine|https://a.example/site|page",
                    "https://b.example/|Given|NULL|NULL|feed"));

    // A successful fetch leaves custom_title alone and writes title. The first row still shows
    // Mine, because the custom title takes precedence; the second has none and shows the new
    // title.
    ASSERT_TRUE(db_.record_success(named->id, "Theirs", std::nullopt));
    ASSERT_TRUE(db_.record_success(blank->id, "Theirs too", std::nullopt));
    auto feeds = db_.feeds();
    ASSERT_TRUE(feeds) << feeds.error().message;
    ASSERT_EQ(feeds->size(), 2u);
    EXPECT_EQ((*feeds)[0].title, "Mine");
    EXPECT_TRUE((*feeds)[0].has_custom_title);
    EXPECT_EQ((*feeds)[1].title, "Theirs too");
    EXPECT_FALSE((*feeds)[1].has_custom_title);
}

// Unlike a rename, which ignores a blank name, creating a folder accepts one: trimmed down to
// nothing, it is stored as an empty text and not as NULL.
TEST_F(FeedsTest, EmptyFolderNameIsStoredAsEmpty) {
    auto folder = db_.add_folder("  ");
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(raw().value("SELECT quote(name) FROM folders"), "''");
}

TEST_F(FeedsTest, FolderByNameIgnoresAsciiCaseAndPaddingAndPrefersSidebarOrder) {
    raw().exec(
        "INSERT INTO folders (id, name, position) VALUES (1, 'TECH', 5), (2, 'Tech', 3),"
        " (3, 'Other', 0), (4, 'ÉCOLE', 1)");
    // Both TECH and Tech match. Folder 2 wins with position 3 before 5, although folder 1 has the
    // lower id.
    EXPECT_EQ(db_.folder_id_by_name("  tech\n").value(), std::optional<std::int64_t>(2));
    // The whole name has to match; a prefix finds nothing, and finding nothing is a value without
    // an id, not an error.
    EXPECT_EQ(db_.folder_id_by_name("tec").value(), std::optional<std::int64_t>());
    // Only ASCII letters fold.
    EXPECT_EQ(db_.folder_id_by_name("école").value(), std::optional<std::int64_t>());
    EXPECT_EQ(db_.folder_id_by_name("ÉCOLE").value(), std::optional<std::int64_t>(4));
}

TEST_F(FeedsTest, FeedByUrlIsExact) {
    const auto id = add_feed("https://a.example/feed");
    EXPECT_EQ(db_.feed_id_by_url("https://a.example/feed").value(),
              std::optional<std::int64_t>(id));
    EXPECT_EQ(db_.feed_id_by_url(" https://a.example/feed").value(), std::optional<std::int64_t>());
}

TEST_F(FeedsTest, FetchOutcomesAreRecorded) {
    auto added = db_.add_feed("https://a.example/", "Old", "https://site/", std::nullopt);
    ASSERT_TRUE(added);
    // quote() turns NULL into text, as joining a bare NULL with || would make the whole row NULL.
    // The last part is 1 when last_fetched is at most five seconds old; subtracting 5 also turns
    // strftime's text into a number, which the comparison needs.
    const auto row = [&] {
        return raw().value(
            "SELECT quote(title) || ' ' || quote(site_url) || ' ' || quote(error) ||"
            " ' ' || (last_fetched >= strftime('%s', 'now') - 5) FROM feeds");
    };
    ASSERT_TRUE(db_.record_error(added->id, "404"));
    EXPECT_EQ(row(), "'Old' 'https://site/' '404' 1");
    // No title and no site URL mean that the stored ones stay; success still clears the error.
    ASSERT_TRUE(db_.record_success(added->id, std::nullopt, std::nullopt));
    EXPECT_EQ(row(), "'Old' 'https://site/' NULL 1");
    // An empty title counts as a given one and replaces Old. The list then has nothing to show but
    // the URL.
    ASSERT_TRUE(db_.record_success(added->id, "", "https://new/"));
    EXPECT_EQ(row(), "'' 'https://new/' NULL 1");
    EXPECT_EQ(db_.feeds()->front().title, "https://a.example/");
}

// The kind, the outcome and the items of one fetch are stored together or not at all.
TEST_F(FeedsTest, AFetchIsStoredWholeOrNotAtAll) {
    constexpr const char* kRow =
        "SELECT kind || ' ' || quote(title) || ' ' || quote(site_url) || ' ' || quote(error) ||"
        " ' ' || quote(last_fetched >= strftime('%s', 'now') - 5) FROM feeds";
    constexpr const char* kItems = "SELECT guid, title FROM items ORDER BY guid";

    struct Case {
        const char* step;
        const char* fault;  // a trigger that fails that step
    };

    // Each trigger makes a different write of store_fetch fail: storing an item, or the update
    // that records the outcome. Whatever was written before that point has to be undone.
    const Case cases[] = {
        {"items",
         "CREATE TRIGGER fault BEFORE INSERT ON items BEGIN SELECT RAISE(ABORT, 'no');"
         " END"},
        {"success",
         "CREATE TRIGGER fault BEFORE UPDATE OF last_fetched ON feeds"
         " BEGIN SELECT RAISE(ABORT, 'no'); END"},
    };
    const std::vector<NewItem> fetched = {new_item("1", "one again"), new_item("2", "two")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        raw().exec("DELETE FROM items; DELETE FROM feeds; DROP TRIGGER IF EXISTS fault");
        const auto id = add_feed("https://a.example/");
        ASSERT_TRUE(db_.upsert_items(id, std::vector{new_item("1", "one")}));
        ASSERT_TRUE(db_.record_error(id, "timed out"));
        // The old time of 7 makes the last column 0 until a fetch succeeds. The trigger has to be
        // created after this update and after record_error, since the second fault would refuse
        // their changes to last_fetched.
        raw().exec("UPDATE feeds SET last_fetched = 7;" + std::string(c.fault));

        auto stored = db_.store_fetch(id, FeedKind::Page, "A", "https://site/", fetched);
        ASSERT_FALSE(stored);
        // The trigger's own text comes through, so undoing the writes doesn't replace the first
        // error.
        EXPECT_EQ(stored.error().message, "no");
        EXPECT_EQ(raw().value(kRow), "feed NULL NULL 'timed out' 0");
        EXPECT_THAT(raw().rows(kItems), ElementsAre("1|one"));

        // Once the fault is gone, all of it is stored.
        raw().exec("DROP TRIGGER fault");
        stored = db_.store_fetch(id, FeedKind::Page, "A", "https://site/", fetched);
        ASSERT_TRUE(stored) << stored.error().message;
        EXPECT_EQ(raw().value(kRow), "page 'A' 'https://site/' NULL 1");
        EXPECT_THAT(raw().rows(kItems), ElementsAre("1|one again", "2|two"));
    }
    // Without a kind (a refresh), the stored one stays.
    const auto id = raw().integer("SELECT id FROM feeds");
    ASSERT_TRUE(db_.store_fetch(id, std::nullopt, std::nullopt, std::nullopt, {}));
    EXPECT_EQ(raw().value(kRow), "page 'A' 'https://site/' NULL 1");
}

TEST_F(FeedsTest, ChangingTheUrlClearsTheErrorAndRefusesATakenUrl) {
    const auto a = add_feed("https://a.example/");
    add_feed("https://b.example/");
    ASSERT_TRUE(db_.record_error(a, "gone"));
    ASSERT_TRUE(db_.set_feed_url(a, "https://c.example/"));
    EXPECT_EQ(
        raw().value("SELECT url || ' ' || quote(error) FROM feeds WHERE id = " + std::to_string(a)),
        "https://c.example/ NULL");
    auto taken = db_.set_feed_url(a, "https://b.example/");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().message, "UNIQUE constraint failed: feeds.url");
}

TEST_F(FeedsTest, IconsKeepTheLastGoodOneAndAnEmptyOneCounts) {
    const auto a = add_feed("https://a.example/");
    const auto b = add_feed("https://b.example/");
    const auto c = add_feed("https://c.example/");
    const std::vector<std::uint8_t> png = {1, 2, 3};
    ASSERT_TRUE(db_.set_icon(a, png));
    raw().exec("UPDATE feeds SET icon_checked = 7");
    // Passing no icon keeps the stored bytes but still moves icon_checked on from 7.
    ASSERT_TRUE(db_.set_icon(a, std::nullopt));
    EXPECT_EQ(raw().value("SELECT hex(icon) || ' ' || (icon_checked > 7) FROM feeds WHERE id = " +
                          std::to_string(a)),
              "010203 1");
    // A default span has a null pointer, and sqlite3_bind_blob stores NULL when given one. The row
    // must hold a zero-length BLOB instead, because has_icon and icons() treat a subscription with
    // an empty icon differently from one without any.
    ASSERT_TRUE(db_.set_icon(b, std::span<const std::uint8_t>()));
    EXPECT_EQ(raw().value("SELECT typeof(icon) FROM feeds WHERE id = " + std::to_string(b)),
              "blob");

    auto feeds = db_.feeds();
    ASSERT_TRUE(feeds);
    EXPECT_TRUE((*feeds)[1].has_icon);
    EXPECT_FALSE((*feeds)[2].has_icon);

    // Subscription c has no icon and 99 doesn't exist; both are left out without an error. The
    // rest come back in the order asked for, b before a.
    const std::vector<std::int64_t> ids = {c, b, 99, a};
    auto icons = db_.icons(ids);
    ASSERT_TRUE(icons) << icons.error().message;
    EXPECT_THAT(*icons, ElementsAre(Db::Icon{b, {}}, Db::Icon{a, png}));
    const std::vector<std::int64_t> none = {c, 99};
    EXPECT_EQ(db_.icons(none).value(), std::vector<Db::Icon>());
}

TEST_F(FeedsTest, DeletingASubscriptionTakesItsItems) {
    const auto a = add_feed("https://a.example/");
    const auto b = add_feed("https://b.example/");
    // Both items have the guid 1: it identifies an item only within its subscription, so the
    // deletion must go by subscription.
    ASSERT_TRUE(db_.upsert_items(a, std::vector{new_item("1", "x")}));
    ASSERT_TRUE(db_.upsert_items(b, std::vector{new_item("1", "y")}));
    ASSERT_TRUE(db_.delete_feed(a));
    EXPECT_THAT(raw().rows("SELECT feed_id, title FROM items"),
                ElementsAre(std::to_string(b) + "|y"));
}

TEST_F(FeedsTest, DeletingAFolderUnfilesItsSubscriptionsKeepingPositions) {
    auto folder = db_.add_folder("F");
    ASSERT_TRUE(folder);
    add_feed("u1", *folder);
    add_feed("u2", *folder);
    // Subscriptions survive their folder. They move to the top level with the positions they had
    // inside it, 0 and 1, and aren't renumbered.
    ASSERT_TRUE(db_.delete_folder(*folder));
    EXPECT_THAT(raw().rows("SELECT url, folder_id, position FROM feeds ORDER BY id"),
                ElementsAre("u1|NULL|0", "u2|NULL|1"));
    EXPECT_EQ(db_.folders()->size(), 0u);
}

TEST_F(FeedsTest, FolderExpansionIsStored) {
    auto folder = db_.add_folder("F");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(db_.folders()->front().expanded);
    ASSERT_TRUE(db_.set_folder_expanded(*folder, false));
    EXPECT_FALSE(db_.folders()->front().expanded);
    // The flag is not tied to 1: a stored 2 reads as expanded too.
    raw().exec("UPDATE folders SET expanded = 2");
    EXPECT_TRUE(db_.folders()->front().expanded);
}

TEST_F(FeedsTest, LayoutStoresPositionsFromTheTreeOrder) {
    raw().exec(
        "INSERT INTO folders (id, name, position) VALUES (3, 'F', 9);"
        "INSERT INTO feeds (id, url, added_at, folder_id, position) VALUES"
        " (2, 'u2', 0, 3, 5), (5, 'u5', 0, NULL, 8), (7, 'u7', 0, 3, 1), (9, 'u9', 0, NULL, 0);");
    // At the top level, subscription 7 gets 0, the folder gets 1 and subscription 2 gets 2. Within
    // the folder, 5 and 9 get 0 and 1.
    const std::vector<tree::Entry> layout = {tree::Entry::feed(7), tree::Entry::folder(3, {5, 9}),
                                             tree::Entry::feed(2)};
    ASSERT_TRUE(db_.save_layout(layout));
    Raw check = raw();
    EXPECT_THAT(check.rows("SELECT id, folder_id, position FROM feeds ORDER BY id"),
                ElementsAre("2|NULL|2", "5|3|0", "7|NULL|0", "9|3|1"));
    EXPECT_EQ(check.integer("SELECT position FROM folders"), 1);

    auto folders = db_.folders();
    auto feeds = db_.feeds();
    ASSERT_TRUE(folders && feeds);
    // Building the tree from the stored rows has to give the same layout back, so save_layout and
    // tree::build must agree on what the positions mean.
    EXPECT_EQ(tree::build(*folders, *feeds), layout);
}

TEST_F(FeedsTest, LayoutThatFailsHalfwayLeavesNothing) {
    // The old positions 4, 6 and 7 differ from those the layout would assign, such as 0 for
    // subscription 1 and 1 for folder 3, so a partial write would show.
    raw().exec(
        "INSERT INTO folders (id, name, position) VALUES (3, 'F', 4);"
        "INSERT INTO feeds (id, url, added_at, folder_id, position) VALUES"
        " (1, 'u1', 0, NULL, 6), (2, 'u2', 0, NULL, 7);");
    // Folder 8 does not exist: filing subscription 2 in it breaks the foreign key, after
    // subscription 1 and folder 3 were already renumbered.
    const std::vector<tree::Entry> layout = {tree::Entry::feed(1), tree::Entry::folder(3),
                                             tree::Entry::folder(8, {2})};
    auto saved = db_.save_layout(layout);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "FOREIGN KEY constraint failed");
    Raw check = raw();
    EXPECT_THAT(check.rows("SELECT id, folder_id, position FROM feeds ORDER BY id"),
                ElementsAre("1|NULL|6", "2|NULL|7"));
    EXPECT_EQ(check.integer("SELECT position FROM folders"), 4);
    // The connection is usable afterwards: no transaction was left open.
    EXPECT_TRUE(db_.set_setting("k", "v"));
    // Read through another connection, which sees the value only once it is committed.
    EXPECT_EQ(raw().value("SELECT value FROM settings"), "v");
}

// Another connection (another window or process) is writing when subscriptions are gathered into
// a new folder: the folder waits for that write to end, then files what is left of them.
TEST_F(FeedsTest, NewFolderWithFeedsWaitsForAnotherConnectionsWrite) {
    const auto a = add_feed("https://a.example/");
    const auto b = add_feed("https://b.example/");
    const auto c = add_feed("https://c.example/");
    Raw other = raw();
    // BEGIN IMMEDIATE takes the write lock at once, and the deletion stays invisible to other
    // connections until the commit.
    other.exec("BEGIN IMMEDIATE; DELETE FROM feeds WHERE id = " + std::to_string(b));

    // Starts as a success without an id, so the check for an id below fails if the call never
    // stored one. The thread writes it, and the test reads it only after join.
    Result<std::optional<std::int64_t>> folder = std::optional<std::int64_t>();
    std::thread gather([&] {
        const std::vector<std::int64_t> ids = {a, b, c};
        folder = db_.add_folder_with_feeds("Gathered", ids);
    });
    // Long enough for the call to reach the lock; it then waits up to the busy timeout.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // If the thread is slow to start, it meets no lock and the result is the same; the pause only
    // makes the waiting likely.
    other.exec("COMMIT");
    gather.join();

    ASSERT_TRUE(folder) << folder.error().message;
    ASSERT_TRUE(*folder);
    // The deleted b is skipped, and c moves up to position 1 without leaving a gap.
    EXPECT_THAT(raw().rows("SELECT url, quote(folder_id), position FROM feeds ORDER BY id"),
                ElementsAre("https://a.example/|" + std::to_string(**folder) + "|0",
                            "https://c.example/|" + std::to_string(**folder) + "|1"));
}

// A run of additions in one transaction (an import's batch) reads before it writes, so it
// must wait for another connection's write instead of failing as busy, and count its positions
// on from what that write added.
TEST_F(FeedsTest, ABatchOfAdditionsWaitsForAnotherConnectionsWrite) {
    add_feed("https://a.example/");
    ASSERT_TRUE(db_.next_position(std::nullopt));  // a position counted before the other write
    Raw other = raw();
    // The outside row takes position 1, the one just counted. A count kept from before would give
    // b the same position.
    other.exec(
        "BEGIN IMMEDIATE; INSERT INTO feeds (url, added_at, position) "
        "VALUES ('https://other.example/', 0, 1)");

    Result<void> batch;
    std::thread importing([&] {
        // The write lock has to be taken before anything is read. A transaction that reads first
        // and asks for the lock later can be refused as busy at once, because its view of the
        // database is out of date after the other commit.
        auto transaction = db_.begin();
        if (!transaction) {
            batch = fail(transaction.error().message);
            return;
        }
        for (const char* url : {"https://b.example/", "https://c.example/"}) {
            if (auto added = db_.add_feed(url, std::nullopt, std::nullopt, std::nullopt); !added) {
                batch = fail(added.error().message);
                return;
            }
        }
        batch = transaction->commit();
    });
    // Long enough for the batch to reach the lock; it then waits up to the busy timeout.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.exec("COMMIT");
    importing.join();

    ASSERT_TRUE(batch) << batch.error().message;
    EXPECT_THAT(raw().rows("SELECT url, position FROM feeds ORDER BY position"),
                ElementsAre("https://a.example/|0", "https://other.example/|1",
                            "https://b.example/|2", "https://c.example/|3"));
}

// With a short wait, a call that meets another connection's write lock fails at once and says
// that the database was busy, which an import takes as a reason to try again later; any other
// failure is not busy.
TEST_F(FeedsTest, AShortWaitFailsAsBusyWhileAnotherConnectionWrites) {
    Raw other = raw();
    other.exec("BEGIN IMMEDIATE");
    db_.set_busy_wait(std::chrono::milliseconds(10));
    const auto began = db_.begin();
    ASSERT_FALSE(began);
    EXPECT_TRUE(db_.busy()) << began.error().message;
    const auto added = db_.add_feed("https://a.example/", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(added);
    EXPECT_TRUE(db_.busy()) << added.error().message;
    // Reading goes on meanwhile.
    EXPECT_TRUE(db_.feeds());
    other.exec("ROLLBACK");

    // The trigger can only be created now that the lock is released, and it refuses an insert for
    // a reason other than the lock.
    other.exec(
        "CREATE TRIGGER no_bad BEFORE INSERT ON feeds WHEN new.url LIKE '%bad%' BEGIN"
        " SELECT RAISE(ABORT, 'disk full'); END");
    const auto refused =
        db_.add_feed("https://bad.example/", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(refused);
    // busy() speaks of the latest failure: the two busy ones before don't carry over to this one.
    EXPECT_FALSE(db_.busy()) << refused.error().message;
    db_.set_busy_wait(Db::kBusyWait);
    EXPECT_TRUE(db_.add_feed("https://a.example/", std::nullopt, std::nullopt, std::nullopt));
}

// Another connection commits right after an addition of ours has written, before that addition
// is done: the next addition must not take that commit as counted, but read the level again and
// go after the other's row.
TEST_F(FeedsTest, AnotherConnectionsCommitDuringAnAdditionIsReadAgain) {
    add_feed("https://a.example/");
    Raw other = raw();
    bool committed = false;
    // The hook runs once the addition of b has committed. The exchange lets it insert one row
    // only, even if it is called again.
    db_.set_after_commit([&] {
        if (std::exchange(committed, true))
            return;
        // a has 0 and b has 1, so position 2 is the one that a stale count would hand to c as
        // well.
        other.exec(
            "INSERT INTO feeds (url, added_at, position) VALUES ('https://other.example/', 0, 2)");
    });
    add_feed("https://b.example/");
    // The hook holds references to locals of this test, and db_ outlives them, so it is removed
    // before they go.
    db_.set_after_commit({});
    ASSERT_TRUE(committed);
    add_feed("https://c.example/");
    EXPECT_THAT(raw().rows("SELECT url, position FROM feeds ORDER BY id"),
                ElementsAre("https://a.example/|0", "https://b.example/|1",
                            "https://other.example/|2", "https://c.example/|3"));
}

TEST_F(FeedsTest, SettingsAreReadAndReplaced) {
    // A key that was never set gives an empty optional, which differs from the empty text stored
    // further down.
    EXPECT_EQ(db_.setting("view").value(), std::optional<std::string>());
    ASSERT_TRUE(db_.set_setting("view", "list"));
    ASSERT_TRUE(db_.set_setting("view", "magazine"));
    EXPECT_EQ(db_.setting("view").value(), std::optional<std::string>("magazine"));
    // An empty value is a value, not NULL (the column is NOT NULL).
    ASSERT_TRUE(db_.set_setting("font", ""));
    EXPECT_EQ(db_.setting("font").value(), std::optional<std::string>(""));
}

}  // namespace
}  // namespace vantrel::testing
