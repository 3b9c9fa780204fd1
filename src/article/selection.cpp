// Selection units of text fields. Character classes come from ICU's Unicode properties.
#include "article/selection.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "vantrel/base/utf8.h"

namespace vantrel::selection {
namespace {}  // namespace

// Maps clicks to a selection unit, finds the span of that unit around a position, and extracts the
// selected text. unit_at grows a word span with char_class, while Selection::text cuts each line
// with slice_chars. Columns count characters throughout and become byte offsets only inside
// slice_chars.
SelectUnit unit_for_clicks(std::size_t click_count) {
    if (click_count <= 1)
        return SelectUnit::Char;
    return click_count == 2 ? SelectUnit::Word : SelectUnit::Line;
}

CharClass char_class(char32_t c) {
    if (utf8::is_white_space(c))
        return CharClass::Space;
    // The underscore is punctuation in Unicode, so without this test a double click on foo_bar
    // would select only part of it.
    if (c == U'_')
        return CharClass::Word;
    const auto code_point = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(code_point, UCHAR_ALPHABETIC))
        return CharClass::Word;
    switch (u_charType(code_point)) {
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return CharClass::Word;
        default:
            return CharClass::Other;
    }
}

std::string_view slice_chars(std::string_view text, std::size_t from, std::size_t to) {
    // Also keeps end - begin below from wrapping around when the range is reversed.
    if (to <= from)
        return {};
    const std::size_t begin = utf8::byte_offset(text, from);
    const std::size_t end = utf8::byte_offset(text, to);
    return text.substr(begin, end - begin);
}

Span<Position> unit_at(std::span<const std::string> lines, std::size_t line, std::size_t column,
                       SelectUnit unit) {
    const Span<Position> caret{{line, column}, {line, column}};
    if (line >= lines.size() || unit == SelectUnit::Char)
        return caret;
    if (unit == SelectUnit::Line) {
        // Ending at the start of the next line puts the line feed into the selected text; the last
        // line has none to include.
        if (line + 1 < lines.size())
            return {{line, 0}, {line + 1, 0}};
        return {{line, 0}, {line, utf8::count(lines[line])}};
    }
    const std::u32string chars = utf8::decode(lines[line]);
    if (chars.empty())
        return {{line, 0}, {line, 0}};
    // In "foo, bar", column 1 gives the span 0 to 3, column 3 the comma alone, and column 20 is
    // pulled back to 7 and gives 5 to 8. The empty line was handled above, so size() - 1 cannot
    // wrap.
    const std::size_t at = std::min(column, chars.size() - 1);
    const CharClass cls = char_class(chars[at]);
    std::size_t first = at;
    while (first > 0 && char_class(chars[first - 1]) == cls)
        --first;
    std::size_t last = at + 1;
    while (last < chars.size() && char_class(chars[last]) == cls)
        ++last;
    return {{line, first}, {line, last}};
}

std::string Selection::text(std::span<const std::string> lines) const {
    const Position from = start();
    const Position to = end();
    std::string out;
    // A line span from {0, 0} to {1, 0} over "ab" and "cd" yields "ab\n": the second pass adds an
    // empty slice.
    for (std::size_t i = from.line; i <= to.line && i < lines.size(); ++i) {
        const std::size_t first = i == from.line ? from.column : 0;
        const std::size_t last = i == to.line ? to.column : utf8::count(lines[i]);
        out += slice_chars(lines[i], first, last);
        if (i < to.line)
            out += '\n';
    }
    return out;
}

}  // namespace vantrel::selection
