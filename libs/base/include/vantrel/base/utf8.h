// UTF-8 helpers: lossy decoding, character counting and slicing, UTF-16 offsets, and the
// Unicode White_Space set with trimming and splitting.
//
// Every function that takes a string_view of "text" expects valid UTF-8 (what `decode_lossy`
// returns); the ones that take "bytes" accept anything. Views returned point into the argument
// and live as long as it does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::utf8 {

inline constexpr char32_t kReplacement = U'\uFFFD';

// Decodes bytes as UTF-8, replacing each maximal subpart of an ill-formed sequence with one
// U+FFFD, as the WHATWG Encoding Standard's UTF-8 decoder does. Valid input comes back as is.
std::string decode_lossy(std::string_view bytes);

// True when the bytes are well-formed UTF-8 (no surrogates, nothing above U+10FFFF, shortest form).
bool is_valid(std::string_view bytes);

// Decodes the code point starting at text[pos] and advances pos past it. For ill-formed input
// it returns U+FFFD and advances past the maximal subpart, so a loop always terminates.
char32_t next(std::string_view text, std::size_t& pos);

// Decodes the code point that ends at text[pos] (exclusive) and moves pos to its first byte.
// Requires pos > 0.
char32_t previous(std::string_view text, std::size_t& pos);

// The code points of the text (ill-formed sequences as U+FFFD).
std::u32string decode(std::string_view text);

// Appends the UTF-8 encoding of a scalar value (surrogates and values above U+10FFFF become
// U+FFFD).
void append(std::string& out, char32_t c);

// The number of code points in the text.
std::size_t count(std::string_view text);

// The byte offset of the n-th code point (text.size() when n is at or past the end).
std::size_t byte_offset(std::string_view text, std::size_t chars);

// The first `chars` code points of the text.
std::string_view prefix(std::string_view text, std::size_t chars);

// Code points [start, start + length) of the text, clamped to its end.
std::string_view slice(std::string_view text, std::size_t start, std::size_t length);

// Moves a byte offset back to the start of the character it falls inside (clamped to the size).
std::size_t floor_boundary(std::string_view text, std::size_t offset);

// Moves a byte offset forward to the next character boundary (clamped to the size).
std::size_t ceil_boundary(std::string_view text, std::size_t offset);

// UTF-16 code units before a byte offset (an offset inside a character counts that character
// as not yet reached).
std::size_t utf16_offset(std::string_view text, std::size_t byte_offset);

// The byte offset at a UTF-16 offset; an offset inside a surrogate pair or past the end is
// clamped to the character's start or the text's end.
std::size_t byte_offset_from_utf16(std::string_view text, std::size_t utf16_offset);

// The Unicode White_Space property: U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
constexpr bool is_white_space(char32_t c) {
    if (c <= 0x20)
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    if (c < 0x85)
        return false;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// White space removed from both ends, from the start, or from the end.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// The non-empty pieces of the text between runs of white space.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace vantrel::utf8
