/*
 * Implements the request log and the fixture for tests that run the main window against a loopback
 * server. The log hooks in ahead of the server's routing and records paths on the server's thread,
 * while tests read them under the same mutex. The fixture attaches the log on construction, before
 * a feed is served or a view opened. Tests then add feeds, open a settled view and look up what
 * was stored.
 */
#include "wiring_testing.h"

#include <algorithm>

#include "commands_testing.h"
#include "window/input/keymap.h"

namespace vantrel::testing {

void RequestLog::attach(HttpServer& server) {
    server.server().set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response&) {
            std::lock_guard lock(mutex_);
            paths_.push_back(request.path);
            // Unhandled passes the request on to normal routing; the log only listens.
            return httplib::Server::HandlerResponse::Unhandled;
        });
}

int RequestLog::count(std::string_view path) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(paths_.begin(), paths_.end(), path));
}

std::vector<std::string> RequestLog::paths(std::string_view prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const std::string& path : paths_) {
        if (path.starts_with(prefix))
            found.push_back(path);
    }
    return found;
}

WiringTest::WiringTest() {
    install_keymap();
    log_->attach(server_);
}

std::int64_t WiringTest::add_served_feed(const std::string& path,
                                         const std::vector<std::string>& titles,
                                         std::optional<std::int64_t> folder) {
    // The served document holds only "served", so a refresh can add that item to the stored
    // `titles`.
    server_.serve(path, rss("Feed " + path, server_.url("/"), {"served"}), "application/rss+xml");
    const std::int64_t feed = add_feed(server_.url(path), folder);
    std::vector<NewItem> items;
    std::int64_t date = 1'700'000'000;
    for (const std::string& title : titles) {
        NewItem item;
        item.guid = title;
        item.title = title;
        item.link = "https://example.com/" + title;
        item.content = "<p>" + title + " text</p>";
        item.body = title + " text";
        // Each item is one second older than the one before, so `titles` run from newest to
        // oldest.
        item.published = date--;
        items.push_back(std::move(item));
    }
    EXPECT_TRUE(seed().upsert_items(feed, items));
    return feed;
}

ViewWindow WiringTest::open_settled(int width, int height) {
    ViewWindow window = open_view(width, height);
    EXPECT_TRUE(wait_for([&] { return window.reader->queued.empty(); }));
    EXPECT_TRUE(wait_idle(*window.reader));
    return window;
}

ItemSummary WiringTest::stored_item(const std::string& title) {
    auto items = seed().items(ListFilter::all());
    EXPECT_TRUE(items);
    // A failed query becomes an empty list here and ends in the failure below.
    for (const ItemSummary& item : items.value_or(std::vector<ItemSummary>{})) {
        if (item.title == title)
            return item;
    }
    ADD_FAILURE() << "no stored item " << title;
    return {};
}

}  // namespace vantrel::testing
