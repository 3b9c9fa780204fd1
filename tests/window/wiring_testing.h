// Helpers for the tests that drive the main window end to end: a loopback server that keeps the
// path of every request (the log the tests check), and a view on a database whose subscriptions
// that server serves.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "reader_testing.h"
#include "testing/http_server.h"
#include "views_testing.h"

namespace vantrel::testing {

// The paths a server was asked for, in order; filled from the server's thread.
class RequestLog {
public:
    // Starts logging every request of `server`; call before its first request.
    void attach(HttpServer& server);

    // How many requests asked for this path.
    int count(std::string_view path) const;

    // Every path asked for that starts with `prefix`, in order.
    std::vector<std::string> paths(std::string_view prefix) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> paths_;  // guarded by mutex_
};

class WiringTest : public ReaderTest {
protected:
    WiringTest();

    // A subscription at `path` of the server (an RSS feed with one item "served"), holding the
    // stored items `titles`, unread, each with content "<p>{title} text</p>" and a link.
    std::int64_t add_served_feed(const std::string& path, const std::vector<std::string>& titles,
                                 std::optional<std::int64_t> folder = {});

    // The view on the test's database, once the refresh of its opening has finished.
    ViewWindow open_settled(int width = 1200, int height = 760);

    // The stored item titled `title`.
    ItemSummary stored_item(const std::string& title);

    HttpServer server_;
    std::shared_ptr<RequestLog> log_ = std::make_shared<RequestLog>();
};

}  // namespace vantrel::testing
