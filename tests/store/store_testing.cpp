/*
 * Gives the store tests two ways into a database file: the store's own Db, and a plain SQLite
 * connection that reads and changes the file without migrating it. Query results become text, one
 * string per row, so tests can compare whole rows at once. Failures in constructors and in helpers
 * that return a value are thrown, because the ASSERT macros work only in functions returning void.
 */
#include "store_testing.h"

#include <stdexcept>

namespace vantrel::testing {

namespace {

db::Connection open_raw(const std::string& path) {
    auto connection = db::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!connection)
        throw std::runtime_error(connection.error().message);
    sqlite3_busy_timeout(connection->get(), 5000);
    return std::move(*connection);
}

std::string show(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_NULL:
            return "NULL";
        case SQLITE_BLOB: {
            static constexpr char kHex[] = "0123456789abcdef";
            const auto* bytes =
                static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
            std::string out = "x'";
            // Each byte gives two digits, high half first: 0x2f becomes "2f", and an empty blob
            // becomes x''.
            for (int i = 0; i < sqlite3_column_bytes(statement, column); ++i) {
                out += kHex[bytes[i] >> 4];
                out += kHex[bytes[i] & 15];
            }
            return out + "'";
        }
        default:
            return reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    }
}

Db open_db(const std::string& path) {
    auto db = Db::open(path);
    if (!db)
        throw std::runtime_error(db.error().message);
    return std::move(*db);
}

}  // namespace

Raw::Raw(const std::string& path) : connection_(open_raw(path)) {}

void Raw::exec(const std::string& sql) {
    auto done = connection_.exec(sql);
    // A failed ASSERT leaves this function only; the calling test is marked as failed but runs on.
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
}

std::string Raw::value(const std::string& sql) {
    const auto all = rows(sql);
    if (all.empty())
        return "<none>";
    return all.front();
}

std::vector<std::string> Raw::rows(const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(connection_.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error(sql + ": " + sqlite3_errmsg(connection_.get()));
    // Owns the statement from here on, so it is finalized even if building a row throws.
    std::unique_ptr<sqlite3_stmt, db::StatementDeleter> statement(raw);
    std::vector<std::string> rows;
    while (sqlite3_step(raw) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(raw); ++c) {
            if (c > 0)
                row += '|';
            row += show(raw, c);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

StoreTest::StoreTest() : db_(open_db(path())) {}

std::int64_t StoreTest::add_feed(const std::string& url, std::optional<std::int64_t> folder) {
    auto added = db_.add_feed(url, std::nullopt, std::nullopt, folder);
    // A URL that is already subscribed counts as a failure too, so the returned id belongs to a
    // new feed.
    if (!added || !added->added)
        throw std::runtime_error("could not add " + url);
    return added->id;
}

NewItem new_item(std::string guid, std::string title) {
    NewItem item;
    item.guid = std::move(guid);
    item.title = std::move(title);
    return item;
}

}  // namespace vantrel::testing
