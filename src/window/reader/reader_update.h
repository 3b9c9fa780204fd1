// The self-update's process-wide pieces: the manifest address override and the relaunch; and
// the Reader's update jobs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QObject>
#include <QStringList>
#include <QThreadPool>

#include "vantrel/app_update/cancel.h"
#include "vantrel/base/result.h"
#include "window/reader/background.h"

namespace vantrel {

// The Reader's self-update jobs, the check and the install: they run on a pool of their own under
// one cancel flag, so that when the Reader goes (its window closed, or the program quitting) the
// flag ends their transfers at once and the pool, which waits for its jobs as it is destroyed,
// never waits on the network. An install stopped before its folders change places leaves the
// installed copy as it was.
class UpdateJobs {
public:
    UpdateJobs();

    // Cancels every job, then waits for them, which end at once.
    ~UpdateJobs();

    UpdateJobs(const UpdateJobs&) = delete;
    UpdateJobs& operator=(const UpdateJobs&) = delete;

    // Stops every job, now and later.
    void cancel() { cancel_->cancel(); }

    // Runs `work` (a callable taking the cancel flag, app_update::Cancel&, and giving Result<T>)
    // on the pool, holding the flag for as long as it runs; `done` (taking Result<T>) runs on the
    // main thread when it ends, unless `owner` is gone by then.
    template <typename T, typename Work, typename Done>
    void run(QObject* owner, Work work, Done done) {
        run_in_background<T>(
            *pool_, owner,
            [cancel = cancel_, work = std::move(work)]() mutable -> Result<T> {
                return work(*cancel);
            },
            std::move(done));
    }

private:
    std::shared_ptr<app_update::Cancel> cancel_ = std::make_shared<app_update::Cancel>();
    // Declared last: destroyed first, once the flag has stopped its jobs.
    std::unique_ptr<QThreadPool> pool_;
};

}  // namespace vantrel

namespace vantrel::update {

// VANTREL_UPDATE_URL, read once per process: none when unset, empty or not valid UTF-8; used
// unchanged (not trimmed).
const std::optional<std::string>& endpoint_override();

// The running program's path as it was when the program started, or none.
const std::optional<std::string>& executable_path();

// The arguments of /bin/bash that wait, polling every 0.1 s, until process `pid` has ended and
// then run `executable` in its place.
QStringList relaunch_arguments(qint64 pid, const std::string& executable);

// After an installed update: with the override set and the program's path known, a shell that
// waits for this process and starts the program again, and the application quits; otherwise
// (or when that shell cannot start) restart().
void relaunch();

// Quits the application and starts the program again once this process has ended.
void restart();

}  // namespace vantrel::update
