/*
 * Drives the HTTP client through real exchanges with servers the tests start in their own process,
 * then checks the helpers that clean up addresses and pick link tags out of HTML. A test sets up
 * routes or fixed bytes, calls get, and looks at a result that holds either a download or an error
 * whose text is compared, often word for word. RawServer is for answers that must be exact to the
 * byte, HeldServer for a download that must be caught while it waits. Cancellation travels by
 * thread: a CancelScope sets the flag that get obeys on that thread.
 */
#include "retrieval/http.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testing/http_server.h"

namespace vantrel::fetch {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// libcurl's global set-up, once for the whole program, as main does.
const bool curl_ready = [] {
    // Runs while the program's static objects are set up, before any test has started a thread.
    // curl_global_init isn't guaranteed to be thread-safe in every build of libcurl, so it has to
    // come before the servers and downloads.
    return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}();

// A server that answers every request with the same bytes, written as given: cpp-httplib always
// writes its own reason phrase, and these tests need the status line exactly.
class RawServer {
public:
    explicit RawServer(std::string response) : response_(std::move(response)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port stays 0 and bind lets the kernel pick a free one; getsockname then
        // reads back which one it was. Test programs running side by side therefore don't fight
        // over a fixed port.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        listen(listener_, 8);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, once the socket listens and the other members are set, since serve() reads
        // them from the new thread. A client that connects before the thread first polls waits in
        // the listen queue.
        thread_ = std::thread([this] { serve(); });
    }

    ~RawServer() {
        // The order matters: the flag ends the loop, join waits until serve() has let go of the
        // socket, and only then is it closed. Closing first could leave the thread polling a
        // descriptor number that has been given to something else.
        stop_ = true;
        thread_.join();
        close(listener_);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    void serve() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            // Waits at most 20 ms at a time, so stop_ is looked at again even when no client
            // comes. A plain accept would block, and the join in the destructor with it.
            if (poll(&waiting, 1, 20) <= 0)
                continue;
            int connection = accept(listener_, nullptr, nullptr);
            if (connection < 0)
                continue;
            std::string request;
            char buffer[4096];
            // Reads up to the blank line that ends the request's headers before answering. Closing
            // a socket with unread input can reset the connection, and the client might then lose
            // the response. The search covers all bytes so far, as the blank line may be split
            // between two reads.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = recv(connection, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            // MSG_NOSIGNAL turns a write to a client that has gone into an error return instead of
            // a SIGPIPE, which would end the whole test program. An empty response_ sends nothing,
            // so the client sees just the close.
            send(connection, response_.data(), response_.size(), MSG_NOSIGNAL);
            close(connection);
        }
    }

    std::string response_;
    int listener_ = -1;
    int port_ = 0;
    // Atomic because the destructor sets it on the test's thread while serve() reads it on its
    // own.
    std::atomic_bool stop_{false};
    std::thread thread_;
};

TEST(HttpGet, ErrorStatusCarriesTheReasonPhraseAsSent) {
    struct Case {
        const char* status_line;
        const char* error;
    };

    // The message is "HTTP ", the code, one space and the phrase; the space stays when the phrase
    // is empty, and spaces inside the phrase are kept. In the "Bad ... Gateway" case a byte that
    // isn't UTF-8, a control character, a text direction mark and U+FFFD all drop out, which
    // leaves the two spaces around them side by side. Letters outside ASCII stay, and a cut phrase
    // ends in an ellipsis.
    const Case cases[] = {
        {"HTTP/1.1 404 Not Found", "HTTP 404 Not Found"},
        {"HTTP/1.1 404", "HTTP 404 "},
        {"HTTP/1.1 404 ", "HTTP 404 "},
        {"HTTP/1.1 503 Back  Soon, Maybe", "HTTP 503 Back  Soon, Maybe"},
        {"HTTP/1.0 410 Gone", "HTTP 410 Gone"},
        // Status lines libcurl reads as 404 too: an error, not a body.
        {"HTTP/1.1  404 Not Found", "HTTP 404 Not Found"},
        {"HTTP/1.1 404\tNot Found", "HTTP 404 Not Found"},
        {"HTTP/1.1 404Not Found", "HTTP 404 Not Found"},
        // Of a phrase that is no text, only what prints; a long one is cut short.
        {"HTTP/1.1 500 Bad \xff\x01\xe2\x80\xae\xef\xbf\xbd Gateway", "HTTP 500 Bad  Gateway"},
        {"HTTP/1.1 404 Nicht gefunden \xc3\xa4", "HTTP 404 Nicht gefunden \xc3\xa4"},
        {"HTTP/1.1 500 0123456789012345678901234567890123456789012345678901234567890123456789",
         "HTTP 500 0123456789012345678901234567890123456789012345678\u2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status_line);
        // The body is exactly the five bytes announced, so the transfer itself succeeds and the
        // status alone makes get fail.
        RawServer server(std::string(c.status_line) +
                         "\r\nContent-Length: 5\r\nConnection: close\r\n\r\noops!");
        auto result = get(server.url());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.error);
    }
}

TEST(HttpGet, SuccessGivesBodyAndAddress) {
    // The explicit length 3 keeps the zero byte: built from the literal alone, the string would
    // end after "a". The body must come back by length, not as a C string.
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\n" +
                     std::string("a\0b", 3));
    auto result = get(server.url());
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->url, server.url());
    EXPECT_EQ(result->body, std::string("a\0b", 3));
}

TEST(HttpGet, SendsOnlyTheUserAgent) {
    testing::HttpServer server;
    server.server().Get("/", [](const httplib::Request& request, httplib::Response& response) {
        // Joins three header values with bars; a header that wasn't sent reads as an empty string.
        // Nothing after the first bar thus means neither a language nor a cache condition was
        // sent. The expected text holds the client's version number and has to change along with
        // it.
        response.set_content(request.get_header_value("User-Agent") + "|" +
                                 request.get_header_value("Accept-Language") + "|" +
                                 request.get_header_value("If-None-Match"),
                             "text/plain");
    });
    auto result = get(server.url("/"));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->body, "Vantrel/0.1.4||");
}

TEST(HttpGet, FinalAddressIsTheLastRedirectTarget) {
    testing::HttpServer server;
    server.redirect("/old", "/new?x=1", 301);
    // Routes match on the path alone, so /new also answers /new?x=1. The query must still appear
    // in the address reported.
    server.serve("/new", "here");
    auto result = get(server.url("/old"));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->url, server.url("/new?x=1"));
    EXPECT_EQ(result->body, "here");
}

// A chain /r0 -> /r1 -> ... -> /r{n} that ends in a body.
void serve_chain(testing::HttpServer& server, int redirects) {
    // With redirects = 5, /r0 to /r4 redirect and /r5 holds the body. With 0 the loop does nothing
    // and /r0 is the body itself.
    for (int i = 0; i < redirects; ++i)
        server.redirect("/r" + std::to_string(i), "/r" + std::to_string(i + 1));
    server.serve("/r" + std::to_string(redirects), "end");
}

// Together with the next test this pins the limit from both sides: five redirects are followed, a
// sixth fails.
TEST(HttpGet, FollowsFiveRedirects) {
    testing::HttpServer server;
    serve_chain(server, 5);
    auto result = get(server.url("/r0"));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->body, "end");
    EXPECT_EQ(result->url, server.url("/r5"));
}

TEST(HttpGet, SixRedirectsFailWithTheClientsText) {
    testing::HttpServer server;
    serve_chain(server, 6);
    auto result = get(server.url("/r0"));
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error().message, HasSubstr("redirects"));
    // The failure must speak of the redirects, not pass off the status of the last redirect answer
    // as an HTTP error.
    EXPECT_THAT(result.error().message, Not(HasSubstr("HTTP")));
}

TEST(HttpGet, OnlyHttpAndHttpsAreFetched) {
    testing::HttpServer server;
    server.redirect("/to-file", "file:///etc/passwd");
    server.redirect("/to-ftp", "ftp://127.0.0.1/x");
    server.redirect("/to-other", "other:thing");
    // The first three addresses are fine in themselves and lead to a refused scheme only through
    // the redirect; the other three are refused as given. Both ways must end in the same text.
    for (std::string address :
         {server.url("/to-file"), server.url("/to-ftp"), server.url("/to-other"),
          std::string("file:///etc/passwd"), std::string("ftp://127.0.0.1/"),
          std::string("gopher://127.0.0.1/")}) {
        SCOPED_TRACE(address);
        auto result = get(address);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "only http and https URLs are supported");
    }
}

TEST(HttpGet, AnAddressWithoutSchemeIsRefused) {
    testing::HttpServer server;
    server.serve("/ok", "fine", "text/plain");
    // Cuts off the scheme and leaves host, port and path. The server is up and would answer /ok,
    // so if libcurl were left to guess http for such an address, get would succeed and the test
    // would fail.
    const std::string host = server.url("/ok").substr(std::string("http://").size());
    for (const std::string& address : {host, "//" + host, " " + host}) {
        SCOPED_TRACE(address);
        auto result = get(address);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "only http and https URLs are supported");
    }
    // An http address the URL parser refuses still goes to libcurl, which says why.
    auto bad = get("http://exa mple.org/");
    ASSERT_FALSE(bad);
    // The wording here is libcurl's and may differ between its versions, so the test only rules
    // out the scheme message.
    EXPECT_NE(bad.error().message, "only http and https URLs are supported");
}

TEST(HttpGet, KeepsTheCharsetOfTheContentType) {
    // The parameter's name is matched in any case, spaces around the equals sign are allowed, and
    // quotes are taken off the value. An empty value counts as no charset: the last case would
    // fail on an empty string, since nullopt equals only nullopt.
    const struct {
        const char* content_type;
        std::optional<std::string> charset;
    } cases[] = {
        {"text/html; charset=ISO-8859-1", "ISO-8859-1"},
        {"text/html;Charset=\"windows-1252\" ; q=1", "windows-1252"},
        {"text/html; format=flowed; charset = koi8-r", "koi8-r"},
        {"text/html", std::nullopt},
        {"text/html; charset=", std::nullopt},
    };

    testing::HttpServer server;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        server.serve("/" + std::to_string(i), "x", cases[i].content_type);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].content_type);
        auto result = get(server.url("/" + std::to_string(i)));
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->charset, cases[i].charset);
    }
}

TEST(HttpGet, WhichFailuresAreLasting) {
    // The verdict comes from the message text alone, so rewording an error elsewhere can change
    // it. 408 and 429 ask the client to try later and so aren't lasting, unlike the other 4xx
    // codes here. The "HTTP/2 stream" text begins like a status error but carries no status, and
    // must not be read as one.
    const struct {
        const char* message;
        bool lasting;
    } cases[] = {
        {"HTTP 404 Not Found", true},
        {"HTTP 410 ", true},
        {"HTTP 451 Unavailable For Legal Reasons", true},
        {"HTTP 408 Request Timeout", false},
        {"HTTP 429 Too Many Requests", false},
        {"HTTP 500 Internal Server Error", false},
        {"HTTP 503 ", false},
        {"the response is too large", true},
        {"only http and https URLs are supported", true},
        {"Operation timed out after 20000 milliseconds with 0 bytes received", false},
        {"Could not resolve host: example.invalid", false},
        {"HTTP/2 stream 1 was not closed cleanly: PROTOCOL_ERROR (err 1)", false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(is_lasting(Error{c.message}), c.lasting);
    }
}

// libcurl reports an answer without a status line (HTTP/0.9, or no HTTP at all) with the same
// code as a refused scheme; on an http address that is a malformed response, not a scheme. The
// message names the server that sent it, after any redirect.
TEST(HttpGet, AnAnswerWithoutStatusLineIsNotHttp) {
    RawServer junk("SSH-2.0-OpenSSH_9.2\r\n\r\nnot http");
    testing::HttpServer server;
    server.redirect("/to-junk", junk.url());
    const std::string place = place_of(junk.url());
    for (const std::string& address : {junk.url(), server.url("/to-junk")}) {
        SCOPED_TRACE(address);
        auto result = get(address);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "the answer from " + place + " isn't HTTP");
    }
}

// Fault mended: failures before any answer showed libcurl's and the TLS library's texts
// ("OpenSSL/3.0.19: error:0A00010B:SSL routines::wrong version number", "Failed to connect to
// 127.0.0.1 port 9 after 0 ms: Couldn't connect to server"). They are said in plain words, naming
// the server; those where plain http might still answer are told apart.
TEST(HttpGet, FailuresBeforeAnAnswerInPlainWords) {
    testing::HttpServer plain;
    plain.serve("/ok", "fine", "text/plain");
    const std::string plain_place = place_of(plain.url("/"));
    int closed_port = 0;
    {
        // Started only to get a port number that was free a moment ago. The server is gone at the
        // end of this block, so a connection to that port is refused; the number has to be read
        // before then.
        testing::HttpServer closed;
        closed_port = closed.port();
    }
    const std::string closed = "127.0.0.1:" + std::to_string(closed_port);
    RawServer silent("");  // takes the request and closes without a word

    // The flag is true only where an https address got no secure connection: the first case speaks
    // TLS to a plain http server, the second finds nobody listening. The same closed port over
    // http gives false, as there is no plainer scheme left to try, and so does a 404, which is an
    // answer.
    const struct {
        std::string address;
        std::string error;
        bool no_secure_answer;
    } cases[] = {
        {"https://" + plain_place + "/ok",
         plain_place + " didn't answer over https (no secure connection could be made)", true},
        {"https://" + closed + "/", closed + " didn't answer over https (couldn't connect)", true},
        {"http://" + closed + "/", "couldn't connect to " + closed, false},
        {silent.url(), place_of(silent.url()) + " closed the connection without answering", false},
        {plain.url("/missing"), "HTTP 404 Not Found", false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto result = get(c.address);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.error);
        EXPECT_THAT(result.error().message, Not(HasSubstr("SSL")));
        EXPECT_EQ(is_no_secure_answer(result.error()), c.no_secure_answer);
    }
    // The host is put in lower case and a port that is the scheme's default is left out; another
    // port stays, as do the brackets of an IPv6 host.
    EXPECT_EQ(place_of("https://Example.COM:443/x"), "example.com");
    EXPECT_EQ(place_of("http://[::1]:8080/"), "[::1]:8080");
}

TEST(HttpGet, BodyCapIsTwentyMebibytes) {
    testing::HttpServer server;
    // The two sizes sit on either side of the limit: a body of exactly kMaxBodySize bytes passes,
    // one byte more fails.
    server.serve("/fits", std::string(kMaxBodySize, 'x'), "application/octet-stream");
    server.serve("/over", std::string(kMaxBodySize + 1, 'x'), "application/octet-stream");

    auto fits = get(server.url("/fits"));
    ASSERT_TRUE(fits) << fits.error().message;
    EXPECT_EQ(fits->body.size(), kMaxBodySize);

    auto over = get(server.url("/over"));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, "the response is too large");
}

TEST(HttpGet, ErrorStatusWinsOverAnOversizedBody) {
    testing::HttpServer server;
    server.server().Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.status = 500;
        // Both failures apply to this answer, and which one is reported matters: is_lasting counts
        // an oversized response as lasting but a 500 as passing.
        response.set_content(std::string(kMaxBodySize + 10, 'x'), "text/plain");
    });
    auto result = get(server.url("/"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "HTTP 500 Internal Server Error");
}

TEST(HttpGet, DeadlineCoversTheWholeExchange) {
    testing::HttpServer server;
    server.server().Get("/slow", [](const httplib::Request&, httplib::Response& response) {
        // The three times belong together: the deadline of 300 ms must strike while the handler
        // sleeps for 1500 ms, and the 1200 ms bound below shows that get didn't wait for the
        // answer. Keep the bound between the other two when changing any of them.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        response.set_content("late", "text/plain");
    });
    auto started = std::chrono::steady_clock::now();
    auto result = detail::get(server.url("/slow"), std::chrono::milliseconds(300));
    // Taken before the server is destroyed, so time spent shutting it down doesn't count.
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message,
              "the download from " + place_of(server.url("/")) + " timed out after 0.3 seconds");
    EXPECT_LT(took, std::chrono::milliseconds(1200));
}

TEST(HttpGet, UnreachableServerGivesTheClientsText) {
    int port = 0;
    {
        testing::HttpServer closed;
        port = closed.port();
    }
    auto result = get("http://127.0.0.1:" + std::to_string(port) + "/");
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().message.empty());
    // "HTTP " with the space is how status errors begin, and no status ever came here.
    EXPECT_THAT(result.error().message, Not(HasSubstr("HTTP ")));
}

// A server whose /held answers only once the test lets it, so a download can be caught waiting.
class HeldServer {
public:
    HeldServer() {
        // Counts the request before it blocks, so wait_for_requests can return while the answer is
        // still held back. The wait gives up the mutex, which is what lets the test's thread read
        // the count and call release.
        server_.server().Get("/held", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(mutex_);
            ++requests_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
            response.set_content("late", "text/plain");
        });
    }

    // A handler still waiting would never return and would hold up the server's shutdown, so it's
    // let go before the members are destroyed.
    ~HeldServer() { release(); }

    std::string url() const { return server_.url("/held"); }

    // Waits up to five seconds for the n-th request.
    bool wait_for_requests(int n) {
        std::unique_lock lock(mutex_);
        // Requests that came before the call count too, as the condition is checked before
        // waiting. Returns false if the time runs out first.
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return requests_ >= n; });
    }

    int requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    void release() {
        // Setting the flag under the mutex means a handler can't miss the wake-up between checking
        // released_ and going to sleep. The flag is never cleared: later requests are answered at
        // once, and a second call changes nothing.
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int requests_ = 0;       // guarded by mutex_
    bool released_ = false;  // guarded by mutex_
    // Declared last, so destroyed first: its handlers use the mutex, the condition variable and
    // the fields above, which must outlive them.
    testing::HttpServer server_;
};

TEST(HttpCancel, EndsADownloadWaitingOnASilentServerAtOnce) {
    HeldServer server;
    auto cancel = std::make_shared<Cancel>();
    std::optional<Result<Download>> result;
    std::chrono::steady_clock::time_point ended;
    std::thread download([&] {
        // Opened inside the download's own thread, because a scope covers only the thread it is
        // made on. The flag is shared, so the test's thread can still set it through its own
        // pointer.
        CancelScope scope(cancel);
        result = get(server.url());
        ended = std::chrono::steady_clock::now();
    });
    ASSERT_TRUE(server.wait_for_requests(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // into libcurl's wait
    const auto cancelled = std::chrono::steady_clock::now();
    cancel->cancel();
    download.join();
    // Two questions in one: the outer optional says the thread stored a result, the inner test
    // that this result is an error. The join above makes it sound to read result and ended here
    // without a lock.
    ASSERT_TRUE(result && !*result);
    EXPECT_EQ(result->error().message, "cancelled");
    // Far less than libcurl's progress tick (a second) or the deadline.
    EXPECT_LT(ended - cancelled, std::chrono::milliseconds(500));

    // Later downloads under the flag never reach the server; others are not touched.
    {
        // The flag stays set after cancel(), so a new scope with the same flag refuses the
        // download from the start. The count of 1 checked below shows that no second request went
        // out.
        CancelScope scope(cancel);
        auto again = get(server.url());
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().message, "cancelled");
    }
    EXPECT_EQ(server.requests(), 1);
    // Needed before the next get, which would otherwise sit in the handler until its deadline.
    server.release();
    auto free = get(server.url());
    ASSERT_TRUE(free) << free.error().message;
    EXPECT_EQ(free->body, "late");
}

// The innermost scope decides, and its end brings back the one around it, or null when there is
// none. For work handed to another thread, the scope has to be opened there.
TEST(HttpCancel, ScopesNestAndFollowTheThread) {
    auto outer = std::make_shared<Cancel>();
    auto inner = std::make_shared<Cancel>();
    EXPECT_EQ(current_cancel(), nullptr);
    {
        CancelScope first(outer);
        {
            CancelScope second(inner);
            EXPECT_EQ(current_cancel(), inner);
            // Started while two scopes are open here, yet the new thread sees none: the flag isn't
            // inherited.
            std::thread([] { EXPECT_EQ(current_cancel(), nullptr); }).join();
        }
        EXPECT_EQ(current_cancel(), outer);
    }
    EXPECT_EQ(current_cancel(), nullptr);
}

TEST(Normalize, Cases) {
    struct Case {
        const char* input;
        const char* expected;  // the address, or the error text
        bool ok;
    };

    const Case cases[] = {
        {"  Example.COM \t", "https://example.com/", true},
        {"\u00a0example.com/a b\u3000", "https://example.com/a%20b", true},
        {"HTTP://Example.com/Path", "http://example.com/Path", true},
        {"https://example.com:8080/feed.xml?x=1", "https://example.com:8080/feed.xml?x=1", true},
        {"", "enter a URL", false},
        {" \n\u2003", "enter a URL", false},
        {"ftp://example.com/", "only http and https URLs are supported", false},
        {"javascript://alert(1)", "only http and https URLs are supported", false},
        {"https://", "not a valid URL (empty host)", false},
        {"example.com:99999", "not a valid URL (invalid port number)", false},
        {"example.com/?u=https://other.org/", "not a valid URL (relative URL without a base)",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        auto result = normalize(c.input);
        if (c.ok) {
            ASSERT_TRUE(result) << result.error().message;
            EXPECT_EQ(*result, c.expected);
        } else {
            ASSERT_FALSE(result) << *result;
            EXPECT_EQ(result.error().message, c.expected);
        }
    }
}

TEST(Resolve, Cases) {
    struct Case {
        const char* base;
        const char* href;
        std::optional<std::string> expected;
    };

    // Entities are decoded before the address is joined to the base: "&amp;lt;" becomes "&lt;",
    // then "<", and leaves as %3C. Only the named ones shown and &#39; are decoded; &#60; and
    // &apos; pass through unchanged. A bad base matters only to a relative href, as a complete
    // address doesn't need it.
    const Case cases[] = {
        {"https://a.org/blog/post", "feed.xml?a=1&amp;b=2", "https://a.org/blog/feed.xml?a=1&b=2"},
        {"https://a.org/blog/", "../x?q=&quot;&#39;&lt;&gt;", "https://a.org/x?q=%22%27%3C%3E"},
        // Decoded in order, so a twice-escaped reference is decoded twice.
        {"https://a.org/", "/?q=&amp;lt;", "https://a.org/?q=%3C"},
        {"https://a.org/", "/?q=&#60;&apos;", "https://a.org/?q=&#60;&apos;"},
        {"https://a.org/a/", "//cdn.org/i.png", "https://cdn.org/i.png"},
        {"not an address", "/feed", std::nullopt},
        {"not an address", "https://b.org/feed", "https://b.org/feed"},
        {"https://a.org/", "https://[bad/", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        EXPECT_EQ(resolve(c.base, c.href), c.expected);
    }
}

TEST(Attributes, Cases) {
    struct Case {
        const char* text;
        Attributes expected;
    };

    // Names are put in lower case, values kept as written, entities included; resolve decodes
    // those. A bare name gets an empty value, and repeated names all stay, in order. An equals
    // sign where a name should begin ends the scan, so "=x rel=icon" gives nothing, but after "x="
    // it belongs to the value. In the third case the raw string ends at the bracket and quote, so
    // the input's own quote is never closed and the value runs to the end.
    const Case cases[] = {
        {R"( rel="icon" SIZES='32x32' href=/i.png/)",
         {{"rel", "icon"}, {"sizes", "32x32"}, {"href", "/i.png/"}}},
        {"=x rel=icon", {}},
        {R"( href="/a b)", {{"href", "/a b"}}},
        {"async defer", {{"async", ""}, {"defer", ""}}},
        {" / rel = 'a\"b' /", {{"rel", "a\"b"}}},
        {"rel=a\"b'c x", {{"rel", "a\"b'c"}, {"x", ""}}},
        {"href=", {{"href", ""}}},
        {"a=1 a=2", {{"a", "1"}, {"a", "2"}}},
        {"\u00a0title=\u00c9t\u00e9\u2003lang=fr", {{"title", "\u00c9t\u00e9"}, {"lang", "fr"}}},
        {"href=&amp;x", {{"href", "&amp;x"}}},
        {"x= =y", {{"x", "=y"}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(attributes(c.text), c.expected);
    }
}

TEST(LinkTags, ScansEveryLinkTagAsText) {
    // A tag is found by the bare text "<link" in any case, even in comments and scripts. "<linked
    // data-x=1>" therefore counts too, and its leftover "ed" becomes an attribute. The tag ends at
    // the first ">", quoted or not, so href="a>b" yields "a"; one that is never closed runs to the
    // end of the text.
    std::string html =
        "<HEAD><LINK REL=Alternate HREF=/Feed>"
        "<!-- <link rel=old> --><script>'<link href=x>'</script>"
        "<linked data-x=1><link href=\"a>b\">"
        "<link rel=last";
    std::vector<Attributes> expected = {
        {{"rel", "Alternate"}, {"href", "/Feed"}},
        {{"rel", "old"}},
        {{"href", "x"}},
        {{"ed", ""}, {"data-x", "1"}},
        {{"href", "a"}},
        {{"rel", "last"}},
    };
    EXPECT_EQ(link_tags(html), expected);
    EXPECT_TRUE(link_tags("<p>no links</p>").empty());
}

TEST(Attribute, TakesTheFirstOfThatName) {
    // attributes() keeps duplicates, so this is where the first one wins. A missing name gives
    // nullopt, which stays distinct from a name present with an empty value.
    Attributes list = {{"rel", "a"}, {"href", "1"}, {"href", "2"}};
    EXPECT_EQ(attribute(list, "href"), "1");
    EXPECT_EQ(attribute(list, "type"), std::nullopt);
}

}  // namespace
}  // namespace vantrel::fetch
