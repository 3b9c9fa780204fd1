// Helpers for the Reader's tests: a database file in a temporary folder, seeded before the Reader
// opens it through VANTREL_DB, and a raw connection for arranging what the Db has no method for.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/db.h"
#include "testing/temp_dir.h"
#include "window/reader/reader.h"

namespace vantrel::testing {

// Sets an environment variable (or unsets it, for none) and puts the old value back at the end.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Runs SQL on a database file through a connection of its own (foreign keys off); fails the test
// on error.
void raw_exec(const std::string& path, const std::string& sql);

class ReaderTest : public ::testing::Test {
protected:
    ReaderTest();

    std::string path() const { return (dir_.path() / "feeds.sqlite").string(); }

    // The test's database, for seeding before the Reader opens it.
    Db& seed() { return seed_; }

    std::int64_t add_folder(const std::string& name, bool expanded = true);
    std::int64_t add_feed(const std::string& url, std::optional<std::int64_t> folder = {});

    // Stores items with these titles in a subscription, dated `date` (published), unread.
    void add_items(std::int64_t feed, const std::vector<std::string>& titles, std::int64_t date);

    // A Reader on the test's database.
    std::unique_ptr<Reader> open();

    void exec(const std::string& sql) { raw_exec(path(), sql); }

    TempDir dir_;
    ScopedEnv env_;
    // The Reader's downloads never leave the machine: every address but the loopback goes
    // through a proxy where nothing listens, so a subscription to an example address fails at
    // once instead of waiting on a name lookup that a busy resolver can stretch to seconds.
    // (GStreamer's HTTP source takes http_proxy too but not no_proxy: a test that plays from
    // the loopback server unsets it.)
    ScopedEnv http_proxy_{"http_proxy", "http://127.0.0.1:1"};
    ScopedEnv https_proxy_{"https_proxy", "http://127.0.0.1:1"};
    ScopedEnv no_proxy_{"no_proxy", "127.0.0.1,localhost"};
    Db seed_;
};

// The ids of a Reader's item list, in order.
std::vector<std::int64_t> item_ids(const Reader& reader);

// Runs the event loop until the Reader's search has no scan under way or waiting, so that its
// hits are listed; false when that takes more than ten seconds.
[[nodiscard]] bool finish_search(const Reader& reader);

}  // namespace vantrel::testing
