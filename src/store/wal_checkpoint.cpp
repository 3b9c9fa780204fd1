#include "store/wal_checkpoint.h"

#include <atomic>
#include <utility>

#include <sqlite3.h>

#include "store/sqlite.h"

namespace vantrel {

struct WalCheckpoint::Shared {
    std::atomic<bool> running = false;
    std::atomic<int> finished = 0;
    std::atomic<int> frames = 0;  // in the log at the end of the last checkpoint
};

WalCheckpoint::WalCheckpoint(std::string file, int rewind_frames)
    : file_(std::move(file)),
      rewind_frames_(rewind_frames),
      shared_(std::make_shared<Shared>()),
      pool_(std::make_unique<QThreadPool>()) {
    pool_->setMaxThreadCount(1);
}

WalCheckpoint::~WalCheckpoint() = default;

void WalCheckpoint::committed() {
    if (file_.empty())
        return;
    if (++commits_ < kEvery)
        return;
    if (!shared_->running.load())
        commits_ = 0;
    start(shared_->frames.load() >= rewind_frames_);
}

void WalCheckpoint::start() {
    start(false);
}

void WalCheckpoint::start(bool hold) {
    if (file_.empty() || shared_->running.exchange(true))
        return;
    holding_ = hold;
    pool_->start([this, file = file_, shared = shared_, hold] {
        // A failure (the file gone, the log locked by a checkpoint of another process) only
        // leaves the log as it is: the next checkpoint, or the connection's own, copies it.
        int frames = 0;
        if (auto connection =
                db::Connection::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX)) {
            // Reading the schema first opens the file in its journal mode: a connection that has
            // read nothing does not know the database has a log.
            if (connection->exec("PRAGMA schema_version")) {
                sqlite3_wal_checkpoint_v2(connection->get(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                          &frames, nullptr);
            }
        }
        shared->frames.store(frames);
        if (!hold) {
            shared->running.store(false);
            shared->finished.fetch_add(1);
            return;
        }
        shared->finished.fetch_add(1);
        // The hold ends on the main thread, which then commits first. This object outlives the
        // job (its pool waits for it) and the call is dropped with main_thread_.
        QMetaObject::invokeMethod(
            &main_thread_,
            [this] {
                holding_ = false;
                shared_->frames.store(0);  // rewound by the commit that comes next
                shared_->running.store(false);
                if (released_)
                    released_();
            },
            Qt::QueuedConnection);
    });
}

int WalCheckpoint::finished() const {
    return shared_->finished.load();
}

}  // namespace vantrel
