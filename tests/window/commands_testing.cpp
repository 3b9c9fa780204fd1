/*
 * Builds feed and page fixtures, runs the Qt event loop until background work settles, and holds
 * server responses behind a gate. open_reader installs the request log before the Reader exists,
 * waits out the opening refresh and then empties the log, so paths() reports later requests only.
 * Handlers run on server threads while the test runs the event loop, so the log and the gate are
 * each guarded by a mutex.
 */
#include "commands_testing.h"

#include <curl/curl.h>

#include <QFutureWatcher>
#include <QTest>

namespace vantrel {

void PrintTo(const Notice& notice, std::ostream* out) {
    *out << (notice.is_error ? "error \"" : "info \"") << notice.text << '"';
}

}  // namespace vantrel

namespace vantrel::testing {

namespace {

// Runs during static initialisation, before any test starts a thread; wait_for reports a failure,
// because an initialiser cannot fail a test.
const bool curl_ready = [] {
    return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}();

}  // namespace

std::string rss(std::string_view title, std::string_view site,
                const std::vector<std::string>& items) {
    std::string xml = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" +
                      std::string(title) + "</title><link>" + std::string(site) + "</link>";
    for (const std::string& item : items)
        xml += "<item><title>" + item + "</title><guid>" + item + "</guid></item>";
    return xml + "</channel></rss>";
}

std::string blog_index(int posts) {
    std::string html = "<!doctype html><html><head><title>A blog</title></head><body>";
    for (int i = 1; i <= posts; ++i) {
        const std::string n = std::to_string(i);
        html += "<article><h2><a href=\"/posts/p" + n + "\">Post " + n +
                "</a></h2><p>Summary of post " + n + ".</p></article>";
    }
    return html + "</body></html>";
}

bool wait_for(const std::function<bool()>& done) {
    EXPECT_TRUE(curl_ready);
    return QTest::qWaitFor(done, 10'000);
}

// Idle means that no future watcher is left among the Reader's descendants, since findChildren
// searches recursively.
bool wait_idle(const Reader& reader) {
    return wait_for([&] { return reader.findChildren<QFutureWatcherBase*>().isEmpty(); });
}

void Gate::open() {
    {
        // Setting the flag under the lock keeps a waiter from missing the wake-up between its
        // check and its sleep.
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    opened_.notify_all();
}

void Gate::wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
}

Reader& CommandsTest::open_reader() {
    // Every request the server sees is counted and logged.
    server_.server().set_pre_routing_handler(
        [log = log_](const httplib::Request& request, httplib::Response&) {
            std::lock_guard lock(log->mutex);
            log->paths.push_back(request.path);
            return httplib::Server::HandlerResponse::Unhandled;
        });
    window = std::make_unique<QWidget>();
    reader = new Reader(window.get());
    // Opening refreshes every subscription: the tests count what their commands ask for after it.
    EXPECT_TRUE(wait_for([&] { return reader->queued.empty(); }));
    // The log may be cleared only after both waits, or opening requests would count as the test's.
    EXPECT_TRUE(wait_idle(*reader));
    std::lock_guard lock(log_->mutex);
    log_->paths.clear();
    return *reader;
}

std::vector<std::string> CommandsTest::paths() const {
    std::lock_guard lock(log_->mutex);
    return log_->paths;
}

void CommandsTest::serve_gated(const std::string& path, std::string body, std::string content_type,
                               Gate& gate) {
    // The gate is captured by reference and must outlive the route's last request.
    server_.server().Get(path,
                         [&gate, body = std::move(body), content_type = std::move(content_type)](
                             const httplib::Request&, httplib::Response& response) {
                             gate.wait();
                             response.set_content(body, content_type);
                         });
}

void CommandsTest::type(std::string_view text) {
    ASSERT_TRUE(reader->edit);
    reader->edit->buffer.insert(text);
}

}  // namespace vantrel::testing
