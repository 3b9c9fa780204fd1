// Selection units of the article: word runs and piece slices over UTF-8 byte offsets.
#include "article/article_selection.h"

#include "vantrel/base/utf8.h"

namespace vantrel::article_selection {

// Turns an article's title and text blocks into selectable pieces, finds the span a click should
// cover, and cuts a selection into text slices. The title is piece 0 and block i is piece i + 1,
// so blocks without text leave gaps in the ids. Later steps therefore match pieces by id, not by
// vector index. Offsets are bytes, floored to a character boundary before text is cut.
std::vector<Piece> pieces(std::string_view title, const std::vector<text::Block>& blocks) {
    std::vector<Piece> out;
    out.push_back(Piece{0, title});
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (const auto* text = blocks[i].get<text::Block::Text>())
            out.push_back(Piece{i + 1, text->text});
    }
    return out;
}

// An unknown piece id yields an empty span at the given position, with the offset left unfloored.
Span unit_at(std::span<const Piece> pieces, std::size_t piece, std::size_t offset,
             SelectUnit unit) {
    const Piece* found = nullptr;
    for (const Piece& p : pieces) {
        if (p.id == piece) {
            found = &p;
            break;
        }
    }
    if (found == nullptr)
        return Span{{piece, offset}, {piece, offset}};
    const std::string_view text = found->text;
    const std::size_t at = utf8::floor_boundary(text, offset);
    switch (unit) {
        case SelectUnit::Char:
            return Span{{piece, at}, {piece, at}};
        case SelectUnit::Line:
            return Span{{piece, 0}, {piece, text.size()}};
        case SelectUnit::Word:
            break;
    }
    if (text.empty())
        return Span{{piece, 0}, {piece, 0}};

    // The character under the offset: the one starting at or before it, or the last one.
    std::size_t first = at;
    // At the end of the text no character starts here, so step back to the last one: in "cd",
    // offset 2 becomes 1.
    if (first == text.size())
        utf8::previous(text, first);
    std::size_t last = first;
    const selection::CharClass cls = selection::char_class(utf8::next(text, last));
    // Each step moves a copy of the cursor, so a character of another class stays outside the run.
    while (first > 0) {
        std::size_t before = first;
        if (selection::char_class(utf8::previous(text, before)) != cls)
            break;
        first = before;
    }
    while (last < text.size()) {
        std::size_t after = last;
        if (selection::char_class(utf8::next(text, after)) != cls)
            break;
        last = after;
    }
    return Span{{piece, first}, {piece, last}};
}

std::vector<std::string_view> slices(std::span<const Piece> pieces, const Selection& selection) {
    const Position start = selection.start();
    const Position end = selection.end();
    std::vector<std::string_view> out;
    for (const Piece& piece : pieces) {
        // Pieces strictly between the two ends are taken whole; only the end pieces are trimmed.
        if (piece.id < start.piece || piece.id > end.piece)
            continue;
        const std::string_view text = piece.text;
        const std::size_t from =
            piece.id == start.piece ? utf8::floor_boundary(text, start.offset) : 0;
        const std::size_t to =
            piece.id == end.piece ? utf8::floor_boundary(text, end.offset) : text.size();
        // Empty ranges add no slice, so the result can hold fewer entries than the pieces covered.
        if (from < to)
            out.push_back(text.substr(from, to - from));
    }
    return out;
}

}  // namespace vantrel::article_selection
