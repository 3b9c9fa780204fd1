// Helpers for the store's tests: a database file in a temporary folder, and a second, raw
// connection to the same file for arranging rows and checking what was stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/db.h"
#include "store/sqlite.h"
#include "testing/temp_dir.h"

namespace vantrel::testing {

// A raw connection to a database file, for SQL the Db has no method for.
class Raw {
public:
    explicit Raw(const std::string& path);

    // Runs a batch of statements; fails the test on error.
    void exec(const std::string& sql);

    // The first column of the first row as text (NULL as "NULL", blobs as "x'..'" hex), or
    // "<none>" when there is no row.
    std::string value(const std::string& sql);

    // Every row, each as its columns' values joined by "|" (values as in `value`).
    std::vector<std::string> rows(const std::string& sql);

    std::int64_t integer(const std::string& sql) { return std::stoll(value(sql)); }

private:
    db::Connection connection_;
};

// A migrated database file in a fresh temporary folder.
class StoreTest : public ::testing::Test {
protected:
    StoreTest();

    std::string path() const { return (dir_.path() / "feeds.sqlite").string(); }

    // A raw connection to the test's file.
    Raw raw() const { return Raw(path()); }

    // Adds a subscription and returns its id.
    std::int64_t add_feed(const std::string& url, std::optional<std::int64_t> folder = {});

    TempDir dir_;
    Db db_;
};

// A fetched item with the given guid and title and nothing else.
NewItem new_item(std::string guid, std::string title);

}  // namespace vantrel::testing
