// Percent-encode sets of the URL Standard as one byte table, and the encoder and decoder.
//
// Each set is one bit of `kEncodeSets[byte]`; the sets nest (C0 control ⊂ fragment, C0 control ⊂
// query ⊂ special-query, query ⊂ path ⊂ userinfo), and every one holds the bytes above U+007E,
// so encoding UTF-8 text byte by byte encodes each non-ASCII code point as its UTF-8 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel::url::detail {

enum EncodeSet : std::uint8_t {
    kC0ControlSet = 1 << 0,
    kFragmentSet = 1 << 1,
    kQuerySet = 1 << 2,
    kSpecialQuerySet = 1 << 3,
    kPathSet = 1 << 4,
    kUserinfoSet = 1 << 5,
};

inline constexpr std::array<std::uint8_t, 256> kEncodeSets = [] {
    std::array<std::uint8_t, 256> t{};
    auto add = [&t](std::string_view chars, std::uint8_t sets) {
        for (char c : chars)
            t[static_cast<unsigned char>(c)] |= sets;
    };
    // The C0 control percent-encode set: C0 controls and everything above U+007E.
    for (int b = 0; b < 256; ++b) {
        if (b < 0x20 || b > 0x7E)
            t[b] = 0xFF;
    }
    // The fragment set: C0 controls and space, ", <, >, `.
    add(" \"<>`", kFragmentSet);
    // The query set: C0 controls and space, ", #, <, >; the special-query set adds '.
    add(" \"#<>", kQuerySet | kSpecialQuerySet | kPathSet | kUserinfoSet);
    add("'", kSpecialQuerySet);
    // The path set: the query set and ?, ^, `, {, }.
    add("?^`{}", kPathSet | kUserinfoSet);
    // The userinfo set: the path set and /, :, ;, =, @, [ to ^, |.
    add("/:;=@[\\]^|", kUserinfoSet);
    return t;
}();

constexpr bool in_set(unsigned char c, std::uint8_t set) {
    return (kEncodeSets[c] & set) != 0;
}

inline constexpr char kUpperHex[] = "0123456789ABCDEF";

inline void append_percent_encoded_byte(std::string& out, unsigned char c) {
    const char bytes[3] = {'%', kUpperHex[c >> 4], kUpperHex[c & 0xF]};
    out.append(bytes, 3);
}

// Appends the bytes, each one in the set written as %XX.
inline void append_percent_encoded(std::string& out, std::string_view bytes, std::uint8_t set) {
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (in_set(c, set)) {
            out.append(bytes.data() + run, i - run);
            append_percent_encoded_byte(out, c);
            run = i + 1;
        }
    }
    out.append(bytes.data() + run, bytes.size() - run);
}

inline int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decodes bytes: every "%XX" with two hex digits becomes that byte; any other '%'
// stays as it is.
std::string percent_decode(std::string_view bytes);

}  // namespace vantrel::url::detail
