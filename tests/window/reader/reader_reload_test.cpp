// Reading the lists from the database: what a reload replaces, what a failed step keeps, the
// search's narrowing, unread-only keeping, the icons, and the item list read in two parts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include "reader_testing.h"

namespace vantrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Returns a 2 by 2 picture in one colour, encoded as PNG, as icon bytes for the store. PNG is
// lossless and RGB32 carries no alpha, so a test can compare a decoded pixel with the exact colour
// it passed in.
std::vector<std::uint8_t> png(QColor colour) {
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

// A scope or multi-selection may name rows that are gone after a reload. The filter then falls
// back to all, and the multi-selection loses the deleted ids.
TEST_F(ReaderTest, DeletedScopeFallsBackToAllAndLeavesTheMultiSelection) {
    const auto folder = add_folder("F");
    const auto x = add_feed("https://x.example/", folder);
    const auto y = add_feed("https://y.example/");
    const auto z = add_feed("https://z.example/");
    auto reader = open();

    reader->show_feed(ListFilter::feed(x));
    reader->multi = {x, y, z};
    ASSERT_TRUE(reader->db.delete_feed(x));
    reader->reload();
    EXPECT_EQ(reader->filter, ListFilter::all());
    EXPECT_EQ(reader->multi, (std::vector{y, z}));

    ASSERT_TRUE(reader->db.delete_feed(y));
    reader->reload();
    // Deleting y leaves z alone, and a multi-selection of one is dropped altogether: {y, z}
    // becomes empty, not {z}.
    EXPECT_THAT(reader->multi, IsEmpty());

    reader->show_feed(ListFilter::folder(folder));
    ASSERT_TRUE(reader->db.delete_folder(folder));
    reader->reload();
    EXPECT_EQ(reader->filter, ListFilter::all());
    // Row 0 is Today and row 1 is All, so the highlighted row follows the fallback of the filter.
    EXPECT_EQ(reader->feed_row(), 1u);
}

// Under unread-only a read item stays listed for one of two reasons: it was read in this window
// (kept) or it is selected. The three items are dated one second apart, which fixes their order as
// one, two, three.
TEST_F(ReaderTest, UnreadOnlyKeepsWhatWasReadHereUntilTheScopeChanges) {
    const auto feed = add_feed("https://a.example/");
    const auto now = now_seconds();
    add_items(feed, {"one"}, now);
    add_items(feed, {"two"}, now - 1);
    add_items(feed, {"three"}, now - 2);
    ASSERT_TRUE(seed().set_setting("unread_only", "1"));
    auto reader = open();
    ASSERT_TRUE(reader->unread_only);
    ASSERT_EQ(reader->items.size(), 3u);
    const auto ids = item_ids(*reader);

    reader->select_item(0);
    reader->select_item(1);
    reader->reload();
    // Both stay: one was read here (kept), the other is read here and selected.
    EXPECT_EQ(item_ids(*reader), ids);
    // Read elsewhere: not kept, not selected.
    ASSERT_TRUE(reader->db.set_read(ids[2], true));
    // The third item was marked read through the database, not by select_item, so nothing holds it
    // and this reload takes it out.
    reader->reload();
    EXPECT_EQ(item_ids(*reader), (std::vector{ids[0], ids[1]}));

    // The new scope holds the same three items as All did, so the empty list comes from the change
    // of scope, which gives up the kept items, the selection and the open article.
    reader->show_feed(ListFilter::feed(feed));
    EXPECT_THAT(item_ids(*reader), IsEmpty());
    EXPECT_FALSE(reader->selected);
    EXPECT_FALSE(reader->article);
}

TEST_F(ReaderTest, ArticleWhoseItemLeftTheListIsClosed) {
    const auto feed = add_feed("https://a.example/");
    add_items(feed, {"one", "two"}, now_seconds());
    auto reader = open();
    reader->select_item(0);
    ASSERT_TRUE(reader->article);
    ASSERT_TRUE(reader->db.delete_feed(feed));
    reader->reload();
    EXPECT_FALSE(reader->selected);
    EXPECT_FALSE(reader->article);
}

// Fixture for searches over four subscriptions: one in an open folder, one in a closed folder, and
// two outside folders. Three have one hit each for "needle", and quiet has none.
class SearchNarrowing : public ReaderTest {
protected:
    void SetUp() override {
        folder = add_folder("F");
        closed = add_folder("Closed", false);
        filed = add_feed("https://filed.example/", folder);
        hidden = add_feed("https://hidden.example/", closed);
        top = add_feed("https://top.example/");
        quiet = add_feed("https://quiet.example/");
        const auto now = now_seconds();
        add_items(filed, {"needle filed"}, now);
        add_items(hidden, {"needle hidden"}, now - 100);
        // 90'000 seconds is 25 hours, more than the 86'400 of one day, so this hit counts for All
        // but not for Today.
        add_items(top, {"needle old"}, now - 90'000);
        add_items(quiet, {"hay"}, now);
        reader = open();
        // Setting the query starts no search. Each test calls reload_items to start it, then
        // finish_search to wait for its result before looking at the lists.
        reader->query = "needle";
    }

    // Titles in list order, fetched through item(index), since the list's rows are read in pages
    // as they are asked for.
    std::vector<std::string> listed() {
        std::vector<std::string> titles;
        for (std::size_t index = 0; index < reader->items.size(); ++index)
            titles.push_back(reader->item(index).title);
        return titles;
    }

    std::int64_t folder = 0, closed = 0, filed = 0, hidden = 0, top = 0, quiet = 0;
    // Belongs to the derived fixture, so it is destroyed before the members of ReaderTest.
    std::unique_ptr<Reader> reader;
};

// The scope decides which hits are listed, while the counts beside the sidebar rows cover all
// subscriptions. For feed(quiet) the list is empty, yet the counts still show one hit each for
// filed, hidden and top.
TEST_F(SearchNarrowing, ScopeNarrowsTheListButNotTheSidebar) {
    struct Case {
        ListFilter filter;
        std::vector<std::string> listed;
    };

    const Case cases[] = {
        {ListFilter::all(), {"needle filed", "needle hidden", "needle old"}},
        {ListFilter::today(), {"needle filed", "needle hidden"}},
        {ListFilter::folder(folder), {"needle filed"}},
        {ListFilter::feed(top), {"needle old"}},
        {ListFilter::feed(quiet), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.filter.kind));
        reader->filter = c.filter;
        reader->reload_items();
        // The search ends after reload_items has returned. Without this wait the checks below
        // could see the result of the previous case.
        ASSERT_TRUE(finish_search(*reader));
        EXPECT_EQ(listed(), c.listed);
        EXPECT_THAT(
            reader->search_counts,
            UnorderedElementsAre(std::pair{filed, 1}, std::pair{hidden, 1}, std::pair{top, 1}));
        // The hits dated now and now - 100 fall within the day, and the one from 25 hours ago does
        // not, whatever scope is chosen.
        EXPECT_EQ(reader->search_today, 2);
        // The closed folder shows its subscription with hits; the one without hits is gone.
        EXPECT_THAT(reader->rows,
                    ElementsAre(SidebarRow::today(), SidebarRow::all(), SidebarRow::folder(folder),
                                SidebarRow::feed(filed, folder), SidebarRow::folder(closed),
                                SidebarRow::feed(hidden, closed), SidebarRow::feed(top)));
    }
}

// All items are read here, so the unread-only rule alone would leave an empty list. A query
// suspends the rule, and clearing the query brings it back.
TEST_F(SearchNarrowing, UnreadOnlyDoesNotApplyToSearchResults) {
    ASSERT_TRUE(reader->db.mark_all_read(ListFilter::all()));
    reader->unread_only = true;
    reader->reload_items();
    ASSERT_TRUE(finish_search(*reader));
    EXPECT_EQ(reader->items.size(), 3u);
    reader->query.clear();
    // With an empty query the list is read before reload_items returns, so there is no search to
    // wait for.
    reader->reload_items();
    EXPECT_THAT(reader->search_counts, IsEmpty());
    EXPECT_TRUE(reader->items.empty());
    // Today, All, folder F, filed, folder Closed, top and quiet make seven. The search also gave
    // seven rows, but with hidden in place of quiet.
    EXPECT_EQ(reader->rows.size(), 7u);  // the closed folder hides its subscription again
}

// ---- Failures

TEST_F(ReaderTest, FailedStepsKeepTheirOldValuesAndTheLaterStepsStillRun) {
    const auto folder = add_folder("F");
    const auto feed = add_feed("https://a.example/", folder);
    add_items(feed, {"one", "two"}, now_seconds());
    auto reader = open();
    const auto ids = item_ids(*reader);
    ASSERT_EQ(ids.size(), 2u);
    ASSERT_EQ(reader->today_unread, 2);

    // Today's count and the item list read a column that is gone; the subscriptions and the
    // folders can still be read, and change.
    exec(
        "ALTER TABLE items RENAME COLUMN fetched_at TO stored_at;"
        " UPDATE folders SET name = 'G';"
        " INSERT INTO feeds (url, added_at) VALUES ('https://b.example/', 0);"
        " UPDATE items SET read = 1 WHERE title = 'one'");
    // The reload carries on past the steps that fail, so afterwards the Reader holds new
    // subscriptions and folders beside the old count and the old list.
    reader->reload();
    ASSERT_TRUE(reader->notice);
    EXPECT_TRUE(reader->notice->is_error);
    EXPECT_THAT(reader->notice->text, ::testing::StartsWith("Database error: "));
    // The missing column's name in the message shows that the notice comes from the reads broken
    // above.
    EXPECT_THAT(reader->notice->text, ::testing::HasSubstr("fetched_at"));
    EXPECT_EQ(reader->feeds.size(), 2u);
    EXPECT_EQ(reader->feeds[0].unread, 1);
    // Item "one" is read by now, so a fresh count would give 1. The 2 is the value from before the
    // failure, while the subscription's own unread count above did move to 1.
    EXPECT_EQ(reader->today_unread, 2);
    EXPECT_EQ(reader->folders[0].name, "G");
    EXPECT_EQ(reader->entries.size(), 2u);
    // Today, All, the renamed folder, its subscription, and the new subscription outside folders.
    EXPECT_EQ(reader->rows.size(), 5u);
    EXPECT_EQ(item_ids(*reader), ids);
}

// The sidebar is still built from the folders read at opening: Today, All, F and its subscription
// make four rows.
TEST_F(ReaderTest, FailedFolderReadKeepsTheFolders) {
    const auto folder = add_folder("F");
    add_feed("https://a.example/", folder);
    auto reader = open();
    exec("DROP TABLE folders");
    reader->reload();
    EXPECT_EQ(*reader->notice, Notice::error("Database error: no such table: folders"));
    ASSERT_EQ(reader->folders.size(), 1u);
    EXPECT_EQ(reader->rows.size(), 4u);
}

// A search that fails leaves the results of the one before it, even though the query has already
// changed to "hay".
TEST_F(ReaderTest, FailedSearchKeepsTheListAndTheCounts) {
    const auto feed = add_feed("https://a.example/");
    add_items(feed, {"needle", "hay"}, now_seconds());
    auto reader = open();
    reader->query = "needle";
    reader->reload_items();
    ASSERT_TRUE(finish_search(*reader));
    ASSERT_EQ(reader->items.size(), 1u);
    exec("ALTER TABLE items DROP COLUMN author");
    reader->query = "hay";
    reader->reload_items();
    // True means that the search has ended, not that it succeeded; the error is found in the
    // notice.
    ASSERT_TRUE(finish_search(*reader));
    EXPECT_THAT(reader->notice->text, ::testing::HasSubstr("author"));
    EXPECT_EQ(reader->items.size(), 1u);
    EXPECT_EQ(reader->search_counts.at(feed), 1);
}

// ---- Icons

// A subscription that takes the id of a deleted one does not show the deleted one's icon, and
// its own icon is read when it gets one.
TEST_F(ReaderTest, IconsOfGoneSubscriptionsAreDropped) {
    const auto first = add_feed("https://a.example/");
    const auto red = png(Qt::red);
    ASSERT_TRUE(seed().set_icon(first, red));
    auto reader = open();
    ASSERT_TRUE(reader->icons.contains(first));
    EXPECT_EQ(reader->icons.at(first).pixelColor(0, 0), QColor(Qt::red));

    ASSERT_TRUE(reader->db.delete_feed(first));
    // There is no reload between the delete and the add, so the Reader does not see a list without
    // this id. Dropping icons whose id is missing would not be enough to pass.
    const auto again = reader->db.add_feed("https://b.example/", std::nullopt, std::nullopt, {});
    ASSERT_TRUE(again);
    // The test depends on the store giving the freed id out again. With a different id, the
    // missing icon below would prove nothing about reuse.
    ASSERT_EQ(again->id, first);
    reader->reload();
    EXPECT_FALSE(reader->icons.contains(first));

    ASSERT_TRUE(reader->db.set_icon(first, png(Qt::blue)));
    reader->reload();
    ASSERT_TRUE(reader->icons.contains(first));
    EXPECT_EQ(reader->icons.at(first).pixelColor(0, 0), QColor(Qt::blue));
}

// An icon is decoded once and then held for as long as its subscription has one. A reload reads an
// icon when none is held for the id, as in the test before this one.
TEST_F(ReaderTest, DecodedIconsAreNotReadAgain) {
    const auto feed = add_feed("https://a.example/");
    ASSERT_TRUE(seed().set_icon(feed, png(Qt::red)));
    auto reader = open();
    // Replacing the stored bytes behind the Reader's back shows whether it reads them again.
    ASSERT_TRUE(seed().set_icon(feed, png(Qt::green)));
    // Red after this reload means the decoded picture was used; green would mean that the stored
    // bytes were read again.
    reader->reload();
    EXPECT_EQ(reader->icons.at(feed).pixelColor(0, 0), QColor(Qt::red));
}

// ---- The item list in two parts

TEST_F(ReaderTest, ListedRowsAreTheRowsOfTheFullListAcrossPages) {
    const auto folder = add_folder("F");
    const auto one = add_feed("https://a.example/", folder);
    const auto two = add_feed("https://b.example/");
    const auto now = now_seconds();
    std::vector<std::string> titles;
    // The items get four dates: 50'000 * (k / 2) % 200'000 gives 0 for k = 0 and 1, 50'000 for 2
    // and 3, then 100'000 and 150'000, and is back at 0 for k = 8. The first two offsets lie
    // within a day, so Today holds about half of the items.
    for (int k = 0; k < 150; ++k)
        titles.push_back("item " + std::to_string(k));
    // Equal dates in pairs, so the order within a date comes from the ids.
    for (int k = 0; k < 150; ++k)
        add_items(k % 3 ? one : two, {titles[k]}, now - 50'000 * (k / 2) % 200'000);
    exec("UPDATE items SET read = 1 WHERE id % 4 = 0");
    auto reader = open();

    for (const bool unread_only : {false, true}) {
        for (const ListFilter& filter : {ListFilter::all(), ListFilter::today(),
                                         ListFilter::folder(folder), ListFilter::feed(two)}) {
            SCOPED_TRACE(static_cast<int>(filter.kind) + (unread_only ? 10 : 0));
            reader->unread_only = unread_only;
            // Kept ids and a selection would hold read items in an unread-only list, and the
            // expected list below has none.
            reader->kept.clear();
            reader->selected.reset();
            reader->filter = filter;
            reader->reload_items();
            // The reference is the full list read from the database in one go, with read items
            // removed by hand for the unread-only pass.
            auto expected = reader->db.items(filter).value();
            if (unread_only)
                std::erase_if(expected, [](const ItemSummary& item) { return item.read; });
            // The length is known before any row is asked for, so it has to be right without the
            // pages.
            ASSERT_EQ(reader->items.size(), expected.size());
            // From the end, so that pages are read out of order.
            for (std::size_t index = expected.size(); index-- > 0;)
                EXPECT_EQ(reader->item(index), expected[index]) << index;
        }
    }
}

// After a change that touched one subscription only, reloading that subscription leaves what a
// full reload leaves: the same rows in the same order, the same search counts.
TEST_F(ReaderTest, ReloadOfOneSubscriptionGivesWhatAFullReloadGives) {
    const auto folder = add_folder("F");
    const auto a = add_feed("https://a.example/");
    const auto b = add_feed("https://b.example/", folder);
    const auto c = add_feed("https://c.example/", folder);
    const auto now = now_seconds();
    for (int k = 0; k < 12; ++k) {
        const std::string word = k % 2 ? "needle " : "hay ";
        add_items(a, {word + "a" + std::to_string(k)}, now - 30'000 * k);
        // The dates of b lie 7'000 seconds behind those of a and c, which are equal to each other.
        // The rows of b are therefore spread through the list, and reloading b has to insert and
        // remove in the middle, not at one end.
        add_items(b, {word + "b" + std::to_string(k)}, now - 30'000 * k - 7'000);
        add_items(c, {word + "c" + std::to_string(k)}, now - 30'000 * k);
    }
    exec("UPDATE items SET read = 1 WHERE id % 3 = 0");
    auto reader = open();

    // Goes up with each change, so the guids differ from step to step and each change adds three
    // items instead of updating earlier ones.
    int serial = 0;
    // Changes b in the database without telling the Reader: three new items, one refetched item
    // with a new title, and some read marks turned over.
    const auto change_b = [&](Reader& r) {
        ++serial;
        std::vector<NewItem> fresh;
        for (int k = 0; k < 3; ++k) {
            NewItem item;
            item.guid = "new" + std::to_string(serial) + "-" + std::to_string(k);
            item.title = (k % 2 ? "needle " : "hay ") + item.guid;
            item.published = now - 45'000 * k - serial;
            fresh.push_back(item);
        }
        // A refetched item keeps its id and takes the new title.
        NewItem refetched;
        // Stands for the item b got for k = 0, with the same date, now - 7'000. Its title goes
        // from "hay" to "needle", so under a query an item that was no hit becomes one.
        refetched.guid = "hay b0";
        refetched.title = "needle again " + std::to_string(serial);
        refetched.published = now - 7'000;
        fresh.push_back(refetched);
        ASSERT_TRUE(r.db.upsert_items(b, fresh));
        // 1 - read flips the mark, so items become unread as well as read. The id % 5 picks a
        // different fifth in successive steps: serial 1 takes remainder 1, serial 5 takes 0.
        exec("UPDATE items SET read = 1 - read WHERE feed_id = " + std::to_string(b) +
             " AND id % 5 = " + std::to_string(serial % 5));
    };

    struct Case {
        ListFilter filter;
        bool unread_only;
        std::string query;
    };

    const Case cases[] = {
        {ListFilter::all(), false, ""},           {ListFilter::all(), true, ""},
        {ListFilter::today(), false, ""},         {ListFilter::folder(folder), true, ""},
        {ListFilter::all(), false, "needle"},     {ListFilter::folder(folder), false, "needle"},
        {ListFilter::today(), false, "needle a"}, {ListFilter::feed(b), true, ""},
    };
    for (const Case& step : cases) {
        SCOPED_TRACE(static_cast<int>(step.filter.kind) * 10 + step.unread_only);
        SCOPED_TRACE(step.query);
        reader->filter = step.filter;
        reader->unread_only = step.unread_only;
        reader->query = step.query;
        // The steps share one Reader, so what the last step kept and selected is cleared before
        // the new scope is read.
        reader->kept.clear();
        reader->selected.reset();
        reader->reload();
        ASSERT_TRUE(finish_search(*reader));
        if (!reader->items.empty()) {
            reader->select_item(reader->items.size() / 2);  // read here: kept
            // Moving the selection on leaves the middle item listed because it is kept, and the
            // first one because it is selected, so both exceptions to unread-only are present when
            // b is reloaded.
            reader->select_item(0);
        }
        change_b(*reader);
        reader->reload_feed(b);
        // Copied before the full reload overwrites them. There is no finish_search after
        // reload_feed, so the list and the counts must be complete when it returns, under a query
        // too.
        const auto patched = item_ids(*reader);
        const auto counts = reader->search_counts;
        const auto today = reader->search_today;
        const auto selected = reader->selected;
        reader->reload();
        ASSERT_TRUE(finish_search(*reader));
        EXPECT_EQ(patched, item_ids(*reader));
        EXPECT_EQ(counts, reader->search_counts);
        EXPECT_EQ(today, reader->search_today);
        EXPECT_EQ(selected, reader->selected);
        // Equal results could also come from two failed reloads that both kept the old values; an
        // empty notice rules that out.
        EXPECT_FALSE(reader->notice);
    }

    // Opening and closing a folder reads no item, yet leaves what a full reload leaves; under
    // unread-only a read item that was listed only while selected goes.
    reader->filter = ListFilter::all();
    reader->query.clear();
    reader->unread_only = true;
    reader->reload();
    reader->select_item(0);
    // The id is copied because the selection is reset before the id is used again.
    const auto read_here = *reader->selected;
    exec("UPDATE items SET read = 1 WHERE id = " + std::to_string(read_here));
    // The item is now read, neither kept nor selected, but still in the list, since nothing has
    // been reloaded yet. toggle_folder has to take it out.
    reader->kept.clear();
    reader->selected.reset();
    reader->toggle_folder(folder);
    const auto toggled = item_ids(*reader);
    EXPECT_FALSE(reader->items.contains(read_here));
    reader->reload();
    EXPECT_EQ(toggled, item_ids(*reader));

    // A subscription deleted with its items; and the scope that was that subscription.
    reader->query.clear();
    reader->unread_only = false;
    reader->show_feed(ListFilter::all());
    ASSERT_TRUE(reader->db.delete_feed(b));
    reader->reload_feed(b);
    const auto patched = item_ids(*reader);
    reader->reload();
    EXPECT_EQ(patched, item_ids(*reader));
    // Twelve items each from a and c. The items added to b during the steps went with it, and read
    // items count because unread-only is off.
    EXPECT_EQ(patched.size(), 24u);
    reader->show_feed(ListFilter::feed(c));
    ASSERT_TRUE(reader->db.delete_feed(c));
    // The reloaded subscription is the current scope itself, so reload_feed has to fall back to
    // all just as a full reload does, leaving the twelve items of a.
    reader->reload_feed(c);
    EXPECT_EQ(reader->filter, ListFilter::all());
    EXPECT_EQ(item_ids(*reader).size(), 12u);
}

TEST_F(ReaderTest, ReloadsAskedForInOneTurnRunOnce) {
    auto reader = open();
    int changed = 0;
    // Connected after opening, so signals sent while the window opened are not counted.
    QObject::connect(reader.get(), &Reader::changed, reader.get(), [&] { ++changed; });
    add_feed("https://a.example/");
    reader->schedule_reload();
    reader->schedule_reload();
    // schedule_reload puts the work off to the event loop, so the lists are unchanged until events
    // are processed. Both requests are then served by one reload and one changed signal.
    EXPECT_TRUE(reader->feeds.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(reader->feeds.size(), 1u);
    EXPECT_EQ(changed, 1);
}

}  // namespace
}  // namespace vantrel::testing
