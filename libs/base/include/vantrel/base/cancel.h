// Stopping downloads from another thread.
//
// A download given a Cancel checks it from libcurl's progress callback and fails once it is set;
// cancel() also shuts down the sockets those downloads hold open, so one waiting on a silent
// server wakes at once instead of at its next progress tick (libcurl's are up to a second apart).
// A cancelled flag stays cancelled: later work under it fails at once and opens no connection.
// The download code of the feed fetcher and of the update client both speak through it.
#pragma once

#include <atomic>
#include <mutex>
#include <unordered_set>

namespace vantrel {

class Cancel {
public:
    Cancel() = default;
    Cancel(const Cancel&) = delete;
    Cancel& operator=(const Cancel&) = delete;

    void cancel();

    bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

    // For a download's socket callbacks: a new socket (-1 with errno set, or once cancelled),
    // and closing one. A socket is known here from its opening to its closing, never after, so
    // cancel() never touches a number the system has handed out again.
    int open_socket(int domain, int type, int protocol);
    int close_socket(int socket);

private:
    std::atomic_bool cancelled_{false};
    std::mutex mutex_;
    std::unordered_set<int> sockets_;  // guarded by mutex_
};

}  // namespace vantrel
