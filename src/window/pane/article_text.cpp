/*
 * Draws one wrapped stretch of article text and translates between its byte offsets and points on
 * screen. The constructor builds the byte map once; lay_out creates the QTextLayout on first need
 * and breaks the lines again for a new width or palette. Height queries, hit tests and painting
 * share that one cached layout, so each calls lay_out before it reads the lines. Painting fills
 * backgrounds from the runs and the Reader's selection first, then draws the glyphs over them.
 */
#include "window/pane/article_text.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>

#include "vantrel/base/utf8.h"
#include "window/reader/reader.h"

namespace vantrel {

namespace {

// QTextLayout breaks lines at U+2028, not at a line feed.
constexpr char16_t kLineSeparator = 0x2028;

// The UTF-16 form of `text`, line feeds turned into line separators, and its map.
QString encode_utf16(std::string_view text, std::vector<std::uint32_t>& bytes) {
    QString out;
    // No character takes more UTF-16 units than UTF-8 bytes, so the byte count is room enough for
    // both outputs.
    out.reserve(static_cast<qsizetype>(text.size()));
    bytes.reserve(text.size() + 1);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        char32_t c = utf8::next(text, pos);
        // Both characters are a single UTF-16 unit, so the swap shifts no position in the map.
        if (c == U'\n')
            c = kLineSeparator;
        // A character above U+FFFF becomes a surrogate pair whose two units both record its start
        // byte. U+1F600 gives v = 0xF600, hence 0xD83D and 0xDE00.
        if (c > 0xFFFF) {
            const char32_t v = c - 0x10000;
            out.append(QChar(static_cast<char16_t>(0xD800 + (v >> 10))));
            out.append(QChar(static_cast<char16_t>(0xDC00 + (v & 0x3FF))));
            bytes.push_back(static_cast<std::uint32_t>(start));
            bytes.push_back(static_cast<std::uint32_t>(start));
        } else {
            out.append(QChar(static_cast<char16_t>(c)));
            bytes.push_back(static_cast<std::uint32_t>(start));
        }
    }
    // The closing entry makes the end of the text a valid position and keeps the map non-empty for
    // an empty text. "a" followed by U+1F600 maps to 0, 1, 1, 5.
    bytes.push_back(static_cast<std::uint32_t>(text.size()));
    return out;
}

QString utf16_of(std::string_view text) {
    std::vector<std::uint32_t> unused;
    return encode_utf16(text, unused);
}

}  // namespace

Utf16Map::Utf16Map(std::string_view text) {
    encode_utf16(text, bytes_);
}

int Utf16Map::to_utf16(std::size_t byte) const {
    // The last position at or before the byte, then the first position of that character.
    auto after = std::upper_bound(bytes_.begin(), bytes_.end(), byte);
    if (after == bytes_.begin())
        return 0;
    const std::uint32_t start = *(after - 1);
    // With the map 0, 1, 1, 5, byte 3 first finds position 2, the low surrogate; this search steps
    // back to position 1, so a range never starts or ends inside a pair.
    return static_cast<int>(std::lower_bound(bytes_.begin(), bytes_.end(), start) - bytes_.begin());
}

// The map holds at least its end entry, so the clamp bounds are valid. Either half of a surrogate
// pair gives the start byte of its character.
std::size_t Utf16Map::to_byte(int utf16) const {
    const int last = utf16_length();
    return bytes_[static_cast<std::size_t>(std::clamp(utf16, 0, last))];
}

// map_ is built from text_, not from the moved-from parameter, which relies on text_ being
// declared before map_ in the class.
ArticleText::ArticleText(std::string text, Styles styles, TextLook look, QWidget* parent)
    : SelectableText(parent),
      text_(std::move(text)),
      map_(text_),
      styles_(std::move(styles)),
      look_(std::move(look)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

ArticleText::~ArticleText() = default;

// The reader is not owned and is read at every paint, so it must stay alive as long as this widget
// can paint.
void ArticleText::set_piece(std::size_t piece, const Reader* reader) {
    piece_ = piece;
    reader_ = reader;
    setCursor(Qt::IBeamCursor);
}

void ArticleText::set_links(std::vector<Link> links, std::function<void(const std::string&)> open) {
    links_ = std::move(links);
    open_ = std::move(open);
}

// The layout depends on the width and on the palette, the latter recognised by its link and code
// colours. New formats always lead to new line breaking, since a run's weight changes glyph
// widths; a new width alone keeps the formats.
void ArticleText::lay_out(int width) const {
    const Theme& palette = theme::current();
    const bool restyle = !layout_ || palette.link != laid_link_ || palette.code != laid_code_;
    if (!restyle && width == laid_width_)
        return;
    if (!layout_) {
        layout_ = std::make_unique<QTextLayout>(utf16_of(text_), look_.font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout_->setTextOption(option);
        // Without the cache QTextLayout drops most of its glyph data after endLayout and has to
        // shape the text again to draw it.
        layout_->setCacheEnabled(true);
    }
    if (restyle) {
        laid_link_ = palette.link;
        laid_code_ = palette.code;
        // The pairs are kept after the formats are made because paintEvent takes the run
        // backgrounds from them.
        pairs_ = styles_ ? styles_(palette) : std::vector<article_view::StyledRange>{};
        QList<QTextLayout::FormatRange> formats;
        for (const auto& pair : pairs_) {
            const article_view::RunStyle& style = pair.style;
            // A run with nothing but a background needs no format; paintEvent fills it.
            if (!style.colour && !style.weight && !style.italic && !style.underline)
                continue;
            QTextLayout::FormatRange range;
            range.start = map_.to_utf16(pair.range.start);
            range.length = map_.to_utf16(pair.range.end) - range.start;
            if (range.length <= 0)
                continue;
            if (style.colour)
                range.format.setForeground(*style.colour);
            if (style.weight)
                range.format.setFontWeight(*style.weight);
            if (style.italic)
                range.format.setFontItalic(*style.italic);
            if (style.underline) {
                range.format.setFontUnderline(true);
                range.format.setUnderlineColor(style.underline->colour);
            }
            formats.append(range);
        }
        layout_->setFormats(formats);
    }

    laid_width_ = width;
    const qreal line_height = look_.line_height;
    lines_ = 0;
    layout_->beginLayout();
    for (;;) {
        QTextLine line = layout_->createLine();
        if (!line.isValid())
            break;
        // A width of zero or less still has to yield lines, so at least one pixel is given.
        line.setLineWidth(std::max(1, width));
        const qreal glyphs = line.ascent() + line.descent();
        line.setPosition(QPointF(0, lines_ * line_height + (line_height - glyphs) / 2));
        ++lines_;
    }
    layout_->endLayout();
}

int ArticleText::line_count() const {
    // heightForWidth may have left the layout at some other width, so it is brought back to the
    // widget's own before the lines are counted.
    lay_out(width());
    return lines_;
}

int ArticleText::heightForWidth(int width) const {
    lay_out(width);
    return std::max(1, lines_) * look_.line_height;
}

// Until the widget has a width, the hint is the whole text on one unwrapped line in the base font;
// afterwards it is the current width with the height that follows from it.
QSize ArticleText::sizeHint() const {
    if (width() > 0)
        return {width(), heightForWidth(width())};
    const QFontMetricsF metrics(look_.font);
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(utf16_of(text_)))),
            look_.line_height};
}

QSize ArticleText::minimumSizeHint() const {
    return {0, look_.line_height};
}

std::size_t ArticleText::byte_at(QPointF point) const {
    lay_out(width());
    if (lines_ == 0)
        return 0;
    const int index =
        std::clamp(static_cast<int>(std::floor(point.y() / look_.line_height)), 0, lines_ - 1);
    const QTextLine line = layout_->lineAt(index);
    return map_.to_byte(line.xToCursor(point.x(), QTextLine::CursorBetweenCharacters));
}

QPointF ArticleText::point_of(std::size_t byte) const {
    lay_out(width());
    const int position = map_.to_utf16(byte);
    for (int i = 0; i < lines_; ++i) {
        const QTextLine line = layout_->lineAt(i);
        // The strict comparison puts a position at a wrap on the line it begins: with lines [0,
        // 10) and [10, 18), position 10 is on the second. The last line also takes the end of the
        // text.
        if (position < line.textStart() + line.textLength() || i == lines_ - 1)
            return {line.cursorToX(position), (i + 0.5) * look_.line_height};
    }
    return {0, look_.line_height / 2.0};
}

// The result is an index into links_ for open_link. Where ranges overlap, the earlier link wins.
std::optional<std::size_t> ArticleText::link_at(std::size_t byte) const {
    for (std::size_t i = 0; i < links_.size(); ++i) {
        if (byte >= links_[i].range.start && byte < links_[i].range.end)
            return i;
    }
    return std::nullopt;
}

// An index out of range or a missing opener makes this do nothing.
void ArticleText::open_link(std::size_t index) const {
    if (index < links_.size() && open_)
        open_(links_[index].address);
}

void ArticleText::paintEvent(QPaintEvent* event) {
    lay_out(width());
    QPainter painter(this);
    const Theme& palette = theme::current();
    const int line_height = look_.line_height;
    const QRect damaged = event->rect();
    // The inner max keeps the upper bound from falling below the lower one when there are no
    // lines, which std::clamp does not allow.
    const int first = std::clamp(damaged.top() / line_height, 0, std::max(0, lines_ - 1));
    const int last = std::clamp(damaged.bottom() / line_height, 0, std::max(0, lines_ - 1));

    std::optional<text::ByteRange> selected;
    if (piece_ && reader_ && reader_->article)
        selected = article_view::selected_range(*reader_->article, *piece_, text_.size());
    // Segments are built only when something has a background to fill, so plain text skips that
    // work.
    const bool backgrounds =
        selected || std::any_of(pairs_.begin(), pairs_.end(),
                                [](const auto& pair) { return pair.style.background.has_value(); });
    if (backgrounds && lines_ > 0) {
        for (const auto& segment :
             article_view::segments(text_.size(), pairs_, selected, palette.text_selection)) {
            if (!segment.style.background)
                continue;
            const int from = map_.to_utf16(segment.range.start);
            const int to = map_.to_utf16(segment.range.end);
            // A segment may run over several lines, so it is cut to each damaged line and filled
            // there as its own rectangle.
            for (int i = first; i <= last; ++i) {
                const QTextLine line = layout_->lineAt(i);
                const int start = std::max(from, line.textStart());
                const int end = std::min(to, line.textStart() + line.textLength());
                if (start >= end)
                    continue;
                const qreal x1 = line.cursorToX(start);
                const qreal x2 = line.cursorToX(end);
                // In right-to-left text the end of a stretch lies left of its start, hence the
                // minimum and the absolute width.
                painter.fillRect(
                    QRectF(std::min(x1, x2), i * line_height, std::abs(x2 - x1), line_height),
                    *segment.style.background);
            }
        }
    }
    // The pen colours the glyphs whose format sets no foreground. It is resolved at each paint, so
    // the base colour needs no new layout.
    painter.setPen(look_.colour.resolve());
    layout_->draw(&painter, QPointF(0, 0), {}, damaged);
}

}  // namespace vantrel
