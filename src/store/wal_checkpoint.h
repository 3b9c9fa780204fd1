// Moving the write-ahead log into the database file away from the main thread.
//
// SQLite copies the log back into the file (a checkpoint) by itself when a commit finds it past
// a size, inside that commit: on a large store that is a few hundred milliseconds of the main
// thread. The Reader's connection leaves that to a much larger size, as a backstop, and this
// checkpoints every few commits on a worker thread, through a connection of its own, in passive
// mode: it copies what no reader still needs and never waits for a lock, so it cannot hold up
// the main thread's statements, which go on appending to the log while it runs.
//
// A passive checkpoint leaves the log as long as it was, though: a connection writes it from the
// top again only when, as a transaction begins, it finds every frame already copied, which a
// steady stream of commits never lets happen. So once the log has grown past a size, a
// checkpoint "holds": until it has ended, writes that can wait (fetch results, site icons) wait
// for it, and the next commit finds the log all copied and rewinds it. A commit that does not
// wait (a user's) only means the log is rewound at a later hold.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QThreadPool>

namespace vantrel {

class WalCheckpoint {
public:
    // Commits between two checkpoints.
    static constexpr int kEvery = 4;
    // Frames (pages) in the log from which a checkpoint holds: 16 MiB of 4 KiB pages.
    static constexpr int kRewindFrames = 4096;

    // For the database file at `file`; an empty name (a database in memory or a private
    // temporary one) does nothing.
    explicit WalCheckpoint(std::string file, int rewind_frames = kRewindFrames);

    // Waits for a running checkpoint, which never waits on locks.
    ~WalCheckpoint();

    WalCheckpoint(const WalCheckpoint&) = delete;
    WalCheckpoint& operator=(const WalCheckpoint&) = delete;

    // After a commit of the main connection: starts a checkpoint every kEvery commits, unless one
    // is still running (the next commit tries again); one that holds when the log is long.
    void committed();

    // Starts a checkpoint now unless one runs; tests and the end of a refresh.
    void start();

    // While a checkpoint that holds runs. Called on the main thread when it has ended.
    bool holding() const { return holding_; }

    void on_released(std::function<void()> released) { released_ = std::move(released); }

    // Checkpoints run so far to their end (successful or not).
    int finished() const;

private:
    struct Shared;

    void start(bool hold);

    std::string file_;
    int rewind_frames_;
    int commits_ = 0;
    bool holding_ = false;
    std::function<void()> released_;
    std::shared_ptr<Shared> shared_;
    QObject main_thread_;                // receives the end of a hold; its pending calls go with it
    std::unique_ptr<QThreadPool> pool_;  // declared last: waits for its job first
};

}  // namespace vantrel
