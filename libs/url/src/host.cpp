// Host parsing and serialisation, following the URL Standard's "host parser":
//
//   "[...]"           -> IPv6 parser, serialised compressed in brackets
//   non-special URLs  -> opaque host: forbidden host code points fail, the rest is
//                        percent-encoded with the C0 control set
//   special URLs      -> percent-decode, UTF-8 decode, domain to ASCII (UTS #46 through ICU),
//                        then the IPv4 parser when the last label is a number
#include "host.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/uidna.h>

#include "percent.h"
#include "vantrel/base/utf8.h"

namespace vantrel::url::detail {
namespace {

using HostResult = tl::expected<void, Error>;

// Forbidden host code points: U+0000, TAB, LF, CR, space, #, /, :, <, >, ?, @, [, \, ], ^, |.
// Forbidden domain code points add the other C0 controls, % and U+007F.
enum : std::uint8_t { kForbiddenHost = 1, kForbiddenDomain = 2 };

constexpr std::array<std::uint8_t, 256> kForbidden = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c <= 0x1F; ++c)
        t[c] = kForbiddenDomain;
    t[0x7F] = kForbiddenDomain;
    t['%'] = kForbiddenDomain;
    for (char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 18)) {
        t[static_cast<unsigned char>(c)] = kForbiddenHost | kForbiddenDomain;
    }
    return t;
}();

bool contains(std::string_view s, std::uint8_t kind) {
    for (char c : s) {
        if (kForbidden[static_cast<unsigned char>(c)] & kind)
            return true;
    }
    return false;
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// ---- IPv6 -----------------------------------------------------------------------------------

using Ipv6 = std::array<std::uint16_t, 8>;

// The IPv6 parser: eight 16-bit pieces, "::" compressing a run of zero pieces, and an optional
// dotted IPv4 address in the last 32 bits.
std::optional<Ipv6> parse_ipv6(std::string_view input) {
    Ipv6 address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    const std::size_t n = input.size();
    auto at = [&](std::size_t i) -> int {
        return i < n ? static_cast<unsigned char>(input[i]) : -1;
    };

    if (at(p) == ':') {
        if (at(p + 1) != ':')
            return std::nullopt;
        p += 2;
        ++piece_index;
        compress = piece_index;
    }
    while (at(p) != -1) {
        if (piece_index == 8)
            return std::nullopt;
        if (at(p) == ':') {
            if (compress)
                return std::nullopt;
            ++p;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && at(p) != -1 && hex_value(static_cast<unsigned char>(at(p))) >= 0) {
            value =
                value * 0x10 + static_cast<unsigned>(hex_value(static_cast<unsigned char>(at(p))));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0)
                return std::nullopt;
            p -= static_cast<std::size_t>(length);
            if (piece_index > 6)
                return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != -1) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (at(p) == -1 || !is_ascii_digit(static_cast<char>(at(p))))
                    return std::nullopt;
                while (at(p) != -1 && is_ascii_digit(static_cast<char>(at(p)))) {
                    const unsigned number = static_cast<unsigned>(at(p) - '0');
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return std::nullopt;  // a leading zero
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255)
                        return std::nullopt;
                    ++p;
                }
                address[piece_index] =
                    static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (at(p) == -1)
                return std::nullopt;
        } else if (at(p) != -1) {
            return std::nullopt;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    return address;
}

// Lower-case hex pieces; the first longest run of two or more zero pieces becomes "::".
void serialise_ipv6(const Ipv6& address, std::string& out) {
    std::size_t compress = 8;
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j;
    }
    out += '[';
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == compress) {
            out += i == 0 ? "::" : ":";
            i += best - 1;
            continue;
        }
        char buf[4];
        int len = 0;
        unsigned v = address[i];
        do {
            buf[len++] = "0123456789abcdef"[v & 0xF];
            v >>= 4;
        } while (v != 0);
        while (len > 0)
            out += buf[--len];
        if (i != 7)
            out += ':';
    }
    out += ']';
}

// ---- IPv4 -----------------------------------------------------------------------------------

// The IPv4 number parser: "0x" or "0X" for hex, a leading "0" for octal, else decimal; "0x"
// alone is zero. Values saturate above 2^32, which every caller rejects anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty())
        return std::nullopt;
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : input) {
        int digit = hex_value(static_cast<unsigned char>(c));
        if (digit < 0 || static_cast<unsigned>(digit) >= radix)
            return std::nullopt;
        value = value * radix + static_cast<unsigned>(digit);
        if (value > (std::uint64_t{1} << 40))
            value = std::uint64_t{1} << 40;
    }
    return value;
}

// "Ends in a number": the last label (ignoring one trailing empty label) is all decimal digits,
// or parses as an IPv4 number (hex with "0x").
bool ends_in_number(std::string_view domain) {
    if (!domain.empty() && domain.back() == '.') {
        domain.remove_suffix(1);
        if (domain.empty())
            return false;
    }
    const std::size_t dot = domain.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    if (last.empty())
        return false;
    bool all_digits = true;
    for (char c : last)
        all_digits = all_digits && is_ascii_digit(c);
    return all_digits || parse_ipv4_number(last).has_value();
}

HostResult parse_ipv4(std::string_view input, std::string& out) {
    if (!input.empty() && input.back() == '.')
        input.remove_suffix(1);
    std::uint64_t numbers[4];
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = input.find('.', start);
        const std::string_view part = input.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (count == 4)
            return tl::unexpected(Error::InvalidIpv4Address);  // too many parts
        const auto number = parse_ipv4_number(part);
        if (!number)
            return tl::unexpected(Error::InvalidIpv4Address);
        numbers[count++] = *number;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255)
            return tl::unexpected(Error::InvalidIpv4Address);
    }
    const std::uint64_t last = numbers[count - 1];
    if (last >= (std::uint64_t{1} << (8 * (5 - count)))) {
        return tl::unexpected(Error::InvalidIpv4Address);
    }
    std::uint64_t ipv4 = last;
    for (std::size_t i = 0; i + 1 < count; ++i)
        ipv4 += numbers[i] << (8 * (3 - i));
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((ipv4 >> shift) & 0xFF);
        if (shift != 0)
            out += '.';
    }
    return {};
}

// ---- domains --------------------------------------------------------------------------------

const UIDNA* uts46() {
    // Nontransitional processing, CheckBidi and CheckJoiners on; UseSTD3ASCIIRules and
    // VerifyDnsLength off (beStrict is false). Immutable once made, so threads may share it.
    static const UIDNA* const idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        return uidna_openUTS46(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    }();
    return idna;
}

// Where the IDNA mapping table of Unicode 15.1 and later differs from the Unicode 15.0 table in
// Debian 12's ICU (72) for characters that ICU knows: Hangul and Khmer fillers, invisible
// operators, deprecated format characters and musical beam and slur controls became ignored;
// U+1E9E became U+00DF instead of "ss"; Georgian capitals, U+04C0, U+2132, U+2183 and five CJK
// compatibility ideographs became mapped to characters ICU accepts. Ordered by code point; an
// empty mapping is "ignored". (U+1806 became valid too, which no mapping before ICU can give.)
struct NewerMapping {
    char32_t from;
    char32_t to;  // 0: ignored
};

constexpr NewerMapping kNewerMappings[] = {
    {0x04C0, 0x04CF},  {0x10A0, 0x2D00},  {0x10A1, 0x2D01},  {0x10A2, 0x2D02},   {0x10A3, 0x2D03},
    {0x10A4, 0x2D04},  {0x10A5, 0x2D05},  {0x10A6, 0x2D06},  {0x10A7, 0x2D07},   {0x10A8, 0x2D08},
    {0x10A9, 0x2D09},  {0x10AA, 0x2D0A},  {0x10AB, 0x2D0B},  {0x10AC, 0x2D0C},   {0x10AD, 0x2D0D},
    {0x10AE, 0x2D0E},  {0x10AF, 0x2D0F},  {0x10B0, 0x2D10},  {0x10B1, 0x2D11},   {0x10B2, 0x2D12},
    {0x10B3, 0x2D13},  {0x10B4, 0x2D14},  {0x10B5, 0x2D15},  {0x10B6, 0x2D16},   {0x10B7, 0x2D17},
    {0x10B8, 0x2D18},  {0x10B9, 0x2D19},  {0x10BA, 0x2D1A},  {0x10BB, 0x2D1B},   {0x10BC, 0x2D1C},
    {0x10BD, 0x2D1D},  {0x10BE, 0x2D1E},  {0x10BF, 0x2D1F},  {0x10C0, 0x2D20},   {0x10C1, 0x2D21},
    {0x10C2, 0x2D22},  {0x10C3, 0x2D23},  {0x10C4, 0x2D24},  {0x10C5, 0x2D25},   {0x115F, 0},
    {0x1160, 0},       {0x17B4, 0},       {0x17B5, 0},       {0x180E, 0},        {0x1E9E, 0x00DF},
    {0x2061, 0},       {0x2062, 0},       {0x2063, 0},       {0x206A, 0},        {0x206B, 0},
    {0x206C, 0},       {0x206D, 0},       {0x206E, 0},       {0x206F, 0},        {0x2132, 0x214E},
    {0x2183, 0x2184},  {0x3164, 0},       {0xFFA0, 0},       {0x1D173, 0},       {0x1D174, 0},
    {0x1D175, 0},      {0x1D176, 0},      {0x1D177, 0},      {0x1D178, 0},       {0x1D179, 0},
    {0x1D17A, 0},      {0x2F868, 0x36FC}, {0x2F874, 0x5F53}, {0x2F91F, 0x243AB}, {0x2F95F, 0x7AEE},
    {0x2F9BF, 0x45D7},
};

const NewerMapping* newer_mapping(char32_t c) {
    const auto* end = std::end(kNewerMappings);
    const auto* it = std::lower_bound(std::begin(kNewerMappings), end, c,
                                      [](const NewerMapping& m, char32_t v) { return m.from < v; });
    return it != end && it->from == c ? it : nullptr;
}

// The domain with the newer table's mappings applied, or nothing when none applies (the usual
// case: every character these mappings touch is at least U+04C0).
std::optional<std::string> apply_newer_mappings(std::string_view domain) {
    std::optional<std::string> mapped;
    std::size_t copied = 0;
    for (std::size_t pos = 0; pos < domain.size();) {
        if (static_cast<unsigned char>(domain[pos]) < 0xD3) {
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        const NewerMapping* m = newer_mapping(utf8::next(domain, pos));
        if (m == nullptr)
            continue;
        if (!mapped)
            mapped.emplace();
        mapped->append(domain.substr(copied, start - copied));
        if (m->to != 0)
            utf8::append(*mapped, m->to);
        copied = pos;
    }
    if (mapped)
        mapped->append(domain.substr(copied));
    return mapped;
}

// ICU reports these, but with CheckHyphens and VerifyDnsLength off they are no failure.
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// An ASCII domain is only lower-cased: UTS #46 processing (and its Punycode checks) runs for
// domains with a non-ASCII code point.
bool needs_uts46(std::string_view domain) {
    for (char c : domain) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    }
    return false;
}

// Domain to ASCII with beStrict false; appends the result.
HostResult domain_to_ascii(std::string_view domain, std::string& out) {
    const std::size_t begin = out.size();
    if (!needs_uts46(domain)) {
        for (char c : domain)
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
    } else {
        const UIDNA* idna = uts46();
        if (idna == nullptr)
            return tl::unexpected(Error::InvalidInternationalDomainName);
        const std::optional<std::string> newer = apply_newer_mappings(domain);
        if (newer)
            domain = *newer;
        if (domain.size() > INT32_MAX / 4)
            return tl::unexpected(Error::InvalidInternationalDomainName);
        std::string ascii(domain.size() * 2 + 16, '\0');
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(),
                                                static_cast<int32_t>(domain.size()), ascii.data(),
                                                static_cast<int32_t>(ascii.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            ascii.assign(static_cast<std::size_t>(length), '\0');
            info = UIDNA_INFO_INITIALIZER;
            status = U_ZERO_ERROR;
            length = uidna_nameToASCII_UTF8(idna, domain.data(),
                                            static_cast<int32_t>(domain.size()), ascii.data(),
                                            static_cast<int32_t>(ascii.size()), &info, &status);
        }
        if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) {
            return tl::unexpected(Error::InvalidInternationalDomainName);
        }
        out.append(ascii.data(), static_cast<std::size_t>(length));
    }
    const std::string_view result = std::string_view(out).substr(begin);
    if (result.empty())
        return tl::unexpected(Error::InvalidInternationalDomainName);
    if (contains(result, kForbiddenDomain))
        return tl::unexpected(Error::InvalidDomainCharacter);
    return {};
}

}  // namespace

HostResult parse_host(std::string_view input, bool is_opaque, std::string& out) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']')
            return tl::unexpected(Error::InvalidIpv6Address);
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return tl::unexpected(Error::InvalidIpv6Address);
        serialise_ipv6(*address, out);
        return {};
    }
    if (is_opaque) {
        if (contains(input, kForbiddenHost))
            return tl::unexpected(Error::InvalidDomainCharacter);
        append_percent_encoded(out, input, kC0ControlSet);
        return {};
    }
    const std::size_t begin = out.size();
    HostResult ascii;
    if (input.find('%') == std::string_view::npos && utf8::is_valid(input)) {
        ascii = domain_to_ascii(input, out);
    } else {
        ascii = domain_to_ascii(utf8::decode_lossy(percent_decode(input)), out);
    }
    if (!ascii)
        return ascii;
    if (ends_in_number(std::string_view(out).substr(begin))) {
        const std::string domain = out.substr(begin);
        out.resize(begin);
        return parse_ipv4(domain, out);
    }
    return {};
}

}  // namespace vantrel::url::detail
