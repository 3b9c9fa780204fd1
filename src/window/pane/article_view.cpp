/*
 * Computes the sizes, spacing and styles of the reading column from its arguments alone, keeping
 * no state between calls. For text, run_styles turns the runs of a block into styled ranges
 * through highlight, and selected_range cuts the article's selection down to one piece. segments
 * then merges the two into the stretches whose backgrounds are painted. The remaining functions
 * are independent of one another and can be called in any order.
 */
#include "window/pane/article_view.h"

#include <algorithm>

#include <QFont>

#include "vantrel/url/url.h"

namespace vantrel::article_view {

namespace {

constexpr float kMaxColumn = 760;
constexpr float kColumnPadding = 64;
constexpr float kMinBlock = 40;
constexpr int kBlockGap = 16;
constexpr int kListGap = 4;
constexpr float kMinImageSide = 2;

// Blocks that hold no text give a null pointer here and so count as non-list blocks.
bool is_list_text(const text::Block& block) {
    const auto* text = block.get<text::Block::Text>();
    return text &&
           (text->kind.is<text::Kind::ListItem>() || text->kind.is<text::Kind::ListContinuation>());
}

int article_px(std::uint8_t article_text, float base) {
    return scaled(article_text, 15, base);
}

}  // namespace

// A pane of 800 px gives a column of 760 and blocks of 696. A pane of 90 px gives a column of 90,
// and its blocks are raised from 26 to 40.
ColumnWidths column_widths(float pane_width) {
    const float column = std::min(pane_width, kMaxColumn);
    return {column, std::max(column - kColumnPadding, kMinBlock)};
}

int block_gap(std::span<const text::Block> blocks, std::size_t index) {
    // Index 0 has to be ruled out before blocks[index - 1] is read; an index past the end gives no
    // gap either.
    if (index == 0 || index >= blocks.size())
        return 0;
    return is_list_text(blocks[index]) && is_list_text(blocks[index - 1]) ? kListGap : kBlockGap;
}

TextMetrics body_metrics(std::uint8_t article_text) {
    return {article_px(article_text, 15), article_px(article_text, 24)};
}

TextMetrics heading_metrics(std::uint8_t level, std::uint8_t article_text) {
    switch (level) {
        case 1:
            return {article_px(article_text, 22), article_px(article_text, 30)};
        case 2:
            return {article_px(article_text, 19), article_px(article_text, 27)};
        case 3:
            return {article_px(article_text, 17), article_px(article_text, 24)};
        // Any level other than 1 to 3 lands here, so deeper headings share the body's size and
        // differ from it in no metric.
        default:
            return body_metrics(article_text);
    }
}

// In a block of 696 px, an attribute of 300 gives 300 and one of 900 gives 696.
float image_max_width(float block_width, std::optional<std::uint32_t> width_attribute) {
    if (!width_attribute)
        return block_width;
    return std::min(block_width, static_cast<float>(*width_attribute));
}

std::optional<float> image_width(float iw, float ih, float max) {
    // A size-less SVG reports 0 × 0: it is drawn at the full width, not dropped with the pixels.
    if (iw > 0 && (iw <= kMinImageSide || ih <= kMinImageSide))
        return std::nullopt;
    return iw > 0 ? std::min(max, iw) : max;
}

std::optional<std::string> display_host(std::string_view address) {
    auto parsed = url::parse(address);
    if (!parsed || !parsed->has_host() || parsed->host().empty())
        return std::nullopt;
    std::string_view host = parsed->host();
    while (host.starts_with("www."))
        host.remove_prefix(4);
    // The host is copied into a string of its own because the parsed address ends with this
    // function.
    return std::string(host);
}

// The pointer leads into the caller's optional and is valid only while that keeps its value, so
// pass one that outlives the use of the result.
const audio::NowPlaying* loaded_episode(const std::optional<audio::NowPlaying>& now_playing,
                                        std::string_view address) {
    return now_playing && now_playing->url == address ? &*now_playing : nullptr;
}

// Whether a field is set decides, not its value: an `upper` with italic set to false turns italics
// off, while an unset one leaves them alone.
RunStyle RunStyle::overlaid(const RunStyle& upper) const {
    RunStyle out = *this;
    if (upper.colour)
        out.colour = upper.colour;
    if (upper.weight)
        out.weight = upper.weight;
    if (upper.italic)
        out.italic = upper.italic;
    if (upper.background)
        out.background = upper.background;
    if (upper.underline)
        out.underline = upper.underline;
    return out;
}

// Fields are set only where the run asks for something; a plain run gives an empty style, which
// changes nothing when laid over another.
RunStyle highlight(const text::Run& run, const Theme& palette) {
    RunStyle style;
    if (run.link)
        style.colour = palette.link;
    else if (run.code)
        style.colour = palette.code;
    if (run.bold)
        style.weight = QFont::DemiBold;
    if (run.italic)
        style.italic = true;
    if (run.code)
        style.background = palette.surface;
    if (run.link)
        style.underline = Underline{1, palette.link};
    return style;
}

// Plain runs are kept as pairs with an empty style, so the result has one pair per run.
std::vector<StyledRange> run_styles(const text::Block::Text& block, const Theme& palette) {
    std::vector<StyledRange> pairs;
    pairs.reserve(block.runs.size());
    for (const text::Run& run : block.runs)
        pairs.push_back({run.range, highlight(run, palette)});
    return pairs;
}

// For a selection from piece 2, offset 5, to piece 4, offset 3, a piece 2 of 20 bytes gives [5,
// 20), piece 3 its whole text and piece 4 [0, 3).
std::optional<text::ByteRange> selected_range(const Article& article, std::size_t piece,
                                              std::size_t length) {
    if (!article.drag_unit)
        return std::nullopt;
    const article_selection::Position start = article.selection.start();
    const article_selection::Position end = article.selection.end();
    if (piece < start.piece || piece > end.piece)
        return std::nullopt;
    const std::size_t from = piece == start.piece ? start.offset : 0;
    const std::size_t to = piece == end.piece ? std::min(end.offset, length) : length;
    // This also catches a start offset at or past the end of the text, and an empty piece in the
    // middle of the selection.
    if (from >= to)
        return std::nullopt;
    return text::ByteRange{from, to};
}

// With length 20, a pair [5, 9) and the selection [7, 12), the cover is [0, 5), [5, 9), [9, 20),
// and the split gives [0, 5), [5, 7), [7, 9), [9, 12), [12, 20), the third and fourth with the
// selection's background.
std::vector<StyledRange> segments(std::size_t length, std::span<const StyledRange> pairs,
                                  std::optional<text::ByteRange> selected,
                                  const QColor& selection) {
    // Cover the text: the pairs in order, plain text in the gaps.
    std::vector<StyledRange> covered;
    // Each pair adds at most itself and the gap before it, and one tail may follow.
    covered.reserve(pairs.size() * 2 + 1);
    std::size_t at = 0;
    for (const StyledRange& pair : pairs) {
        const std::size_t start = std::min(pair.range.start, length);
        const std::size_t end = std::min(pair.range.end, length);
        if (start > at)
            covered.push_back({{at, start}, {}});
        // A pair that starts before `at` overlaps one already taken and is left out whole. After
        // [0, 6), a pair [4, 9) is dropped and its bytes from 6 on are covered as plain text.
        if (end > start && start >= at) {
            covered.push_back({{start, end}, pair.style});
            at = end;
        }
    }
    if (at < length)
        covered.push_back({{at, length}, {}});
    if (!selected || selected->start >= selected->end)
        return covered;

    RunStyle over;
    over.background = selection;
    std::vector<StyledRange> split;
    split.reserve(covered.size() + 2);
    const auto add = [&](std::size_t start, std::size_t end, const RunStyle& style) {
        if (start < end)
            split.push_back({{start, end}, style});
    };
    for (const StyledRange& segment : covered) {
        const std::size_t start = segment.range.start;
        const std::size_t end = segment.range.end;
        // For a segment outside the selection both clamps meet at one edge, so the middle part is
        // empty and `add` drops it. [12, 20) against the selection [7, 12) gives from = to = 12
        // and stays whole.
        const std::size_t from = std::clamp(selected->start, start, end);
        const std::size_t to = std::clamp(selected->end, start, end);
        add(start, from, segment.style);
        // `over` sets the background alone, so selected code loses its surface colour but keeps
        // its text colour, weight and underline.
        add(from, to, segment.style.overlaid(over));
        add(to, end, segment.style);
    }
    return split;
}

}  // namespace vantrel::article_view
