// Selection units of text: the character class that word selection follows, the unit a click
// selects by, and the selection of a text field over lines of text addressed by (line, column in
// characters).
//
// A selection is two unit spans: the anchor, where the gesture began (a word or a line after a
// double or triple click), and the head, the unit under the pointer now. The selected range runs
// from the earlier of the two starts to the later of the two ends, so dragging backwards from a
// double-clicked word keeps the whole word selected.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vantrel::selection {

// What word selection groups: runs of characters of one class.
enum class CharClass : std::uint8_t {
    Word = 0,   // alphabetic or numeric in the Unicode sense, or "_"
    Space = 1,  // Unicode White_Space
    Other = 2,  // punctuation, symbols and everything else
};

// What one click selects: a caret position, a word, or a whole line (text piece).
enum class SelectUnit : std::uint8_t { Char = 0, Word = 1, Line = 2 };

// The unit of a click with that click count: 0 or 1 Char, 2 Word, 3 or more Line.
SelectUnit unit_for_clicks(std::size_t click_count);

// A span [start, end] of some position type, start not after end.
template <typename Position>
struct Span {
    Position start{};
    Position end{};

    friend bool operator==(const Span&, const Span&) = default;
};

// A position in a text field: a line index and a column counted in characters.
struct Position {
    std::size_t line = 0;
    std::size_t column = 0;

    friend auto operator<=>(const Position&, const Position&) = default;
};

// The selection of a text field, with the unit its mouse gesture selects by.
struct Selection {
    Span<Position> anchor;
    Span<Position> head;
    SelectUnit unit = SelectUnit::Char;

    // The selected range: the earlier start and the later end.
    Position start() const { return std::min(anchor.start, head.start); }

    Position end() const { return std::max(anchor.end, head.end); }

    bool empty() const { return start() == end(); }

    // The selected text, lines joined with "\n". An end beyond the last line adds one trailing
    // line feed.
    std::string text(std::span<const std::string> lines) const;

    friend bool operator==(const Selection&, const Selection&) = default;
};

CharClass char_class(char32_t c);

// Characters [from, to) of the text, both clamped to its length; empty when `to` is not after
// `from`. The view points into the text.
std::string_view slice_chars(std::string_view text, std::size_t from, std::size_t to);

// The unit span around (line, column): a caret for Char (and for a line index past the last
// line), the run of characters of one class for Word (a position past the end of the line takes
// its last character), the whole line up to the start of the next one for Line.
Span<Position> unit_at(std::span<const std::string> lines, std::size_t line, std::size_t column,
                       SelectUnit unit);

}  // namespace vantrel::selection
