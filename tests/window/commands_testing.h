// Helpers for the tests of the Reader's commands: a Reader inside a window (prompts and dialogs
// need one), feeds and pages on a loopback server, responses held back until a test lets them
// go, and waiting on the event loop for background results.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <QWidget>

#include "reader_testing.h"
#include "testing/http_server.h"

namespace vantrel {

// Notices in test failures.
void PrintTo(const Notice& notice, std::ostream* out);

}  // namespace vantrel

namespace vantrel::testing {

// An RSS 2.0 document with that title and site, and one item per title (guid = title).
std::string rss(std::string_view title, std::string_view site,
                const std::vector<std::string>& items);

// A blog index without a feed: enough linked posts for discovery to follow it as a page.
std::string blog_index(int posts);

// Runs the event loop until `done` holds or ten seconds passed; gives `done()` at the end.
bool wait_for(const std::function<bool()>& done);

// Runs the event loop until the Reader has applied (or dropped) every background result.
bool wait_idle(const Reader& reader);

// Holds the responses of a route until it is opened. Open it before the server goes: the
// server waits for the answers it is holding when it is destroyed.
class Gate {
public:
    ~Gate() { open(); }

    void open();

    // For a handler: returns once the gate is open.
    void wait();

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;  // guarded by mutex_
};

// A ReaderTest whose Reader lives in a window, with a server for feeds and pages.
class CommandsTest : public ReaderTest {
protected:
    // A Reader on the test's database, inside `window`.
    Reader& open_reader();

    // Serves `body` at `path`, answering only once `gate` is open.
    void serve_gated(const std::string& path, std::string body, std::string content_type,
                     Gate& gate);

    // The paths of the requests the server has seen since the Reader's opening refresh ended,
    // in the order they came, and their number.
    std::vector<std::string> paths() const;

    int requests() const { return static_cast<int>(paths().size()); }

    // Types the text into the open edit field, replacing its selection.
    void type(std::string_view text);

    HttpServer server_;

    struct Log {
        std::mutex mutex;
        std::vector<std::string> paths;  // guarded by mutex
    };

    std::shared_ptr<Log> log_ = std::make_shared<Log>();
    std::unique_ptr<QWidget> window;  // owns the Reader
    Reader* reader = nullptr;
    // Declared last: opened before the Reader and the server go.
    Gate gate_a;
    Gate gate_b;
};

}  // namespace vantrel::testing
