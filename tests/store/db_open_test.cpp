// Opening a database: connection settings, the schema a new file gets, migrating older files,
// and the failures that must reach the caller.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store_testing.h"

namespace vantrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// name|declared type|not null|default|primary key, in stored order.
const std::vector<std::string> kFeedsColumns = {
    "id|INTEGER|0|NULL|1",           "url|TEXT|1|NULL|0",      "title|TEXT|0|NULL|0",
    "custom_title|TEXT|0|NULL|0",    "site_url|TEXT|0|NULL|0", "added_at|INTEGER|1|NULL|0",
    "last_fetched|INTEGER|0|NULL|0", "error|TEXT|0|NULL|0",    "folder_id|INTEGER|0|NULL|0",
    "position|INTEGER|1|0|0",        "icon|BLOB|0|NULL|0",     "icon_checked|INTEGER|0|NULL|0",
    "kind|TEXT|1|'feed'|0",
};
// SQLite appends a column added by ALTER TABLE, so image, body and audio stand last, and a
// migrated file matches a new one only while both end up with this order. A default appears as its
// SQL text: '' is a declared empty string, NULL means that none is declared.
const std::vector<std::string> kItemsColumns = {
    "id|INTEGER|0|NULL|1",        "feed_id|INTEGER|1|NULL|0",
    "guid|TEXT|1|NULL|0",         "title|TEXT|1|NULL|0",
    "link|TEXT|0|NULL|0",         "author|TEXT|0|NULL|0",
    "published|INTEGER|0|NULL|0", "content|TEXT|0|NULL|0",
    "snippet|TEXT|1|''|0",        "fetched_at|INTEGER|1|NULL|0",
    "read|INTEGER|1|0|0",         "image|TEXT|0|NULL|0",
    "body|TEXT|1|''|0",           "audio|TEXT|0|NULL|0",
};
const std::vector<std::string> kFoldersColumns = {
    "id|INTEGER|0|NULL|1",
    "name|TEXT|1|NULL|0",
    "position|INTEGER|1|NULL|0",
    "expanded|INTEGER|1|1|0",
};
// SQLite does not make a TEXT primary key NOT NULL by itself, so key shows 0 in the third place.
const std::vector<std::string> kSettingsColumns = {
    "key|TEXT|0|NULL|1",
    "value|TEXT|1|NULL|0",
};

// Returns rows in the form of the lists above, because Raw::rows joins cells with '|'. The word
// notnull is quoted since it is also an SQL operator in SQLite. The table name is pasted into the
// statement, so it must not hold a single quote.
std::vector<std::string> columns(Raw& raw, const std::string& table) {
    return raw.rows("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" +
                    table + "') ORDER BY cid");
}

// Checks every table, index and constraint of a version-8 file.
void expect_current_schema(Raw& raw) {
    EXPECT_EQ(raw.integer("PRAGMA user_version"), 8);
    EXPECT_THAT(columns(raw, "feeds"), ElementsAreArray(kFeedsColumns));
    EXPECT_THAT(columns(raw, "items"), ElementsAreArray(kItemsColumns));
    EXPECT_THAT(columns(raw, "folders"), ElementsAreArray(kFoldersColumns));
    EXPECT_THAT(columns(raw, "settings"), ElementsAreArray(kSettingsColumns));
    EXPECT_THAT(raw.rows("SELECT type, name FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%'"
                         " ORDER BY name"),
                ElementsAre("table|feeds", "table|folders", "table|items", "index|items_by_date",
                            "index|items_feed_date", "index|items_feed_keys", "index|items_unread",
                            "table|settings"));
    // index_xinfo also lists the rowid that SQLite stores at the end of an index entry; key is 0
    // for it, so the condition drops it. The 1 after published means descending order.
    EXPECT_THAT(raw.rows("SELECT name, desc FROM pragma_index_xinfo('items_feed_date') WHERE key"),
                ElementsAre("feed_id|0", "published|1"));
    // The indexes that serve speed only: the unread counts, and the list's keys in date order.
    EXPECT_THAT(raw.rows("SELECT sql FROM sqlite_schema WHERE name IN"
                         " ('items_unread', 'items_by_date', 'items_feed_keys') ORDER BY name"),
                ElementsAre("CREATE INDEX items_by_date"
                            " ON items (COALESCE(published, fetched_at), id, feed_id, read)",
                            "CREATE INDEX items_feed_keys"
                            " ON items (feed_id, COALESCE(published, fetched_at), id, read)",
                            "CREATE INDEX items_unread ON items (feed_id, read, published,"
                            " fetched_at) WHERE read = 0"));
    // Origin 'u' picks the index made by a UNIQUE constraint rather than by CREATE INDEX. Sorting
    // by seqno pins the column order: feed_id first, then guid.
    EXPECT_THAT(raw.rows("SELECT ii.name FROM pragma_index_list('items') il,"
                         " pragma_index_info(il.name) ii WHERE il.origin = 'u' ORDER BY ii.seqno"),
                ElementsAre("feed_id", "guid"));
    EXPECT_THAT(raw.rows("SELECT ii.name FROM pragma_index_list('feeds') il,"
                         " pragma_index_info(il.name) ii WHERE il.origin = 'u'"),
                ElementsAre("url"));
    // Deleting a folder leaves its feeds in place without a folder, whereas deleting a feed takes
    // its items with it, as the next check shows.
    EXPECT_THAT(raw.rows("SELECT \"table\", \"from\", \"to\", on_delete"
                         " FROM pragma_foreign_key_list('feeds')"),
                ElementsAre("folders|folder_id|id|SET NULL"));
    EXPECT_THAT(raw.rows("SELECT \"table\", \"from\", \"to\", on_delete"
                         " FROM pragma_foreign_key_list('items')"),
                ElementsAre("feeds|feed_id|id|CASCADE"));
}

TEST(DbOpen, NewFileIsBuiltToTheCurrentSchema) {
    TempDir dir;
    const std::string path = (dir.path() / "feeds.sqlite").string();
    {
        auto db = Db::open(path);
        ASSERT_TRUE(db) << db.error().message;
    }
    Raw raw(path);
    expect_current_schema(raw);
    // WAL mode is recorded in the file itself, so this second connection sees it without having
    // set it.
    EXPECT_EQ(raw.value("PRAGMA journal_mode"), "wal");
}

TEST(DbOpen, CreatesMissingFoldersAboveTheFile) {
    TempDir dir;
    const auto path = dir.path() / "a" / "b" / "feeds.sqlite";
    auto db = Db::open(path.string());
    ASSERT_TRUE(db) << db.error().message;
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

TEST(DbOpen, FolderThatCannotBeCreatedIsTheError) {
    TempDir dir;
    // A regular file stands where a folder is needed, so the path below it can be neither created
    // nor opened. The expected text is taken from the standard error code, which keeps the test
    // free of the platform's wording.
    dir.write("plain-file", "x");
    auto db = Db::open((dir.path() / "plain-file" / "feeds.sqlite").string());
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().message, std::make_error_code(std::errc::not_a_directory).message());
}

TEST(DbOpen, EngineErrorIsPassedOnUnchanged) {
    TempDir dir;
    // The parent folder exists, so creating folders succeeds and it is SQLite that fails, because
    // the path itself is a directory.
    std::filesystem::create_directory(dir.path() / "folder.sqlite");
    auto db = Db::open((dir.path() / "folder.sqlite").string());
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().message, "unable to open database file");
}

TEST(DbOpen, FileUriOpensTheFileItNames) {
    TempDir dir;
    const auto file = dir.path() / "uri.sqlite";
    const auto before = std::filesystem::current_path();
    {
        // The URI has to reach SQLite whole. If it were treated as a plain path, creating the
        // missing parent folders would leave a folder named "file:" in the working directory,
        // which the last check looks for.
        auto db = Db::open("file:" + file.string() + "?cache=private");
        ASSERT_TRUE(db) << db.error().message;
        ASSERT_TRUE(db->set_setting("k", "v"));
    }
    EXPECT_EQ(Raw(file.string()).value("SELECT value FROM settings"), "v");
    EXPECT_FALSE(std::filesystem::exists(before / "file:"));
}

TEST(DbOpen, EmptyPathAndMemoryGivePrivateMigratedDatabases) {
    // The unary plus turns each lambda into a function pointer. Without it the two lambdas would
    // have different types and could not share one braced list.
    for (auto open : {+[] { return Db::open(""); },
                      +[] {
                          return Db::open_in_memory();
                      }}) {
        auto db = open();
        ASSERT_TRUE(db) << db.error().message;
        // This needs the folders table, so it succeeds only if the schema steps ran on a database
        // that has no named file.
        ASSERT_TRUE(db->add_folder("News"));
        auto folders = db->folders();
        ASSERT_TRUE(folders);
        EXPECT_EQ(folders->size(), 1u);
    }
}

TEST(DbOpen, ForeignKeysAreOn) {
    auto db = Db::open_in_memory();
    ASSERT_TRUE(db);
    // No folder 42 exists. SQLite by default enforces foreign keys only on connections that ask
    // for it, so the refusal shows that opening switched enforcement on.
    auto added = db->add_feed("https://example.com/feed", std::nullopt, std::nullopt, 42);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message, "FOREIGN KEY constraint failed");
}

TEST(DbOpen, NegativeVersionFails) {
    TempDir dir;
    const std::string path = (dir.path() / "feeds.sqlite").string();
    // The temporary Raw creates the file and closes it at the end of the statement, so Db::open
    // meets a file that holds a version number and no tables.
    Raw(path).exec("PRAGMA user_version = -1");
    auto db = Db::open(path);
    ASSERT_FALSE(db);
    EXPECT_THAT(db.error().message, HasSubstr("out of range"));
    // No table was created before the version was refused.
    EXPECT_EQ(Raw(path).integer("SELECT COUNT(*) FROM sqlite_schema"), 0);
}

TEST(DbOpen, NewerVersionIsUsedAsItIs) {
    TempDir dir;
    const std::string path = (dir.path() / "feeds.sqlite").string();
    ASSERT_TRUE(Db::open(path));
    // The extra column allows NULL, so inserts that do not name it still work. A NOT NULL column
    // without a default would make the upsert below fail.
    Raw(path).exec(
        "ALTER TABLE items ADD COLUMN rating INTEGER; CREATE TABLE later (x);"
        " PRAGMA user_version = 9");
    auto db = Db::open(path);
    ASSERT_TRUE(db) << db.error().message;
    const auto feed = db->add_feed("https://example.com/", std::nullopt, std::nullopt, {});
    ASSERT_TRUE(feed);
    ASSERT_TRUE(db->upsert_items(feed->id, std::vector{new_item("g", "Title")}));
    auto items = db->items(ListFilter::all());
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    // The version is not lowered to 8, which would make the newer program run its last step a
    // second time.
    EXPECT_EQ(Raw(path).integer("PRAGMA user_version"), 9);
}

TEST(DbOpen, FailingStepKeepsThePreviousVersion) {
    TempDir dir;
    const std::string path = (dir.path() / "feeds.sqlite").string();
    ASSERT_TRUE(Db::open(path));
    // Back to version 2 with a settings table left over: step 3 runs, step 4 cannot.
    Raw(path).exec(
        "ALTER TABLE items DROP COLUMN audio; ALTER TABLE feeds DROP COLUMN kind;"
        " ALTER TABLE items DROP COLUMN body; ALTER TABLE items DROP COLUMN image;"
        " ALTER TABLE feeds DROP COLUMN icon_checked; ALTER TABLE feeds DROP COLUMN icon;"
        " PRAGMA user_version = 2");
    auto db = Db::open(path);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().message, "table settings already exists");
    Raw raw(path);
    // Step 3 was stored together with its own version number, so the failure in step 4 does not
    // undo it and the next opening would begin at step 4.
    EXPECT_EQ(raw.integer("PRAGMA user_version"), 3);
    // Sorting by cid downwards puts the last column first, and Raw::value returns the first row.
    // icon_checked is what step 3 adds last; on items, read is still last, so step 5 with its
    // image column did not run.
    EXPECT_EQ(raw.value("SELECT name FROM pragma_table_info('feeds') ORDER BY cid DESC"),
              "icon_checked");
    EXPECT_EQ(raw.value("SELECT name FROM pragma_table_info('items') ORDER BY cid DESC"), "read");
}

TEST(DbOpen, LockHeldByAnotherConnectionGivesTheBusyErrorAfterTheTimeout) {
    TempDir dir;
    const std::string path = (dir.path() / "feeds.sqlite").string();
    auto db = Db::open(path);
    ASSERT_TRUE(db);
    Raw other(path);
    // In WAL mode an exclusive transaction still lets others read but blocks their writes, so a
    // setting is written here rather than read.
    other.exec("BEGIN EXCLUSIVE");
    const auto start = std::chrono::steady_clock::now();
    auto written = db->set_setting("view", "list");
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "database is locked");
    // The bound lies slightly under five seconds to allow for timer rounding, so this test takes
    // about that long to run.
    EXPECT_GE(waited, std::chrono::milliseconds(4900));
    other.exec("ROLLBACK");
    // The timeout leaves the connection usable: the same call succeeds once the lock is gone.
    EXPECT_TRUE(db->set_setting("view", "list"));
}

// ---- Migrating files written by earlier versions

// The schema as each earlier version left it, built from scratch with that version's SQL.
std::string schema_at(int version) {
    std::string sql =
        "CREATE TABLE feeds (id INTEGER PRIMARY KEY, url TEXT NOT NULL UNIQUE, title TEXT,"
        " custom_title TEXT, site_url TEXT, added_at INTEGER NOT NULL, last_fetched INTEGER,"
        " error TEXT);"
        "CREATE TABLE items (id INTEGER PRIMARY KEY,"
        " feed_id INTEGER NOT NULL REFERENCES feeds(id) ON DELETE CASCADE, guid TEXT NOT NULL,"
        " title TEXT NOT NULL, link TEXT, author TEXT, published INTEGER, content TEXT,"
        " snippet TEXT NOT NULL DEFAULT '', fetched_at INTEGER NOT NULL,"
        " read INTEGER NOT NULL DEFAULT 0, UNIQUE (feed_id, guid));"
        "CREATE INDEX items_feed_date ON items (feed_id, published DESC);";
    // The blocks add up: version 3 runs the base SQL and the blocks for 2 and 3. Each column added
    // as NOT NULL carries a default, which SQLite demands in ALTER TABLE.
    if (version >= 2)
        sql +=
            "CREATE TABLE folders (id INTEGER PRIMARY KEY, name TEXT NOT NULL,"
            " position INTEGER NOT NULL, expanded INTEGER NOT NULL DEFAULT 1);"
            "ALTER TABLE feeds ADD COLUMN folder_id INTEGER REFERENCES folders(id)"
            " ON DELETE SET NULL;"
            "ALTER TABLE feeds ADD COLUMN position INTEGER NOT NULL DEFAULT 0;";
    if (version >= 3)
        sql +=
            "ALTER TABLE feeds ADD COLUMN icon BLOB;"
            "ALTER TABLE feeds ADD COLUMN icon_checked INTEGER;";
    if (version >= 4)
        sql += "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);";
    if (version >= 5)
        sql += "ALTER TABLE items ADD COLUMN image TEXT;";
    if (version >= 6)
        sql += "ALTER TABLE items ADD COLUMN body TEXT NOT NULL DEFAULT '';";
    if (version >= 7)
        sql += "ALTER TABLE feeds ADD COLUMN kind TEXT NOT NULL DEFAULT 'feed';";
    // Meant for versions 1 to 7. There is no block for 8, so asking for it would give the current
    // number to a file that lacks the audio column.
    return sql + "PRAGMA user_version = " + std::to_string(version) + ";";
}

// Items as an earlier version stored them: one without content, one whose HTML holds a
// relative image (resolved against the item's link), one with an absolute image and no link.
// Columns a version did not have yet are left out.
std::string items_at(int version) {
    std::string sql =
        "INSERT INTO feeds (id, url, title, added_at) VALUES (1, 'https://a.example/', 'A', 5);"
        "INSERT INTO items (id, feed_id, guid, title, link, content, fetched_at, read) VALUES"
        " (10, 1, 'g10', 'First', NULL, NULL, 100, 1),"
        " (11, 1, 'g11', 'Second', 'https://a.example/posts/1',"
        "  '<p>Hello <b>world</b></p><img src=\"pic.png\">', 100, 0),"
        " (12, 1, 'g12', 'Third', NULL, '<p>x</p><img src=\"https://cdn.example/i.jpg\">', 100,"
        "  0);";
    // kept.png differs from what the HTML of item 11 would give, so a refill that overwrote it
    // would show. Item 12 stays without an image to reveal whether its column was computed at all.
    if (version >= 5)
        sql += "UPDATE items SET image = 'kept.png' WHERE id IN (10, 11);";
    // Item 12 keeps the default empty body although its content has text. That is how the cases
    // for versions 6 and 7 show that nothing was recomputed.
    if (version >= 6)
        sql += "UPDATE items SET body = 'stored body' WHERE id IN (10, 11);";
    return sql;
}

struct RefillCase {
    int version;
    // id|body|image of items 10, 11 and 12 after opening.
    std::vector<std::string> rows;
};

class DbMigration : public ::testing::TestWithParam<RefillCase> {};

TEST_P(DbMigration, OlderFileReachesTheCurrentSchemaAndRefillsByItsVersion) {
    const RefillCase& c = GetParam();
    TempDir dir;
    const std::string path = (dir.path() / "feeds.sqlite").string();
    // The older file is written and closed before Db sees it. Db then migrates it and reads it
    // through its own queries, and after it has closed, a raw connection compares the schema and
    // the stored rows.
    Raw(path).exec(schema_at(c.version) + items_at(c.version));
    {
        auto db = Db::open(path);
        ASSERT_TRUE(db) << db.error().message;
        auto items = db->items(ListFilter::all());
        ASSERT_TRUE(items) << items.error().message;
        ASSERT_EQ(items->size(), 3u);
        // All three items have the same date, 100, and no published time, so the id decides. With
        // the newest first the order is 12, 11, 10, and item 10 comes last.
        EXPECT_EQ((*items)[2].title, "First");
        EXPECT_EQ((*items)[2].feed_title, "A");
        EXPECT_TRUE((*items)[2].read);
    }
    Raw raw(path);
    expect_current_schema(raw);
    EXPECT_THAT(raw.rows("SELECT id, body, image FROM items ORDER BY id"),
                ElementsAreArray(c.rows));
}

const std::vector<std::string> kRefilledAll = {
    "10||NULL",
    "11|Hello world|https://a.example/posts/pic.png",
    "12|x|https://cdn.example/i.jpg",
};

// A column is refilled only if the migration itself added it. Versions 1 to 4 have neither image
// nor body, so both are computed. Version 5 already has image, so item 12 gets the body "x" but
// keeps a NULL image. Versions 6 and 7 have both columns and are left alone.
INSTANTIATE_TEST_SUITE_P(
    Versions, DbMigration,
    ::testing::Values(
        RefillCase{1, kRefilledAll}, RefillCase{2, kRefilledAll}, RefillCase{3, kRefilledAll},
        RefillCase{4, kRefilledAll},
        RefillCase{5, {"10||kept.png", "11|Hello world|kept.png", "12|x|NULL"}},
        RefillCase{6, {"10|stored body|kept.png", "11|stored body|kept.png", "12||NULL"}},
        RefillCase{7, {"10|stored body|kept.png", "11|stored body|kept.png", "12||NULL"}}),
    [](const auto& param_info) { return "Version" + std::to_string(param_info.param.version); });

// The refill stands behind a fault of the file here (a content that cannot be read as text);
// a locked or full disk stops it the same way, for as long as it lasts.
TEST(DbMigration, FailedRefillIsReportedOnceAndTakenUpAtALaterOpening) {
    TempDir dir;
    const std::string path = (dir.path() / "feeds.sqlite").string();
    // A TEXT column does not convert a blob, so item 12 really holds a BLOB afterwards and reading
    // it as text fails.
    Raw(path).exec(schema_at(3) + items_at(3) +
                   "UPDATE items SET content = CAST(content AS BLOB) WHERE id = 12;");
    {
        // The file is migrated and in use all the same: what is written goes into it.
        auto migrated = Db::open(path);
        ASSERT_TRUE(migrated) << migrated.error().message;
        // The failure travels beside the successful result: the caller gets a usable Db and has to
        // ask for the refill's error separately.
        ASSERT_TRUE(migrated->refill_failure());
        EXPECT_THAT(migrated->refill_failure()->message, HasSubstr("content"));
        EXPECT_EQ(migrated->file(), std::filesystem::canonical(path).string());
        ASSERT_TRUE(migrated->set_setting("view", "titles"));
    }
    EXPECT_EQ(Raw(path).integer("PRAGMA user_version"), 8);
    EXPECT_EQ(Raw(path).value("SELECT value FROM settings WHERE key = 'view'"), "titles");
    // The pending work is kept in the file as a settings row that names the columns still to be
    // filled, so it outlives the connection.
    EXPECT_EQ(Raw(path).value("SELECT value FROM settings WHERE key = 'refill'"), "body image 0");

    // While the fault lasts, the file opens without an error and nothing is refilled.
    {
        auto reopened = Db::open(path);
        ASSERT_TRUE(reopened) << reopened.error().message;
        EXPECT_FALSE(reopened->refill_failure());
    }
    // Item 11 could be read, yet it is empty too: what was computed along with the failing item is
    // not kept.
    EXPECT_THAT(Raw(path).rows("SELECT id, body, image FROM items ORDER BY id"),
                ElementsAre("10||NULL", "11||NULL", "12||NULL"));
    EXPECT_EQ(Raw(path).value("SELECT value FROM settings WHERE key = 'refill'"), "body image 0");

    Raw(path).exec("UPDATE items SET content = CAST(content AS TEXT) WHERE id = 12;");
    {
        auto mended = Db::open(path);
        ASSERT_TRUE(mended) << mended.error().message;
        EXPECT_FALSE(mended->refill_failure());
    }
    EXPECT_THAT(Raw(path).rows("SELECT id, body, image FROM items ORDER BY id"),
                ElementsAreArray(kRefilledAll));
    EXPECT_EQ(Raw(path).value("SELECT value FROM settings WHERE key = 'refill'"), "<none>");

    // Done once: a later opening recomputes nothing.
    Raw(path).exec("UPDATE items SET body = '', image = 'mine.png' WHERE id = 11;");
    ASSERT_TRUE(Db::open(path));
    EXPECT_EQ(Raw(path).value("SELECT body || '|' || image FROM items WHERE id = 11"), "|mine.png");
}

// A step after the one that adds the body fails: the opening that finishes the migration also
// does the refill.
TEST(DbMigration, RefillSurvivesALaterStepThatFails) {
    TempDir dir;
    const std::string path = (dir.path() / "feeds.sqlite").string();
    // The column that step 7 adds is already there. Steps 4 to 6 go through and are kept, then
    // step 7 fails, which leaves the file at version 6.
    Raw(path).exec(schema_at(3) + items_at(3) + "ALTER TABLE feeds ADD COLUMN kind TEXT;");
    auto failed = Db::open(path);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "duplicate column name: kind");
    EXPECT_EQ(Raw(path).integer("PRAGMA user_version"), 6);

    Raw(path).exec("ALTER TABLE feeds DROP COLUMN kind;");
    {
        auto db = Db::open(path);
        ASSERT_TRUE(db) << db.error().message;
    }
    Raw raw(path);
    expect_current_schema(raw);
    // A file that starts at version 6 normally gets no refill, as the cases above show. These
    // values can appear only because the failed opening left a note that the work was due.
    EXPECT_THAT(raw.rows("SELECT id, body, image FROM items ORDER BY id"),
                ElementsAreArray(kRefilledAll));
}

// A refill fails past its first thousands of items: what it did stays, and the next opening
// goes on after it. Items a fetch stored since keep what the fetch gave them.
TEST(DbMigration, RefillResumesAfterTheItemsItHadDone) {
    TempDir dir;
    const std::string path = (dir.path() / "feeds.sqlite").string();
    // Large enough for part of the work to be stored before the unreadable last item is reached.
    constexpr int kItems = 3000;
    std::string items =
        "INSERT INTO feeds (id, url, title, added_at) VALUES (1, 'https://a.example/', 'A', 5);"
        "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < " +
        std::to_string(kItems) +
        ")"
        " INSERT INTO items (id, feed_id, guid, title, link, content, fetched_at)"
        " SELECT k, 1, 'g' || k, 't', 'https://a.example/' || k || '/',"
        " '<p>word ' || k || '</p><img src=\"p.png\">', 100 FROM n;"
        "UPDATE items SET content = CAST(content AS BLOB) WHERE id = " +
        std::to_string(kItems) + ";";
    Raw(path).exec(schema_at(4) + items);
    {
        auto migrated = Db::open(path);
        ASSERT_TRUE(migrated) << migrated.error().message;
        EXPECT_TRUE(migrated->refill_failure());
    }
    const std::int64_t done =
        Raw(path).integer("SELECT COUNT(*) FROM items WHERE body LIKE 'word %'");
    EXPECT_GT(done, 0);
    // 2999 items are readable, but those handled together with the broken last one are not stored,
    // so the count stays below that.
    EXPECT_LT(done, kItems - 1);
    EXPECT_EQ(Raw(path).value("SELECT body || '|' || image FROM items WHERE id = 1"),
              "word 1|https://a.example/1/p.png");

    // Emptied by hand, the first item shows whether the next opening starts over; the last
    // item is stored anew by a fetch.
    Raw(path).exec(
        "UPDATE items SET body = '' WHERE id = 1;"
        "UPDATE items SET content = '<p>fetched</p>', body = 'fetched',"
        " image = 'thumb.png' WHERE id = " +
        std::to_string(kItems) + ";");
    ASSERT_TRUE(Db::open(path));
    Raw raw(path);
    // 2998 is every item but two: item 1, emptied by hand, and item 3000, whose body is now
    // "fetched".
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM items WHERE body LIKE 'word %'"), kItems - 2);
    EXPECT_EQ(raw.value("SELECT body || '|' || image FROM items WHERE id = 2999"),
              "word 2999|https://a.example/2999/p.png");
    // quote() tells an empty string from NULL. Item 1 is still empty, so the second opening did
    // not start from the beginning.
    EXPECT_EQ(raw.value("SELECT quote(body) FROM items WHERE id = 1"), "''");
    // Recomputing would give the body "fetched" as well, but the new content has no image, so it
    // is thumb.png that proves the item was left alone.
    EXPECT_EQ(
        raw.value("SELECT body || '|' || image FROM items WHERE id = " + std::to_string(kItems)),
        "fetched|thumb.png");
}

// The refill reads items before it writes them: another connection's write under way when it
// begins makes it wait for the lock rather than give up until the next opening.
TEST(DbMigration, RefillWaitsForAnotherConnectionsWrite) {
    TempDir dir;
    const std::string path = (dir.path() / "feeds.sqlite").string();
    ASSERT_TRUE(Db::open(path));
    // The settings row written by hand puts a current file in the state of having a refill due,
    // for the body alone.
    Raw(path).exec(
        "INSERT INTO feeds (id, url, title, added_at) VALUES (1, 'https://a.example/', 'A', 5);"
        "INSERT INTO items (id, feed_id, guid, title, content, fetched_at) VALUES"
        " (1, 1, 'g1', 'One', '<p>Hello <b>world</b></p>', 100);"
        "INSERT INTO settings (key, value) VALUES ('refill', 'body 0');");
    Raw other(path);
    // The update makes the later commit a real change. In WAL mode a transaction that read before
    // such a commit can no longer become a writer, and the busy timeout does not help it, so the
    // refill must hold the write lock before it reads.
    other.exec("BEGIN IMMEDIATE; UPDATE feeds SET title = 'B'");

    // The thread needs an object to assign to, and this starting error would show if it never did.
    // The main thread must not read it before join.
    Result<Db> opened = fail("not opened");
    std::thread open([&] { opened = Db::open(path); });
    // Long enough for the opening to reach the refill; it then waits up to the busy timeout.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.exec("COMMIT");
    open.join();

    ASSERT_TRUE(opened) << opened.error().message;
    Raw raw(path);
    EXPECT_EQ(raw.value("SELECT body FROM items"), "Hello world");
    EXPECT_EQ(raw.value("SELECT value FROM settings WHERE key = 'refill'"), "<none>");
}

// The display title is the custom title, else the title, else the URL, with empty strings counting
// as missing. That gives b, A, c.example/ and B for feeds 1 to 4. Ignoring case, A comes first, b
// and B tie and keep their id order, and c.example/ is last, hence positions 1, 0, 3 and 2.
TEST(DbMigration, StepTwoNumbersSubscriptionsByDisplayTitleIgnoringCase) {
    TempDir dir;
    const std::string path = (dir.path() / "feeds.sqlite").string();
    Raw(path).exec(schema_at(1) +
                   "INSERT INTO feeds (id, url, title, custom_title, added_at) VALUES"
                   " (1, 'https://1.example/', 'b', NULL, 0),"
                   " (2, 'https://2.example/', 'z', 'A', 0),"
                   " (3, 'c.example/', '', '', 0),"
                   " (4, 'https://4.example/', 'B', NULL, 0);");
    ASSERT_TRUE(Db::open(path));
    EXPECT_THAT(Raw(path).rows("SELECT id, position, folder_id FROM feeds ORDER BY id"),
                ElementsAre("1|1|NULL", "2|0|NULL", "3|3|NULL", "4|2|NULL"));
}

}  // namespace
}  // namespace vantrel::testing
