// The rules the reading pane draws the open article by, as plain functions: the widths of the
// reading column, the spacing between blocks, the heading sizes, which images are shown and how
// wide, the host line of an episode, and the run styles with the selection laid over them.
//
// Nothing here paints or keeps state; the widgets of reading_pane.h and article_text.h apply
// these rules. What the Reader's own commands follow (the hit test, Copy) is in open_article.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>

#include "article/article_selection.h"
#include "article/text.h"
#include "audio/player.h"
#include "window/look/theme.h"
#include "window/reader/reader_types.h"

namespace vantrel::article_view {

// ---- Column geometry

// The reading column is at most 760 px wide and its blocks are 64 px narrower (32 px of padding
// on each side), never narrower than 40 px.
struct ColumnWidths {
    float column = 0;
    float block = 0;
};

ColumnWidths column_widths(float pane_width);

// The room above block `index` of `blocks`: 0 for the first; 4 px between two text blocks that
// are both list items or list continuations; 16 px otherwise.
int block_gap(std::span<const text::Block> blocks, std::size_t index);

// ---- Text sizes (pixels at the preferred article text size)

struct TextMetrics {
    int size = 0;
    int line_height = 0;

    friend bool operator==(const TextMetrics&, const TextMetrics&) = default;
};

// The body text of the column: scaled(15) px, on lines scaled(24) px apart.
TextMetrics body_metrics(std::uint8_t article_text);

// A heading of level 1 to 6, as size / line distance in px before scaling: 22/30, 19/27, 17/24
// and 15/24 for levels 4 to 6.
TextMetrics heading_metrics(std::uint8_t level, std::uint8_t article_text);

// ---- Images

// The widest an image block may be drawn: its width attribute when it has one below the block
// width, else the block width.
float image_max_width(float block_width, std::optional<std::uint32_t> width_attribute);

// The width an image of iw × ih pixels (as downloaded) is drawn at within `max`: its own width
// when narrower, `max` when it states no width (iw = 0, an SVG without a size). None when the
// image is a tracking pixel or a spacer: iw > 0 and (iw ≤ 2 or ih ≤ 2).
std::optional<float> image_width(float iw, float ih, float max);

// ---- Episode cards

// The host of an audio address with every leading "www." removed ("www.www.a.example" gives
// "a.example"); none when the address does not parse or has no host.
std::optional<std::string> display_host(std::string_view address);

// What an episode or audio card shows for `address`: what the player has loaded, when that is
// this very address (compared byte for byte).
const audio::NowPlaying* loaded_episode(const std::optional<audio::NowPlaying>& now_playing,
                                        std::string_view address);

// ---- Run styles

struct Underline {
    float thickness = 1;
    QColor colour;

    friend bool operator==(const Underline&, const Underline&) = default;
};

// The look of a stretch of text. Absent fields leave the look beneath unchanged.
struct RunStyle {
    std::optional<QColor> colour;
    std::optional<int> weight;
    std::optional<bool> italic;
    std::optional<QColor> background;
    std::optional<Underline> underline;

    // This style with `upper` laid over it: every field `upper` sets replaces this one's.
    RunStyle overlaid(const RunStyle& upper) const;

    friend bool operator==(const RunStyle&, const RunStyle&) = default;
};

// The style of a run: link colour and a 1 px underline in it for a link, else the code colour
// for code; demibold (weight 600) when bold; italic; the surface background for code (a link in
// code keeps it).
RunStyle highlight(const text::Run& run, const Theme& palette);

struct StyledRange {
    text::ByteRange range;
    RunStyle style;

    friend bool operator==(const StyledRange&, const StyledRange&) = default;
};

// The runs of a text block as (range, highlight) pairs, in run order.
std::vector<StyledRange> run_styles(const text::Block::Text& block, const Theme& palette);

// The bytes of piece `piece` (its text `length` bytes long) inside the article's selection;
// none without a selection unit or when the piece contributes nothing.
std::optional<text::ByteRange> selected_range(const Article& article, std::size_t piece,
                                              std::size_t length);

// The whole text [0, length) covered by segments: the pairs, with unstyled segments in the gaps,
// each split at the edges of `selected`; the parts inside it get `selection` as their
// background and keep everything else. Empty parts are dropped.
std::vector<StyledRange> segments(std::size_t length, std::span<const StyledRange> pairs,
                                  std::optional<text::ByteRange> selected, const QColor& selection);

}  // namespace vantrel::article_view
