// Selection units of the article in the reading pane. The article's selectable texts are its
// pieces, in display order: id 0 is the title, and the text of block i (a `Block::Text`) is the
// piece with id i + 1. Images, cards, audio rows and rules are not pieces, and post cards keep
// their text to themselves. Positions are (piece id, byte offset into the piece's text).
//
// Offsets handed in may fall inside a UTF-8 character (a hit test can land anywhere); every span
// and slice given back is snapped to character boundaries, so no result cuts a character.
#pragma once

#include <compare>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "article/selection.h"
#include "article/text.h"

namespace vantrel::article_selection {

using selection::SelectUnit;

struct Position {
    std::size_t piece = 0;
    std::size_t offset = 0;  // bytes

    friend auto operator<=>(const Position&, const Position&) = default;
};

using Span = selection::Span<Position>;

// The article's selection. Whether there is one at all (and its unit) is kept beside it.
struct Selection {
    Span anchor;
    Span head;

    Position start() const { return std::min(anchor.start, head.start); }

    Position end() const { return std::max(anchor.end, head.end); }

    bool empty() const { return start() == end(); }

    friend bool operator==(const Selection&, const Selection&) = default;
};

// One selectable text. The view lives as long as the text it was made from.
struct Piece {
    std::size_t id = 0;
    std::string_view text;
};

// The pieces of an article with this title and these blocks; views into both.
std::vector<Piece> pieces(std::string_view title, const std::vector<text::Block>& blocks);

// The unit span around (piece, offset). A piece id that is not among the pieces gives the caret
// at exactly the given position. Otherwise: Char gives the caret (offset snapped back to the
// start of its character, at most the text length), Line the whole piece, and Word the run of
// characters of one class around the character that starts at or before the offset (the last
// character for an offset at or past the end); an empty piece gives the caret at 0.
Span unit_at(std::span<const Piece> pieces, std::size_t piece, std::size_t offset, SelectUnit unit);

// The part of each piece inside the selection, in piece order; pieces that contribute nothing
// are left out. Offsets are clamped to the text and snapped back to character starts. Copying
// joins the slices with "\n".
std::vector<std::string_view> slices(std::span<const Piece> pieces, const Selection& selection);

}  // namespace vantrel::article_selection
