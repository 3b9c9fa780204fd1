// Moving the write-ahead log into the database file away from the main thread.
//
// SQLite copies the log back into the file (a checkpoint) by itself when a commit finds it past
// a size, inside that commit: on a large store that is a few hundred milliseconds of the main
// thread. The Reader's connection leaves that to a much larger size, as a backstop, and this
// checkpoints every few commits on a worker thread, through a connection of its own, in passive
// mode: it copies what no reader still needs and never waits for a lock, so it cannot hold up
// the main thread's statements, which go on appending to the log while it runs.
#pragma once

#include <memory>
#include <string>

#include <QThreadPool>

namespace vantrel {

class WalCheckpoint {
public:
    // Commits between two checkpoints.
    static constexpr int kEvery = 4;

    // For the database file at `file`; an empty name (a database in memory or a private
    // temporary one) does nothing.
    explicit WalCheckpoint(std::string file);

    // Waits for a running checkpoint, which never waits on locks.
    ~WalCheckpoint();

    WalCheckpoint(const WalCheckpoint&) = delete;
    WalCheckpoint& operator=(const WalCheckpoint&) = delete;

    // After a commit of the main connection: starts a checkpoint every kEvery commits, unless one
    // is still running (the next commit tries again).
    void committed();

    // Starts a checkpoint now unless one runs; tests and the end of a refresh.
    void start();

    // Checkpoints run so far to their end (successful or not).
    int finished() const;

private:
    struct Shared;

    std::string file_;
    int commits_ = 0;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<QThreadPool> pool_;  // declared last: waits for its job first
};

}  // namespace vantrel
