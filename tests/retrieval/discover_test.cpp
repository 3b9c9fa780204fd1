// Discovery and page subscriptions against a loopback server.
#include "retrieval/discover.h"

#include <map>
#include <mutex>
#include <string>

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "retrieval/feeds.h"
#include "retrieval/http.h"
#include "retrieval/page.h"
#include "store/db.h"
#include "testing/http_server.h"
#include "vantrel/base/utf8.h"

namespace vantrel::fetch {
namespace {

using ::testing::StartsWith;

const bool curl_ready = [] {
    return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}();

const char* const kFeed =
    "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>The feed</title>"
    "<link>https://site.example/</link><item><title>One</title><guid>g1</guid></item>"
    "</channel></rss>";

// A blog index: `count` articles linking to /posts/p1 ... with a summary each.
std::string index_page(int count, std::string_view extra_head = "") {
    std::string html = "<!doctype html><html><head><title>A  blog</title>" +
                       std::string(extra_head) + "</head><body>";
    for (int i = 1; i <= count; ++i) {
        std::string n = std::to_string(i);
        html += "<article><h2><a href=\"/posts/p" + n + "\">Post " + n +
                "</a></h2><p>Summary of post " + n + " & more words.</p></article>";
    }
    return html + "</body></html>";
}

std::string post_page(int n) {
    return "<html><body><nav>menu</nav><article><p>Post " + std::to_string(n) + " body " +
           std::string(200, 'x') + "</p><script>track()</script></article></body></html>";
}

// Serves the index and its post pages, counting the downloads of each post.
class Blog {
public:
    explicit Blog(int count) {
        server_.serve("/", index_page(count));
        server_.server().Get(R"(/posts/p(\d+))",
                             [this](const httplib::Request& request, httplib::Response& response) {
                                 int n = std::stoi(request.matches[1]);
                                 {
                                     std::lock_guard lock(mutex_);
                                     ++hits_[n];
                                 }
                                 response.set_content(post_page(n), "text/html");
                             });
    }

    std::string url(std::string_view path = "/") const { return server_.url(path); }

    std::map<int, int> hits() {
        std::lock_guard lock(mutex_);
        return hits_;
    }

private:
    testing::HttpServer server_;
    std::mutex mutex_;
    std::map<int, int> hits_;  // guarded by mutex_
};

TEST(Discover, AFeedAddressIsTheFeed) {
    testing::HttpServer server;
    server.serve("/feed.xml", kFeed, "application/rss+xml");
    auto parsed = discover("  " + server.url("/feed.xml") + " ");
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->url, server.url("/feed.xml"));
    EXPECT_FALSE(parsed->page);
    EXPECT_EQ(parsed->title, "The feed");
    ASSERT_EQ(parsed->items.size(), 1u);
}

TEST(Discover, AdvertisedFeedResolvedAgainstTheFinalAddress) {
    testing::HttpServer server;
    server.redirect("/start", "/blog/index.html");
    server.serve("/blog/index.html",
                 "<html><head><link rel=alternate type=text/xml href=/wrong.xml>"
                 "<link rel=\"ALTERNATE stylesheet\" type=\" Application/Atom+XML \" "
                 "href=\"feed?a=1&amp;b=2\">"
                 "<link rel=alternate type=application/rss+xml href=/second.xml></head></html>");
    server.server().Get(
        "/blog/feed", [](const httplib::Request& request, httplib::Response& response) {
            if (request.get_param_value("a") == "1" && request.get_param_value("b") == "2")
                response.set_content(kFeed, "application/atom+xml");
            else
                response.status = 400;
        });
    auto parsed = discover(server.url("/start"));
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->url, server.url("/blog/feed?a=1&b=2"));
    EXPECT_FALSE(parsed->page);
}

TEST(Discover, OnlyTheFirstAdvertisedFeedIsTried) {
    testing::HttpServer server;
    server.serve("/",
                 "<link rel=alternate type=application/rss+xml href=/missing.xml>"
                 "<link rel=alternate type=application/rss+xml href=/feed.xml>");
    server.serve("/feed.xml", kFeed, "application/rss+xml");
    auto parsed = discover(server.url("/"));
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message, "HTTP 404 Not Found");
}

TEST(Discover, APageWithoutFeedBecomesAPageSubscription) {
    Blog blog(4);
    auto parsed = discover(blog.url("/"));
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_TRUE(parsed->page);
    EXPECT_EQ(parsed->url, blog.url("/"));
    EXPECT_EQ(parsed->site_url, blog.url("/"));
    EXPECT_EQ(parsed->title, "A blog");
    ASSERT_EQ(parsed->items.size(), 4u);
    EXPECT_EQ(parsed->items[0].guid, blog.url("/posts/p4"));  // the last listed first
    EXPECT_EQ(parsed->items[3].title, "Post 1");
}

TEST(Discover, Failures) {
    testing::HttpServer server;
    server.serve("/text", "Service temporarily unavailable", "text/plain");
    server.serve("/few", index_page(2));
    // Fault: a byte-order mark, an XML declaration or a comment before <html> hid the page.
    server.serve("/prolog",
                 "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- generated -->\n"
                 "<!-- by hand --><HTML><body><p>Nothing here</p></body></HTML>");
    server.serve("/long", "\n" + std::string(100, ' ') + "<html>" + std::string(100, 'x'));

    const struct {
        std::string input;
        std::string error;
    } cases[] = {
        {"", "enter a URL"},
        {"ftp://example.com/", "only http and https URLs are supported"},
        {server.url("/missing"), "HTTP 404 Not Found"},
        {server.url("/few"), "no feed found on that page"},
        {server.url("/prolog"), "no feed found on that page"},
        {server.url("/long"), "no feed found on that page"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto parsed = discover(c.input);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().message, c.error);
    }
    auto text = discover(server.url("/text"));
    ASSERT_FALSE(text);
    EXPECT_THAT(text.error().message, StartsWith("not a feed ("));
}

// An address typed without a scheme is tried as https. A server that speaks only plain http
// fails that in the TLS handshake: the failure says so in plain words, with what to type instead.
TEST(Discover, AnAddressWithoutSchemeThatHasNoHttps) {
    testing::HttpServer server;
    server.serve("/feed", kFeed, "application/rss+xml");
    const std::string place = place_of(server.url("/"));
    auto typed = discover(place + "/feed");
    ASSERT_FALSE(typed);
    EXPECT_EQ(typed.error().message,
              place +
                  " didn't answer over https; type http:// in front of the address to try it "
                  "unencrypted");
    // Typed with https://, the choice was the user's: no advice.
    auto secure = discover("https://" + place + "/feed");
    ASSERT_FALSE(secure);
    EXPECT_EQ(secure.error().message,
              place + " didn't answer over https (no secure connection could be made)");
    auto unencrypted = discover("http://" + place + "/feed");
    ASSERT_TRUE(unencrypted) << unencrypted.error().message;
}

// True when the text is valid UTF-8 without control characters, and without U+FFFD, which
// stands for bytes that were no text.
bool prints(const std::string& text) {
    if (!utf8::is_valid(text))
        return false;
    for (const char32_t c : utf8::decode(text)) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == utf8::kReplacement)
            return false;
    }
    return true;
}

// Whatever a body holds, an error text that quotes it is printable UTF-8, and the quote is cut
// short: from the parser, from a download of the address, and from adding it.
TEST(Discover, ErrorTextsQuoteOnlyPrintableText) {
    const std::string root = "not a feed (the root element is ";

    const struct {
        const char* name;
        std::string body;
        std::string content_type;
        // The whole error text, or empty when it only has to print and fit.
        std::string error;
    } cases[] = {
        {"a PNG image",
         std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0\x1f\xf3\xffz",
                     33),
         "image/png", ""},
        {"a gzip stream",
         std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03\xb3)*.\xb6\xe3\x02\0\xd1\x1e\x8f\x0c\x07\0\0\0",
                     27),
         "application/gzip", ""},
        // The parser reads from the first "<"; a valid UTF-8 sequence makes the rest UTF-8
        // with U+FFFD for what is not, and U+FFFD may stand in an XML name.
        {"binary with a < in it",
         std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03<\x89I\x8fz \xc3\xa9\x01\xff", 21),
         "application/octet-stream", root + "Iz)"},
        {"binary with a < and nothing readable after it",
         std::string("\x1f\x8b\x08\0<\x89\x8f \x01\xc3\xa9\xff", 12), "application/octet-stream",
         "not a feed (the root element has no readable name)"},
        {"ill-formed UTF-8 in the root element's name",
         "<r\xC3\x28\xFFot><item/></r\xC3\x28\xFFot>", "application/xml", ""},
        {"control characters in the root element's name", "<a\x01\x02\x1b[31mb/>",
         "application/xml", ""},
        {"a very long root element name", "<" + std::string(5000, 'n') + "/>", "application/xml",
         root + std::string(utf8::kQuoteLength - 1, 'n') + "\u2026)"},
        {"a non-ASCII root element name is kept", "<r\u00e9sum\u00e9 lang=\"fr\"/>",
         "application/xml", root + "r\u00e9sum\u00e9)"},
        {"a library message is kept as it is", "just text", "text/plain",
         "not a feed (Start tag expected, '<' not found)"},
    };

    testing::HttpServer server;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        server.serve("/" + std::to_string(i), cases[i].body, cases[i].content_type);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string address = server.url("/" + std::to_string(i));
        const auto parsed = parse(c.body, address);
        const auto fetched = fetch(address);
        const auto discovered = discover(address);
        ASSERT_FALSE(parsed);
        ASSERT_FALSE(fetched);
        ASSERT_FALSE(discovered);
        const std::string& error = parsed.error().message;
        EXPECT_TRUE(prints(error)) << error;
        EXPECT_LE(utf8::count(error), root.size() + utf8::kQuoteLength + 1) << error;
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_EQ(fetched.error().message, error);
        EXPECT_EQ(discovered.error().message, error);
    }
}

TEST(FetchPage, TenNewPostPagesPerRefresh) {
    Blog blog(25);
    std::unordered_set<std::string> known;
    for (int refresh = 0; refresh < 3; ++refresh) {
        SCOPED_TRACE(refresh);
        auto parsed = fetch_page(blog.url("/"), known);
        ASSERT_TRUE(parsed) << parsed.error().message;
        ASSERT_EQ(parsed->items.size(), 25u);
        for (const NewItem& item : parsed->items) {
            if (item.content)
                known.insert(item.guid);
        }
    }
    std::map<int, int> expected;
    for (int n = 1; n <= 25; ++n)
        expected[n] = 1;
    EXPECT_EQ(blog.hits(), expected);  // each post page once, in three refreshes
    EXPECT_EQ(known.size(), 25u);
}

// A refresh whose window has gone stops after its download: the feed is not read, and a page's
// posts are neither downloaded nor extracted, since nothing will store them.
TEST(FetchPage, ACancelledRefreshStopsAfterItsDownload) {
    Blog blog(5);
    auto cancel = std::make_shared<Cancel>();
    cancel->cancel();
    {
        CancelScope scope(cancel);
        EXPECT_FALSE(page_feed(blog.url("/"), index_page(5), {}, {}));
        auto parsed = parse(kFeed, "https://site.example/feed");
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().message, "cancelled");
    }
    EXPECT_TRUE(blog.hits().empty());
    // Without the flag, the same work is done.
    EXPECT_TRUE(page_feed(blog.url("/"), index_page(5), {}, {}));
    EXPECT_TRUE(parse(kFeed, "https://site.example/feed"));
}

TEST(FetchPage, ItemsFromPostPages) {
    Blog blog(12);
    auto parsed = fetch_page(blog.url("/"), {blog.url("/posts/p2")});
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_TRUE(parsed->page);
    ASSERT_EQ(parsed->items.size(), 12u);
    auto item = [&](int n) {
        return parsed->items[static_cast<std::size_t>(12 - n)];
    };

    NewItem first = item(1);
    EXPECT_EQ(first.guid, blog.url("/posts/p1"));
    EXPECT_EQ(first.link, blog.url("/posts/p1"));
    EXPECT_EQ(first.title, "Post 1");
    EXPECT_EQ(first.content, "<p>Post 1 body " + std::string(200, 'x') + "</p>");
    EXPECT_EQ(first.body, "Post 1 body " + std::string(200, 'x'));
    EXPECT_FALSE(first.snippet.empty());
    EXPECT_EQ(first.author, std::nullopt);
    EXPECT_EQ(first.audio, std::nullopt);

    EXPECT_EQ(item(2).content, std::nullopt);   // known: not downloaded again
    EXPECT_TRUE(item(11).content);              // the tenth new post
    EXPECT_EQ(item(12).content, std::nullopt);  // the eleventh waits for the next refresh
    EXPECT_TRUE(item(12).snippet.empty());
    EXPECT_EQ(blog.hits().count(2), 0u);
}

// A post page that fails for good gets the post's summary and is not asked for again; one that
// may come later gets the summary behind a retry mark; one that came without an article gets
// the summary too, and a post without summary a mark that shows as nothing.
TEST(FetchPage, WhatAPostGetsWhenItsPageFails) {
    testing::HttpServer server;
    std::string index = "<!doctype html><html><body>";
    for (int i = 1; i <= 8; ++i) {
        const std::string n = std::to_string(i);
        index += "<article><h2><a href=/posts/p" + n + ">Post " + n + "</a></h2>" +
                 (i == 8 ? "" : "<p>Summary of post " + n + " in words.</p>") + "</article>";
    }
    server.serve("/", index + "</body></html>");
    server.serve("/posts/p1", post_page(1));
    server.serve("/posts/p2", "<html><body><p>Too short to be an article.</p></body></html>");
    const std::pair<int, int> statuses[] = {{3, 503}, {4, 404}, {5, 429},
                                            {6, 410}, {7, 408}, {8, 404}};
    for (auto [n, status] : statuses) {
        server.server().Get("/posts/p" + std::to_string(n),
                            [status](const httplib::Request&, httplib::Response& response) {
                                response.status = status;
                            });
    }
    auto parsed = fetch_page(server.url("/"), {});
    ASSERT_TRUE(parsed) << parsed.error().message;
    ASSERT_EQ(parsed->items.size(), 8u);
    auto content = [&](int n) {
        return parsed->items[static_cast<std::size_t>(8 - n)].content.value_or("(none)");
    };
    auto summary = [](int n) {
        return "<p>Summary of post " + std::to_string(n) + " in words.</p>";
    };
    EXPECT_EQ(content(1), "<p>Post 1 body " + std::string(200, 'x') + "</p>");
    EXPECT_EQ(content(2), summary(2));
    EXPECT_EQ(content(3), "<!--vantrel:retry 1-->" + summary(3));
    EXPECT_EQ(content(4), summary(4));
    EXPECT_EQ(content(5), "<!--vantrel:retry 1-->" + summary(5));
    EXPECT_EQ(content(6), summary(6));
    EXPECT_EQ(content(7), "<!--vantrel:retry 1-->" + summary(7));
    EXPECT_EQ(content(8), "<!--vantrel:no article-->");
    // The marks read as nothing.
    EXPECT_EQ(parsed->items[5].body, "Summary of post 3 in words.");
    EXPECT_TRUE(parsed->items[0].body.empty());
    EXPECT_TRUE(parsed->items[0].snippet.empty());
}

// Fault: a post page that failed was stored without content and downloaded again at every
// refresh; ten that kept failing at the top of a page held back every newer post for good.
TEST(FetchPage, PostsThatKeepFailingNeitherRetryForeverNorHoldBackNewOnes) {
    testing::HttpServer server;
    server.serve("/", index_page(12));
    std::mutex mutex;
    std::map<int, int> hits;  // guarded by mutex
    server.server().Get(R"(/posts/p(\d+))",
                        [&](const httplib::Request& request, httplib::Response& response) {
                            const int n = std::stoi(request.matches[1]);
                            {
                                std::lock_guard lock(mutex);
                                ++hits[n];
                            }
                            if (n <= 10)
                                response.status = 502;
                            else
                                response.set_content(post_page(n), "text/html");
                        });
    auto db = vantrel::Db::open_in_memory();
    ASSERT_TRUE(db) << db.error().message;
    auto feed = db->add_feed(server.url("/"), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(feed) << feed.error().message;
    // What a refresh does: the stored state in, the items back into the store.
    auto refresh = [&] {
        auto known = db->fetched_guids(feed->id);
        auto retries = db->post_retries(feed->id);
        ASSERT_TRUE(known && retries);
        auto parsed = fetch_page(server.url("/"), *known, *retries);
        ASSERT_TRUE(parsed) << parsed.error().message;
        ASSERT_TRUE(db->upsert_items(feed->id, parsed->items));
    };
    auto stored = [&](int n) {
        auto items = db->items(ListFilter::feed(feed->id));
        EXPECT_TRUE(items);
        for (const ItemSummary& item : *items) {
            if (item.link == server.url("/posts/p" + std::to_string(n)))
                return item.snippet;
        }
        return std::string("(missing)");
    };

    refresh();  // posts 1 to 10 fail
    EXPECT_EQ(stored(11), "");
    refresh();  // posts 11 and 12 come first, then eight of the ten are tried again
    EXPECT_EQ(stored(11).substr(0, 11), "Post 11 bod");
    EXPECT_EQ(stored(12).substr(0, 11), "Post 12 bod");
    EXPECT_EQ(stored(1), "Summary of post 1 & more words.");  // shown while it waits
    for (int i = 0; i < 6; ++i)
        refresh();
    std::map<int, int> expected;
    for (int n = 1; n <= 12; ++n)
        expected[n] = n <= 10 ? 4 : 1;
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(hits, expected);  // four tries each, then no more
    }
    auto waiting = db->post_retries(feed->id);
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(waiting->empty());
    EXPECT_EQ(stored(3), "Summary of post 3 & more words.");
}

// Fault: pages in a legacy encoding were read as UTF-8, and their characters stored broken.
TEST(FetchPage, PagesAreReadInTheirDeclaredEncoding) {
    testing::HttpServer server;
    std::string index =
        "<html><head><meta charset=windows-1252><title>Caf\xe9</title></head><body>";
    for (int i = 1; i <= 3; ++i) {
        index += "<article><h2><a href=/posts/p" + std::to_string(i) + ">Cr\xe8me " +
                 std::to_string(i) + "</a></h2></article>";
    }
    server.serve("/", index + "</body></html>", "text/html");
    server.serve("/posts/p1",
                 "<meta http-equiv=Content-Type content=\"text/html; charset=iso-8859-1\">"
                 "<main><p>" +
                     std::string(200, 'a') + " \xab na\xefve \xbb</p></main>",
                 "text/html");
    auto parsed = fetch_page(server.url("/"), {});
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->title, "Caf\u00e9");
    ASSERT_EQ(parsed->items.size(), 3u);
    EXPECT_EQ(parsed->items[2].title, "Cr\u00e8me 1");
    EXPECT_EQ(parsed->items[2].content,
              "<p>" + std::string(200, 'a') + " \u00ab na\u00efve \u00bb</p>");
}

TEST(FetchPage, PagesAreReadInTheEncodingTheirHeaderNames) {
    testing::HttpServer server;
    std::string index = "<html><head><title>Caf\xe9</title></head><body>";
    for (int i = 1; i <= 3; ++i) {
        index += "<article><h2><a href=/posts/p" + std::to_string(i) + ">Cr\xe8me " +
                 std::to_string(i) + "</a></h2></article>";
    }
    server.serve("/", index + "</body></html>", "text/html; charset=windows-1252");
    server.serve("/posts/p1", "<main><p>" + std::string(200, 'a') + " na\xefve</p></main>",
                 "text/html; charset=ISO-8859-1");
    auto parsed = fetch_page(server.url("/"), {});
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->title, "Caf\u00e9");
    ASSERT_EQ(parsed->items.size(), 3u);
    EXPECT_EQ(parsed->items[2].title, "Cr\u00e8me 1");
    EXPECT_EQ(parsed->items[2].content, "<p>" + std::string(200, 'a') + " na\u00efve</p>");
}

TEST(FetchPage, Failures) {
    testing::HttpServer server;
    server.serve("/few", index_page(2));
    auto missing = fetch_page(server.url("/gone"), {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "HTTP 404 Not Found");
    auto few = fetch_page(server.url("/few"), {});
    ASSERT_FALSE(few);
    EXPECT_EQ(few.error().message, "no posts found on that page any more");
}

}  // namespace
}  // namespace vantrel::fetch
