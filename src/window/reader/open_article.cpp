/*
 * Maps heights to text positions and selections to text using only the arguments; copying and
 * selecting all both derive their pieces from the title and blocks, so their positions agree.
 */
#include "window/reader/open_article.h"

namespace vantrel::open_article {

std::optional<article_selection::Position> position_at(
    std::span<const LaidOutPiece> texts, float y,
    const std::function<std::size_t(std::size_t entry)>& byte_at) {
    if (texts.empty())
        return std::nullopt;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const LaidOutPiece& text = texts[i];
        // Relies on the texts running top to bottom, so this height is in the gap before the text.
        // With extents 0 to 10 and 20 to 30, 15 gives the second's start, 10 asks byte_at(0).
        if (y < text.top)
            return article_selection::Position{text.piece, 0};
        if (y <= text.bottom)
            return article_selection::Position{text.piece, byte_at(i)};
    }
    return article_selection::Position{texts.back().piece, texts.back().length};
}

std::optional<std::string> copy_text(const Article& article) {
    if (!article.drag_unit || article.selection.empty())
        return std::nullopt;
    const auto pieces = article_selection::pieces(article.title, article.blocks);
    std::string joined;
    bool first = true;
    for (std::string_view slice : article_selection::slices(pieces, article.selection)) {
        // Tested by flag, not by `joined` being empty, so an empty first slice still gets its line
        // break.
        if (!first)
            joined += '\n';
        joined += slice;
        first = false;
    }
    return joined;
}

article_selection::Selection select_all(const Article& article) {
    const auto pieces = article_selection::pieces(article.title, article.blocks);
    const article_selection::Position first{pieces.front().id, 0};
    // The end offset is a byte count, one past the last byte.
    const article_selection::Position last{pieces.back().id, pieces.back().text.size()};
    return {{first, first}, {last, last}};
}

audio::Episode episode_of(const Article& article) {
    return {article.title, article.feed_title, article.item_id, article.feed_id};
}

}  // namespace vantrel::open_article
