// The Web Platform Tests data for the URL Standard: every parsing case of urltestdata.json
// (href and each component, or failure), domain to ASCII through toascii.json, and the UTF-8
// rows of percent-encoding.json. Each input is copied into a buffer of exactly its size so
// AddressSanitizer sees any read past its end.
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vantrel/url/url.h"

namespace {

using nlohmann::json;
using vantrel::url::Url;

json load(const std::string& name) {
    const std::string path = std::string(VANTREL_TESTDATA_DIR) + "/wpt-url/" + name;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    json data = json::parse(text.str(), nullptr, false);
    EXPECT_TRUE(data.is_array()) << "cannot read " << path;
    return data;
}

// Parses a copy of the input held in a heap block of exactly its size.
tl::expected<Url, vantrel::url::Error> parse_exact(std::string_view input,
                                                   const Url* base = nullptr) {
    const std::unique_ptr<char[]> copy(new char[input.size()]);
    if (!input.empty())
        std::memcpy(copy.get(), input.data(), input.size());
    return vantrel::url::parse(std::string_view(copy.get(), input.size()), base);
}

// The component getters of the URL Standard's API, built from a `Url`.
std::string protocol(const Url& u) {
    return std::string(u.scheme()) + ":";
}

std::string port(const Url& u) {
    return u.port() ? std::to_string(*u.port()) : "";
}

std::string host_and_port(const Url& u) {
    return u.port() ? std::string(u.host()) + ":" + port(u) : std::string(u.host());
}

std::string search(const Url& u) {
    return u.query() && !u.query()->empty() ? "?" + std::string(*u.query()) : "";
}

std::string hash(const Url& u) {
    return u.fragment() && !u.fragment()->empty() ? "#" + std::string(*u.fragment()) : "";
}

void expect_components(const Url& u, const json& want) {
    EXPECT_EQ(u.href(), want["href"].get<std::string>());
    EXPECT_EQ(protocol(u), want["protocol"].get<std::string>());
    EXPECT_EQ(u.username(), want["username"].get<std::string>());
    EXPECT_EQ(u.password(), want["password"].get<std::string>());
    EXPECT_EQ(host_and_port(u), want["host"].get<std::string>());
    EXPECT_EQ(u.host(), want["hostname"].get<std::string>());
    EXPECT_EQ(port(u), want["port"].get<std::string>());
    EXPECT_EQ(u.path(), want["pathname"].get<std::string>());
    EXPECT_EQ(search(u), want["search"].get<std::string>());
    EXPECT_EQ(hash(u), want["hash"].get<std::string>());
}

TEST(UrlConformance, UrlTestData) {
    int cases = 0;
    for (const json& test : load("urltestdata.json")) {
        if (!test.is_object())
            continue;  // comments
        ++cases;
        const std::string input = test["input"].get<std::string>();
        SCOPED_TRACE("input: " + input +
                     (test["base"].is_null() ? "" : "  base: " + test["base"].get<std::string>()));
        const bool must_fail = test.value("failure", false);

        std::optional<Url> base;
        if (!test["base"].is_null()) {
            auto parsed_base = parse_exact(test["base"].get<std::string>());
            if (!parsed_base) {
                EXPECT_TRUE(must_fail) << "the base does not parse";
                continue;
            }
            base = *parsed_base;
        }
        const auto url = parse_exact(input, base ? &*base : nullptr);
        if (must_fail) {
            EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
            continue;
        }
        if (!url) {
            ADD_FAILURE() << "failed: " << vantrel::url::describe(url.error());
            continue;
        }
        expect_components(*url, test);

        // The serialisation is a fixed point: parsing it gives the same URL again.
        const auto again = parse_exact(url->href());
        if (!again) {
            ADD_FAILURE() << "the serialisation fails: " << vantrel::url::describe(again.error());
            continue;
        }
        expect_components(*again, test);
    }
    EXPECT_GT(cases, 800);
}

TEST(UrlConformance, DomainToAscii) {
    int cases = 0;
    for (const json& test : load("toascii.json")) {
        if (!test.is_object())
            continue;
        const std::string input = test["input"].get<std::string>();
        ++cases;
        SCOPED_TRACE("input: " + input);
        const auto url = parse_exact("https://" + input + "/x");
        if (test["output"].is_null()) {
            EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
            continue;
        }
        if (!url) {
            ADD_FAILURE() << vantrel::url::describe(url.error());
            continue;
        }
        EXPECT_EQ(url->host(), test["output"].get<std::string>());
        EXPECT_EQ(url->path(), "/x");
    }
    EXPECT_GT(cases, 50);
}

TEST(UrlConformance, PercentEncodingUtf8) {
    int cases = 0;
    for (const json& test : load("percent-encoding.json")) {
        if (!test.is_object() || !test["output"].contains("utf-8"))
            continue;
        ++cases;
        const std::string input = test["input"].get<std::string>();
        const std::string want = test["output"]["utf-8"].get<std::string>();
        SCOPED_TRACE("input: " + input);
        const auto url = parse_exact("https://doesnotmatter.invalid/?" + input + "#" + input);
        if (!url) {
            ADD_FAILURE() << vantrel::url::describe(url.error());
            continue;
        }
        EXPECT_EQ(search(*url), "?" + want);
        EXPECT_EQ(hash(*url), "#" + want);
    }
    EXPECT_GT(cases, 3);
}

}  // namespace
