// The feed store: opening, migrations and every query (see db.h).
//
// Two values are computed in SQL wherever they are returned, always by the same expressions:
// the display title of a subscription (custom title, else its own title, else the URL) and the
// date of an item (published, else first stored). Row readers take columns strictly in the order
// the SELECT lists them.
#include "store/db.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "article/plain_text.h"
#include "store/post_retry.h"
#include "vantrel/base/utf8.h"
#include "vantrel/url/url.h"

namespace vantrel {

namespace {

constexpr std::string_view kDisplayTitle =
    "COALESCE(NULLIF(f.custom_title, ''), NULLIF(f.title, ''), f.url)";
constexpr std::string_view kItemDate = "COALESCE(i.published, i.fetched_at)";

// The schema, one step per version. Step s is run as
// "BEGIN; {step}; PRAGMA user_version = {s}; COMMIT;", so a step and the version it records
// commit together. Columns added later stand after the earlier ones, in every database alike:
// a new file is built by running all eight steps, never from a separate CREATE.
constexpr const char* kSteps[] = {
    // 1: subscriptions and items.
    "CREATE TABLE feeds ("
    " id INTEGER PRIMARY KEY,"
    " url TEXT NOT NULL UNIQUE,"
    " title TEXT,"
    " custom_title TEXT,"
    " site_url TEXT,"
    " added_at INTEGER NOT NULL,"
    " last_fetched INTEGER,"
    " error TEXT"
    ");"
    " CREATE TABLE items ("
    " id INTEGER PRIMARY KEY,"
    " feed_id INTEGER NOT NULL REFERENCES feeds(id) ON DELETE CASCADE,"
    " guid TEXT NOT NULL,"
    " title TEXT NOT NULL,"
    " link TEXT,"
    " author TEXT,"
    " published INTEGER,"
    " content TEXT,"
    " snippet TEXT NOT NULL DEFAULT '',"
    " fetched_at INTEGER NOT NULL,"
    " read INTEGER NOT NULL DEFAULT 0,"
    " UNIQUE (feed_id, guid)"
    ");"
    " CREATE INDEX items_feed_date ON items (feed_id, published DESC)",
    // 2: folders and the sidebar order. Existing subscriptions stay at the top level, numbered
    // by display title (ASCII case ignored), ties by id.
    "CREATE TABLE folders ("
    " id INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL,"
    " position INTEGER NOT NULL,"
    " expanded INTEGER NOT NULL DEFAULT 1"
    ");"
    " ALTER TABLE feeds ADD COLUMN folder_id INTEGER REFERENCES folders(id) ON DELETE SET NULL;"
    " ALTER TABLE feeds ADD COLUMN position INTEGER NOT NULL DEFAULT 0;"
    " UPDATE feeds SET position = ranked.rank FROM ("
    "SELECT id, ROW_NUMBER() OVER ("
    "ORDER BY COALESCE(NULLIF(custom_title, ''), NULLIF(title, ''), url) COLLATE NOCASE, id"
    ") - 1 AS rank FROM feeds"
    ") AS ranked WHERE feeds.id = ranked.id",
    // 3
    "ALTER TABLE feeds ADD COLUMN icon BLOB; ALTER TABLE feeds ADD COLUMN icon_checked INTEGER;",
    // 4
    "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);",
    // 5
    "ALTER TABLE items ADD COLUMN image TEXT;",
    // 6
    "ALTER TABLE items ADD COLUMN body TEXT NOT NULL DEFAULT '';",
    // 7
    "ALTER TABLE feeds ADD COLUMN kind TEXT NOT NULL DEFAULT 'feed';",
    // 8
    "ALTER TABLE items ADD COLUMN audio TEXT;",
};
static_assert(std::size(kSteps) == kSchemaVersion);

constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr int kBusyTimeoutMs = static_cast<int>(Db::kBusyWait.count());
constexpr std::int64_t kDay = 86'400;

template <typename T>
tl::unexpected<Error> failure(Result<T>& result) {
    return tl::unexpected(std::move(result.error()));
}

// Reads the columns of the current row in order. The first column that cannot be read (a NULL
// where a value is required, a value of another storage type) becomes the row's error.
class RowReader {
public:
    explicit RowReader(const db::Statement& statement) : statement_(statement) {}

    std::int64_t integer() { return take(statement_.integer(column_++), std::int64_t{0}); }

    std::optional<std::int64_t> optional_integer() {
        return take(statement_.optional_integer(column_++), std::optional<std::int64_t>());
    }

    bool boolean() { return take(statement_.boolean(column_++), false); }

    std::string text() { return take(statement_.text(column_++), std::string()); }

    std::optional<std::string> optional_text() {
        return take(statement_.optional_text(column_++), std::optional<std::string>());
    }

    template <typename T>
    Result<T> finish(T&& value) {
        if (error_)
            return tl::unexpected(std::move(*error_));
        return std::forward<T>(value);
    }

private:
    template <typename T>
    T take(Result<T> result, T fallback) {
        if (result)
            return std::move(*result);
        if (!error_)
            error_ = std::move(result.error());
        return fallback;
    }

    const db::Statement& statement_;
    int column_ = 0;
    std::optional<Error> error_;
};

// Steps through every row, reading each with `read` (RowReader& -> Result<T>). The first row
// that fails to read or step ends the call with its error: no partial list.
template <typename T, typename Read>
Result<std::vector<T>> collect(db::Statement& statement, Read read) {
    std::vector<T> rows;
    for (;;) {
        auto row = statement.step();
        if (!row)
            return failure(row);
        if (!*row)
            return rows;
        RowReader reader(statement);
        auto value = read(reader);
        if (!value)
            return failure(value);
        rows.push_back(std::move(*value));
    }
}

// Prepares, binds with `bind` (Statement&), and runs a statement that returns no rows.
template <typename Bind>
Result<void> execute(db::Connection& connection, std::string_view sql, Bind bind) {
    auto statement = connection.prepare(sql);
    if (!statement)
        return failure(statement);
    bind(*statement);
    return statement->run();
}

// Runs a query for at most one row of one column, read by `read` (Statement&, column ->
// Result<T>); absent when there is no row.
template <typename T, typename Bind, typename Read>
Result<std::optional<T>> query_one(db::Connection& connection, std::string_view sql, Bind bind,
                                   Read read) {
    auto statement = connection.prepare(sql);
    if (!statement)
        return failure(statement);
    bind(*statement);
    auto row = statement->step();
    if (!row)
        return failure(row);
    if (!*row)
        return std::optional<T>();
    auto value = read(*statement, 0);
    if (!value)
        return failure(value);
    return std::optional<T>(std::move(*value));
}

Result<std::int64_t> read_integer(const db::Statement& statement, int column) {
    return statement.integer(column);
}

Result<std::string> read_text(const db::Statement& statement, int column) {
    return statement.text(column);
}

const auto kNoBinding = [](db::Statement&) {
};

// Indexes that only make reading faster, created when the store opens. The columns read, snippet,
// image and audio stand after the large content column, so a query that reads them from the
// table walks each row's overflow pages: the unread counts and the list order come from these
// instead. SQLite uses a partial index only when its condition's column is one of its columns.
constexpr const char* kSpeedIndexes =
    "CREATE INDEX IF NOT EXISTS items_unread ON items (feed_id, read, published, fetched_at)"
    " WHERE read = 0;"
    " CREATE INDEX IF NOT EXISTS items_by_date"
    " ON items (COALESCE(published, fetched_at), id, feed_id, read);"
    " CREATE INDEX IF NOT EXISTS items_feed_keys"
    " ON items (feed_id, COALESCE(published, fetched_at), id, read);";

// The list order. In the full list queries the date term carries a unary plus, which keeps the
// planner off items_by_date: walking that index and fetching each whole row in date order is
// slower than reading the rows and sorting them. The key queries read only the index.
std::string list_order(bool by_index) {
    std::string order = " ORDER BY ";
    if (!by_index)
        order += '+';
    order += kItemDate;
    order += " DESC, i.id DESC";
    return order;
}

std::string list_query(std::string_view condition) {
    std::string sql = "SELECT i.id, i.title, ";
    sql += kDisplayTitle;
    sql += ", i.link, ";
    sql += kItemDate;
    sql +=
        ", i.snippet, i.read, i.image, i.feed_id, i.audio IS NOT NULL"
        " FROM items i JOIN feeds f ON f.id = i.feed_id WHERE ";
    sql += condition;
    sql += list_order(false);
    return sql;
}

// Where the key columns of the list rows come from.
enum class KeySource {
    // The items alone, walked in list order on items_by_date (or items_feed_keys for one
    // subscription): the caller drops the rows whose subscription does not exist.
    Items,
    // The subscriptions first, then each one's items on items_feed_keys, sorted: a folder's list.
    // (Walking every item in date order to test its subscription's folder reads all 200,000
    // index rows of the largest store for the 10,000 of one folder.)
    FeedsThenItems,
    // Every item with its subscription, in table order, sorted: the search, which reads each
    // row's texts anyway.
    ItemsThenFeeds,
};

std::string keys_query(std::string_view condition, KeySource source) {
    std::string sql = "SELECT i.id, ";
    sql += kItemDate;
    sql += ", i.feed_id, i.read";
    switch (source) {
        case KeySource::Items:
            sql += " FROM items i";
            break;
        case KeySource::FeedsThenItems:
            sql += " FROM feeds f CROSS JOIN items i ON i.feed_id = f.id";
            break;
        case KeySource::ItemsThenFeeds:
            sql += " FROM items i JOIN feeds f ON f.id = i.feed_id";
            break;
    }
    sql += " WHERE ";
    sql += condition;
    sql += list_order(source == KeySource::Items);
    return sql;
}

Result<ItemKey> read_key(RowReader& row) {
    ItemKey key;
    key.id = row.integer();
    key.date = row.integer();
    key.feed_id = row.integer();
    key.read = row.boolean();
    return row.finish(std::move(key));
}

// The search condition: every word in the title, author, body or display title. Parameter k
// holds the LIKE pattern of word k.
std::string search_condition(std::size_t words) {
    std::string condition;
    for (std::size_t k = 1; k <= words; ++k) {
        const std::string p = "?" + std::to_string(k) + " ESCAPE '\\'";
        if (k > 1)
            condition += " AND ";
        condition += "(i.title LIKE " + p + " OR i.author LIKE " + p + " OR i.body LIKE " + p +
                     " OR " + std::string(kDisplayTitle) + " LIKE " + p + ")";
    }
    return condition;
}

Result<ItemSummary> read_summary(RowReader& row) {
    ItemSummary item;
    item.id = row.integer();
    item.title = row.text();
    item.feed_title = row.text();
    item.link = row.optional_text();
    item.date = row.integer();
    item.snippet = row.text();
    item.read = row.boolean();
    item.image = row.optional_text();
    item.feed_id = row.integer();
    item.has_audio = row.boolean();
    return row.finish(std::move(item));
}

// A LIKE pattern matching the word anywhere, with backslash as the escape character: "\", "%"
// and "_" in the word match only themselves.
std::string like_pattern(std::string_view word) {
    std::string pattern = "%";
    for (const char c : word) {
        if (c == '\\' || c == '%' || c == '_')
            pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

// A refill of items' derived columns that has not yet gone through every item: after a file of
// version 1 to 5 is migrated, and until a refill runs to its end. It is kept in the settings
// table as "body <id>" or "body image <id>" (what is recomputed, then the id of the last item
// done), so that a refill that fails or is cut short resumes at a later opening.
constexpr std::string_view kRefillKey = "refill";

struct PendingRefill {
    bool images = false;
    std::int64_t after = 0;  // items up to this id are done
};

std::string refill_text(const PendingRefill& refill) {
    return std::string(refill.images ? "body image " : "body ") + std::to_string(refill.after);
}

std::optional<PendingRefill> parse_refill(std::string_view text) {
    PendingRefill refill;
    if (text.starts_with("body image "))
        refill.images = true;
    else if (!text.starts_with("body "))
        return std::nullopt;
    const std::string_view id = text.substr(text.find_last_of(' ') + 1);
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), refill.after);
    if (error != std::errc() || end != id.data() + id.size())
        return std::nullopt;
    return refill;
}

// The step that adds the items' plain-text body.
constexpr std::int64_t kBodyStep = 6;

// The statement that marks a refill pending, run inside the step that adds the body column.
std::string mark_refill_sql(bool images) {
    return "INSERT OR REPLACE INTO settings (key, value) VALUES ('" + std::string(kRefillKey) +
           "', '" + refill_text(PendingRefill{images, 0}) + "')";
}

// Items refilled per transaction: some 150 ms of work for items of a few kilobytes, which is all
// an opening loses while the refill keeps failing.
constexpr std::int64_t kRefillBatch = 1000;

}  // namespace

std::int64_t now_seconds() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

// ---- Opening and migrating

Result<Db> Db::open(const std::string& path) {
    // A "file:" URI is no path: its folder part would name a folder "file:" in the working
    // folder. SQLite resolves the URI itself.
    const bool uri = path.starts_with("file:");
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!uri && !parent.empty()) {
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        if (error)
            return fail(error.message());
    }
    auto connection = db::Connection::open(path, kOpenFlags);
    if (!connection)
        return failure(connection);
    sqlite3_extended_result_codes(connection->get(), 1);
    sqlite3_busy_timeout(connection->get(), kBusyTimeoutMs);
    // With the write-ahead log, NORMAL syncs at checkpoints rather than at every commit: the file
    // stays consistent through a crash, which can only take back the last few commits (a refresh
    // that will run again). A full sync per commit made each refresh result wait on the disk.
    if (auto wal = connection->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL"); !wal)
        return failure(wal);
    return init(std::move(*connection));
}

Result<void> Db::set_checkpoint_pages(int pages) {
    return connection_.exec("PRAGMA wal_autocheckpoint = " + std::to_string(pages));
}

void Db::set_after_commit(std::function<void()> hook) {
    if (!hook) {
        // Back to the automatic checkpoint, at SQLite's default size.
        sqlite3_wal_autocheckpoint(connection_.get(), 1000);
        after_commit_.reset();
        return;
    }
    after_commit_ = std::make_unique<std::function<void()>>(std::move(hook));
    sqlite3_wal_hook(
        connection_.get(),
        [](void* data, sqlite3*, const char*, int) {
            (*static_cast<std::function<void()>*>(data))();
            return SQLITE_OK;
        },
        after_commit_.get());
}

Result<Db> Db::open_in_memory() {
    auto connection = db::Connection::open(":memory:", kOpenFlags);
    if (!connection)
        return failure(connection);
    sqlite3_extended_result_codes(connection->get(), 1);
    sqlite3_busy_timeout(connection->get(), kBusyTimeoutMs);
    return init(std::move(*connection));
}

std::string Db::file() const {
    // NULL or "" for a database in memory and for a temporary one.
    const char* name = sqlite3_db_filename(connection_.get(), "main");
    return name ? std::string(name) : std::string();
}

void Db::set_busy_wait(std::chrono::milliseconds wait) {
    sqlite3_busy_timeout(connection_.get(), static_cast<int>(wait.count()));
}

bool Db::busy() const {
    // Extended codes are on: SQLITE_BUSY_RECOVERY and SQLITE_BUSY_SNAPSHOT are busy too.
    return (sqlite3_extended_errcode(connection_.get()) & 0xff) == SQLITE_BUSY;
}

void Db::set_interrupt(std::function<bool()> stop) {
    if (!stop) {
        sqlite3_progress_handler(connection_.get(), 0, nullptr, nullptr);
        interrupt_.reset();
        return;
    }
    interrupt_ = std::make_unique<std::function<bool()>>(std::move(stop));
    // About a thousand virtual machine steps between checks: well under a millisecond.
    sqlite3_progress_handler(
        connection_.get(), 1'000,
        [](void* check) { return (*static_cast<std::function<bool()>*>(check))() ? 1 : 0; },
        interrupt_.get());
}

Result<Db> Db::init(db::Connection connection) {
    if (auto keys = connection.exec("PRAGMA foreign_keys = ON"); !keys)
        return failure(keys);

    auto found =
        query_one<std::int64_t>(connection, "PRAGMA user_version", kNoBinding, read_integer);
    if (!found)
        return failure(found);
    const std::int64_t version = found->value_or(0);
    if (version < 0)
        return fail("user_version out of range: " + std::to_string(version));

    // Versions 1 to 5 stored no plain-text body (and before 5 no lead image): they are derived
    // from the stored HTML. The step that adds the body column marks that refill pending, so a
    // file that has the column has the mark until the refill is done, whichever step fails later.
    const bool migrates_to_refill = version >= 1 && version <= 5;
    for (std::int64_t step = version + 1; step <= kSchemaVersion; ++step) {
        // A failing statement leaves this step's transaction open; it is discarded when the
        // connection closes, so the file stays at the previous version.
        std::string batch = "BEGIN; " + std::string(kSteps[step - 1]) + "; ";
        if (migrates_to_refill && step == kBodyStep)
            batch += mark_refill_sql(version < 5) + "; ";
        batch += "PRAGMA user_version = " + std::to_string(step) + "; COMMIT;";
        if (auto done = connection.exec(batch); !done)
            return failure(done);
    }
    // A failed refill leaves the file migrated and sound, only some derived texts empty, so the
    // opening goes on: the refill stays pending and the next opening takes it up again where it
    // stopped. The opening that migrated keeps the error for the caller to show, once; a
    // read-only connection leaves the refill to the next writable one.
    std::optional<Error> refill_failure;
    if (sqlite3_db_readonly(connection.get(), "main") != 1) {
        if (auto refilled = resume_refill(connection); !refilled && migrates_to_refill)
            refill_failure = std::move(refilled.error());
    }
    // A file that cannot take the indexes (read-only, or a later version without these columns)
    // still answers every query, so their failure is not the opening's. The statements stand
    // alone: one that fails leaves no transaction open.
    (void)connection.exec(kSpeedIndexes);
    Db db(std::move(connection));
    db.refill_failure_ = std::move(refill_failure);
    return db;
}

Result<void> Db::resume_refill(db::Connection& connection) {
    // A file without the settings table (written by some later version) has nothing pending.
    auto stored = query_one<std::string>(
        connection, "SELECT value FROM settings WHERE key = ?1",
        [](db::Statement& s) { s.bind(1, kRefillKey); }, read_text);
    if (!stored || !*stored)
        return {};
    const std::optional<PendingRefill> pending = parse_refill(**stored);
    if (!pending)
        return {};
    return refill(connection, pending->images, pending->after);
}

Result<void> Db::refill(db::Connection& connection, bool images, std::int64_t after) {
    // One transaction per batch, which also records how far the refill got: a failure undoes
    // only its own batch, and the next attempt starts there. The statements of a batch go before
    // its transaction ends.
    for (;;) {
        // It reads the items before it writes them: another connection's commit in between
        // would fail the batch at once instead of letting it wait for the lock.
        auto transaction = db::Transaction::begin(connection, db::Transaction::Lock::Immediate);
        if (!transaction)
            return failure(transaction);
        // Items whose body is not empty were refilled already, or stored by a fetch since the
        // refill began: a fetch brings its own body and image, which stay.
        auto select = connection.prepare(
            "SELECT id, content, link, image FROM items"
            " WHERE id > ?1 AND content IS NOT NULL AND body = '' ORDER BY id LIMIT ?2");
        if (!select)
            return failure(select);
        auto update = connection.prepare("UPDATE items SET body = ?2, image = ?3 WHERE id = ?1");
        if (!update)
            return failure(update);
        select->bind(1, after);
        select->bind(2, kRefillBatch);
        std::int64_t count = 0;
        // Updating the rows the scan walks is safe: only columns outside the rowid change, so
        // every row is visited once.
        for (;;) {
            auto row = select->step();
            if (!row)
                return failure(row);
            if (!*row)
                break;
            RowReader reader(*select);
            const std::int64_t id = reader.integer();
            const std::string content = reader.text();
            const std::optional<std::string> link = reader.optional_text();
            std::optional<std::string> image = reader.optional_text();
            if (auto read = reader.finish(true); !read)
                return failure(read);
            if (images) {
                // An address that does not parse gives no base, like an absent one.
                std::optional<url::Url> base;
                if (link) {
                    if (auto parsed = url::parse(*link))
                        base = std::move(*parsed);
                }
                image = text::first_image(content, base ? &*base : nullptr);
            }
            update->reset();
            update->bind(1, id);
            update->bind(2, text::plain_text(content));
            update->bind(3, image);
            if (auto updated = update->run(); !updated)
                return failure(updated);
            after = id;
            ++count;
        }
        // A batch that was not full was the last: the refill is done.
        const bool finished = count < kRefillBatch;
        auto marked = finished
                          ? execute(connection, "DELETE FROM settings WHERE key = ?1",
                                    [](db::Statement& s) { s.bind(1, kRefillKey); })
                          : execute(connection, "UPDATE settings SET value = ?2 WHERE key = ?1",
                                    [&](db::Statement& s) {
                                        s.bind(1, kRefillKey);
                                        s.bind(2, refill_text(PendingRefill{images, after}));
                                    });
        if (!marked)
            return failure(marked);
        if (auto committed = transaction->commit(); !committed)
            return failure(committed);
        if (finished)
            return {};
    }
}

// ---- Subscriptions, folders, layout, settings

namespace {

// A subscription row with its display title and unread count; `condition` narrows the rows.
std::string feeds_query(std::string_view condition) {
    std::string sql = "SELECT f.id, f.url, ";
    sql += kDisplayTitle;
    sql +=
        ", f.site_url, f.error,"
        " (SELECT COUNT(*) FROM items i WHERE i.feed_id = f.id AND i.read = 0),"
        " f.folder_id, f.position, f.icon IS NOT NULL, f.icon_checked, f.kind,"
        " NULLIF(f.custom_title, '') IS NOT NULL"
        " FROM feeds f";
    sql += condition;
    sql += " ORDER BY f.position, f.id";
    return sql;
}

Result<Feed> read_feed(RowReader& row) {
    Feed feed;
    feed.id = row.integer();
    feed.url = row.text();
    feed.title = row.text();
    feed.site_url = row.optional_text();
    feed.error = row.optional_text();
    feed.unread = row.integer();
    feed.folder_id = row.optional_integer();
    feed.position = row.integer();
    feed.has_icon = row.boolean();
    feed.icon_checked = row.optional_integer();
    feed.kind = feed_kind_from_text(row.text());
    feed.has_custom_title = row.boolean();
    return row.finish(std::move(feed));
}

// A name the user gives a subscription as the custom title stores it: trimmed, and none (NULL)
// when blank.
std::optional<std::string_view> custom_name(std::optional<std::string_view> name) {
    if (!name)
        return std::nullopt;
    const std::string_view trimmed = utf8::trim(*name);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

}  // namespace

Result<std::vector<Feed>> Db::feeds() {
    auto statement = connection_.prepare(feeds_query(""));
    if (!statement)
        return failure(statement);
    return collect<Feed>(*statement, read_feed);
}

Result<std::optional<Feed>> Db::feed(std::int64_t id) {
    auto statement = connection_.prepare(feeds_query(" WHERE f.id = ?1"));
    if (!statement)
        return failure(statement);
    statement->bind(1, id);
    auto rows = collect<Feed>(*statement, read_feed);
    if (!rows)
        return failure(rows);
    if (rows->empty())
        return std::optional<Feed>();
    return std::optional<Feed>(std::move(rows->front()));
}

Result<std::vector<Folder>> Db::folders() {
    auto statement = connection_.prepare(
        "SELECT id, name, position, expanded FROM folders ORDER BY position, id");
    if (!statement)
        return failure(statement);
    return collect<Folder>(*statement, [](RowReader& row) {
        Folder folder;
        folder.id = row.integer();
        folder.name = row.text();
        folder.position = row.integer();
        folder.expanded = row.boolean();
        return row.finish(std::move(folder));
    });
}

Result<std::vector<Db::Icon>> Db::icons(std::span<const std::int64_t> feed_ids) {
    auto statement =
        connection_.prepare("SELECT icon FROM feeds WHERE id = ?1 AND icon IS NOT NULL");
    if (!statement)
        return failure(statement);
    std::vector<Icon> icons;
    for (const std::int64_t id : feed_ids) {
        statement->reset();
        statement->bind(1, id);
        auto row = statement->step();
        if (!row)
            return failure(row);
        if (!*row)
            continue;
        auto png = statement->blob(0);
        if (!png)
            return failure(png);
        icons.push_back(Icon{id, std::move(*png)});
    }
    return icons;
}

Result<std::optional<std::int64_t>> Db::feed_id_by_url(std::string_view url) {
    return query_one<std::int64_t>(
        connection_, "SELECT id FROM feeds WHERE url = ?1",
        [url](db::Statement& s) { s.bind(1, url); }, read_integer);
}

Result<std::optional<std::int64_t>> Db::folder_id_by_name(std::string_view name) {
    const std::string_view trimmed = utf8::trim(name);
    return query_one<std::int64_t>(
        connection_,
        "SELECT id FROM folders WHERE name = ?1 COLLATE NOCASE ORDER BY position, id LIMIT 1",
        [trimmed](db::Statement& s) { s.bind(1, trimmed); }, read_integer);
}

Result<std::optional<std::string>> Db::setting(std::string_view key) {
    return query_one<std::string>(
        connection_, "SELECT value FROM settings WHERE key = ?1",
        [key](db::Statement& s) { s.bind(1, key); }, read_text);
}

Result<Db::AddedFeed> Db::add_feed(std::string_view url, std::optional<std::string_view> title,
                                   std::optional<std::string_view> site_url,
                                   std::optional<std::int64_t> folder_id, FeedKind kind,
                                   std::optional<std::string_view> custom_title) {
    auto existing = feed_id_by_url(url);
    if (!existing)
        return failure(existing);
    if (*existing)
        return AddedFeed{**existing, false};
    auto position = next_position(folder_id);
    if (!position)
        return failure(position);
    auto inserted =
        execute(connection_,
                "INSERT INTO feeds (url, title, site_url, added_at, folder_id, position, kind,"
                " custom_title) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                [&](db::Statement& s) {
                    s.bind(1, url);
                    s.bind(2, title);
                    s.bind(3, site_url);
                    s.bind(4, now_seconds());
                    s.bind(5, folder_id);
                    s.bind(6, *position);
                    s.bind(7, feed_kind_text(kind));
                    s.bind(8, custom_name(custom_title));
                });
    if (!inserted)
        return failure(inserted);
    added_at(folder_id, *position);
    return AddedFeed{connection_.last_insert_rowid(), true};
}

Result<std::int64_t> Db::add_folder(std::string_view name) {
    auto position = next_position(std::nullopt);
    if (!position)
        return failure(position);
    auto inserted = execute(connection_, "INSERT INTO folders (name, position) VALUES (?1, ?2)",
                            [&](db::Statement& s) {
                                s.bind(1, utf8::trim(name));
                                s.bind(2, *position);
                            });
    if (!inserted)
        return failure(inserted);
    added_at(std::nullopt, *position);
    return connection_.last_insert_rowid();
}

Db::Db(db::Connection connection) : connection_(std::move(connection)) {
    sqlite3_rollback_hook(
        connection_.get(),
        [](void* positions) { *static_cast<NextPositions*>(positions) = NextPositions{}; },
        next_positions_.get());
}

std::pair<std::int64_t, std::int64_t> Db::written() {
    auto version =
        query_one<std::int64_t>(connection_, "PRAGMA data_version", kNoBinding, read_integer);
    return {sqlite3_total_changes64(connection_.get()),
            version && *version ? **version : std::int64_t{-1}};
}

void Db::added_at(std::optional<std::int64_t> folder_id, std::int64_t position) {
    // Only the level added to has changed. This connection's count is taken again, as the insert
    // moved it, but the data version stays the one next_position checked: reading it again would
    // take another connection's commit since then as counted. Such a commit moves the version
    // away from the one kept, and the next position is read from the tables again.
    if (folder_id)
        next_positions_->folders[*folder_id] = position + 1;
    else
        next_positions_->top = position + 1;
    next_positions_->written.first = sqlite3_total_changes64(connection_.get());
}

Result<db::Transaction> Db::begin() {
    // The additions read (is the address known, where does the level end) before they write.
    return db::Transaction::begin(connection_, db::Transaction::Lock::Immediate);
}

Result<std::int64_t> Db::next_position(std::optional<std::int64_t> folder_id) {
    // What was counted holds while nothing else has been written since.
    const auto now = written();
    if (now.second < 0 || next_positions_->written != now) {
        *next_positions_ = NextPositions{};
    } else if (!folder_id && next_positions_->top) {
        return *next_positions_->top;
    } else if (folder_id) {
        if (const auto known = next_positions_->folders.find(*folder_id);
            known != next_positions_->folders.end())
            return known->second;
    }
    Result<std::optional<std::int64_t>> found;
    if (folder_id) {
        found = query_one<std::int64_t>(
            connection_, "SELECT COALESCE(MAX(position) + 1, 0) FROM feeds WHERE folder_id = ?1",
            [&](db::Statement& s) { s.bind(1, *folder_id); }, read_integer);
    } else {
        found = query_one<std::int64_t>(
            connection_,
            "SELECT COALESCE(MAX(position) + 1, 0) FROM (SELECT position FROM folders"
            " UNION ALL SELECT position FROM feeds WHERE folder_id IS NULL)",
            kNoBinding, read_integer);
    }
    if (!found)
        return failure(found);
    const std::int64_t next = found->value_or(0);
    if (folder_id)
        next_positions_->folders[*folder_id] = next;
    else
        next_positions_->top = next;
    next_positions_->written = now;
    return next;
}

Result<void> Db::delete_feed(std::int64_t id) {
    return execute(connection_, "DELETE FROM feeds WHERE id = ?1",
                   [id](db::Statement& s) { s.bind(1, id); });
}

Result<void> Db::delete_folder(std::int64_t id) {
    return execute(connection_, "DELETE FROM folders WHERE id = ?1",
                   [id](db::Statement& s) { s.bind(1, id); });
}

Result<void> Db::rename_feed(std::int64_t id, std::string_view name) {
    return execute(connection_, "UPDATE feeds SET custom_title = ?2 WHERE id = ?1",
                   [&](db::Statement& s) {
                       s.bind(1, id);
                       s.bind(2, custom_name(name));
                   });
}

Result<void> Db::rename_folder(std::int64_t id, std::string_view name) {
    const std::string_view trimmed = utf8::trim(name);
    if (trimmed.empty())
        return {};
    return execute(connection_, "UPDATE folders SET name = ?2 WHERE id = ?1",
                   [&](db::Statement& s) {
                       s.bind(1, id);
                       s.bind(2, trimmed);
                   });
}

Result<void> Db::set_folder_expanded(std::int64_t id, bool expanded) {
    return execute(connection_, "UPDATE folders SET expanded = ?2 WHERE id = ?1",
                   [&](db::Statement& s) {
                       s.bind(1, id);
                       s.bind(2, expanded);
                   });
}

Result<void> Db::save_layout(std::span<const tree::Entry> entries) {
    auto transaction = db::Transaction::begin(connection_);
    if (!transaction)
        return failure(transaction);
    auto place_feed =
        connection_.prepare("UPDATE feeds SET folder_id = ?2, position = ?3 WHERE id = ?1");
    if (!place_feed)
        return failure(place_feed);
    auto place_folder = connection_.prepare("UPDATE folders SET position = ?2 WHERE id = ?1");
    if (!place_folder)
        return failure(place_folder);

    const auto run_feed = [&](std::int64_t id, std::optional<std::int64_t> folder,
                              std::int64_t position) {
        place_feed->reset();
        place_feed->bind(1, id);
        place_feed->bind(2, folder);
        place_feed->bind(3, position);
        return place_feed->run();
    };
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const tree::Entry& entry = entries[n];
        const auto position = static_cast<std::int64_t>(n);
        if (entry.kind == tree::Kind::Feed) {
            if (auto done = run_feed(entry.id, std::nullopt, position); !done)
                return failure(done);
            continue;
        }
        place_folder->reset();
        place_folder->bind(1, entry.id);
        place_folder->bind(2, position);
        if (auto done = place_folder->run(); !done)
            return failure(done);
        for (std::size_t k = 0; k < entry.feeds.size(); ++k) {
            if (auto done = run_feed(entry.feeds[k], entry.id, static_cast<std::int64_t>(k)); !done)
                return failure(done);
        }
    }
    return transaction->commit();
}

Result<std::optional<std::int64_t>> Db::add_folder_with_feeds(
    std::string_view name, std::span<const std::int64_t> feed_ids) {
    // The write lock is taken first, waiting for another connection's write to end: a
    // subscription it deleted is then left out, and nothing can change what is read below
    // before the writes that act on it.
    auto transaction = db::Transaction::begin(connection_, db::Transaction::Lock::Immediate);
    if (!transaction)
        return failure(transaction);
    std::vector<std::int64_t> present;
    for (const std::int64_t id : feed_ids) {
        if (std::find(present.begin(), present.end(), id) != present.end())
            continue;
        auto found = query_one<std::int64_t>(
            connection_, "SELECT id FROM feeds WHERE id = ?1",
            [id](db::Statement& s) { s.bind(1, id); }, read_integer);
        if (!found)
            return failure(found);
        if (*found)
            present.push_back(id);
    }
    if (present.empty())
        return std::optional<std::int64_t>();
    auto folder = add_folder(name);
    if (!folder)
        return failure(folder);
    auto place =
        connection_.prepare("UPDATE feeds SET folder_id = ?2, position = ?3 WHERE id = ?1");
    if (!place)
        return failure(place);
    for (std::size_t k = 0; k < present.size(); ++k) {
        place->reset();
        place->bind(1, present[k]);
        place->bind(2, *folder);
        place->bind(3, static_cast<std::int64_t>(k));
        if (auto done = place->run(); !done)
            return failure(done);
    }
    if (auto done = transaction->commit(); !done)
        return failure(done);
    return std::optional<std::int64_t>(*folder);
}

Result<void> Db::record_error(std::int64_t id, std::string_view message) {
    return execute(connection_, "UPDATE feeds SET last_fetched = ?2, error = ?3 WHERE id = ?1",
                   [&](db::Statement& s) {
                       s.bind(1, id);
                       s.bind(2, now_seconds());
                       s.bind(3, message);
                   });
}

Result<void> Db::record_success(std::int64_t id, std::optional<std::string_view> title,
                                std::optional<std::string_view> site_url) {
    return execute(
        connection_,
        "UPDATE feeds SET title = COALESCE(?2, title), site_url = COALESCE(?3, site_url),"
        " last_fetched = ?4, error = NULL WHERE id = ?1",
        [&](db::Statement& s) {
            s.bind(1, id);
            s.bind(2, title);
            s.bind(3, site_url);
            s.bind(4, now_seconds());
        });
}

Result<void> Db::set_feed_url(std::int64_t id, std::string_view url) {
    return execute(connection_, "UPDATE feeds SET url = ?2, error = NULL WHERE id = ?1",
                   [&](db::Statement& s) {
                       s.bind(1, id);
                       s.bind(2, url);
                   });
}

Result<void> Db::set_feed_kind(std::int64_t id, FeedKind kind) {
    return execute(connection_, "UPDATE feeds SET kind = ?2 WHERE id = ?1", [&](db::Statement& s) {
        s.bind(1, id);
        s.bind(2, feed_kind_text(kind));
    });
}

Result<void> Db::set_icon(std::int64_t id, std::optional<std::span<const std::uint8_t>> png) {
    return execute(connection_,
                   "UPDATE feeds SET icon = COALESCE(?2, icon), icon_checked = ?3 WHERE id = ?1",
                   [&](db::Statement& s) {
                       s.bind(1, id);
                       s.bind(2, png);
                       s.bind(3, now_seconds());
                   });
}

Result<void> Db::set_setting(std::string_view key, std::string_view value) {
    return execute(connection_,
                   "INSERT INTO settings (key, value) VALUES (?1, ?2)"
                   " ON CONFLICT (key) DO UPDATE SET value = ?2",
                   [&](db::Statement& s) {
                       s.bind(1, key);
                       s.bind(2, value);
                   });
}

// ---- Items

Result<void> Db::upsert_items(std::int64_t feed_id, std::span<const NewItem> items) {
    auto transaction = db::Transaction::begin(connection_);
    if (!transaction)
        return failure(transaction);
    if (auto stored = write_items(feed_id, items); !stored)
        return stored;
    return transaction->commit();
}

Result<void> Db::store_fetch(std::int64_t id, std::optional<FeedKind> kind,
                             std::optional<std::string_view> title,
                             std::optional<std::string_view> site_url,
                             std::span<const NewItem> items) {
    auto transaction = db::Transaction::begin(connection_, db::Transaction::Lock::Immediate);
    if (!transaction)
        return failure(transaction);
    if (kind) {
        if (auto set = set_feed_kind(id, *kind); !set)
            return set;
    }
    if (auto recorded = record_success(id, title, site_url); !recorded)
        return recorded;
    if (auto stored = write_items(id, items); !stored)
        return stored;
    return transaction->commit();
}

Result<void> Db::write_items(std::int64_t feed_id, std::span<const NewItem> items) {
    const std::int64_t now = now_seconds();
    // A refetch replaces what identifies the entry (title, link, author) but never loses what a
    // fetch did not bring: a page subscription relists posts it fetched before with no content.
    // New content (present and not empty) replaces the stored one, and the snippet, body and
    // image derived from it go with it, also when it gives none of them: an excerpt, searched
    // text or thumbnail of the content it replaced would describe something no longer stored.
    // The read flag and the first-stored time are never touched.
    auto statement = connection_.prepare(
        "INSERT INTO items (feed_id, guid, title, link, author, published, content, snippet,"
        " fetched_at, image, body, audio)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"
        " ON CONFLICT (feed_id, guid) DO UPDATE SET"
        " title = excluded.title,"
        " link = excluded.link,"
        " author = excluded.author,"
        " published = COALESCE(excluded.published, items.published),"
        " content = COALESCE(NULLIF(excluded.content, ''), items.content),"
        " snippet = CASE WHEN excluded.content <> '' THEN excluded.snippet"
        " ELSE COALESCE(NULLIF(excluded.snippet, ''), items.snippet) END,"
        " image = CASE WHEN excluded.content <> '' THEN NULLIF(excluded.image, '')"
        " ELSE COALESCE(NULLIF(excluded.image, ''), items.image) END,"
        " body = CASE WHEN excluded.content <> '' THEN excluded.body"
        " ELSE COALESCE(NULLIF(excluded.body, ''), items.body) END,"
        " audio = COALESCE(NULLIF(excluded.audio, ''), items.audio)");
    if (!statement)
        return failure(statement);
    // Prepared when the first item that changed its guid comes; a row already stored under
    // the new guid wins over the old one.
    std::optional<db::Statement> rename;
    for (const NewItem& item : items) {
        if (item.previous_guid && *item.previous_guid != item.guid) {
            if (!rename) {
                auto prepared = connection_.prepare(
                    "UPDATE OR IGNORE items SET guid = ?3 WHERE feed_id = ?1 AND guid = ?2");
                if (!prepared)
                    return failure(prepared);
                rename = std::move(*prepared);
            }
            rename->reset();
            rename->bind(1, feed_id);
            rename->bind(2, *item.previous_guid);
            rename->bind(3, item.guid);
            if (auto done = rename->run(); !done)
                return failure(done);
        }
        statement->reset();
        statement->bind(1, feed_id);
        statement->bind(2, item.guid);
        statement->bind(3, item.title);
        statement->bind(4, item.link);
        statement->bind(5, item.author);
        statement->bind(6, item.published);
        statement->bind(7, item.content);
        statement->bind(8, item.snippet);
        statement->bind(9, now);
        statement->bind(10, item.image);
        statement->bind(11, item.body);
        statement->bind(12, item.audio);
        if (auto done = statement->run(); !done)
            return failure(done);
    }
    return {};
}

Result<std::vector<ItemSummary>> Db::items(const ListFilter& filter) {
    std::string condition =
        "(?1 IS NULL OR i.feed_id = ?1) AND (?2 IS NULL OR f.folder_id = ?2)"
        " AND (?3 IS NULL OR ";
    condition += kItemDate;
    condition += " >= ?3)";
    // The shared condition alone cannot use an index (each term may be switched off by a NULL),
    // so one subscription's list would scan every item. The repeated term lets it search the
    // items_feed_date index instead; the rows are the same.
    if (filter.kind == ListFilter::Kind::Feed)
        condition = "i.feed_id = ?1 AND " + condition;
    auto statement = connection_.prepare(list_query(condition));
    if (!statement)
        return failure(statement);
    switch (filter.kind) {
        case ListFilter::Kind::All:
            break;
        case ListFilter::Kind::Today:
            statement->bind(3, now_seconds() - kDay);
            break;
        case ListFilter::Kind::Folder:
            statement->bind(2, filter.id);
            break;
        case ListFilter::Kind::Feed:
            statement->bind(1, filter.id);
            break;
    }
    return collect<ItemSummary>(*statement, read_summary);
}

Result<std::vector<ItemSummary>> Db::search(std::string_view query) {
    const std::vector<std::string_view> words = utf8::split_white_space(query);
    if (words.empty())
        return std::vector<ItemSummary>();
    auto statement = connection_.prepare(list_query(search_condition(words.size())));
    if (!statement)
        return failure(statement);
    for (std::size_t k = 0; k < words.size(); ++k)
        statement->bind(static_cast<int>(k + 1), like_pattern(words[k]));
    return collect<ItemSummary>(*statement, read_summary);
}

Result<std::vector<ItemKey>> Db::item_keys(const ListFilter& filter) {
    // A folder's list joins the subscriptions to find the folder's items. The other lists join
    // them only to drop items whose subscription is gone (foreign keys keep there being none):
    // a lookup per row costs as much as the whole index walk, so that is done against the set
    // of subscription ids instead.
    const bool join = filter.kind == ListFilter::Kind::Folder;
    const KeySource source = join ? KeySource::FeedsThenItems : KeySource::Items;
    std::string condition;
    switch (filter.kind) {
        case ListFilter::Kind::All:
            condition = "1";
            break;
        case ListFilter::Kind::Today:
            condition = std::string(kItemDate) + " >= ?1";
            break;
        case ListFilter::Kind::Folder:
            condition = "f.folder_id = ?1";
            break;
        case ListFilter::Kind::Feed:
            condition = "i.feed_id = ?1";
            break;
    }
    std::unordered_set<std::int64_t> feed_ids;
    if (!join) {
        auto ids = connection_.prepare("SELECT id FROM feeds");
        if (!ids)
            return failure(ids);
        auto all = collect<std::int64_t>(*ids, [](RowReader& row) {
            const std::int64_t id = row.integer();
            return row.finish(std::int64_t{id});
        });
        if (!all)
            return failure(all);
        feed_ids.insert(all->begin(), all->end());
    }
    auto statement = connection_.prepare(keys_query(condition, source));
    if (!statement)
        return failure(statement);
    switch (filter.kind) {
        case ListFilter::Kind::All:
            break;
        case ListFilter::Kind::Today:
            statement->bind(1, now_seconds() - kDay);
            break;
        case ListFilter::Kind::Folder:
        case ListFilter::Kind::Feed:
            statement->bind(1, filter.id);
            break;
    }
    auto keys = collect<ItemKey>(*statement, read_key);
    if (!keys || join)
        return keys;
    std::erase_if(*keys, [&](const ItemKey& key) { return !feed_ids.contains(key.feed_id); });
    return keys;
}

Result<std::vector<ItemKey>> Db::search_keys(std::string_view query,
                                             std::optional<std::int64_t> feed_id) {
    const std::vector<std::string_view> words = utf8::split_white_space(query);
    if (words.empty())
        return std::vector<ItemKey>();
    std::string condition = search_condition(words.size());
    const int feed_parameter = static_cast<int>(words.size()) + 1;
    if (feed_id)
        condition = "i.feed_id = ?" + std::to_string(feed_parameter) + " AND " + condition;
    auto statement = connection_.prepare(keys_query(condition, KeySource::ItemsThenFeeds));
    if (!statement)
        return failure(statement);
    for (std::size_t k = 0; k < words.size(); ++k)
        statement->bind(static_cast<int>(k + 1), like_pattern(words[k]));
    if (feed_id)
        statement->bind(feed_parameter, *feed_id);
    return collect<ItemKey>(*statement, read_key);
}

Result<std::vector<ItemSummary>> Db::item_summaries(std::span<const std::int64_t> ids) {
    auto statement = connection_.prepare(list_query("i.id = ?1"));
    if (!statement)
        return failure(statement);
    std::vector<ItemSummary> items;
    items.reserve(ids.size());
    for (const std::int64_t id : ids) {
        statement->reset();
        statement->bind(1, id);
        auto row = statement->step();
        if (!row)
            return failure(row);
        if (!*row)
            continue;
        RowReader reader(*statement);
        auto item = read_summary(reader);
        if (!item)
            return failure(item);
        items.push_back(std::move(*item));
    }
    return items;
}

Result<std::optional<ItemDetail>> Db::item(std::int64_t id) {
    std::string sql = "SELECT i.title, ";
    sql += kDisplayTitle;
    sql += ", i.link, i.author, ";
    sql += kItemDate;
    sql += ", i.content, i.feed_id, i.audio FROM items i JOIN feeds f ON f.id = i.feed_id";
    sql += " WHERE i.id = ?1";
    auto statement = connection_.prepare(sql);
    if (!statement)
        return failure(statement);
    statement->bind(1, id);
    auto row = statement->step();
    if (!row)
        return failure(row);
    if (!*row)
        return std::optional<ItemDetail>();
    RowReader reader(*statement);
    ItemDetail detail;
    detail.title = reader.text();
    detail.feed_title = reader.text();
    detail.link = reader.optional_text();
    detail.author = reader.optional_text();
    detail.date = reader.integer();
    detail.content = reader.optional_text();
    detail.feed_id = reader.integer();
    detail.audio = reader.optional_text();
    return reader.finish(std::optional<ItemDetail>(std::move(detail)));
}

Result<void> Db::set_read(std::int64_t id, bool read) {
    return execute(connection_, "UPDATE items SET read = ?2 WHERE id = ?1", [&](db::Statement& s) {
        s.bind(1, id);
        s.bind(2, read);
    });
}

Result<void> Db::mark_all_read(const ListFilter& filter) {
    switch (filter.kind) {
        case ListFilter::Kind::All:
            return execute(connection_, "UPDATE items SET read = 1 WHERE read = 0", kNoBinding);
        case ListFilter::Kind::Today:
            return execute(connection_,
                           "UPDATE items AS i SET read = 1 WHERE i.read = 0 AND " +
                               std::string(kItemDate) + " >= ?1",
                           [](db::Statement& s) { s.bind(1, now_seconds() - kDay); });
        case ListFilter::Kind::Folder:
            return execute(connection_,
                           "UPDATE items SET read = 1 WHERE read = 0 AND feed_id IN"
                           " (SELECT id FROM feeds WHERE folder_id = ?1)",
                           [&](db::Statement& s) { s.bind(1, filter.id); });
        case ListFilter::Kind::Feed:
            return execute(connection_, "UPDATE items SET read = 1 WHERE feed_id = ?1 AND read = 0",
                           [&](db::Statement& s) { s.bind(1, filter.id); });
    }
    return {};
}

Result<std::int64_t> Db::unread_since(std::int64_t time) {
    auto count = query_one<std::int64_t>(
        connection_,
        "SELECT COUNT(*) FROM items i WHERE i.read = 0 AND " + std::string(kItemDate) + " >= ?1",
        [time](db::Statement& s) { s.bind(1, time); }, read_integer);
    if (!count)
        return failure(count);
    return count->value_or(0);
}

Result<std::int64_t> Db::unread_since(std::int64_t time, std::int64_t feed_id) {
    auto count = query_one<std::int64_t>(
        connection_,
        "SELECT COUNT(*) FROM items i WHERE i.feed_id = ?2 AND i.read = 0 AND " +
            std::string(kItemDate) + " >= ?1",
        [&](db::Statement& s) {
            s.bind(1, time);
            s.bind(2, feed_id);
        },
        read_integer);
    if (!count)
        return failure(count);
    return count->value_or(0);
}

Result<std::unordered_map<std::int64_t, std::int64_t>> Db::unread_since_by_feed(std::int64_t time) {
    auto statement =
        connection_.prepare("SELECT i.feed_id, COUNT(*) FROM items i WHERE i.read = 0 AND " +
                            std::string(kItemDate) + " >= ?1 GROUP BY i.feed_id");
    if (!statement)
        return failure(statement);
    statement->bind(1, time);
    auto rows = collect<std::pair<std::int64_t, std::int64_t>>(*statement, [](RowReader& row) {
        const std::int64_t feed = row.integer();
        const std::int64_t count = row.integer();
        return row.finish(std::pair(feed, count));
    });
    if (!rows)
        return failure(rows);
    return std::unordered_map<std::int64_t, std::int64_t>(rows->begin(), rows->end());
}

Result<std::unordered_set<std::string>> Db::fetched_guids(std::int64_t feed_id) {
    auto statement =
        connection_.prepare("SELECT guid FROM items WHERE feed_id = ?1 AND content <> ''");
    if (!statement)
        return failure(statement);
    statement->bind(1, feed_id);
    auto guids = collect<std::string>(*statement, [](RowReader& row) {
        std::string guid = row.text();
        return row.finish(std::move(guid));
    });
    if (!guids)
        return failure(guids);
    return std::unordered_set<std::string>(std::make_move_iterator(guids->begin()),
                                           std::make_move_iterator(guids->end()));
}

Result<std::unordered_map<std::string, int>> Db::post_retries(std::int64_t feed_id) {
    auto statement = connection_.prepare(
        "SELECT guid, content FROM items WHERE feed_id = ?1 AND substr(content, 1, ?3) = ?2");
    if (!statement)
        return failure(statement);
    statement->bind(1, feed_id);
    statement->bind(2, post_retry::kPrefix);
    statement->bind(3, static_cast<std::int64_t>(post_retry::kPrefix.size()));
    using Row = std::pair<std::string, std::optional<int>>;
    auto rows = collect<Row>(*statement, [](RowReader& row) {
        std::string guid = row.text();
        std::optional<int> attempts = post_retry::attempts(row.text());
        return row.finish(Row(std::move(guid), attempts));
    });
    if (!rows)
        return failure(rows);
    std::unordered_map<std::string, int> retries;
    for (auto& [guid, attempts] : *rows) {
        if (attempts)
            retries.emplace(std::move(guid), *attempts);
    }
    return retries;
}

}  // namespace vantrel
