// A small RAII layer over the SQLite C API: a connection, a prepared statement and a
// transaction guard.
//
// Every handle lives in a unique_ptr from the moment SQLite hands it out, so an early return
// closes or finalizes it. Failures carry the engine's own message (sqlite3_errmsg) unchanged.
// Reading a column is strict: a NULL where a value is required, or a value stored with another
// type, is an error rather than a silent conversion. Empty texts and blobs are bound as empty
// values, never as NULL (SQLite binds a null pointer as NULL whatever the length). A value the
// engine refuses to bind is never run as NULL: the next step reports the refusal.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "vantrel/base/result.h"

namespace vantrel::db {

struct ConnectionDeleter {
    void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

class Statement;

// One open database connection. Move-only; closing happens when the last owner goes.
class Connection {
public:
    // Opens the database named by `name` (a path, ":memory:", "" for a private temporary
    // database, or a "file:" URI when `flags` hold SQLITE_OPEN_URI) with sqlite3_open_v2.
    [[nodiscard]] static Result<Connection> open(const std::string& name, int flags);

    // Runs a batch of statements separated by semicolons (sqlite3_exec). Stops at the first
    // failing statement; the ones before it stay done.
    [[nodiscard]] Result<void> exec(const std::string& sql);

    // Compiles one statement. Trailing text after the first statement is ignored.
    [[nodiscard]] Result<Statement> prepare(std::string_view sql);

    // The engine's message for the last failed call on this connection.
    Error error() const;

    std::int64_t last_insert_rowid() const;

    sqlite3* get() const { return handle_.get(); }

private:
    explicit Connection(sqlite3* handle) : handle_(handle) {}

    std::unique_ptr<sqlite3, ConnectionDeleter> handle_;
};

// One prepared statement. Parameters are numbered from 1, columns from 0. Holds a pointer to
// its connection's handle: the Connection must outlive it.
class Statement {
public:
    // An index outside the statement's parameter count is a programming error (asserted). The
    // engine may still refuse a value (longer than its length limit, or no memory for the copy):
    // the first refusal since the last reset becomes the error of the next step().
    void bind(int index, std::int64_t value);

    void bind(int index, bool value) { bind(index, std::int64_t{value ? 1 : 0}); }

    void bind(int index, std::string_view text);  // an empty text stays an empty text

    void bind(int index, const char* text) { bind(index, std::string_view(text)); }

    void bind(int index, std::span<const std::uint8_t> blob);  // an empty blob stays a blob
    void bind_null(int index);

    template <typename T>
    void bind(int index, const std::optional<T>& value) {
        if (value)
            bind(index, *value);
        else
            bind_null(index);
    }

    // Advances to the next row: true when a row is ready to read, false when the statement is
    // done. An error leaves the statement to be reset before it can run again; a refused binding
    // fails without running it.
    [[nodiscard]] Result<bool> step();

    // Steps until the statement is done, ignoring any rows it returns.
    [[nodiscard]] Result<void> run();

    // Makes the statement ready to run again and clears its bindings (and a refused binding).
    void reset();

    // Column readers for the current row. Each checks the stored type.
    [[nodiscard]] Result<std::int64_t> integer(int column) const;
    [[nodiscard]] Result<std::optional<std::int64_t>> optional_integer(int column) const;
    [[nodiscard]] Result<bool> boolean(int column) const;  // any integer other than 0 is true
    [[nodiscard]] Result<std::string> text(int column) const;
    [[nodiscard]] Result<std::optional<std::string>> optional_text(int column) const;
    [[nodiscard]] Result<std::vector<std::uint8_t>> blob(int column) const;

private:
    friend class Connection;

    Statement(sqlite3* connection, sqlite3_stmt* handle)
        : connection_(connection), handle_(handle) {}

    // The error for a column whose stored type is not the one asked for.
    Error type_error(int column, int stored_type) const;
    Error error() const;

    // Keeps the first failed binding's result code.
    void bound(int rc);

    sqlite3* connection_;
    std::unique_ptr<sqlite3_stmt, StatementDeleter> handle_;
    int bind_error_ = SQLITE_OK;
};

// A transaction guard: BEGIN on creation, ROLLBACK in the destructor unless commit() succeeded.
class Transaction {
public:
    // When the transaction takes the write lock.
    enum class Lock {
        // At its first write. A transaction that has read by then cannot wait for the lock: a
        // write held or committed by another connection since that read fails it at once
        // (SQLITE_BUSY, SQLITE_BUSY_SNAPSHOT). For transactions that only read, or write first.
        Deferred,
        // At BEGIN, waiting for it up to the busy timeout, so that what the transaction reads
        // stays true until it commits. For transactions that read before they write.
        Immediate,
    };

    [[nodiscard]] static Result<Transaction> begin(Connection& connection,
                                                   Lock lock = Lock::Deferred);

    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    ~Transaction();

    // Commits. On failure the guard still rolls back when it goes.
    [[nodiscard]] Result<void> commit();

private:
    explicit Transaction(Connection& connection) : connection_(&connection) {}

    Connection* connection_;  // null once committed or moved from
};

}  // namespace vantrel::db
