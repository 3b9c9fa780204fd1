// WHATWG URL Standard parsing and serialisation.
//
// `parse` runs the standard's basic URL parser (with an optional base URL) and gives a `Url`,
// or the kind of failure. A `Url` is its serialisation (the href) held in one string, plus the
// offsets of each component inside it; the accessors return views into that string, so they
// are cheap, and they stay valid until the `Url` is changed, moved from or destroyed.
//
// Input is UTF-8. Ill-formed UTF-8 sequences are read as U+FFFD, as the Encoding Standard's
// UTF-8 decoder would deliver them. Hosts go through UTS #46 (ICU) for domain to ASCII.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

namespace vantrel::url {

// Why a URL could not be parsed. Each kind has a short lower-case description (`describe`).
enum class Error : std::uint8_t {
    EmptyHost,                         // "empty host"
    InvalidInternationalDomainName,    // "invalid international domain name"
    InvalidPortNumber,                 // "invalid port number"
    InvalidIpv4Address,                // "invalid IPv4 address"
    InvalidIpv6Address,                // "invalid IPv6 address"
    InvalidDomainCharacter,            // "invalid domain character"
    RelativeUrlWithoutBase,            // "relative URL without a base"
    RelativeUrlWithCannotBeABaseBase,  // "relative URL with a cannot-be-a-base base"
};

// The description of an error kind, e.g. "invalid port number". The view is static.
std::string_view describe(Error error);

class Url {
public:
    // The serialisation, e.g. "https://example.com/a?b#c".
    std::string_view href() const { return href_; }

    // The serialisation moved out, for a `Url` that is not used afterwards (saves a copy).
    std::string take_href() && { return std::move(href_); }

    // The scheme without its ':', lower-cased, e.g. "https".
    std::string_view scheme() const { return view(0, scheme_end_); }

    // The percent-encoded username and password ("" when absent).
    std::string_view username() const { return view(username_begin_, username_end_); }

    std::string_view password() const { return view(password_begin_, password_end_); }

    // The serialised host: a domain, "1.2.3.4", "[::1]" (IPv6 in brackets), an opaque host,
    // or "" when there is none (or it is empty, as in "file:///").
    std::string_view host() const { return view(host_begin_, host_end_); }

    // True when the URL has a host, even an empty one ("file:///x" has one; "mailto:x" has not).
    bool has_host() const { return has_host_; }

    // The port, or nothing when absent or the scheme's default.
    std::optional<std::uint16_t> port() const {
        if (port_ < 0)
            return std::nullopt;
        return static_cast<std::uint16_t>(port_);
    }

    // The serialised path ("/a/b", "" for "sc:" ...), or the opaque path for URLs such as
    // "mailto:someone@example.com" (see `has_opaque_path`).
    std::string_view path() const { return view(path_begin_, path_end_); }

    // True for URLs whose path is one opaque string (they cannot serve as a base).
    bool has_opaque_path() const { return opaque_path_; }

    // The query without its '?', or nothing when absent (an empty query is "").
    std::optional<std::string_view> query() const {
        if (query_begin_ == kNone)
            return std::nullopt;
        return view(query_begin_ + 1, fragment_begin_ == kNone ? size() : fragment_begin_);
    }

    // The fragment without its '#', or nothing when absent (an empty fragment is "").
    std::optional<std::string_view> fragment() const {
        if (fragment_begin_ == kNone)
            return std::nullopt;
        return view(fragment_begin_ + 1, size());
    }

    // Replaces the fragment with the given text, percent-encoded with the fragment
    // percent-encode set, or removes it when given nothing.
    void set_fragment(std::optional<std::string_view> fragment);

    // True for the special schemes: ftp, file, http, https, ws and wss.
    bool is_special() const { return special_; }

    friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

private:
    friend class Parser;
    static constexpr std::uint32_t kNone = UINT32_MAX;

    std::string_view view(std::uint32_t begin, std::uint32_t end) const {
        return std::string_view(href_).substr(begin, end - begin);
    }

    std::uint32_t size() const { return static_cast<std::uint32_t>(href_.size()); }

    // href_ = scheme ":" ["//" [username [":" password] "@"] host [":" port]] ["/."] path
    //         ["?" query] ["#" fragment]
    std::string href_;
    std::uint32_t scheme_end_ = 0;  // the ':' after the scheme
    std::uint32_t username_begin_ = 0;
    std::uint32_t username_end_ = 0;
    std::uint32_t password_begin_ = 0;
    std::uint32_t password_end_ = 0;
    std::uint32_t host_begin_ = 0;
    std::uint32_t host_end_ = 0;
    std::uint32_t path_begin_ = 0;
    std::uint32_t path_end_ = 0;
    std::uint32_t query_begin_ = kNone;     // the '?', or kNone
    std::uint32_t fragment_begin_ = kNone;  // the '#', or kNone
    std::int32_t port_ = -1;                // -1: none
    bool has_host_ = false;
    bool opaque_path_ = false;
    bool special_ = false;
};

// Parses the input with the URL Standard's basic URL parser, against the base when one is
// given (relative references such as "../a?b" need one). Leading and trailing C0 controls and
// spaces are removed, and so are ASCII tabs and newlines anywhere.
[[nodiscard]] tl::expected<Url, Error> parse(std::string_view input, const Url* base = nullptr);

}  // namespace vantrel::url
