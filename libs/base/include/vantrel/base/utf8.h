// UTF-8 helpers: lossy decoding, character counting and slicing, UTF-16 offsets, the Unicode
// White_Space set with trimming and splitting, and quoting bytes in a message.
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

// How many characters of a document a message quotes at most, the ellipsis included.
inline constexpr std::size_t kQuoteLength = 50;

// Bytes taken from a downloaded document (an element name, a piece of text), made fit to quote
// in a message a person reads: valid UTF-8 holding printable characters only, at most
// `max_chars` characters long.
// - Ill-formed sequences and characters that do not print are dropped: C0 and C1 controls other
//   than white space, bidirectional formatting, U+FEFF, noncharacters, and U+FFFD, which only
//   ever stands for bytes an earlier decoding could not read.
// - A control that is white space (tab, line feed, carriage return, ...; also U+0085, U+2028
//   and U+2029) becomes a space.
// - A longer result keeps its first `max_chars` - 1 characters followed by "…" (U+2026).
// Printable UTF-8 no longer than `max_chars` comes back as it is.
std::string printable(std::string_view bytes, std::size_t max_chars = kQuoteLength);

}  // namespace vantrel::utf8
