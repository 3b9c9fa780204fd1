// The search's hits, found on a worker thread: results that come too late are dropped, a new
// scope narrows the hits found before without scanning again, what changes while a scan reads
// survives its result, and a database in memory is searched at once.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QTest>

#include "layout_testing.h"
#include "reader_testing.h"
#include "window/reader/background_search.h"

namespace vantrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

using ScanWatcher = QFutureWatcher<Result<std::vector<ItemKey>>>;

// The scans whose results have not reached the Reader yet.
int scans_under_way(const Reader& reader) {
    return static_cast<int>(reader.findChildren<ScanWatcher*>().size());
}

// Waits for the worker to finish the scan under way without running the event loop: its result
// is then waiting to be delivered, and whatever the test does next happens before it arrives.
void let_scan_finish(const Reader& reader) {
    for (const ScanWatcher* watcher : reader.findChildren<ScanWatcher*>()) {
        while (!watcher->future().isFinished())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

NewItem titled(const std::string& title) {
    NewItem item;
    item.guid = item.title = item.body = title;
    item.published = now_seconds();
    return item;
}

std::vector<std::string> listed(Reader& reader) {
    std::vector<std::string> titles;
    for (std::size_t index = 0; index < reader.items.size(); ++index)
        titles.push_back(reader.item(index).title);
    return titles;
}

class BackgroundSearchTest : public ReaderTest {
protected:
    void SetUp() override {
        folder = add_folder("F");
        filed = add_feed(refused_url("filed"), folder);
        top = add_feed(refused_url("top"));
        const auto now = now_seconds();
        add_items(filed, {"needle filed"}, now - 10);
        add_items(filed, {"hay filed"}, now - 11);
        add_items(top, {"needle top"}, now - 20);
        add_items(top, {"hay top"}, now - 21);
        reader = open();
        // The opening refresh fails at once; its results come before the test starts.
        ASSERT_TRUE(QTest::qWaitFor([&] { return reader->queued.empty(); }, 10'000));
    }

    void type(const std::string& text) {
        reader->search.buffer = buffer::Buffer({text});
        reader->run_search();
    }

    std::int64_t folder = 0, filed = 0, top = 0;
    std::unique_ptr<Reader> reader;
};

TEST_F(BackgroundSearchTest, ResultsOfQueriesTypedOverAreDropped) {
    struct Case {
        std::vector<std::string> typed;
        std::vector<std::string> listed;
    };

    const Case cases[] = {
        {{"needle", "hay"}, {"hay filed", "hay top"}},
        {{"needle", "hay", "needle"}, {"needle filed", "needle top"}},
        {{"needle", "hay", "filed"}, {"needle filed", "hay filed"}},
        // The search ends before its result comes: the scope's items stay.
        {{"needle", ""}, {"needle filed", "hay filed", "needle top", "hay top"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.back());
        type("");
        // Whenever the window redraws during a search, it shows only hits of the query in force
        // (those found before this search: none).
        const auto connection = QObject::connect(reader.get(), &Reader::changed, [&] {
            if (reader->query.empty())
                return;
            for (const std::string& title : listed(*reader))
                EXPECT_THAT(title, ::testing::HasSubstr(reader->query));
        });
        for (const std::string& text : c.typed) {
            // Each query comes once the scan before it has its (now useless) result ready.
            let_scan_finish(*reader);
            type(text);
            // One scan at a time, however fast the typing.
            EXPECT_LE(scans_under_way(*reader), 1);
        }
        ASSERT_TRUE(finish_search(*reader));
        // Dropped results too have come back.
        EXPECT_TRUE(QTest::qWaitFor([&] { return scans_under_way(*reader) == 0; }));
        QObject::disconnect(connection);
        EXPECT_EQ(listed(*reader), c.listed);
        EXPECT_FALSE(reader->notice);
        if (reader->query.empty()) {
            EXPECT_THAT(reader->search_counts, IsEmpty());
        }
    }
}

// Enter in the search field moves to the matches: pressed before they are found, the first of
// them is selected when they come, unless the focus has left the list by then.
TEST_F(BackgroundSearchTest, EnterBeforeTheHitsSelectsTheFirstWhenTheyCome) {
    type("hay");
    ASSERT_TRUE(finish_search(*reader));
    for (const bool stays : {true, false}) {
        SCOPED_TRACE(stays);
        reader->selected.reset();
        reader->search_focus->focus();
        type(stays ? "needle" : "filed");
        ASSERT_TRUE(reader->scanning);
        reader->confirm_input();
        EXPECT_TRUE(reader->items_focus->is_focused());
        EXPECT_FALSE(reader->selected) << "nothing of the previous query's hits";
        if (!stays) {
            reader->search_focus->focus();
        }
        ASSERT_TRUE(finish_search(*reader));
        if (stays) {
            ASSERT_TRUE(reader->selected);
            EXPECT_EQ(reader->item(0).title, "needle filed");
            EXPECT_EQ(reader->selected, reader->items[0].id);
        } else {
            EXPECT_FALSE(reader->selected);
        }
    }
}

TEST_F(BackgroundSearchTest, ANewScopeNarrowsTheHitsWithoutScanningAgain) {
    type("needle");
    ASSERT_TRUE(finish_search(*reader));
    ASSERT_EQ(listed(*reader), (std::vector<std::string>{"needle filed", "needle top"}));

    reader->show_feed(ListFilter::folder(folder));
    EXPECT_FALSE(reader->scanning);
    EXPECT_EQ(scans_under_way(*reader), 0);
    EXPECT_EQ(listed(*reader), std::vector<std::string>{"needle filed"});
    EXPECT_THAT(reader->search_counts,
                UnorderedElementsAre(std::pair{filed, 1}, std::pair{top, 1}));

    // While a new query is being searched, the hits found before follow the scope at once.
    reader->show_feed(ListFilter::feed(top));
    type("filed");
    EXPECT_TRUE(reader->scanning);
    EXPECT_EQ(listed(*reader), std::vector<std::string>{"needle top"});
    reader->show_feed(ListFilter::folder(folder));
    EXPECT_EQ(listed(*reader), std::vector<std::string>{"needle filed"});
    ASSERT_TRUE(finish_search(*reader));
    // The new hits in the scope chosen meanwhile, not moved to All.
    EXPECT_EQ(reader->filter, ListFilter::folder(folder));
    EXPECT_EQ(listed(*reader), (std::vector<std::string>{"needle filed", "hay filed"}));
}

// A refresh stores items and reads its subscription's hits again; opening an item marks it
// read. Both may happen while a scan reads an older state of the store: its result keeps them.
TEST_F(BackgroundSearchTest, ChangesMadeWhileAScanReadsSurviveItsResult) {
    type("needle");
    ASSERT_TRUE(finish_search(*reader));
    reader->reload();
    ASSERT_TRUE(reader->scanning);
    let_scan_finish(*reader);

    ASSERT_TRUE(reader->db.upsert_items(top, std::vector{titled("needle fresh")}));
    reader->reload_feed(top);
    EXPECT_EQ(listed(*reader),
              (std::vector<std::string>{"needle fresh", "needle filed", "needle top"}));
    reader->select_item(1);
    ASSERT_TRUE(reader->items[1].read);

    ASSERT_TRUE(finish_search(*reader));
    EXPECT_EQ(listed(*reader),
              (std::vector<std::string>{"needle fresh", "needle filed", "needle top"}));
    EXPECT_TRUE(reader->items[1].read);
    EXPECT_EQ(reader->search_counts.at(top), 2);
    EXPECT_EQ(reader->selected, reader->items[1].id);
    // The same as a scan of the store as it is now.
    const auto keys = reader->items.keys();
    reader->reload();
    ASSERT_TRUE(finish_search(*reader));
    EXPECT_EQ(reader->items.keys(), keys);
}

// Marking a scope read shows its hits read at once, not only once the scan it starts has read
// the store again; hits outside the scope keep their flags.
TEST_F(BackgroundSearchTest, MarkingAScopeReadShowsItsHitsReadAtOnce) {
    type("needle");
    ASSERT_TRUE(finish_search(*reader));
    ASSERT_EQ(listed(*reader), (std::vector<std::string>{"needle filed", "needle top"}));
    reader->mark_all_read(ListFilter::folder(folder));
    ASSERT_TRUE(reader->scanning);
    EXPECT_TRUE(reader->items[0].read);
    EXPECT_FALSE(reader->items[1].read);
    ASSERT_TRUE(finish_search(*reader));
    EXPECT_TRUE(reader->items[0].read);
    EXPECT_FALSE(reader->items[1].read);
}

TEST_F(BackgroundSearchTest, HitsOfAGoneSubscriptionOrItemAreNotShown) {
    type("needle");
    ASSERT_TRUE(finish_search(*reader));
    reader->reload();
    let_scan_finish(*reader);
    // Unsubscribing while the scan's result, which still has the subscription's hits, waits.
    ASSERT_TRUE(reader->db.delete_feed(top));
    reader->reload();
    const auto gone = QObject::connect(reader.get(), &Reader::changed, [&] {
        EXPECT_EQ(listed(*reader), std::vector<std::string>{"needle filed"});
        EXPECT_THAT(reader->search_counts, ElementsAre(std::pair{filed, 1}));
    });
    Q_EMIT reader->changed();
    ASSERT_TRUE(finish_search(*reader));
    QObject::disconnect(gone);

    // An item deleted behind the list's back: its row reads as an empty one and opens nothing.
    exec("DELETE FROM items WHERE id = " + std::to_string(reader->items[0].id));
    reader->show_feed(ListFilter::folder(folder));
    ASSERT_EQ(reader->items.size(), 1u);
    EXPECT_EQ(reader->item(0).title, "");
    reader->select_item(0);
    EXPECT_FALSE(reader->article);
    EXPECT_FALSE(reader->notice);
}

TEST_F(BackgroundSearchTest, AResultAfterTheReaderIsGoneIsDropped) {
    type("needle");
    ASSERT_TRUE(reader->scanning);
    reader.reset();
    QCoreApplication::processEvents();
}

// Without a file another connection could open, the search runs at once on the window's thread.
TEST_F(ReaderTest, ADatabaseInMemoryIsSearchedAtOnce) {
    const std::string not_a_folder = (dir_.path() / "file").string();
    std::ofstream(not_a_folder) << "x";
    const std::string locations[] = {
        "",                              // a private temporary database
        not_a_folder + "/feeds.sqlite",  // cannot be opened: one in memory instead
    };
    for (const std::string& location : locations) {
        SCOPED_TRACE(location);
        ScopedEnv env("VANTREL_DB", location);
        auto reader = open();
        const auto added = reader->db.add_feed(refused_url("a"), std::nullopt, std::nullopt, {});
        ASSERT_TRUE(added);
        ASSERT_TRUE(reader->db.upsert_items(added->id, std::vector{titled("needle")}));
        reader->reload();
        reader->search.buffer = buffer::Buffer({"needle"});
        reader->run_search();
        EXPECT_FALSE(reader->scanning);
        EXPECT_EQ(reader->items.size(), 1u);
        EXPECT_THAT(reader->findChildren<ScanWatcher*>(), IsEmpty());
    }
}

// The worker's connection opens the very file by its URI, whatever characters its path holds,
// and cannot write to it.
TEST_F(ReaderTest, TheWorkersConnectionReadsTheFileOnly) {
    const std::filesystem::path folder = dir_.path() / "a b?c#d%41e&f=ü";
    const std::string file = (folder / "feeds.sqlite").string();
    auto db = Db::open(file);
    ASSERT_TRUE(db) << db.error().message;
    const auto added = db->add_feed(refused_url("a"), std::nullopt, std::nullopt, {});
    ASSERT_TRUE(added);
    ASSERT_TRUE(db->upsert_items(added->id, std::vector{titled("needle")}));
    ASSERT_EQ(db->file(), file);

    auto worker = Db::open(read_only_uri(file));
    ASSERT_TRUE(worker) << worker.error().message;
    EXPECT_EQ(worker->file(), file);
    const auto found = worker->search_keys("needle");
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(found->size(), 1u);
    EXPECT_FALSE(worker->set_read(found->front().id, true));
}

}  // namespace
}  // namespace vantrel::testing
