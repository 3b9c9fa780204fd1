// The basic URL parser of the URL Standard, and the `Url` it builds.
//
// The parser is the standard's state machine, run over the bytes of UTF-8 input: every state
// that encodes a code point does so byte by byte, which gives the same result because every
// percent-encode set holds all non-ASCII code points. It fills a `Record` whose path is kept
// already serialised ("/a/b", one '/' before each segment), and `serialise` then writes the
// record into the one string of a `Url` and notes where each component sits.
//
// Two fast paths come first. Most links are already normalised: an absolute http(s) URL as a
// browser would print it, or a relative reference ("/a/b", "c?d", "#e") that needs no encoding
// and holds no dot segment. Such input maps onto its serialisation unchanged (or appended to a
// prefix of the base's href), so one scan checks it and notes the offsets, without the state
// machine. Anything they are unsure of goes to the state machine; the tests and the fuzz target
// check that both give the same URL.
#include "vantrel/url/url.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "host.h"
#include "percent.h"
#include "vantrel/base/utf8.h"

namespace vantrel::url {

using detail::append_percent_encoded;
using detail::in_set;

std::string_view describe(Error error) {
    switch (error) {
        case Error::EmptyHost:
            return "empty host";
        case Error::InvalidInternationalDomainName:
            return "invalid international domain name";
        case Error::InvalidPortNumber:
            return "invalid port number";
        case Error::InvalidIpv4Address:
            return "invalid IPv4 address";
        case Error::InvalidIpv6Address:
            return "invalid IPv6 address";
        case Error::InvalidDomainCharacter:
            return "invalid domain character";
        case Error::RelativeUrlWithoutBase:
            return "relative URL without a base";
        case Error::RelativeUrlWithCannotBeABaseBase:
            return "relative URL with a cannot-be-a-base base";
    }
    return "invalid URL";
}

void Url::set_fragment(std::optional<std::string_view> fragment) {
    if (fragment_begin_ != kNone)
        href_.resize(fragment_begin_);
    if (!fragment) {
        fragment_begin_ = kNone;
        return;
    }
    fragment_begin_ = size();
    href_ += '#';
    append_percent_encoded(href_, *fragment, detail::kFragmentSet);
}

namespace {

constexpr int kEof = -1;

// The offset of a query or fragment that is absent (Url::kNone).
constexpr std::uint32_t kAbsent = UINT32_MAX;

// The special schemes and their default ports (-1: file has none).
struct SchemeInfo {
    bool special = false;
    int default_port = -1;
};

SchemeInfo classify(std::string_view scheme) {
    switch (scheme.size()) {
        case 2:
            if (scheme == "ws")
                return {true, 80};
            break;
        case 3:
            if (scheme == "wss")
                return {true, 443};
            if (scheme == "ftp")
                return {true, 21};
            break;
        case 4:
            if (scheme == "http")
                return {true, 80};
            if (scheme == "file")
                return {true, -1};
            break;
        case 5:
            if (scheme == "https")
                return {true, 443};
            break;
        default:
            break;
    }
    return {};
}

bool is_ascii_alpha(int c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

bool is_ascii_digit(int c) {
    return c >= '0' && c <= '9';
}

bool is_ascii_alphanumeric(int c) {
    return is_ascii_alpha(c) || is_ascii_digit(c);
}

char ascii_lower(int c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
}

// A Windows drive letter: an ASCII letter followed by ':' or '|'; normalised: followed by ':'.
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
           (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return is_windows_drive_letter(s) && s[1] == ':';
}

// True when the text starts with a Windows drive letter that is the whole text or is followed
// by '/', '\', '?' or '#'.
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2)))
        return false;
    return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool equals_ascii_ci(std::string_view s, std::string_view lower) {
    if (s.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (ascii_lower(static_cast<unsigned char>(s[i])) != lower[i])
            return false;
    }
    return true;
}

// "." or "%2e", ASCII case-insensitive.
bool is_single_dot(std::string_view s) {
    return s == "." || equals_ascii_ci(s, "%2e");
}

// "..", ".%2e", "%2e." or "%2e%2e", ASCII case-insensitive.
bool is_double_dot(std::string_view s) {
    switch (s.size()) {
        case 2:
            return s == "..";
        case 4:
            return equals_ascii_ci(s, ".%2e") || equals_ascii_ci(s, "%2e.");
        case 6:
            return equals_ascii_ci(s, "%2e%2e");
        default:
            return false;
    }
}

// Tells whether the input holds an ASCII tab or newline, and whether it holds a non-ASCII byte.
// Eight bytes at a time: a word with no byte below 0x20 and none above 0x7F needs no closer look.
void scan_input(std::string_view input, bool& has_tab_or_newline, bool& has_non_ascii) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= input.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, input.data() + i, 8);
        high |= word;
        // Non-zero when some byte of the word is below 0x20 (exact for bytes below 0x80).
        if (((word - kOnes * 0x20) & ~word & kHighs) != 0) {
            for (std::size_t j = i; j < i + 8; ++j) {
                const char ch = input[j];
                has_tab_or_newline |= ch == '\t' || ch == '\n' || ch == '\r';
            }
        }
    }
    for (; i < input.size(); ++i) {
        const char ch = input[i];
        has_tab_or_newline |= ch == '\t' || ch == '\n' || ch == '\r';
        high |= static_cast<unsigned char>(ch);
    }
    has_non_ascii = (high & kHighs) != 0;
}

// Appends the run of bytes from `p` on that are not in the set, or the byte at `p` encoded when
// it is; gives the position of the last byte consumed.
std::ptrdiff_t append_run(std::string_view input, std::ptrdiff_t p, std::uint8_t set,
                          std::string& out) {
    const auto n = static_cast<std::ptrdiff_t>(input.size());
    std::ptrdiff_t q = p;
    while (q < n && !in_set(static_cast<unsigned char>(input[q]), set))
        ++q;
    if (q == p) {
        detail::append_percent_encoded_byte(out, static_cast<unsigned char>(input[p]));
        return p;
    }
    out.append(input.data() + p, static_cast<std::size_t>(q - p));
    return q - 1;
}

// Empties a reused buffer, and frees it when one huge URL (a long data: URL) made it large, so a
// thread does not hold that memory for good.
void reset(std::string& s) {
    constexpr std::size_t kKeep = 64 * 1024;
    if (s.capacity() > kKeep) {
        std::string().swap(s);
    } else {
        s.clear();
    }
}

enum class State : std::uint8_t {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

}  // namespace

// A URL record while it is being parsed. The path is stored serialised: each segment with a
// '/' before it, so [] is "", [""] is "/" and ["a", ""] is "/a/"; an opaque path as it is.
struct Record {
    std::string scheme;
    std::string username;
    std::string password;
    std::string host;
    std::string path;
    std::string query;
    std::string fragment;
    std::int32_t port = -1;
    SchemeInfo info;
    bool has_host = false;
    bool opaque_path = false;
    bool has_query = false;
    bool has_fragment = false;

    void clear() {
        for (std::string* s : {&scheme, &username, &password, &host, &path, &query, &fragment})
            reset(*s);
        port = -1;
        info = {};
        has_host = opaque_path = has_query = has_fragment = false;
    }

    void set_scheme(std::string_view s) {
        scheme.assign(s);
        info = classify(scheme);
    }

    bool path_has_one_segment() const {
        return !path.empty() && path.find('/', 1) == std::string::npos;
    }

    std::string_view first_segment() const {
        if (path.empty())
            return {};
        const std::size_t end = path.find('/', 1);
        return std::string_view(path).substr(1, end == std::string::npos ? end : end - 1);
    }

    // Shorten a URL's path: drop the last segment, unless it is a file URL's lone drive letter.
    void shorten_path() {
        if (scheme == "file" && path_has_one_segment() &&
            is_normalized_windows_drive_letter(first_segment())) {
            return;
        }
        if (!path.empty())
            path.resize(path.rfind('/'));
    }

    void copy_authority(const Url& base) {
        username.assign(base.username());
        password.assign(base.password());
        host.assign(base.host());
        has_host = base.has_host();
        port = base.port() ? *base.port() : -1;
    }
};

class Parser {
    static_assert(kAbsent == Url::kNone);

public:
    static tl::expected<Url, Error> parse(std::string_view input, const Url* base);

private:
    static bool parse_normalised(std::string_view input, Url& url);
    static bool resolve_normalised(std::string_view input, const Url& base, Url& url);
    static Url serialise(const Record& r);
};

// Byte classes of the fast path: bytes of a lower-case domain label, and bytes that stand for
// themselves inside a path segment.
enum : std::uint8_t { kFastLabel = 1, kFastPath = 2 };

constexpr std::array<std::uint8_t, 256> kFastClass = [] {
    std::array<std::uint8_t, 256> t{};
    for (int b = 'a'; b <= 'z'; ++b)
        t[b] |= kFastLabel;
    for (int b = '0'; b <= '9'; ++b)
        t[b] |= kFastLabel;
    t['-'] |= kFastLabel;
    t['_'] |= kFastLabel;
    for (int b = 0; b < 256; ++b) {
        if (!in_set(static_cast<unsigned char>(b), detail::kPathSet) && b != '/' && b != '\\') {
            t[b] |= kFastPath;
        }
    }
    return t;
}();

// Where the path ends and the query and fragment begin in a normalised tail.
struct NormalisedTail {
    std::size_t path_end = 0;
    std::uint32_t query_begin = kAbsent;
    std::uint32_t fragment_begin = kAbsent;
};

// Tells whether in[i..] is a path (a segment starts at i), query and fragment that a special URL
// other than file keeps exactly as written: no dot segments, no backslash, nothing to encode.
bool scan_normalised_tail(std::string_view in, std::size_t i, NormalisedTail& tail) {
    const std::size_t n = in.size();
    std::size_t segment = i;
    auto is_dot_segment = [&](std::size_t end) {
        const std::string_view s = in.substr(segment, end - segment);
        return !s.empty() && (s[0] == '.' || s[0] == '%') && (is_single_dot(s) || is_double_dot(s));
    };
    for (; i < n; ++i) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (kFastClass[b] & kFastPath)
            continue;
        if (b == '/') {
            if (is_dot_segment(i))
                return false;
            segment = i + 1;
        } else if (b == '?' || b == '#') {
            break;
        } else {
            return false;  // a backslash or a byte of the path percent-encode set
        }
    }
    if (is_dot_segment(i))
        return false;
    tail.path_end = i;
    if (i < n && in[i] == '?') {
        tail.query_begin = static_cast<std::uint32_t>(i);
        for (++i; i < n && in[i] != '#'; ++i) {
            if (in_set(static_cast<unsigned char>(in[i]), detail::kSpecialQuerySet))
                return false;
        }
    }
    if (i < n && in[i] == '#') {
        tail.fragment_begin = static_cast<std::uint32_t>(i);
        for (++i; i < n; ++i) {
            if (in_set(static_cast<unsigned char>(in[i]), detail::kFragmentSet))
                return false;
        }
    }
    return true;
}

// The fast path: an absolute URL that is already its own serialisation, with a special scheme
// other than file, a lower-case ASCII domain that cannot be an IPv4 address, an optional
// non-default port, no credentials, a path without dot segments, and a query and fragment that
// need no encoding. Such input parses to itself, so it is copied and only its offsets are noted.
// Gives false for anything else, which the state machine then parses.
bool Parser::parse_normalised(std::string_view in, Url& url) {
    const std::size_t n = in.size();
    std::size_t i = 0;
    while (i < n && in[i] >= 'a' && in[i] <= 'z')
        ++i;
    if (i == 0 || i + 3 > n || in[i] != ':' || in[i + 1] != '/' || in[i + 2] != '/')
        return false;
    const SchemeInfo info = classify(in.substr(0, i));
    if (!info.special || info.default_port < 0)
        return false;
    const std::size_t scheme_end = i;

    i += 3;
    const std::size_t host_begin = i;
    std::size_t last_label = i;
    for (; i < n; ++i) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (!(kFastClass[b] & kFastLabel)) {
            if (b != '.')
                break;
            last_label = i + 1;
        }
    }
    const std::size_t host_end = i;
    // A last label that starts with a digit may make the host an IPv4 address.
    if (host_end == host_begin || in[host_end - 1] == '.' || is_ascii_digit(in[last_label])) {
        return false;
    }

    std::int32_t port = -1;
    if (i < n && in[i] == ':') {
        const std::size_t digits = ++i;
        std::int32_t value = 0;
        while (i < n && is_ascii_digit(in[i]) && i - digits < 5)
            value = value * 10 + (in[i++] - '0');
        if (i == digits || in[digits] == '0' || value > 65535 || value == info.default_port) {
            return false;
        }
        port = value;
    }

    if (i >= n || in[i] != '/')
        return false;
    const std::size_t path_begin = i;
    NormalisedTail tail;
    if (!scan_normalised_tail(in, i, tail))
        return false;

    url.href_.assign(in);
    url.scheme_end_ = static_cast<std::uint32_t>(scheme_end);
    url.username_begin_ = url.username_end_ = url.password_begin_ = url.password_end_ =
        url.host_begin_ = static_cast<std::uint32_t>(host_begin);
    url.host_end_ = static_cast<std::uint32_t>(host_end);
    url.path_begin_ = static_cast<std::uint32_t>(path_begin);
    url.path_end_ = static_cast<std::uint32_t>(tail.path_end);
    url.query_begin_ = tail.query_begin;
    url.fragment_begin_ = tail.fragment_begin;
    url.port_ = port;
    url.has_host_ = true;
    url.opaque_path_ = false;
    url.special_ = true;
    return true;
}

// The fast path for a relative reference against a special base with a host (not file): a
// fragment, a query, an absolute path or a path relative to the base's directory, written in
// normalised form. The result is a prefix of the base's href followed by the input as it is.
bool Parser::resolve_normalised(std::string_view in, const Url& base, Url& url) {
    if (in.empty() || !base.special_ || !base.has_host_ || base.scheme() == "file")
        return false;
    std::size_t prefix = 0;  // the bytes of the base's href that are kept
    const char first = in[0];
    if (first == '#') {
        prefix = base.fragment_begin_ == Url::kNone ? base.size() : base.fragment_begin_;
    } else if (first == '?') {
        prefix = base.path_end_;
    } else if (first == '/') {
        if (in.size() > 1 && (in[1] == '/' || in[1] == '\\'))
            return false;  // a scheme-relative reference names a host
        prefix = base.path_begin_;
    } else {
        // Letters, digits, '+', '-' and '.' up to a ':' make a scheme: the input is absolute.
        if (is_ascii_alpha(static_cast<unsigned char>(first))) {
            std::size_t j = 1;
            while (j < in.size() && (is_ascii_alphanumeric(static_cast<unsigned char>(in[j])) ||
                                     in[j] == '+' || in[j] == '-' || in[j] == '.')) {
                ++j;
            }
            if (j < in.size() && in[j] == ':')
                return false;
        }
        // The base's path without its last segment; a special URL's path starts with '/'.
        prefix = base.href_.rfind('/', base.path_end_ - 1) + 1;
    }
    NormalisedTail tail;
    if (!scan_normalised_tail(in, 0, tail))
        return false;
    if (prefix + in.size() >= Url::kNone)
        return false;

    url.href_.reserve(prefix + in.size());
    url.href_.assign(base.href_, 0, prefix);
    url.href_.append(in);
    url.scheme_end_ = base.scheme_end_;
    url.username_begin_ = base.username_begin_;
    url.username_end_ = base.username_end_;
    url.password_begin_ = base.password_begin_;
    url.password_end_ = base.password_end_;
    url.host_begin_ = base.host_begin_;
    url.host_end_ = base.host_end_;
    url.port_ = base.port_;
    url.path_begin_ = base.path_begin_;
    const auto at = [&](std::uint32_t offset) {
        return offset == Url::kNone ? Url::kNone : static_cast<std::uint32_t>(prefix + offset);
    };
    if (first == '#') {
        url.path_end_ = base.path_end_;
        url.query_begin_ = base.query_begin_;
    } else {
        url.path_end_ = static_cast<std::uint32_t>(prefix + tail.path_end);
        url.query_begin_ = at(tail.query_begin);
    }
    url.fragment_begin_ = at(tail.fragment_begin);
    url.has_host_ = true;
    url.opaque_path_ = false;
    url.special_ = true;
    return true;
}

tl::expected<Url, Error> Parser::parse(std::string_view input, const Url* base) {
    if (input.size() < Url::kNone) {
        Url fast;
        if (parse_normalised(input, fast))
            return fast;
        if (base != nullptr && resolve_normalised(input, *base, fast))
            return fast;
    }
    // Remove leading and trailing C0 controls and spaces, then every ASCII tab and newline; read
    // ill-formed UTF-8 as U+FFFD. Copies are made only when something changes.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
        input.remove_prefix(1);
    }
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
        input.remove_suffix(1);
    }
    thread_local std::string cleaned;
    reset(cleaned);
    bool has_tab_or_newline = false;
    bool has_non_ascii = false;
    scan_input(input, has_tab_or_newline, has_non_ascii);
    if (has_tab_or_newline) {
        std::string stripped;
        stripped.reserve(input.size());
        for (char ch : input) {
            if (ch != '\t' && ch != '\n' && ch != '\r')
                stripped += ch;
        }
        cleaned = std::move(stripped);
        input = cleaned;
    }
    if (has_non_ascii && !utf8::is_valid(input)) {
        cleaned = utf8::decode_lossy(input);
        input = cleaned;
    }

    thread_local Record url;
    thread_local std::string buffer;
    url.clear();
    reset(buffer);

    const auto n = static_cast<std::ptrdiff_t>(input.size());
    std::ptrdiff_t p = 0;
    State state = State::SchemeStart;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;

    auto remaining_starts_with = [&](char ch) {
        return p + 1 < n && input[p + 1] == ch;
    };
    auto rest = [&]() {
        return input.substr(static_cast<std::size_t>(p));
    };

    while (true) {
        const int c = p < n ? static_cast<unsigned char>(input[p]) : kEof;
        switch (state) {
            case State::SchemeStart:
                if (is_ascii_alpha(c)) {
                    buffer += ascii_lower(c);
                    state = State::Scheme;
                } else {
                    state = State::NoScheme;
                    --p;
                }
                break;

            case State::Scheme:
                if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
                    buffer += ascii_lower(c);
                } else if (c == ':') {
                    url.set_scheme(buffer);
                    buffer.clear();
                    if (url.scheme == "file") {
                        state = State::File;
                    } else if (url.info.special && base != nullptr &&
                               base->scheme() == url.scheme) {
                        state = State::SpecialRelativeOrAuthority;
                    } else if (url.info.special) {
                        state = State::SpecialAuthoritySlashes;
                    } else if (remaining_starts_with('/')) {
                        state = State::PathOrAuthority;
                        ++p;
                    } else {
                        url.opaque_path = true;
                        state = State::OpaquePath;
                    }
                } else {
                    buffer.clear();
                    state = State::NoScheme;
                    p = -1;  // start over from the first code point
                }
                break;

            case State::NoScheme:
                if (base == nullptr)
                    return tl::unexpected(Error::RelativeUrlWithoutBase);
                if (base->has_opaque_path() && c != '#') {
                    return tl::unexpected(Error::RelativeUrlWithCannotBeABaseBase);
                }
                if (base->has_opaque_path()) {
                    url.set_scheme(base->scheme());
                    url.path.assign(base->path());
                    url.opaque_path = true;
                    if (base->query()) {
                        url.has_query = true;
                        url.query.assign(*base->query());
                    }
                    url.has_fragment = true;
                    state = State::Fragment;
                } else if (base->scheme() != "file") {
                    state = State::Relative;
                    --p;
                } else {
                    state = State::File;
                    --p;
                }
                break;

            case State::SpecialRelativeOrAuthority:
                if (c == '/' && remaining_starts_with('/')) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                    ++p;
                } else {
                    state = State::Relative;
                    --p;
                }
                break;

            case State::PathOrAuthority:
                if (c == '/') {
                    state = State::Authority;
                } else {
                    state = State::Path;
                    --p;
                }
                break;

            case State::Relative:
                url.set_scheme(base->scheme());
                if (c == '/' || (url.info.special && c == '\\')) {
                    state = State::RelativeSlash;
                } else {
                    url.copy_authority(*base);
                    url.path.assign(base->path());
                    if (base->query()) {
                        url.has_query = true;
                        url.query.assign(*base->query());
                    }
                    if (c == '?') {
                        url.has_query = true;
                        url.query.clear();
                        state = State::Query;
                    } else if (c == '#') {
                        url.has_fragment = true;
                        state = State::Fragment;
                    } else if (c != kEof) {
                        url.has_query = false;
                        url.query.clear();
                        url.shorten_path();
                        state = State::Path;
                        --p;
                    }
                }
                break;

            case State::RelativeSlash:
                if (url.info.special && (c == '/' || c == '\\')) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                } else if (c == '/') {
                    state = State::Authority;
                } else {
                    url.copy_authority(*base);
                    state = State::Path;
                    --p;
                }
                break;

            case State::SpecialAuthoritySlashes:
                if (c == '/' && remaining_starts_with('/')) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                    ++p;
                } else {
                    state = State::SpecialAuthorityIgnoreSlashes;
                    --p;
                }
                break;

            case State::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state = State::Authority;
                    --p;
                }
                break;

            case State::Authority:
                if (!at_sign_seen && buffer.empty()) {
                    // Without an '@' before the end of the authority, all of it is host and
                    // port: go there at once instead of buffering it and reading it again.
                    std::ptrdiff_t q = p;
                    while (q < n && input[q] != '@' && input[q] != '/' && input[q] != '?' &&
                           input[q] != '#' && !(url.info.special && input[q] == '\\')) {
                        ++q;
                    }
                    if (q == n || input[q] != '@') {
                        state = State::Host;
                        --p;
                        break;
                    }
                }
                if (c == '@') {
                    if (at_sign_seen)
                        buffer.insert(0, "%40");
                    at_sign_seen = true;
                    // The first ':' of all the userinfo splits username from password; text
                    // after a second '@' goes on where the first part left off.
                    for (std::size_t i = 0; i < buffer.size(); ++i) {
                        if (buffer[i] == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        std::string& target = password_token_seen ? url.password : url.username;
                        append_percent_encoded(target, std::string_view(buffer).substr(i, 1),
                                               detail::kUserinfoSet);
                    }
                    buffer.clear();
                } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                           (url.info.special && c == '\\')) {
                    if (at_sign_seen && buffer.empty())
                        return tl::unexpected(Error::EmptyHost);
                    p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::Host;
                } else {
                    buffer += static_cast<char>(c);
                }
                break;

            case State::Host:
                if (c == ':' && !inside_brackets) {
                    if (buffer.empty())
                        return tl::unexpected(Error::EmptyHost);
                    url.host.clear();
                    if (auto host = detail::parse_host(buffer, !url.info.special, url.host);
                        !host) {
                        return tl::unexpected(host.error());
                    }
                    url.has_host = true;
                    buffer.clear();
                    state = State::Port;
                } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                           (url.info.special && c == '\\')) {
                    --p;
                    if (url.info.special && buffer.empty())
                        return tl::unexpected(Error::EmptyHost);
                    url.host.clear();
                    if (auto host = detail::parse_host(buffer, !url.info.special, url.host);
                        !host) {
                        return tl::unexpected(host.error());
                    }
                    url.has_host = true;
                    buffer.clear();
                    state = State::PathStart;
                } else {
                    if (c == '[')
                        inside_brackets = true;
                    if (c == ']')
                        inside_brackets = false;
                    std::ptrdiff_t q = p + 1;
                    while (q < n && input[q] != ':' && input[q] != '/' && input[q] != '?' &&
                           input[q] != '#' && input[q] != '[' && input[q] != ']' &&
                           !(url.info.special && input[q] == '\\')) {
                        ++q;
                    }
                    buffer.append(input.data() + p, static_cast<std::size_t>(q - p));
                    p = q - 1;
                }
                break;

            case State::Port:
                if (is_ascii_digit(c)) {
                    buffer += static_cast<char>(c);
                } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                           (url.info.special && c == '\\')) {
                    if (!buffer.empty()) {
                        std::uint32_t port = 0;
                        for (char d : buffer) {
                            port = port * 10 + static_cast<std::uint32_t>(d - '0');
                            if (port > 65535)
                                return tl::unexpected(Error::InvalidPortNumber);
                        }
                        url.port = static_cast<int>(port) == url.info.default_port
                                       ? -1
                                       : static_cast<std::int32_t>(port);
                        buffer.clear();
                    }
                    state = State::PathStart;
                    --p;
                } else {
                    return tl::unexpected(Error::InvalidPortNumber);
                }
                break;

            case State::File:
                url.set_scheme("file");
                url.host.clear();
                url.has_host = true;
                if (c == '/' || c == '\\') {
                    state = State::FileSlash;
                } else if (base != nullptr && base->scheme() == "file") {
                    url.host.assign(base->host());
                    url.path.assign(base->path());
                    if (base->query()) {
                        url.has_query = true;
                        url.query.assign(*base->query());
                    }
                    if (c == '?') {
                        url.has_query = true;
                        url.query.clear();
                        state = State::Query;
                    } else if (c == '#') {
                        url.has_fragment = true;
                        state = State::Fragment;
                    } else if (c != kEof) {
                        url.has_query = false;
                        url.query.clear();
                        if (!starts_with_windows_drive_letter(rest())) {
                            url.shorten_path();
                        } else {
                            url.path.clear();
                        }
                        state = State::Path;
                        --p;
                    }
                } else {
                    state = State::Path;
                    --p;
                }
                break;

            case State::FileSlash:
                if (c == '/' || c == '\\') {
                    state = State::FileHost;
                } else {
                    if (base != nullptr && base->scheme() == "file") {
                        url.host.assign(base->host());
                        const std::string_view base_path = base->path();
                        const std::size_t end = base_path.find('/', 1);
                        const std::string_view first =
                            base_path.empty()
                                ? std::string_view()
                                : base_path.substr(1,
                                                   end == std::string_view::npos ? end : end - 1);
                        if (!starts_with_windows_drive_letter(rest()) &&
                            is_normalized_windows_drive_letter(first)) {
                            url.path += '/';
                            url.path += first;
                        }
                    }
                    state = State::Path;
                    --p;
                }
                break;

            case State::FileHost:
                if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --p;
                    if (is_windows_drive_letter(buffer)) {
                        // The drive letter quirk: the buffer is kept and becomes the first segment.
                        state = State::Path;
                    } else if (buffer.empty()) {
                        url.host.clear();
                        url.has_host = true;
                        state = State::PathStart;
                    } else {
                        url.host.clear();
                        if (auto host = detail::parse_host(buffer, false, url.host); !host) {
                            return tl::unexpected(host.error());
                        }
                        if (url.host == "localhost")
                            url.host.clear();
                        url.has_host = true;
                        buffer.clear();
                        state = State::PathStart;
                    }
                } else {
                    buffer += static_cast<char>(c);
                }
                break;

            case State::PathStart:
                if (url.info.special) {
                    state = State::Path;
                    if (c != '/' && c != '\\')
                        --p;
                } else if (c == '?') {
                    url.has_query = true;
                    state = State::Query;
                } else if (c == '#') {
                    url.has_fragment = true;
                    state = State::Fragment;
                } else if (c != kEof) {
                    state = State::Path;
                    if (c != '/')
                        --p;
                }
                break;

            case State::Path:
                if (c == kEof || c == '/' || (url.info.special && c == '\\') || c == '?' ||
                    c == '#') {
                    const bool slash = c == '/' || (url.info.special && c == '\\');
                    if (is_double_dot(buffer)) {
                        url.shorten_path();
                        if (!slash)
                            url.path += '/';
                    } else if (is_single_dot(buffer)) {
                        if (!slash)
                            url.path += '/';
                    } else {
                        if (url.scheme == "file" && url.path.empty() &&
                            is_windows_drive_letter(buffer)) {
                            buffer[1] = ':';
                        }
                        url.path += '/';
                        url.path += buffer;
                    }
                    buffer.clear();
                    if (c == '?') {
                        url.has_query = true;
                        state = State::Query;
                    } else if (c == '#') {
                        url.has_fragment = true;
                        state = State::Fragment;
                    }
                } else {
                    // Copy the run of bytes that neither end the segment nor need encoding.
                    std::ptrdiff_t q = p;
                    while (q < n) {
                        const auto b = static_cast<unsigned char>(input[q]);
                        if (b == '/' || (b == '\\' && url.info.special) ||
                            in_set(b, detail::kPathSet)) {
                            break;  // '?' and '#' are in the path set
                        }
                        ++q;
                    }
                    if (q > p) {
                        buffer.append(input.data() + p, static_cast<std::size_t>(q - p));
                        p = q - 1;
                    } else {
                        detail::append_percent_encoded_byte(buffer, static_cast<unsigned char>(c));
                    }
                }
                break;

            case State::OpaquePath:
                if (c == '?') {
                    url.has_query = true;
                    state = State::Query;
                } else if (c == '#') {
                    url.has_fragment = true;
                    state = State::Fragment;
                } else if (c == ' ') {
                    // A space just before the query or fragment is encoded, so that it survives
                    // serialisation.
                    if (remaining_starts_with('?') || remaining_starts_with('#')) {
                        url.path += "%20";
                    } else {
                        url.path += ' ';
                    }
                } else if (c != kEof) {
                    std::ptrdiff_t q = p;
                    while (q < n) {
                        const auto b = static_cast<unsigned char>(input[q]);
                        if (b == '?' || b == '#' || b == ' ' || in_set(b, detail::kC0ControlSet)) {
                            break;
                        }
                        ++q;
                    }
                    if (q > p) {
                        url.path.append(input.data() + p, static_cast<std::size_t>(q - p));
                        p = q - 1;
                    } else {
                        detail::append_percent_encoded_byte(url.path,
                                                            static_cast<unsigned char>(c));
                    }
                }
                break;

            case State::Query:
                if (c == '#') {
                    url.has_fragment = true;
                    state = State::Fragment;
                } else if (c != kEof) {
                    // '#' is in both query sets, so a run stops there.
                    const std::uint8_t set =
                        url.info.special ? detail::kSpecialQuerySet : detail::kQuerySet;
                    p = append_run(input, p, set, url.query);
                }
                break;

            case State::Fragment:
                if (c != kEof)
                    p = append_run(input, p, detail::kFragmentSet, url.fragment);
                break;
        }
        if (p >= n)
            break;
        ++p;
    }
    return serialise(url);
}

Url Parser::serialise(const Record& r) {
    Url u;
    std::string& out = u.href_;
    out.reserve(r.scheme.size() + r.username.size() + r.password.size() + r.host.size() +
                r.path.size() + r.query.size() + r.fragment.size() + 16);
    out += r.scheme;
    u.scheme_end_ = static_cast<std::uint32_t>(out.size());
    out += ':';
    if (r.has_host) {
        out += "//";
        u.username_begin_ = u.username_end_ = static_cast<std::uint32_t>(out.size());
        u.password_begin_ = u.password_end_ = u.username_end_;
        if (!r.username.empty() || !r.password.empty()) {
            out += r.username;
            u.username_end_ = static_cast<std::uint32_t>(out.size());
            if (!r.password.empty()) {
                out += ':';
                u.password_begin_ = static_cast<std::uint32_t>(out.size());
                out += r.password;
            } else {
                u.password_begin_ = u.username_end_;
            }
            u.password_end_ = static_cast<std::uint32_t>(out.size());
            out += '@';
        }
        u.host_begin_ = static_cast<std::uint32_t>(out.size());
        out += r.host;
        u.host_end_ = static_cast<std::uint32_t>(out.size());
        if (r.port >= 0) {
            out += ':';
            out += std::to_string(r.port);
        }
    } else {
        u.username_begin_ = u.username_end_ = u.password_begin_ = u.password_end_ = u.host_begin_ =
            u.host_end_ = static_cast<std::uint32_t>(out.size());
        // A path starting with an empty segment would read back as an authority.
        if (!r.opaque_path && r.path.size() > 1 && r.path[0] == '/' && r.path[1] == '/') {
            out += "/.";
        }
    }
    u.path_begin_ = static_cast<std::uint32_t>(out.size());
    out += r.path;
    u.path_end_ = static_cast<std::uint32_t>(out.size());
    if (r.has_query) {
        u.query_begin_ = static_cast<std::uint32_t>(out.size());
        out += '?';
        out += r.query;
    }
    if (r.has_fragment) {
        u.fragment_begin_ = static_cast<std::uint32_t>(out.size());
        out += '#';
        out += r.fragment;
    }
    u.port_ = r.port;
    u.has_host_ = r.has_host;
    u.opaque_path_ = r.opaque_path;
    u.special_ = r.info.special;
    return u;
}

tl::expected<Url, Error> parse(std::string_view input, const Url* base) {
    return Parser::parse(input, base);
}

}  // namespace vantrel::url
