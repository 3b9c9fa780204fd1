// Helpers for the tests of refreshing and image loading: a loopback server whose routes can be
// changed at any time, that logs every request, can hold answers until the test lets them go,
// and counts how many feed requests it answered at once.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testing/http_server.h"

namespace vantrel::testing {

// An RSS 2.0 document with a title, a site link (none when empty) and items whose guid, title
// and text are the given titles.
std::string rss(const std::string& title, const std::string& site,
                const std::vector<std::string>& items);

// A PNG of that size, one colour.
std::string png(int width, int height);

class FeedServer {
public:
    FeedServer();
    // Lets every held request go first, so the server can stop.
    ~FeedServer();
    FeedServer(const FeedServer&) = delete;
    FeedServer& operator=(const FeedServer&) = delete;

    std::string url(const std::string& path) const { return server_.url(path); }

    // Answers `path` with status 200 and the body; any other path is answered 404.
    void serve(const std::string& path, std::string body, std::string type = "application/xml");

    // Answers `path` with the status and no body.
    void fail(const std::string& path, int status);

    // Requests of `path` wait until it is released (or every path is).
    void hold(const std::string& path);
    void release(const std::string& path);
    void release_all();

    // The paths asked for, in the order the requests came.
    std::vector<std::string> log() const;
    int count(const std::string& path) const;

    // Requests of paths starting with "/feed" being answered now, and the most there ever were.
    int feeds_in_progress() const;
    int most_feeds_at_once() const;

private:
    struct Answer {
        int status = 404;
        std::string body;
        std::string type;
    };

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::map<std::string, Answer> answers_;  // guarded by mutex_
    std::set<std::string> held_;             // guarded by mutex_
    std::vector<std::string> log_;           // guarded by mutex_
    int feeds_in_progress_ = 0;              // guarded by mutex_
    int most_feeds_ = 0;                     // guarded by mutex_
    HttpServer server_;
};

// Runs the event loop until `done` holds, for at most `ms` milliseconds; whether it held.
bool wait_until(const std::function<bool()>& done, int ms = 10'000);

// Runs the event loop for `ms` milliseconds.
void run_events(int ms);

}  // namespace vantrel::testing
