// UTF-8 decoding follows the WHATWG Encoding Standard's UTF-8 decoder: a sequence is ill-formed at
// the first byte that cannot continue it, and that maximal subpart becomes one U+FFFD; the byte
// that broke the sequence is looked at again as the start of the next one.
#include "vantrel/base/utf8.h"

namespace vantrel::utf8 {
namespace {

// Lower and upper bounds for the second byte of a sequence led by `lead` (Unicode Table 3-7).
struct Range {
    unsigned char lo, hi;
};

constexpr Range second_byte_range(unsigned char lead) {
    if (lead == 0xE0)
        return {0xA0, 0xBF};
    if (lead == 0xED)
        return {0x80, 0x9F};
    if (lead == 0xF0)
        return {0x90, 0xBF};
    if (lead == 0xF4)
        return {0x80, 0x8F};
    return {0x80, 0xBF};
}

// Length of the sequence a lead byte starts, or 0 when it cannot start one.
constexpr int sequence_length(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Marks an ill-formed sequence inside this file (a literal U+FFFD is well-formed).
constexpr char32_t kIllFormed = 0xFFFFFFFF;

// Decodes at pos; on success returns the code point and sets len; on failure returns
// kIllFormed and sets len to the length of the maximal subpart (at least 1).
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t& len) {
    const auto lead = static_cast<unsigned char>(s[pos]);
    const int n = sequence_length(lead);
    if (n == 1) {
        len = 1;
        return lead;
    }
    if (n == 0) {
        len = 1;
        return kIllFormed;
    }
    char32_t c = lead & (0xFF >> (n + 1));
    Range range = second_byte_range(lead);
    for (int i = 1; i < n; ++i) {
        if (pos + i >= s.size()) {
            len = i;
            return kIllFormed;
        }
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if (b < range.lo || b > range.hi) {
            len = i;
            return kIllFormed;
        }
        range = {0x80, 0xBF};
        c = (c << 6) | (b & 0x3F);
    }
    len = n;
    return c;
}

// Index of the first byte that is not plain ASCII.
std::size_t ascii_prefix(std::string_view s) {
    std::size_t i = 0;
    while (i + 8 <= s.size()) {
        std::uint64_t word;
        __builtin_memcpy(&word, s.data() + i, 8);
        if (word & 0x8080808080808080ULL)
            break;
        i += 8;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80)
        ++i;
    return i;
}

}  // namespace

bool is_valid(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // Skip ASCII a word at a time between multibyte characters, not only at the start:
        // mostly-ASCII text with a few accented letters is the common case.
        pos += ascii_prefix(bytes.substr(pos));
        if (pos >= bytes.size())
            break;
        std::size_t len;
        if (decode_at(bytes, pos, len) == kIllFormed)
            return false;
        pos += len;
    }
    return true;
}

std::string decode_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t ascii = ascii_prefix(bytes.substr(pos));
        out.append(bytes.substr(pos, ascii));
        pos += ascii;
        if (pos >= bytes.size())
            break;
        std::size_t len;
        const char32_t c = decode_at(bytes, pos, len);
        if (c == kIllFormed) {
            append(out, kReplacement);
        } else {
            out.append(bytes.substr(pos, len));
        }
        pos += len;
    }
    return out;
}

char32_t next(std::string_view text, std::size_t& pos) {
    std::size_t len;
    const char32_t c = decode_at(text, pos, len);
    pos += len;
    return c == kIllFormed ? kReplacement : c;
}

char32_t previous(std::string_view text, std::size_t& pos) {
    std::size_t start = pos - 1;
    while (start > 0 && pos - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    std::size_t len;
    char32_t c = decode_at(text, start, len);
    if (c == kIllFormed || start + len != pos) {
        // Not a well-formed sequence ending here: step back one byte only.
        start = pos - 1;
        c = kReplacement;
    }
    pos = start;
    return c;
}

std::u32string decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size())
        out.push_back(next(text, pos));
    return out;
}

void append(std::string& out, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        c = kReplacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::size_t count(std::string_view text) {
    std::size_t n = 0;
    for (char ch : text) {
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

std::size_t byte_offset(std::string_view text, std::size_t chars) {
    std::size_t pos = 0;
    while (chars > 0 && pos < text.size()) {
        next(text, pos);
        --chars;
    }
    return pos;
}

std::string_view prefix(std::string_view text, std::size_t chars) {
    return text.substr(0, byte_offset(text, chars));
}

std::string_view slice(std::string_view text, std::size_t start, std::size_t length) {
    const std::size_t from = byte_offset(text, start);
    const std::size_t to = from + byte_offset(text.substr(from), length);
    return text.substr(from, to - from);
}

std::size_t floor_boundary(std::string_view text, std::size_t offset) {
    if (offset >= text.size())
        return text.size();
    while (offset > 0 && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80)
        --offset;
    return offset;
}

std::size_t ceil_boundary(std::string_view text, std::size_t offset) {
    while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) {
        ++offset;
    }
    return offset < text.size() ? offset : text.size();
}

std::size_t utf16_offset(std::string_view text, std::size_t byte_offset) {
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t after = pos;
        const char32_t c = next(text, after);
        if (after > byte_offset)
            break;
        units += c >= 0x10000 ? 2 : 1;
        pos = after;
    }
    return units;
}

std::size_t byte_offset_from_utf16(std::string_view text, std::size_t utf16_offset) {
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t after = pos;
        const char32_t c = next(text, after);
        units += c >= 0x10000 ? 2 : 1;
        if (units > utf16_offset)
            break;
        pos = after;
    }
    return pos;
}

std::string_view trim_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t after = pos;
        if (!is_white_space(next(text, after)))
            break;
        pos = after;
    }
    return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t before = end;
        if (!is_white_space(previous(text, before)))
            break;
        end = before;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
    return trim_end(trim_start(text));
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t pos = 0;
    std::size_t start = std::string_view::npos;
    while (pos < text.size()) {
        std::size_t after = pos;
        const bool space = is_white_space(next(text, after));
        if (space && start != std::string_view::npos) {
            pieces.push_back(text.substr(start, pos - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = pos;
        }
        pos = after;
    }
    if (start != std::string_view::npos)
        pieces.push_back(text.substr(start));
    return pieces;
}

namespace {

// The controls that lay text out as white space.
constexpr bool is_spacing_control(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// False for what draws nothing a reader could make sense of, or reorders the text around it:
// C0 and C1 controls, the bidirectional marks, embeddings, overrides and isolates, the
// byte-order mark, the noncharacters, and the replacement character.
constexpr bool prints(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return false;
    if (c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF || c == kReplacement)
        return false;
    return !(c >= 0xFDD0 && c <= 0xFDEF) && (c & 0xFFFE) != 0xFFFE;
}

}  // namespace

std::string printable(std::string_view bytes, std::size_t max_chars) {
    std::string out;
    if (max_chars == 0)
        return out;
    std::size_t chars = 0;
    std::size_t cut = 0;  // the size of `out` after max_chars - 1 characters
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // An ill-formed sequence reads as U+FFFD, which does not print.
        char32_t c = next(bytes, pos);
        if (is_spacing_control(c))
            c = U' ';
        else if (!prints(c))
            continue;
        if (chars == max_chars - 1)
            cut = out.size();
        if (chars == max_chars) {
            out.resize(cut);
            out += "\u2026";
            return out;
        }
        append(out, c);
        ++chars;
    }
    return out;
}

}  // namespace vantrel::utf8
