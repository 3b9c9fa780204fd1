// Opening the Reader: where its database is, what happens when it cannot be opened, the stored
// list settings, and what the first reload and refresh leave behind.
#include <filesystem>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "reader_testing.h"

namespace vantrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace fs = std::filesystem;

// The sidebar rows expected while there is no folder or subscription. The whole list is compared,
// so an extra row or a different order fails as well.
const std::vector<SidebarRow> kFixedRows = {SidebarRow::today(), SidebarRow::all()};

// Pins the state a first start leaves behind. The variable is set before the Reader is made,
// because the constructor is what opens the database, and locals go in reverse order, so the
// Reader is gone before the variable is restored and the folder removed.
TEST(ReaderStart, NewDatabaseInMissingFoldersStartsEmpty) {
    TempDir dir;
    // Neither "a" nor "b" has been made, so the start must create both folders as well as the
    // file.
    const fs::path path = dir.path() / "a" / "b" / "feeds.sqlite";
    ScopedEnv env("VANTREL_DB", path.string());
    Reader reader;
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_FALSE(reader.notice);
    EXPECT_EQ(reader.rows, kFixedRows);
    EXPECT_TRUE(reader.items.empty());
    EXPECT_THAT(reader.pending, IsEmpty());
    EXPECT_THAT(reader.queued, IsEmpty());
    EXPECT_EQ(reader.filter, ListFilter::all());
    EXPECT_EQ(reader.view, ListView::List);
    EXPECT_FALSE(reader.unread_only);
    EXPECT_EQ(reader.sidebar_width, 220);
    EXPECT_EQ(reader.list_width, 320);
}

TEST(ReaderStart, UnopenablePathGivesTheNoticeAndAWorkingDatabaseInMemory) {
    TempDir dir;
    // A regular file where a folder would have to be.
    const fs::path path = dir.write("file", "x") / "feeds.sqlite";
    ScopedEnv env("VANTREL_DB", path.string());
    Reader reader;
    ASSERT_TRUE(reader.notice);
    EXPECT_TRUE(reader.notice->is_error);
    // Only the start and the end of the text are compared; the part between them is the reason for
    // the failure, which this test leaves open.
    EXPECT_THAT(reader.notice->text, HasSubstr("Couldn't open " + path.string() + ": "));
    EXPECT_THAT(reader.notice->text, ::testing::EndsWith(". Nothing will be saved."));
    // A successful write shows that the replacement database has its tables. It goes straight to
    // the database, so reader.folders shows the new folder only after reload().
    ASSERT_TRUE(reader.db.add_folder("Kept in memory"));
    reader.reload();
    ASSERT_EQ(reader.folders.size(), 1u);
    EXPECT_EQ(reader.folders[0].name, "Kept in memory");
}

// An empty VANTREL_DB keeps its meaning (SQLite's private temporary database, deleted on close)
// but says so. Fault mended: ":memory:" and the URIs of a database in memory or a temporary one
// said nothing, though nothing they hold is saved either.
TEST(ReaderStart, EmptyDatabasePathWorksAndSaysNothingWillBeSaved) {
    TempDir dir;
    const std::string file = (dir.path() / "feeds.sqlite").string();

    struct Case {
        std::string value;
        const char* notice;  // nullptr: none, the database is a file
    };

    // The first five values keep nothing after closing, and each must be named in the notice
    // exactly as it was given. The last one is also a URI but names a real file, so a check that
    // only looked for the "file:" prefix would fail here.
    const Case cases[] = {
        {"", "VANTREL_DB is empty, so a temporary database is used. Nothing will be saved."},
        {":memory:",
         "VANTREL_DB is :memory:, so a temporary database is used. Nothing will be saved."},
        {"file::memory:",
         "VANTREL_DB is file::memory:, so a temporary database is used. Nothing will be saved."},
        {"file:feeds?mode=memory&cache=shared",
         "VANTREL_DB is file:feeds?mode=memory&cache=shared, so a temporary database is used. "
         "Nothing will be saved."},
        {"file:", "VANTREL_DB is file:, so a temporary database is used. Nothing will be saved."},
        {"file:" + file, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ScopedEnv env("VANTREL_DB", c.value);
        Reader reader;
        if (c.notice) {
            ASSERT_TRUE(reader.notice);
            EXPECT_EQ(*reader.notice, Notice::error(c.notice));
        } else {
            // The text after << is evaluated only when the expectation fails, that is, when there
            // is a notice to read, so the empty optional is never dereferenced.
            EXPECT_FALSE(reader.notice) << reader.notice->text;
            // Shows that the URI was taken apart and its path opened, not that some file with
            // "file:" in its name was made.
            EXPECT_TRUE(fs::is_regular_file(file));
        }
        // Whatever kind of database was opened, it must accept a write and give it back.
        ASSERT_TRUE(reader.db.add_folder("F"));
        reader.reload();
        EXPECT_EQ(reader.folders.size(), 1u);
    }
}

// Adds nothing to the fixture; it only groups the settings tests under a name of their own.
class ReaderSettings : public ReaderTest {};

// Stored values are compared exactly, without trimming or ignoring case: "Titles" falls back to
// the list view, and both "true" and "1 " leave unread_only off. An unknown value is no error, so
// no case expects a notice.
TEST_F(ReaderSettings, StoredViewAndUnreadOnlyAreReadExactly) {
    struct Case {
        std::optional<std::string> view;
        std::optional<std::string> unread_only;
        ListView expected_view;
        bool expected_unread_only;
    };

    const Case cases[] = {
        {"titles", "1", ListView::Titles, true},
        {"magazine", "0", ListView::Magazine, false},
        {"list", "true", ListView::List, false},
        {"Titles", "1 ", ListView::List, false},
        {std::nullopt, std::nullopt, ListView::List, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view.value_or("(none)"));
        // Removes what the case before stored. Without this the last case, which stores nothing,
        // would still find the values "Titles" and "1 ".
        exec("DELETE FROM settings");
        if (c.view) {
            ASSERT_TRUE(seed().set_setting("view", *c.view));
        }
        if (c.unread_only) {
            ASSERT_TRUE(seed().set_setting("unread_only", *c.unread_only));
        }
        auto reader = open();
        EXPECT_EQ(reader->view, c.expected_view);
        EXPECT_EQ(reader->unread_only, c.expected_unread_only);
        EXPECT_FALSE(reader->notice);
    }
}

// The table is dropped after a view other than the default has been stored. The start does not
// make the table again, so the read fails, the error is shown, and both settings keep their
// defaults.
TEST_F(ReaderSettings, FailedSettingReadShowsTheErrorAndKeepsTheDefaults) {
    ASSERT_TRUE(seed().set_setting("view", "titles"));
    exec("DROP TABLE settings");
    auto reader = open();
    ASSERT_TRUE(reader->notice);
    EXPECT_EQ(*reader->notice, Notice::error("Database error: no such table: settings"));
    EXPECT_EQ(reader->view, ListView::List);
    EXPECT_FALSE(reader->unread_only);
}

// An older file is brought up to date at start. When the texts that derives from the stored
// articles cannot all be made (here an article's HTML that cannot be read as text), the window
// still runs on the file and says so once; the next start tries again.
TEST_F(ReaderTest, ARefillThatFailsWhileMigratingKeepsTheFileAndIsTriedAgainNextStart) {
    const auto feed = add_feed("https://a.example/");
    // SQLite keeps a BLOB as it is, whatever the column's declared type, so the cast makes the
    // content of g2 fail when read as text although its bytes are unchanged. g1 stays readable.
    // Dropping the columns and setting the version back together make the next start migrate the
    // file; the version alone would leave columns in place that version 5 did not have.
    exec(
        "INSERT INTO items (feed_id, guid, title, content, fetched_at) VALUES"
        " (" +
        std::to_string(feed) +
        ", 'g1', 'One', '<p>Hello <b>world</b></p>', 100),"
        " (" +
        std::to_string(feed) +
        ", 'g2', 'Two', CAST('<p>unreadable</p>' AS BLOB), 100);"
        // Back to version 5, which had no plain-text body.
        "ALTER TABLE items DROP COLUMN audio; ALTER TABLE feeds DROP COLUMN kind;"
        " ALTER TABLE items DROP COLUMN body; PRAGMA user_version = 5");
    // Counts the hits through the seed connection, so it sees what is stored in the file and not
    // the Reader's own state. A failed search counts as 0, the same as no hit.
    const auto found = [&](const char* word) {
        return seed().search(word).value_or(std::vector<ItemSummary>{}).size();
    };

    auto reader = open();
    ASSERT_TRUE(reader->notice);
    EXPECT_TRUE(reader->notice->is_error);
    EXPECT_EQ(reader->notice->text,
              "Some older articles aren't ready for search yet; the next start tries again."
              " Database error: invalid column type BLOB at index 1, name: content");
    // The Reader did not fall back to a database in memory. canonical() resolves links, since the
    // temporary folder may itself be reached through one.
    EXPECT_EQ(fs::path(reader->db.file()), fs::canonical(path()));
    EXPECT_EQ(item_ids(*reader).size(), 2u);
    // What the window writes goes into the file.
    ASSERT_TRUE(reader->check(reader->db.add_folder("Kept")));
    reader->set_list_view(ListView::Magazine);
    EXPECT_EQ(seed().folders().value().size(), 1u);
    EXPECT_EQ(seed().setting("view").value(), "magazine");
    // This setting marks the refill as unfinished, and it is what makes the next start try again.
    EXPECT_EQ(seed().setting("refill").value(), "body 0");
    // "world" stands in g1, which can be read, yet it is not found: one unreadable article holds
    // back the search text of the others too.
    EXPECT_EQ(found("world"), 0u);
    // Ends the first Reader before the next one is opened, so that each open() is a start of its
    // own on the file.
    reader.reset();

    // While the fault lasts, a start says nothing and the refill stays pending.
    reader = open();
    EXPECT_FALSE(reader->notice);
    EXPECT_EQ(seed().setting("refill").value(), "body 0");
    reader.reset();

    // Turns the content of g2 back into text, which removes the cause. The next start then
    // completes the refill and clears the mark.
    exec("UPDATE items SET content = CAST(content AS TEXT)");
    reader = open();
    EXPECT_FALSE(reader->notice);
    // value() unwraps the result of the read, which must have succeeded; the nullopt inside it
    // means that no such setting is stored any more.
    EXPECT_EQ(seed().setting("refill").value(), std::nullopt);
    EXPECT_EQ(found("world"), 1u);
    // This word stands only in g2, the article that had blocked the refill.
    EXPECT_EQ(found("unreadable"), 1u);
}

TEST_F(ReaderTest, EverySubscriptionIsQueuedOnce) {
    const auto folder = add_folder("F");
    const auto first = add_feed("https://a.example/");
    const auto filed = add_feed("https://b.example/", folder);
    const auto last = add_feed("https://c.example/");
    // Positions put the last one added first (the subscriptions' order is by position, then id).
    exec("UPDATE feeds SET position = 0 WHERE id = " + std::to_string(last) +
         "; UPDATE feeds SET position = 1 WHERE id = " + std::to_string(filed) +
         "; UPDATE feeds SET position = 5 WHERE id = " + std::to_string(first));
    auto reader = open();
    ASSERT_EQ(reader->feeds.size(), 3u);
    // Fewer than six: all three are being fetched at once, none waits.
    EXPECT_THAT(reader->queued, UnorderedElementsAre(last, filed, first));
    EXPECT_TRUE(reader->pending.empty());
    EXPECT_EQ(reader->in_flight, 3u);
    // One id is given twice, and all of them are already queued. Neither kind of repetition may
    // start a second fetch, so the counts stay as they were.
    reader->refresh({first, first, filed});
    EXPECT_TRUE(reader->pending.empty());
    EXPECT_EQ(reader->in_flight, 3u);
}

// ---- Where the database is

class DatabaseLocationTest : public ::testing::Test {
protected:
    // Must stay ahead of tmp_, whose initializer reads its path. Members are built in the order
    // they are declared and destroyed in reverse, so the variable is also restored before the
    // folder goes.
    TempDir dir_;
    ScopedEnv db_{"VANTREL_DB", std::nullopt};
    ScopedEnv data_{"XDG_DATA_HOME", std::nullopt};
    ScopedEnv home_{"HOME", std::nullopt};
    ScopedEnv tmp_{"TMPDIR", dir_.path().string()};

    // Only puts the path together; whether anything exists there is left to the test.
    fs::path private_folder() const { return dir_.path() / kAppId; }
};

TEST_F(DatabaseLocationTest, DataFolderIsXdgDataHomeElseUnderHome) {
    {
        // The variables set in this block pile up, each on top of those before it, and all are
        // undone at its end. HOME thus stays set while XDG_DATA_HOME changes.
        ScopedEnv home("HOME", "/home/ann");
        EXPECT_EQ(database_location().path,
                  "/home/ann/.local/share/" + std::string(kAppId) + "/feeds.sqlite");
        ScopedEnv data("XDG_DATA_HOME", "/data");
        EXPECT_EQ(database_location().path, "/data/" + std::string(kAppId) + "/feeds.sqlite");
        // A relative XDG_DATA_HOME is ignored, so the answer is the folder under HOME again and
        // not "data/...".
        ScopedEnv relative("XDG_DATA_HOME", "data");
        EXPECT_EQ(database_location().path,
                  "/home/ann/.local/share/" + std::string(kAppId) + "/feeds.sqlite");
    }
    // VANTREL_DB is used as it stands, even when relative. HOME and XDG_DATA_HOME are unset again
    // here, and that is no error as long as this variable is given.
    ScopedEnv set("VANTREL_DB", "relative/x.db");
    EXPECT_EQ(database_location().path, "relative/x.db");
    EXPECT_FALSE(database_location().error);
}

TEST_F(DatabaseLocationTest, WithoutHomeAPrivateFolderInTheTemporaryFolderIsMadeAndUsed) {
    Reader reader;
    EXPECT_FALSE(reader.notice);

    struct stat status {};

    // lstat() does not follow links, so a symbolic link to a folder would fail the next check,
    // where stat() would let it pass.
    ASSERT_EQ(::lstat(private_folder().c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // The mask leaves only the permission bits: the owner may do everything, the group and others
    // nothing.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_regular_file(private_folder() / "feeds.sqlite"));
    // A second start uses the folder it made.
    Reader again;
    EXPECT_FALSE(again.notice);
}

// For each state of the private folder the start must name the reason, write no file there, and
// still give a Reader whose database works.
TEST_F(DatabaseLocationTest, UnsafeTemporaryFolderIsRefusedForADatabaseInMemory) {
    struct Case {
        const char* name;
        // Puts the private folder into the state under test. It runs after the cleaning in the
        // loop, so it can count on neither folder being there.
        std::function<void()> arrange;
        const char* reason;
    };

    const fs::path elsewhere = dir_.path() / "elsewhere";
    const Case cases[] = {
        {"symbolic link",
         [&] {
             // The link needs an existing target, so that a start which followed it could really
             // write there; the check on elsewhere below would then catch it.
             fs::create_directory(elsewhere);
             fs::create_directory_symlink(elsewhere, private_folder());
         },
         " is a symbolic link"},
        {"writable by others",
         [&] {
             fs::create_directory(private_folder());
             // The permissions are set in a second step because the umask usually takes the write
             // bits for others away when a folder is created.
             fs::permissions(private_folder(), fs::perms::all);
         },
         " can be written by other users"},
        {"another user's",
         [&] {
             fs::create_directory(private_folder());
             ASSERT_EQ(::chown(private_folder().c_str(), ::geteuid() + 1, ::getegid()), 0);
         },
         " belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "another user's" && ::geteuid() != 0)
            continue;  // only root can give a folder away
        // For a symbolic link this removes the link and not what it points to, so elsewhere has to
        // be removed separately. A path that does not exist is no error.
        fs::remove_all(private_folder());
        fs::remove_all(elsewhere);
        c.arrange();
        Reader reader;
        const std::string path = (private_folder() / "feeds.sqlite").string();
        ASSERT_TRUE(reader.notice);
        EXPECT_EQ(reader.notice->text, "Couldn't open " + path + ": " + private_folder().string() +
                                           c.reason + ". Nothing will be saved.");
        EXPECT_FALSE(fs::exists(private_folder() / "feeds.sqlite"));
        EXPECT_FALSE(fs::exists(elsewhere / "feeds.sqlite"));
        EXPECT_TRUE(reader.db.add_folder("works"));
    }
}

}  // namespace
}  // namespace vantrel::testing
