// Checkpoints on a worker thread keep the write-ahead log small while the main connection
// commits, with its own automatic checkpoint moved out of the way.
#include "store/wal_checkpoint.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTest>

#include "store/db.h"
#include "store/sqlite.h"
#include "testing/temp_dir.h"

namespace vantrel {
namespace {

// Commits `commits` rows of 64 KB each through `db`, calling `after` after each commit; the
// size of the log file at the end.
template <typename After>
std::uintmax_t log_after_commits(Db& db, const std::string& path, int commits, After after) {
    for (int i = 0; i < commits; ++i) {
        EXPECT_TRUE(db.set_setting("blob" + std::to_string(i), std::string(64 * 1024, 'x')));
        after();
    }
    return std::filesystem::file_size(path + "-wal");
}

// The frames in the log of the database at `path`, as another connection finds it.
int log_frames(const std::string& path) {
    auto connection = db::Connection::open(path, SQLITE_OPEN_READWRITE);
    EXPECT_TRUE(connection && connection->exec("PRAGMA schema_version"));
    int frames = -1;
    if (connection) {
        sqlite3_wal_checkpoint_v2(connection->get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames,
                                  nullptr);
    }
    return frames;
}

TEST(WalCheckpoint, KeepsTheLogSmallWhileTheConnectionCommits) {
    testing::TempDir dir;
    const std::string checked = (dir.path() / "checked.sqlite").string();
    const std::string unchecked = (dir.path() / "unchecked.sqlite").string();
    auto with = Db::open(checked);
    auto without = Db::open(unchecked);
    ASSERT_TRUE(with && without);
    ASSERT_TRUE(with->set_checkpoint_pages(100'000));
    ASSERT_TRUE(without->set_checkpoint_pages(100'000));

    WalCheckpoint checkpoint(checked);
    const auto kept = log_after_commits(*with, checked, 40, [&] {
        const int before = checkpoint.finished();
        checkpoint.start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return checkpoint.finished() > before; }, 5'000));
    });
    const auto grown = log_after_commits(*without, unchecked, 40, [] {});
    EXPECT_GT(grown, 40u * 64 * 1024);
    EXPECT_LT(kept, grown / 8);

    // Every row is in the database, read through a new connection.
    auto reread = Db::open(checked);
    ASSERT_TRUE(reread);
    auto last = reread->setting("blob39");
    ASSERT_TRUE(last && *last);
    EXPECT_EQ((*last)->size(), 64u * 1024);
}

TEST(WalCheckpoint, CountsCommitsAndDoesNothingWithoutAFile) {
    WalCheckpoint none("");
    for (int i = 0; i < 10; ++i)
        none.committed();
    none.start();
    EXPECT_EQ(none.finished(), 0);

    testing::TempDir dir;
    const std::string path = (dir.path() / "feeds.sqlite").string();
    auto db = Db::open(path);
    ASSERT_TRUE(db);
    WalCheckpoint checkpoint(path);
    for (int i = 1; i < WalCheckpoint::kEvery; ++i)
        checkpoint.committed();
    QTest::qWait(50);
    EXPECT_EQ(checkpoint.finished(), 0);
    checkpoint.committed();
    EXPECT_TRUE(QTest::qWaitFor([&] { return checkpoint.finished() == 1; }, 5'000));
}

TEST(WalCheckpoint, HoldsOnceTheLogIsLongSoTheNextCommitRewindsIt) {
    testing::TempDir dir;
    const std::string path = (dir.path() / "feeds.sqlite").string();
    auto db = Db::open(path);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->set_checkpoint_pages(100'000));
    WalCheckpoint checkpoint(path, 50);
    int released = 0;
    checkpoint.on_released([&] { ++released; });
    int row = 0;
    const auto commit = [&] {
        ASSERT_TRUE(db->set_setting("blob" + std::to_string(row++), std::string(64 * 1024, 'x')));
        checkpoint.committed();
    };

    // Four rows of 64 KiB: past 50 frames, which the first checkpoint finds.
    for (int i = 0; i < WalCheckpoint::kEvery; ++i)
        commit();
    EXPECT_FALSE(checkpoint.holding());
    ASSERT_TRUE(QTest::qWaitFor([&] { return checkpoint.finished() == 1; }, 5'000));
    for (int i = 0; i < WalCheckpoint::kEvery; ++i)
        commit();
    EXPECT_TRUE(checkpoint.holding());
    ASSERT_TRUE(QTest::qWaitFor([&] { return released == 1; }, 5'000));
    EXPECT_FALSE(checkpoint.holding());
    EXPECT_GT(log_frames(path), 50);

    // The first commit after the hold writes the log from its start.
    commit();
    EXPECT_LT(log_frames(path), 40);
    EXPECT_FALSE(checkpoint.holding());

    auto reread = Db::open(path);
    ASSERT_TRUE(reread);
    for (int i = 0; i < row; ++i) {
        auto stored = reread->setting("blob" + std::to_string(i));
        ASSERT_TRUE(stored && *stored) << i;
        EXPECT_EQ((*stored)->size(), 64u * 1024);
    }
}

}  // namespace
}  // namespace vantrel
