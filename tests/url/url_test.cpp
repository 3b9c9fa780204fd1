// The URL parser's own behaviour beyond the conformance data: which error each kind of
// failure reports and its description, component accessors, resolution, agreement of the fast
// paths with the state machine, the fragment setter, ill-formed UTF-8 input, and use from several
// threads.
#include "vantrel/url/url.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using vantrel::url::Error;
using vantrel::url::parse;
using vantrel::url::Url;

Url must_parse(std::string_view input, const Url* base = nullptr) {
    auto url = parse(input, base);
    EXPECT_TRUE(url.has_value()) << input << ": " << vantrel::url::describe(url.error());
    return url ? *url : Url{};
}

TEST(UrlParser, ReportsTheKindOfEachFailure) {
    const Url opaque_base = must_parse("mailto:someone@example.com");

    struct Case {
        const char* input;
        const Url* base;
        Error error;
        std::string_view description;
    };

    const Case cases[] = {
        {"https://", nullptr, Error::EmptyHost, "empty host"},
        {"http://user@/path", nullptr, Error::EmptyHost, "empty host"},
        {"http://:80/", nullptr, Error::EmptyHost, "empty host"},
        {"http://a\xE2\x80\x8D.example/", nullptr, Error::InvalidInternationalDomainName,
         "invalid international domain name"},
        {"http://\xC2\xAD/", nullptr, Error::InvalidInternationalDomainName,
         "invalid international domain name"},
        {"http://example.com:65536/", nullptr, Error::InvalidPortNumber, "invalid port number"},
        {"http://example.com:8a/", nullptr, Error::InvalidPortNumber, "invalid port number"},
        {"http://1.2.3.256/", nullptr, Error::InvalidIpv4Address, "invalid IPv4 address"},
        {"http://1.2.3.4.5/", nullptr, Error::InvalidIpv4Address, "invalid IPv4 address"},
        {"http://0x1g.2/", nullptr, Error::InvalidIpv4Address, "invalid IPv4 address"},
        {"http://[::1/", nullptr, Error::InvalidIpv6Address, "invalid IPv6 address"},
        {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, Error::InvalidIpv6Address, "invalid IPv6 address"},
        {"http://exa mple.com/", nullptr, Error::InvalidDomainCharacter,
         "invalid domain character"},
        {"http://exa%25mple.com/", nullptr, Error::InvalidDomainCharacter,
         "invalid domain character"},
        {"sc://a<b/", nullptr, Error::InvalidDomainCharacter, "invalid domain character"},
        {"/feed.xml", nullptr, Error::RelativeUrlWithoutBase, "relative URL without a base"},
        {"feed.xml", &opaque_base, Error::RelativeUrlWithCannotBeABaseBase,
         "relative URL with a cannot-be-a-base base"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const auto url = parse(c.input, c.base);
        ASSERT_FALSE(url.has_value()) << url->href();
        EXPECT_EQ(url.error(), c.error);
        EXPECT_EQ(vantrel::url::describe(url.error()), c.description);
    }
}

TEST(UrlParser, ExposesComponentsWithoutTheirDelimiters) {
    const Url u = must_parse("HTTPS://User:Pa%20ss@Example.COM:8443/a/./b/../c?q=1&r#frag");
    EXPECT_EQ(u.href(), "https://User:Pa%20ss@example.com:8443/a/c?q=1&r#frag");
    EXPECT_EQ(u.scheme(), "https");
    EXPECT_EQ(u.username(), "User");
    EXPECT_EQ(u.password(), "Pa%20ss");
    EXPECT_EQ(u.host(), "example.com");
    EXPECT_TRUE(u.has_host());
    EXPECT_EQ(u.port(), 8443);
    EXPECT_EQ(u.path(), "/a/c");
    EXPECT_EQ(u.query(), "q=1&r");
    EXPECT_EQ(u.fragment(), "frag");
    EXPECT_TRUE(u.is_special());
    EXPECT_FALSE(u.has_opaque_path());
}

TEST(UrlParser, TellsAbsentComponentsFromEmptyOnes) {
    const Url bare = must_parse("http://example.com:80");
    EXPECT_EQ(bare.href(), "http://example.com/");
    EXPECT_EQ(bare.port(), std::nullopt);  // the default port is dropped
    EXPECT_EQ(bare.query(), std::nullopt);
    EXPECT_EQ(bare.fragment(), std::nullopt);

    const Url empty = must_parse("http://example.com/?#");
    EXPECT_EQ(empty.query(), "");
    EXPECT_EQ(empty.fragment(), "");

    const Url file = must_parse("file:///tmp/x");
    EXPECT_TRUE(file.has_host());
    EXPECT_EQ(file.host(), "");

    const Url mail = must_parse("mailto:someone@example.com");
    EXPECT_FALSE(mail.has_host());
    EXPECT_TRUE(mail.has_opaque_path());
    EXPECT_FALSE(mail.is_special());
    EXPECT_EQ(mail.path(), "someone@example.com");

    // An empty first segment without a host is kept apart from an authority by "/.".
    const Url dotted = must_parse("web+demo:/.//not-a-host/");
    EXPECT_EQ(dotted.href(), "web+demo:/.//not-a-host/");
    EXPECT_EQ(dotted.path(), "//not-a-host/");
    EXPECT_FALSE(dotted.has_host());
}

TEST(UrlParser, ResolvesAgainstABase) {
    const Url base = must_parse("https://example.com/blog/post/?page=2#top");

    struct Case {
        const char* href;
        const char* expected;
    };

    const Case cases[] = {
        {"img/a.png", "https://example.com/blog/post/img/a.png"},
        {"../other?x=1&amp;y", "https://example.com/blog/other?x=1&amp;y"},
        {"/root", "https://example.com/root"},
        {"//cdn.example.net/x.js", "https://cdn.example.net/x.js"},
        {"?page=3", "https://example.com/blog/post/?page=3"},
        {"#comments", "https://example.com/blog/post/?page=2#comments"},
        {"", "https://example.com/blog/post/?page=2"},
        {"http://other.example/", "http://other.example/"},
        {"  \t/with spaces\n ", "https://example.com/with%20spaces"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        EXPECT_EQ(must_parse(c.href, &base).href(), c.expected);
    }
}

// The href and src values of a page, as written between double quotes, with "&amp;" decoded.
std::vector<std::string> links_of(const std::filesystem::path& page) {
    std::ifstream in(page, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string html = text.str();
    std::vector<std::string> links;
    for (const std::string_view attribute : {" href=\"", " src=\""}) {
        for (std::size_t at = html.find(attribute); at != std::string::npos;
             at = html.find(attribute, at + 1)) {
            const std::size_t begin = at + attribute.size();
            const std::size_t end = html.find('"', begin);
            if (end == std::string::npos)
                break;
            std::string link = html.substr(begin, end - begin);
            for (std::size_t amp = link.find("&amp;"); amp != std::string::npos;
                 amp = link.find("&amp;", amp + 1)) {
                link.erase(amp + 1, 4);
            }
            links.push_back(std::move(link));
        }
    }
    return links;
}

void expect_same(const Url& a, const Url& b) {
    EXPECT_EQ(a.href(), b.href());
    EXPECT_EQ(a.scheme(), b.scheme());
    EXPECT_EQ(a.username(), b.username());
    EXPECT_EQ(a.password(), b.password());
    EXPECT_EQ(a.host(), b.host());
    EXPECT_EQ(a.has_host(), b.has_host());
    EXPECT_EQ(a.port(), b.port());
    EXPECT_EQ(a.path(), b.path());
    EXPECT_EQ(a.has_opaque_path(), b.has_opaque_path());
    EXPECT_EQ(a.query(), b.query());
    EXPECT_EQ(a.fragment(), b.fragment());
    EXPECT_EQ(a.is_special(), b.is_special());
}

// Input already in normalised form skips the state machine; a leading tab (which the parser
// removes) keeps any input on the state machine, so both must give the same URL.
TEST(UrlParser, FastPathsAgreeWithTheStateMachine) {
    std::vector<std::pair<std::string, std::string>> cases;  // (input, base)
    const char* const bases[] = {"https://example.com/blog/post?page=2#top",
                                 "http://u:p@example.com:8080/a/b/",
                                 "https://example.com",
                                 "ws://example.com/socket",
                                 "file:///C:/dir/file",
                                 "sc://host/p/q"};
    const char* const inputs[] = {"x",
                                  "x/y?z#w",
                                  "./x",
                                  "x/../y",
                                  "x/%2e%2E/y",
                                  "..",
                                  "%2e",
                                  "a:b",
                                  "a+b.c-d:e",
                                  "1a:b",
                                  "//other/x",
                                  "/\\other",
                                  "\\x",
                                  "/x",
                                  "/x/./y",
                                  "?",
                                  "?q=1&r",
                                  "?q'",
                                  "#",
                                  "#frag",
                                  "#a b",
                                  "",
                                  "x y",
                                  "x^y",
                                  "C:/x",
                                  "C|",
                                  "x?y'#z`",
                                  "/x?#",
                                  "HTTP://example.com/",
                                  "http://a/b",
                                  "https://EXAMPLE.com",
                                  "https://example.com:443/",
                                  "http://1.2.3.4/",
                                  "http://a.0x10/",
                                  "http://a./",
                                  "http://a:08/",
                                  "http://a:65536/",
                                  "http://a/%2e/",
                                  "https://example.com/?a#b#c"};
    for (const char* base : bases) {
        for (const char* input : inputs)
            cases.emplace_back(input, base);
    }
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(VANTREL_TESTDATA_DIR) + "/pages")) {
        if (entry.path().extension() != ".html")
            continue;
        const std::string base = "https://example.com/" + entry.path().stem().string() + "/";
        for (std::string& link : links_of(entry.path()))
            cases.emplace_back(std::move(link), base);
    }
    ASSERT_GT(cases.size(), 10000u);

    for (const auto& [input, base_text] : cases) {
        SCOPED_TRACE(input + "  base: " + base_text);
        const Url base = must_parse(base_text);
        const auto fast = parse(input, &base);
        const auto slow = parse("\t" + input, &base);
        ASSERT_EQ(fast.has_value(), slow.has_value());
        if (fast)
            expect_same(*fast, *slow);
    }
}

TEST(UrlParser, SetsReplacesAndRemovesTheFragment) {
    Url u = must_parse("https://example.com/a?b");
    u.set_fragment("x y<z>`#é");
    EXPECT_EQ(u.href(), "https://example.com/a?b#x%20y%3Cz%3E%60#%C3%A9");
    EXPECT_EQ(u.fragment(), "x%20y%3Cz%3E%60#%C3%A9");
    EXPECT_EQ(u.query(), "b");

    u.set_fragment("");
    EXPECT_EQ(u.href(), "https://example.com/a?b#");
    EXPECT_EQ(u.fragment(), "");

    u.set_fragment(std::nullopt);
    EXPECT_EQ(u.href(), "https://example.com/a?b");
    EXPECT_EQ(u.fragment(), std::nullopt);
    EXPECT_EQ(u.query(), "b");
    EXPECT_EQ(u.path(), "/a");
}

TEST(UrlParser, ReadsIllFormedUtf8AsReplacementCharacters) {
    // A lone continuation byte, a truncated sequence and an overlong encoding of '/'.
    const Url u = must_parse("https://example.com/\x80|\xE2\x82|\xC0\xAF?\xFF#\xED\xA0\x80");
    EXPECT_EQ(u.path(), "/%EF%BF%BD|%EF%BF%BD|%EF%BF%BD%EF%BF%BD");
    EXPECT_EQ(u.query(), "%EF%BF%BD");
    EXPECT_EQ(u.fragment(), "%EF%BF%BD%EF%BF%BD%EF%BF%BD");
    EXPECT_FALSE(parse("https://exa\xFFmple.com/").has_value());
}

TEST(UrlParser, ParsesOnSeveralThreadsAtOnce) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://Bücher.example/ä?ö#ü", "https://xn--bcher-kva.example/%C3%A4?%C3%B6#%C3%BC"},
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://[0:0::1]:8080/", "http://[::1]:8080/"},
        {"HTTP://EXAMPLE.COM/a/../b", "http://example.com/b"},
    };
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                const auto& [input, expected] =
                    cases[static_cast<std::size_t>(i + t) % cases.size()];
                const auto url = parse(input);
                if (!url || url->href() != expected)
                    ++mismatches[static_cast<std::size_t>(t)];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
