// The RAII layer over SQLite: what binding puts into a statement, and how its failures surface.
#include "store/sqlite.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel::db {
namespace {

Connection memory() {
    auto connection = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    EXPECT_TRUE(connection);
    return std::move(*connection);
}

TEST(SqliteStatement, EmptyTextAndBlobStayValuesNotNull) {
    Connection connection = memory();
    auto statement = connection.prepare("SELECT typeof(?1), typeof(?2)");
    ASSERT_TRUE(statement);
    statement->bind(1, std::string_view());
    statement->bind(2, std::span<const std::uint8_t>());
    ASSERT_EQ(statement->step(), Result<bool>(true));
    EXPECT_EQ(statement->text(0).value(), "text");
    EXPECT_EQ(statement->text(1).value(), "blob");
}

// A value the engine refuses to bind (longer than its length limit, or no memory for the copy)
// must not leave the parameter NULL and run anyway: the statement reports the failure when run.
TEST(SqliteStatement, RefusedBindingFailsTheRun) {
    Connection connection = memory();
    sqlite3_limit(connection.get(), SQLITE_LIMIT_LENGTH, 16);
    auto statement = connection.prepare("SELECT quote(?1)");
    ASSERT_TRUE(statement);
    const std::vector<std::uint8_t> blob(17, 0);
    for (int value = 0; value < 2; ++value) {
        SCOPED_TRACE(value == 0 ? "text" : "blob");
        statement->reset();
        if (value == 0)
            statement->bind(1, std::string(17, 'x'));
        else
            statement->bind(1, std::span<const std::uint8_t>(blob));
        auto row = statement->step();
        ASSERT_FALSE(row);
        EXPECT_EQ(row.error().message, "string or blob too big");
    }
    // Once reset, a value that fits binds and runs.
    statement->reset();
    statement->bind(1, "fits");
    ASSERT_EQ(statement->step(), Result<bool>(true));
    EXPECT_EQ(statement->text(0).value(), "'fits'");
}

}  // namespace
}  // namespace vantrel::db
