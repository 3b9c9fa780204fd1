/*
 * Seeds a temporary feed database and hands it to a Reader. The fixture points VANTREL_DB at a
 * file in its own folder and opens that file itself, and folders, feeds and items go in through
 * this Db before a Reader finds the same file through the environment. Scoped objects put the
 * environment back when the fixture ends. The free functions work beside the fixture: raw SQL on
 * the file, the Reader's item order, and a wait for its search.
 */
#include "reader_testing.h"

#include <cstdlib>
#include <stdexcept>

#include <QTest>

#include "store/sqlite.h"

namespace vantrel::testing {

namespace {

// Copies the value, because the pointer from getenv may stop being valid once setenv or unsetenv
// changes the variable. An unset variable gives nullopt, while one set to nothing gives an empty
// string, so the two are restored differently.
std::optional<std::string> current(const char* name) {
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

void set(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

// Throws instead of asserting: it runs in the fixture's initialiser list and returns a value,
// where a fatal gtest assertion, which is a plain return, cannot be used.
Db open_seed(const std::string& path) {
    auto db = Db::open(path);
    if (!db)
        throw std::runtime_error(db.error().message);
    return std::move(*db);
}

}  // namespace

// old_ is read in the initialiser list, before the body overwrites the variable; set any earlier,
// the new value would be saved as the old one.
ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value)
    : name_(name), old_(current(name)) {
    set(name_, value);
}

ScopedEnv::~ScopedEnv() {
    set(name_, old_);
}

void raw_exec(const std::string& path, const std::string& sql) {
    // The flags leave out SQLITE_OPEN_CREATE, so a wrong path is an error and not a new, empty
    // database.
    auto connection = db::Connection::open(path, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(connection) << connection.error().message;
    // Waits up to 5 seconds for a lock held by another connection to the file, such as the
    // fixture's own Db, before giving up as busy.
    sqlite3_busy_timeout(connection->get(), 5000);
    auto done = connection->exec(sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
}

// Members are built in the order of their declaration: the folder must exist before either path is
// made from it. seed_ comes last, so it is also destroyed first, before the folder.
ReaderTest::ReaderTest()
    : env_("VANTREL_DB", (dir_.path() / "feeds.sqlite").string()),
      seed_(open_seed((dir_.path() / "feeds.sqlite").string())) {}

std::int64_t ReaderTest::add_folder(const std::string& name, bool expanded) {
    auto id = seed_.add_folder(name);
    EXPECT_TRUE(id) << id.error().message;
    if (!expanded) {
        EXPECT_TRUE(seed_.set_folder_expanded(*id, false));
    }
    return id.value_or(0);
}

std::int64_t ReaderTest::add_feed(const std::string& url, std::optional<std::int64_t> folder) {
    auto added = seed_.add_feed(url, std::nullopt, std::nullopt, folder);
    EXPECT_TRUE(added) << added.error().message;
    // 0 stands for a failed insert. EXPECT_TRUE has recorded the failure by then but lets the test
    // run on.
    return added ? added->id : 0;
}

void ReaderTest::add_items(std::int64_t feed, const std::vector<std::string>& titles,
                           std::int64_t date) {
    std::vector<NewItem> items;
    for (const std::string& title : titles) {
        NewItem item;
        // The title doubles as the guid, so two equal titles in one call give two items with the
        // same guid.
        item.guid = title;
        item.title = title;
        item.published = date;
        item.body = title;
        items.push_back(std::move(item));
    }
    auto stored = seed_.upsert_items(feed, items);
    ASSERT_TRUE(stored) << stored.error().message;
}

std::unique_ptr<Reader> ReaderTest::open() {
    return std::make_unique<Reader>();
}

std::vector<std::int64_t> item_ids(const Reader& reader) {
    std::vector<std::int64_t> ids;
    for (const ItemKey& key : reader.items.keys())
        ids.push_back(key.id);
    return ids;
}

bool finish_search(const Reader& reader) {
    // qWaitFor runs the event loop between checks, and returns false if scanning is still set
    // after 10,000 ms.
    return QTest::qWaitFor([&] { return !reader.scanning; }, 10'000);
}

}  // namespace vantrel::testing
