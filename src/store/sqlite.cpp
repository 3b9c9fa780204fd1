// The RAII layer over the SQLite C API (see sqlite.h).
#include "store/sqlite.h"

#include <cassert>
#include <utility>

namespace vantrel::db {

namespace {

const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "INTEGER";
        case SQLITE_FLOAT:
            return "REAL";
        case SQLITE_TEXT:
            return "TEXT";
        case SQLITE_BLOB:
            return "BLOB";
        default:
            return "NULL";
    }
}

// SQLite reads the bytes of a bound text or blob from a pointer; a null pointer means NULL.
// An empty view may carry one, so empty values point at a static empty string instead.
const char kEmpty[] = "";

}  // namespace

// ---- Connection

Result<Connection> Connection::open(const std::string& name, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    // The handle exists even when opening failed (unless memory ran out) and must be closed.
    Connection connection(raw);
    if (rc != SQLITE_OK) {
        if (raw == nullptr)
            return fail(sqlite3_errstr(rc));
        return tl::unexpected(connection.error());
    }
    return connection;
}

Result<void> Connection::exec(const std::string& sql) {
    if (sqlite3_exec(handle_.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return tl::unexpected(error());
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    const int rc =
        sqlite3_prepare_v2(handle_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    Statement statement(handle_.get(), raw);
    if (rc != SQLITE_OK)
        return tl::unexpected(error());
    assert(raw != nullptr && "no statement in the SQL text");
    return statement;
}

Error Connection::error() const {
    return Error{sqlite3_errmsg(handle_.get())};
}

std::int64_t Connection::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(handle_.get());
}

// ---- Statement

void Statement::bind(int index, std::int64_t value) {
    bound(sqlite3_bind_int64(handle_.get(), index, value));
}

void Statement::bind(int index, std::string_view text) {
    const char* data = text.empty() ? kEmpty : text.data();
    bound(sqlite3_bind_text64(handle_.get(), index, data, text.size(), SQLITE_TRANSIENT,
                              SQLITE_UTF8));
}

void Statement::bind(int index, std::span<const std::uint8_t> blob) {
    const void* data = blob.empty() ? static_cast<const void*>(kEmpty) : blob.data();
    bound(sqlite3_bind_blob64(handle_.get(), index, data, blob.size(), SQLITE_TRANSIENT));
}

void Statement::bind_null(int index) {
    bound(sqlite3_bind_null(handle_.get(), index));
}

void Statement::bound(int rc) {
    // SQLITE_RANGE is a wrong index, SQLITE_MISUSE a statement not reset: both are our mistakes.
    assert(rc != SQLITE_RANGE && rc != SQLITE_MISUSE);
    if (rc != SQLITE_OK && bind_error_ == SQLITE_OK)
        bind_error_ = rc;
}

Result<bool> Statement::step() {
    // The parameter the engine refused holds NULL: running would store or match the wrong value.
    if (bind_error_ != SQLITE_OK)
        return fail(sqlite3_errstr(bind_error_));
    switch (sqlite3_step(handle_.get())) {
        case SQLITE_ROW:
            return true;
        case SQLITE_DONE:
            return false;
        default:
            return tl::unexpected(error());
    }
}

Result<void> Statement::run() {
    for (;;) {
        auto row = step();
        if (!row)
            return tl::unexpected(std::move(row.error()));
        if (!*row)
            return {};
    }
}

void Statement::reset() {
    // sqlite3_reset repeats the last step's error code; that error was reported by step().
    sqlite3_reset(handle_.get());
    sqlite3_clear_bindings(handle_.get());
    bind_error_ = SQLITE_OK;
}

Result<std::int64_t> Statement::integer(int column) const {
    const int type = sqlite3_column_type(handle_.get(), column);
    if (type != SQLITE_INTEGER)
        return tl::unexpected(type_error(column, type));
    return sqlite3_column_int64(handle_.get(), column);
}

Result<std::optional<std::int64_t>> Statement::optional_integer(int column) const {
    if (sqlite3_column_type(handle_.get(), column) == SQLITE_NULL)
        return std::optional<std::int64_t>();
    return integer(column);
}

Result<bool> Statement::boolean(int column) const {
    return integer(column).map([](std::int64_t value) { return value != 0; });
}

Result<std::string> Statement::text(int column) const {
    const int type = sqlite3_column_type(handle_.get(), column);
    if (type != SQLITE_TEXT)
        return tl::unexpected(type_error(column, type));
    const auto* data = sqlite3_column_text(handle_.get(), column);
    const int size = sqlite3_column_bytes(handle_.get(), column);
    if (data == nullptr)  // out of memory while converting
        return tl::unexpected(error());
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

Result<std::optional<std::string>> Statement::optional_text(int column) const {
    if (sqlite3_column_type(handle_.get(), column) == SQLITE_NULL)
        return std::optional<std::string>();
    return text(column);
}

Result<std::vector<std::uint8_t>> Statement::blob(int column) const {
    const int type = sqlite3_column_type(handle_.get(), column);
    if (type != SQLITE_BLOB)
        return tl::unexpected(type_error(column, type));
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(handle_.get(), column));
    const int size = sqlite3_column_bytes(handle_.get(), column);
    if (size == 0)  // a zero-length blob comes back as a null pointer
        return std::vector<std::uint8_t>();
    if (data == nullptr)
        return tl::unexpected(error());
    return std::vector<std::uint8_t>(data, data + size);
}

Error Statement::type_error(int column, int stored_type) const {
    const char* name = sqlite3_column_name(handle_.get(), column);
    return Error{"invalid column type " + std::string(type_name(stored_type)) + " at index " +
                 std::to_string(column) + ", name: " + (name != nullptr ? name : "?")};
}

Error Statement::error() const {
    return Error{sqlite3_errmsg(connection_)};
}

// ---- Transaction

Result<Transaction> Transaction::begin(Connection& connection, Lock lock) {
    auto started = connection.exec(lock == Lock::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
    if (!started)
        return tl::unexpected(std::move(started.error()));
    return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() {
    // A failed statement may already have ended the transaction; ROLLBACK then fails harmlessly.
    if (connection_ != nullptr && !sqlite3_get_autocommit(connection_->get()))
        sqlite3_exec(connection_->get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

Result<void> Transaction::commit() {
    assert(connection_ != nullptr);
    auto done = connection_->exec("COMMIT");
    if (done)
        connection_ = nullptr;
    return done;
}

}  // namespace vantrel::db
