#include "window/wal_checkpoint.h"

#include <atomic>
#include <utility>

#include <sqlite3.h>

#include "store/sqlite.h"
#include "window/background.h"

namespace vantrel {

struct WalCheckpoint::Shared {
    std::atomic<bool> running = false;
    std::atomic<int> finished = 0;
};

WalCheckpoint::WalCheckpoint(std::string file)
    : file_(std::move(file)), shared_(std::make_shared<Shared>()), pool_(make_pool(1)) {}

WalCheckpoint::~WalCheckpoint() = default;

void WalCheckpoint::committed() {
    if (file_.empty())
        return;
    if (++commits_ < kEvery)
        return;
    if (!shared_->running.load())
        commits_ = 0;
    start();
}

void WalCheckpoint::start() {
    if (file_.empty() || shared_->running.exchange(true))
        return;
    pool_->start([file = file_, shared = shared_] {
        // A failure (the file gone, the log locked by a checkpoint of another process) only
        // leaves the log as it is: the next checkpoint, or the connection's own, copies it.
        if (auto connection =
                db::Connection::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX)) {
            // Reading the schema first opens the file in its journal mode: a connection that has
            // read nothing does not know the database has a log.
            if (connection->exec("PRAGMA schema_version")) {
                sqlite3_wal_checkpoint_v2(connection->get(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                          nullptr, nullptr);
            }
        }
        shared->running.store(false);
        shared->finished.fetch_add(1);
    });
}

int WalCheckpoint::finished() const {
    return shared_->finished.load();
}

}  // namespace vantrel
