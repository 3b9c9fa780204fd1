// Work that must not hold up the main thread: run on one of the owner's pools, its result
// handed back on the main thread. Work that waits on the network runs under a cancel flag that
// stops it when the window goes: the Reader's downloads through Downloads (downloads.h), its
// self-update through UpdateJobs (reader_update.h), both of which run their jobs here.
//
// The job owns copies of its inputs and never touches the owner; the result travels through a
// QFutureWatcher parented to the owner, so when the owner is gone before the job ends, so is the
// watcher, and the result is dropped unseen.
#pragma once

#include <memory>
#include <utility>

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "vantrel/base/result.h"

namespace vantrel {

// A pool of its own for one kind of job, at most `max_threads` at a time.
std::unique_ptr<QThreadPool> make_pool(int max_threads);

// Runs `work` (a callable giving Result<T>) on `pool`; `done` (taking Result<T>) runs on the
// owner's thread when it finishes, unless the owner has been destroyed by then.
template <typename T, typename Work, typename Done>
void run_in_background(QThreadPool& pool, QObject* owner, Work work, Done done) {
    auto* watcher = new QFutureWatcher<Result<T>>(owner);
    QObject::connect(watcher, &QFutureWatcher<Result<T>>::finished, owner,
                     [watcher, done = std::move(done)]() mutable {
                         Result<T> result = watcher->future().takeResult();
                         watcher->deleteLater();
                         done(std::move(result));
                     });
    watcher->setFuture(QtConcurrent::run(&pool, std::move(work)));
}

}  // namespace vantrel
