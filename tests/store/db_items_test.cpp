// Item storage, listing, search and read state.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store_testing.h"

namespace vantrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// Fixture for tests that write through the store's own calls on db_ and then look at the result
// from two sides: the lists the store returns, and the table itself, read with SQL through raw().
// The second way shows columns and flags that the lists leave out, such as fetched_at, and lets a
// test plant values that an ordinary store call would not write. SearchTest further down builds on
// the same helpers.
class ItemsTest : public StoreTest {
protected:
    // The titles of a list, in order.
    static std::vector<std::string> titles(const Result<std::vector<ItemSummary>>& list) {
        std::vector<std::string> out;
        // The message is streamed only when the check fails, so error() is not called on a good
        // result. A failed list is reported here and comes back as an empty vector; a test
        // expecting IsEmpty() therefore still fails when the query itself failed.
        EXPECT_TRUE(list) << list.error().message;
        if (list) {
            for (const ItemSummary& item : *list)
                out.push_back(item.title);
        }
        return out;
    }

    // ASSERT_TRUE needs a void function and leaves only this helper, not the calling test. After a
    // failed store the test is marked as failed but runs on with its next line.
    void store(std::int64_t feed, std::vector<NewItem> items) {
        auto stored = db_.upsert_items(feed, items);
        ASSERT_TRUE(stored) << stored.error().message;
    }

    // The guid goes into the SQL text as it is, so it must hold no single quote. The lookup does
    // not name a subscription, so use it only for guids that occur once in the whole table.
    std::int64_t item_id(const std::string& guid) {
        return raw().integer("SELECT id FROM items WHERE guid = '" + guid + "'");
    }
};

NewItem full_item() {
    NewItem item = new_item("g", "Old title");
    item.link = "https://a.example/1";
    item.author = "Ann";
    item.published = 1000;
    item.content = "<p>old</p>";
    item.snippet = "old";
    item.image = "https://a.example/old.png";
    item.body = "old";
    item.audio = "https://a.example/old.mp3";
    return item;
}

// quote() writes NULL as the bare word and text in single quotes, which keeps a missing value
// apart from an empty one. The eleven columns come back joined by "|", in this order, and the
// expected strings below depend on it.
constexpr const char* kStoredColumns =
    "SELECT title, quote(link), quote(author), quote(published), quote(content), snippet,"
    " quote(image), body, quote(audio), read, fetched_at FROM items";

TEST_F(ItemsTest, RefetchReplacesIdentityKeepsWhatIsMissingAndNeverTouchesReadOrFirstStored) {
    const auto feed = add_feed("https://a.example/");
    store(feed, {full_item()});
    // Marks the row with values a refetch would not produce by itself. If an upsert rewrote either
    // column, the trailing "1|55" in the expected strings would change.
    raw().exec("UPDATE items SET read = 1, fetched_at = 55");

    // Link and author are replaced even by nothing and become NULL, while date and audio keep
    // their old values when absent. Empty content counts as no content, so the empty image,
    // snippet and body that come with it do not displace the stored ones either.
    NewItem sparse = new_item("g", "New title");  // no link, author, date, audio
    sparse.content = "";
    sparse.image = "";
    store(feed, {sparse});
    EXPECT_EQ(raw().value(kStoredColumns),
              "New title|NULL|NULL|1000|'<p>old</p>'|old|'https://a.example/old.png'|old|"
              "'https://a.example/old.mp3'|1|55");

    // With every field supplied, every field is replaced. The title is taken over even when empty,
    // which is why the expected row starts with "|", and the date moves from 1000 to 2000.
    NewItem fresh = new_item("g", "");
    fresh.link = "https://a.example/2";
    fresh.author = "Bo";
    fresh.published = 2000;
    fresh.content = "<p>new</p>";
    fresh.snippet = "new";
    fresh.image = "https://a.example/new.png";
    fresh.body = "new";
    fresh.audio = "https://a.example/new.mp3";
    store(feed, {fresh});
    EXPECT_EQ(raw().value(kStoredColumns),
              "|'https://a.example/2'|'Bo'|2000|'<p>new</p>'|new|'https://a.example/new.png'|new|"
              "'https://a.example/new.mp3'|1|55");
    // Three stores of guid "g" leave one row: the later ones updated it instead of adding to it.
    EXPECT_EQ(raw().integer("SELECT COUNT(*) FROM items"), 1);
}

// What is derived from the content (the excerpt, the searched text, the picture) follows it when
// a refetch replaces the content, also to nothing; a refetch without content keeps all of it.
TEST_F(ItemsTest, ReplacedContentTakesItsSnippetBodyAndImageAlong) {
    // Content and image are optional because absent and empty are separate inputs, each with its
    // own case.
    struct Case {
        const char* name;
        std::optional<std::string> content;
        const char* snippet;
        const char* body;
        std::optional<std::string> image;
        // content|snippet|body|image as stored afterwards.
        const char* stored;
    };

    // Whether the new content is non-empty decides each case. "<p> </p>" has no visible text but
    // is content, so it clears snippet, body and image. Absent or empty content leaves all four
    // columns as they were. When content is replaced, an empty image is stored as NULL, just like
    // a missing one.
    const Case cases[] = {
        {"replaced", "<p>new</p>", "new", "new", "https://a.example/new.png",
         "'<p>new</p>'|new|new|'https://a.example/new.png'"},
        {"replaced without image", "<p>new</p>", "new", "new", std::nullopt,
         "'<p>new</p>'|new|new|NULL"},
        {"replaced with empty image", "<p>new</p>", "new", "new", "", "'<p>new</p>'|new|new|NULL"},
        {"replaced by nothing to show", "<p> </p>", "", "", std::nullopt, "'<p> </p>'|||NULL"},
        {"no content", std::nullopt, "", "", std::nullopt,
         "'<p>old</p>'|old|old|'https://a.example/old.png'"},
        {"empty content", "", "", "", "", "'<p>old</p>'|old|old|'https://a.example/old.png'"},
    };
    const auto feed = add_feed("https://a.example/");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewItem old = full_item();
        // The case name serves as guid, so each case works on its own row and the query below
        // finds exactly that one.
        old.guid = c.name;
        store(feed, {old});
        NewItem update = new_item(c.name, "t");
        update.content = c.content;
        update.snippet = c.snippet;
        update.body = c.body;
        update.image = c.image;
        store(feed, {update});
        EXPECT_EQ(raw().value("SELECT quote(content), snippet, body, quote(image) FROM items"
                              " WHERE guid = '" +
                              std::string(c.name) + "'"),
                  c.stored);
    }
}

// quote() would print NULL for a missing value, so six times '' proves that empty guid, title,
// link, content, snippet and body are kept as empty strings. An empty guid is also accepted as a
// key.
TEST_F(ItemsTest, EmptyTextsAreStoredAsEmptyNotNull) {
    const auto feed = add_feed("https://a.example/");
    NewItem item = new_item("", "");
    item.content = "";
    item.link = "";
    store(feed, {item});
    EXPECT_EQ(raw().value("SELECT quote(guid), quote(title), quote(link), quote(content),"
                          " quote(snippet), quote(body) FROM items"),
              "''|''|''|''|''|''");
}

// A guid identifies an item only within its subscription. Were it unique across the table, the
// second store would overwrite the first row and only "in b" would be listed.
TEST_F(ItemsTest, SameGuidInAnotherSubscriptionIsAnotherItem) {
    const auto a = add_feed("https://a.example/");
    const auto b = add_feed("https://b.example/");
    store(a, {new_item("g", "in a")});
    store(b, {new_item("g", "in b")});
    EXPECT_THAT(titles(db_.items(ListFilter::all())), UnorderedElementsAre("in a", "in b"));
}

TEST_F(ItemsTest, ItemWithoutDateIsDatedByTheUpsert) {
    const auto feed = add_feed("https://a.example/");
    // The clock may tick during the store, so the date is checked against a reading on each side
    // instead of one exact value.
    const auto before = now_seconds();
    store(feed, {new_item("g", "t")});
    const auto after = now_seconds();
    auto items = db_.items(ListFilter::all());
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_GE(items->front().date, before);
    EXPECT_LE(items->front().date, after);
}

TEST_F(ItemsTest, FailingItemUndoesTheWholeCall) {
    const auto feed = add_feed("https://a.example/");
    store(feed, {new_item("kept", "before")});
    // In SQLite, RAISE(ABORT) backs out only the statement that failed and leaves an open
    // transaction with its earlier changes. Undoing the rest of the call is therefore up to
    // upsert_items.
    raw().exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON items WHEN NEW.guid = 'c'"
        " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The refused item comes last on purpose: by then "a" has been inserted and "kept" retitled,
    // so both an insert and an update have to be rolled back. The list must show "before" alone.
    auto stored = db_.upsert_items(
        feed, std::vector{new_item("a", "A"), new_item("kept", "changed"), new_item("c", "C")});
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().message, "refused");
    EXPECT_THAT(titles(db_.items(ListFilter::all())), ElementsAre("before"));
    // The connection is usable afterwards.
    store(feed, {});
    // The trigger is still in place but refuses only guid "c", so this insert has to succeed. It
    // would show a transaction left open by the failed call.
    store(feed, {new_item("b", "B")});
}

TEST_F(ItemsTest, ListsAreNewestFirstThenByIdAndCarryEveryField) {
    const auto folder = db_.add_folder("F");
    ASSERT_TRUE(folder);
    // Added directly to give the subscription a display title; the other one gets none, so that
    // both forms of feed_title are covered.
    auto filed = db_.add_feed("https://a.example/", "Alpha", std::nullopt, *folder);
    ASSERT_TRUE(filed);
    const auto top = add_feed("https://b.example/");
    NewItem rich = full_item();
    // The same date as same_date below, to force a tie that only the id can settle.
    rich.published = 300;
    NewItem same_date = new_item("s", "same date");
    same_date.published = 300;
    NewItem older = new_item("o", "older");
    older.published = 100;
    store(filed->id, {rich, older});
    store(top, {same_date});
    ASSERT_TRUE(db_.set_read(item_id("o"), true));

    auto all = db_.items(ListFilter::all());
    ASSERT_TRUE(all);
    // "same date" and "Old title" are both dated 300. "same date" was stored later and has the
    // higher id, so it comes first: ties are ordered by descending id.
    EXPECT_THAT(titles(all), ElementsAre("same date", "Old title", "older"));
    // Compares the whole summary at once. The last value only tells that the item has audio; the
    // address itself is part of the item detail.
    EXPECT_EQ((*all)[1],
              (ItemSummary{item_id("g"), "Old title", "Alpha", "https://a.example/1", 300, "old",
                           false, "https://a.example/old.png", filed->id, true}));
    // A subscription without a title of its own is shown under its address.
    EXPECT_EQ((*all)[0].feed_title, "https://b.example/");
    EXPECT_FALSE((*all)[0].has_audio);
    EXPECT_TRUE((*all)[2].read);

    EXPECT_THAT(titles(db_.items(ListFilter::feed(top))), ElementsAre("same date"));
    EXPECT_THAT(titles(db_.items(ListFilter::folder(*folder))), ElementsAre("Old title", "older"));
    // An unknown subscription gives an empty list, not an error; titles() would report an error as
    // a failure.
    EXPECT_THAT(titles(db_.items(ListFilter::feed(999))), IsEmpty());
}

TEST_F(ItemsTest, TodayCoversTheLast24HoursByPublishedElseFirstStored) {
    const auto feed = add_feed("https://a.example/");
    store(feed,
          {new_item("stored", "stored 86,000 s ago"), new_item("pub", "published 90,000 s ago"),
           new_item("old", "stored 90,000 s ago, published now")});
    const auto now = now_seconds();
    // The window is 86,400 s. "stored" has no date and was stored 86,000 s ago, so it is inside
    // with 400 s to spare for a slow run. "pub" was stored just now but published 90,000 s ago, so
    // it is outside. "old" is the reverse and inside. The publishing date wins wherever there is
    // one.
    raw().exec("UPDATE items SET fetched_at = " + std::to_string(now - 86'000) +
               " WHERE guid = 'stored';"
               "UPDATE items SET fetched_at = " +
               std::to_string(now) + ", published = " + std::to_string(now - 90'000) +
               " WHERE guid = 'pub';"
               "UPDATE items SET fetched_at = " +
               std::to_string(now - 90'000) + ", published = " + std::to_string(now) +
               " WHERE guid = 'old';");

    EXPECT_THAT(titles(db_.items(ListFilter::today())),
                UnorderedElementsAre("stored 86,000 s ago", "stored 90,000 s ago, published now"));
    EXPECT_EQ(db_.unread_since(now - 86'400).value(), 2);
    ASSERT_TRUE(db_.mark_all_read(ListFilter::today()));
    // mark_all_read has to use the same window as the list: "pub" stays unread because the today
    // list did not show it.
    EXPECT_THAT(raw().rows("SELECT guid, read FROM items ORDER BY guid"),
                ElementsAre("old|1", "pub|0", "stored|1"));
    EXPECT_EQ(db_.unread_since(now - 86'400).value(), 0);
    // Counting from 0 takes in every date, which leaves "pub" as the one unread item.
    EXPECT_EQ(db_.unread_since(0).value(), 1);

    // Per subscription.
    const auto other = add_feed("https://b.example/");
    // One unread item inside the window in a second subscription, while the first has only "pub",
    // outside it.
    store(other, {new_item("b", "stored now")});
    EXPECT_EQ(db_.unread_since(now - 86'400, other).value(), 1);
    EXPECT_EQ(db_.unread_since(now - 86'400, feed).value(), 0);
    EXPECT_EQ(db_.unread_since(0, feed).value(), 1);
    EXPECT_THAT(db_.unread_since_by_feed(0).value(),
                UnorderedElementsAre(Pair(feed, 1), Pair(other, 1)));
    // A subscription with nothing unread in the window is left out of the map, not listed with 0,
    // so callers must treat a missing key as zero.
    EXPECT_THAT(db_.unread_since_by_feed(now - 86'400).value(),
                UnorderedElementsAre(Pair(other, 1)));
}

TEST_F(ItemsTest, MarkAllReadCoversOnlyItsScope) {
    const auto f1 = db_.add_folder("One");
    const auto f2 = db_.add_folder("Two");
    ASSERT_TRUE(f1 && f2);
    const auto in_one = add_feed("u1", *f1);
    const auto in_two = add_feed("u2", *f2);
    const auto top = add_feed("u3");
    // A second subscription outside any folder. It shows that marking one such subscription leaves
    // its neighbours unread.
    const auto other_top = add_feed("u4");
    store(in_one, {new_item("1", "a")});
    store(in_two, {new_item("2", "b")});
    store(top, {new_item("3", "c")});
    store(other_top, {new_item("4", "d")});

    // Queries anew on each call. The marks add up from step to step, so each expected list
    // contains the earlier ones: first item 1, then 1 and 3, then all four.
    const auto read_flags = [&] {
        return raw().rows("SELECT guid, read FROM items ORDER BY guid");
    };
    ASSERT_TRUE(db_.mark_all_read(ListFilter::folder(*f1)));
    EXPECT_THAT(read_flags(), ElementsAre("1|1", "2|0", "3|0", "4|0"));
    ASSERT_TRUE(db_.mark_all_read(ListFilter::feed(top)));
    EXPECT_THAT(read_flags(), ElementsAre("1|1", "2|0", "3|1", "4|0"));
    ASSERT_TRUE(db_.mark_all_read(ListFilter::all()));
    EXPECT_THAT(read_flags(), ElementsAre("1|1", "2|1", "3|1", "4|1"));
}

// The unread number in the subscription list follows set_read in both directions, without a
// refetch.
TEST_F(ItemsTest, ReadFlagsAndUnreadCounts) {
    const auto feed = add_feed("https://a.example/");
    store(feed, {new_item("1", "a"), new_item("2", "b")});
    EXPECT_EQ(db_.feeds()->front().unread, 2);
    ASSERT_TRUE(db_.set_read(item_id("1"), true));
    EXPECT_EQ(db_.feeds()->front().unread, 1);
    ASSERT_TRUE(db_.set_read(item_id("1"), false));
    EXPECT_EQ(db_.feeds()->front().unread, 2);
    // Setting the flag on an id that does not exist succeeds and changes nothing a caller has to
    // handle.
    EXPECT_TRUE(db_.set_read(12345, true));
}

// The key lists give the rows of the full lists, in their order; summaries by id give the rows
// themselves. Dates tie across subscriptions, an item is dated by its first storing, and one
// item's subscription is gone (written with foreign keys off): the lists drop it.
TEST_F(ItemsTest, KeysAndSummariesByIdGiveTheRowsOfTheFullLists) {
    const auto folder = db_.add_folder("F");
    ASSERT_TRUE(folder);
    const auto filed = add_feed("https://a.example/", *folder);
    const auto top = add_feed("https://b.example/");
    const auto now = now_seconds();
    std::vector<NewItem> a;
    std::vector<NewItem> b;
    for (int k = 0; k < 6; ++k) {
        NewItem item = new_item("a" + std::to_string(k), "alpha " + std::to_string(k));
        // For k = 0 to 5 the ages are 0, 50,000 and 100,000 s, then the same again. Each date thus
        // occurs twice in a subscription and again in the other one, so the order rests on the id
        // as well. The today window keeps the first two ages and drops the third.
        item.published = now - 50'000 * (k % 3);
        a.push_back(item);
        // The vector holds copies, so the same object can be turned into the beta item once the
        // alpha one has been added. Both share a date, except for k = 5, where the beta item has
        // none.
        item.guid = "b" + std::to_string(k);
        item.title = "beta " + std::to_string(k);
        if (k == 5)
            item.published.reset();
        b.push_back(item);
    }
    store(filed, a);
    store(top, b);
    ASSERT_TRUE(db_.set_read(item_id("a1"), true));
    // The title also matches the search for "ALPHA" below, so the lists and the searches both have
    // to leave this row out.
    raw().exec("INSERT INTO items (feed_id, guid, title, fetched_at) VALUES (999, 'x', 'alpha', " +
               std::to_string(now) + ")");

    // Derives the expected keys from the full summaries, so the two queries are checked against
    // each other and not against a list written by hand.
    const auto keys_of = [](const std::vector<ItemSummary>& items) {
        std::vector<ItemKey> keys;
        for (const ItemSummary& item : items)
            keys.push_back({item.id, item.date, item.feed_id, item.read});
        return keys;
    };
    const ListFilter filters[] = {ListFilter::all(), ListFilter::today(),
                                  ListFilter::folder(*folder), ListFilter::feed(top),
                                  ListFilter::feed(999)};
    // The today filter reads the clock anew in each call. No item is near the 86,400 s edge, so
    // none can drop out between the two queries.
    for (const ListFilter& filter : filters) {
        SCOPED_TRACE(static_cast<int>(filter.kind));
        auto items = db_.items(filter);
        auto keys = db_.item_keys(filter);
        ASSERT_TRUE(items && keys);
        EXPECT_EQ(*keys, keys_of(*items));
        std::vector<std::int64_t> ids;
        for (const ItemKey& key : *keys)
            ids.push_back(key.id);
        // Ids passed in list order must give back the same rows in the same order. For
        // subscription 999 the id list is empty, and so is the result.
        EXPECT_EQ(db_.item_summaries(ids).value(), *items);
    }
    // Six items from each subscription; the row of subscription 999 is not counted.
    EXPECT_EQ(db_.items(ListFilter::all())->size(), 12u);
    auto found = db_.search("ALPHA");
    auto found_keys = db_.search_keys("ALPHA");
    ASSERT_TRUE(found && found_keys);
    EXPECT_EQ(found->size(), 6u);
    EXPECT_EQ(*found_keys, keys_of(*found));
    EXPECT_THAT(db_.search_keys(" ").value(), IsEmpty());
    // The second argument limits the search to one subscription. All matches lie in this one, so
    // the keys equal those of the unlimited search, and the other subscription has none.
    auto filed_keys = db_.search_keys("ALPHA", filed);
    ASSERT_TRUE(filed_keys);
    EXPECT_EQ(filed_keys->size(), 6u);
    EXPECT_EQ(*filed_keys, *found_keys);
    EXPECT_THAT(db_.search_keys("ALPHA", top).value(), IsEmpty());

    // The ids are in neither list order nor ascending order, and one does not exist. The result
    // follows the order asked for and skips the unknown id without leaving a gap, so positions in
    // the result need not match positions in the request.
    const std::int64_t ids[] = {item_id("b3"), 12345, item_id("a0")};
    auto some = db_.item_summaries(ids);
    ASSERT_TRUE(some);
    ASSERT_EQ(some->size(), 2u);
    EXPECT_EQ((*some)[0].title, "beta 3");
    EXPECT_EQ((*some)[1].title, "alpha 0");
}

TEST_F(ItemsTest, ItemDetailAndAbsentItem) {
    auto feed = db_.add_feed("https://a.example/", "Alpha", std::nullopt, std::nullopt);
    ASSERT_TRUE(feed);
    store(feed->id, {full_item()});
    const auto id = item_id("g");
    auto detail = db_.item(id);
    ASSERT_TRUE(detail) << detail.error().message;
    EXPECT_EQ(*detail, (ItemDetail{"Old title", "Alpha", "https://a.example/1", "Ann", 1000,
                                   "<p>old</p>", feed->id, "https://a.example/old.mp3"}));
    // Deleting a subscription takes its items along.
    ASSERT_TRUE(db_.delete_feed(feed->id));
    auto gone = db_.item(id);
    // Two levels are checked: the query succeeded, and the optional inside it is empty. An absent
    // item is an answer, not an error.
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->has_value());
}

TEST_F(ItemsTest, AnItemWhoseGuidChangedTakesOverItsStoredRow) {
    const auto feed = add_feed("https://a.example/");
    const auto other = add_feed("https://b.example/");
    store(feed, {new_item("old", "t"), new_item("taken-old", "t"), new_item("taken", "t")});
    store(other, {new_item("old", "t")});
    // Gives every row a recognisable state. A row that was taken over keeps "1|55", while a newly
    // inserted one would have a current fetched_at.
    raw().exec("UPDATE items SET read = 1, fetched_at = 55");
    // No row has the guid "new" yet, so the row "old" is renamed and gets the new title, with its
    // read flag and first storing kept.
    NewItem moved = new_item("new", "T");
    moved.previous_guid = "old";
    // Here a row with the new guid exists already. That row is updated, and "taken-old" stays with
    // its old guid and its title "t", because renaming it would put the same guid twice into one
    // subscription.
    NewItem blocked = new_item("taken", "T");
    blocked.previous_guid = "taken-old";
    store(feed, {moved, blocked});

    EXPECT_THAT(raw().rows("SELECT guid, title, read, fetched_at FROM items WHERE feed_id = " +
                           std::to_string(feed) + " ORDER BY guid"),
                ElementsAre("new|T|1|55", "taken|T|1|55", "taken-old|t|1|55"));
    // Another subscription's item of that guid stays as it was.
    EXPECT_EQ(raw().value("SELECT guid FROM items WHERE feed_id = " + std::to_string(other)),
              "old");
}

TEST_F(ItemsTest, PostRetriesNameThePostsWaitingWithTheirAttempts) {
    const auto feed = add_feed("https://a.example/");
    const auto other = add_feed("https://b.example/");
    // Takes its arguments by value so that they can be moved into the item.
    auto with = [](std::string guid, std::optional<std::string> content) {
        NewItem item = new_item(std::move(guid), "t");
        item.content = std::move(content);
        return item;
    };
    // The marker at the start of the content carries the number of attempts, with or without text
    // after it. Plain content, missing content and a marker whose count is not a number give no
    // entry. The marked item of the other subscription must not appear either.
    store(feed, {with("once", "<!--vantrel:retry 1--><p>s</p>"),
                 with("thrice", "<!--vantrel:retry 3-->"), with("article", "<p>x</p>"),
                 with("none", std::nullopt), with("broken", "<!--vantrel:retry x-->")});
    store(other, {with("elsewhere", "<!--vantrel:retry 2-->")});
    auto retries = db_.post_retries(feed);
    ASSERT_TRUE(retries) << retries.error().message;
    EXPECT_EQ(*retries, (std::unordered_map<std::string, int>{{"once", 1}, {"thrice", 3}}));
    // They still count as fetched: a refresh that does not ask never downloads them again.
    auto fetched = db_.fetched_guids(feed);
    ASSERT_TRUE(fetched);
    // "broken" has non-empty content and so counts as fetched, although it gives no retry. Only
    // "none", which has no content, is left out.
    EXPECT_THAT(*fetched, UnorderedElementsAre("once", "thrice", "article", "broken"));
}

// Missing and empty content are treated alike: neither item is reported as fetched.
TEST_F(ItemsTest, FetchedGuidsLeaveOutItemsWithoutContent) {
    const auto feed = add_feed("https://a.example/");
    const auto other = add_feed("https://b.example/");
    NewItem with = new_item("with", "t");
    with.content = "<p>x</p>";
    NewItem empty = new_item("empty", "t");
    empty.content = "";
    store(feed, {with, empty, new_item("null", "t")});
    store(other, {with});
    auto guids = db_.fetched_guids(feed);
    ASSERT_TRUE(guids);
    EXPECT_THAT(*guids, UnorderedElementsAre("with"));
}

// ---- Search

class SearchTest : public ItemsTest {
protected:
    // Most items come with a near miss that a faulty pattern match would also find, as "500 ways"
    // does for "50%". If the assertion in here fails, GoogleTest skips the test body.
    void SetUp() override {
        auto feed =
            db_.add_feed("https://planet.example/", "Planet Rust", std::nullopt, std::nullopt);
        ASSERT_TRUE(feed);
        const auto other = add_feed("https://other.example/");
        std::vector<NewItem> items;
        const auto add = [&](const char* title, const char* body,
                             std::optional<std::string> author) {
            // The title doubles as the guid, so two items with the same title would collapse into
            // one row.
            NewItem item = new_item(title, title);
            item.body = body;
            item.author = std::move(author);
            items.push_back(std::move(item));
        };
        add("50% off", "", std::nullopt);
        add("500 ways", "", std::nullopt);
        add("50 offers", "", std::nullopt);
        add("snake_case", "", std::nullopt);
        add("snakeXcase", "", std::nullopt);
        // The stored text is C:\temp with a single backslash; "path2" is the same text without it.
        // A search that swallowed the backslash would find the wrong one or both.
        add("path", "C:\\temp", std::nullopt);
        add("path2", "C:temp", std::nullopt);
        add("Borrow checker", "all about lifetimes", "Ferris");
        // An SQL expression joined with NULL becomes NULL as a whole. Items without an author must
        // still be found through their other fields.
        add("Null author", "", std::nullopt);
        store(feed->id, items);
        store(other, {new_item("rusty gate", "rusty gate")});
    }

    std::vector<std::string> found(std::string_view query) { return titles(db_.search(query)); }
};

TEST_F(SearchTest, WildcardsAndBackslashMatchOnlyThemselves) {
    struct Case {
        const char* query;
        std::vector<std::string> titles;
    };

    // Taken as LIKE wildcards, "%" would match every item, "e_c" would also find "snakeXcase", and
    // "50%" would also find "500 ways" and "50 offers".
    const Case cases[] = {
        {"50%", {"50% off"}}, {"_", {"snake_case"}}, {"e_c", {"snake_case"}},
        {"C:\\t", {"path"}},  {"\\", {"path"}},      {"%", {"50% off"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // Each case has exactly one expected title, so the first entry is the whole expectation.
        EXPECT_THAT(found(c.query), UnorderedElementsAre(c.titles[0]));
    }
}

TEST_F(SearchTest, EveryWordMustOccurInSomeFieldIgnoringAsciiCase) {
    // "borrow" in the title (other case), "planet" in the subscription's display title.
    EXPECT_THAT(found("  BORROW\tplanet "), ElementsAre("Borrow checker"));
    // The words may come from different fields: "Ferris" is the author, "lifetimes" is in the
    // body.
    EXPECT_THAT(found("ferris LIFETIMES"), ElementsAre("Borrow checker"));
    // Each word occurs somewhere, but in two different items, so neither item qualifies.
    EXPECT_THAT(found("borrow gate"), IsEmpty());
    // Nine items match only through the title of their subscription, "Planet Rust"; "rusty gate"
    // matches through its own title.
    EXPECT_THAT(found("rust"), UnorderedElementsAre("50% off", "500 ways", "50 offers",
                                                    "snake_case", "snakeXcase", "path", "path2",
                                                    "Borrow checker", "Null author", "rusty gate"));
}

TEST_F(SearchTest, FindsTheWordsOfReplacedContentOnly) {
    const auto feed = add_feed("https://c.example/");
    NewItem item = new_item("rewritten", "Rewritten");
    item.content = "<p>otters swim</p>";
    item.body = "otters swim";
    store(feed, {item});
    EXPECT_THAT(found("otters"), ElementsAre("Rewritten"));

    // The guid stays the same, so this store replaces the content of the existing row, and the
    // words searched must change with it.
    item.content = "<p>badgers dig</p>";
    item.body = "badgers dig";
    store(feed, {item});
    EXPECT_THAT(found("badgers"), ElementsAre("Rewritten"));
    EXPECT_THAT(found("otters"), IsEmpty());

    // Content without text (a picture alone) leaves nothing of the earlier words to find.
    item.content = "<p><img src=\"https://c.example/b.png\"></p>";
    // The content is not empty, so the empty body replaces the old one instead of being ignored as
    // missing.
    item.body = "";
    store(feed, {item});
    EXPECT_THAT(found("badgers"), IsEmpty());
    EXPECT_THAT(db_.search_keys("badgers").value(), IsEmpty());
    // The item itself is still there and can be found by its title.
    EXPECT_THAT(found("rewritten"), ElementsAre("Rewritten"));
}

// The rule that every word must occur would hold for every item when there are no words, so a
// blank query has to be answered with an empty list of its own.
TEST_F(SearchTest, QueryWithoutWordsFindsNothing) {
    EXPECT_THAT(found(""), IsEmpty());
    EXPECT_THAT(found(" \t\u3000 "), IsEmpty());
}

// A search in the background is stopped this way when its query is no longer wanted.
TEST_F(SearchTest, AnInterruptStopsAScanUntilItIsTakenAway) {
    std::vector<NewItem> many;
    // Enough rows to keep the scan running until the callback is asked at least once, which the
    // check on the counter below confirms.
    for (int k = 0; k < 300; ++k)
        many.push_back(new_item("many" + std::to_string(k), "rust " + std::to_string(k)));
    store(add_feed("https://many.example/"), many);

    int asked = 0;
    // The callback refers to a local counter, so it must be replaced or removed before that
    // variable goes out of scope.
    db_.set_interrupt([&] {
        ++asked;
        return true;
    });
    const auto stopped = db_.search_keys("rust");
    // A stopped search returns an error, not the part of the list found so far, so callers can
    // tell it from a search with few matches.
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message, "interrupted");
    EXPECT_GT(asked, 0);

    // A callback that answers false lets the scan run to its end, and the earlier interruption
    // leaves no trace on the connection.
    db_.set_interrupt([] { return false; });
    const auto allowed = db_.search_keys("rust");
    ASSERT_TRUE(allowed) << allowed.error().message;
    // The 300 items stored here and the ten from SetUp that "rust" finds.
    EXPECT_EQ(allowed->size(), 310u);

    // Taken away: nothing is asked (nor called through a stale pointer).
    db_.set_interrupt({});
    EXPECT_TRUE(db_.search_keys("rust"));
}

}  // namespace
}  // namespace vantrel::testing
