// The whole-store search on a worker thread. A scan of every item's texts takes seconds on a
// large store, so the Reader runs it here and keeps the window answering meanwhile.
//
// The worker reads through a read-only connection of its own to the Reader's database file,
// opened on the worker at its first scan and used by that thread alone (the pool has one thread
// that never expires). Scans are numbered by the caller; when a newer number makes the older ones
// useless (drop_below), a scan under way stops at its next check and one still waiting does not
// start. Results come back on the owner's thread through a watcher parented to the owner, so a
// result that arrives after the owner is gone is dropped.
//
// A database that lives in memory (or a private temporary one) has no file another connection
// could open: then there is no worker and the caller searches on its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QThreadPool>

#include "store/db.h"
#include "store/records.h"
#include "vantrel/base/result.h"
#include "window/reader/background.h"

namespace vantrel {

// The URI that opens the database file at `path` (absolute) read-only: "file:" then the path
// with every byte outside the URI's unreserved characters and "/" percent-encoded, then
// "?mode=ro".
std::string read_only_uri(const std::string& path);

class BackgroundSearch {
public:
    // Searches the database file at `file`; an empty name (no file to share) gives no worker.
    explicit BackgroundSearch(std::string file);

    // Stops the scan under way, closes the worker's connection and waits for both.
    ~BackgroundSearch();

    BackgroundSearch(const BackgroundSearch&) = delete;
    BackgroundSearch& operator=(const BackgroundSearch&) = delete;

    // Whether scans run on the worker.
    bool available() const { return pool_ != nullptr; }

    // Scans numbered below `generation` are useless from now on.
    void drop_below(std::uint64_t generation) { shared_->wanted_from.store(generation); }

    // Runs Db::search_keys(query) on the worker as scan number `generation`; `done` (taking
    // Result<std::vector<ItemKey>>) runs on the owner's thread when it ends, unless the owner is
    // gone. A dropped scan ends early with an error that nobody should show. Only while
    // available().
    template <typename Done>
    void start(QObject* owner, std::uint64_t generation, std::string query, Done done) {
        run_in_background<std::vector<ItemKey>>(
            *pool_, owner,
            [shared = shared_, generation, query = std::move(query)] {
                return shared->scan(generation, query);
            },
            std::move(done));
    }

private:
    struct Shared {
        std::string uri;
        std::atomic<std::uint64_t> wanted_from{0};
        std::optional<Db> db;  // the worker's alone

        Result<std::vector<ItemKey>> scan(std::uint64_t generation, const std::string& query);
    };

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::unique_ptr<QThreadPool> pool_;  // none without a file
};

}  // namespace vantrel
