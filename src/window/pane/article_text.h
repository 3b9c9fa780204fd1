// One wrapped, styled text of the reading pane: the article's title, a text block, a post card's
// paragraph, a line of an embed card.
//
// The text is UTF-8 with styled runs over byte ranges; Qt lays it out in UTF-16. The widget keeps
// the map between the two (one byte offset per UTF-16 position), so runs, the selection and hit
// tests speak bytes outside and UTF-16 only to QTextLayout. Line feeds of the text break lines.
//
// Lines are `line_height` apart whatever the font's own height, the glyphs centred in each line.
// Foreground looks (colour, weight, slant, underline) are formats of the layout, set before it is
// laid out and set again when the palette changes; backgrounds (inline code, the selection) are
// painted under the text from the segments of article_view.h, so a selection changes no layout.
//
// A text that is a piece of the article's selection paints the part of the Reader's selection
// that falls in it. Mouse events are not handled here: they go on to the reading pane's column,
// which hit-tests through `byte_at` and asks `link_at` / `open_link` for link clicks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFont>
#include <QString>
#include <QWidget>

#include "article/text.h"
#include "window/pane/article_view.h"
#include "window/reader/reader_types.h"
#include "window/widgets/buttons.h"

class QTextLayout;

namespace vantrel {

class Reader;

// The positions of a UTF-8 text in UTF-16 code units, both ways.
class Utf16Map {
public:
    // `text` must be valid UTF-8 (ill-formed bytes count as one unit each).
    explicit Utf16Map(std::string_view text);

    // The UTF-16 position of a byte offset; an offset inside a character gives that character's
    // start, one past the end the end.
    int to_utf16(std::size_t byte) const;

    // The byte offset of a UTF-16 position, clamped to the text.
    std::size_t to_byte(int utf16) const;

    int utf16_length() const { return static_cast<int>(bytes_.size()) - 1; }

private:
    std::vector<std::uint32_t> bytes_;  // the byte offset of every UTF-16 position, and the end
};

// How a text looks where its runs say nothing.
struct TextLook {
    QFont font;
    int line_height = 0;
    ThemeColour colour;
};

class ArticleText : public SelectableText {
    Q_OBJECT

public:
    // The run styles of the text in a palette: (byte range, style) pairs in text order.
    using Styles = std::function<std::vector<article_view::StyledRange>(const Theme&)>;

    // A link of the text and what a click on it does.
    struct Link {
        text::ByteRange range;
        std::string address;
    };

    ArticleText(std::string text, Styles styles, TextLook look, QWidget* parent);
    ~ArticleText() override;

    // Makes this text the article's selectable piece `piece`: it paints the Reader's selection
    // and shows the text cursor.
    void set_piece(std::size_t piece, const Reader* reader);

    std::optional<std::size_t> piece() const { return piece_; }

    // The links of the text and what opens one (called with its address).
    void set_links(std::vector<Link> links, std::function<void(const std::string&)> open);

    const std::string& text() const { return text_; }

    // How the text looks where its runs say nothing.
    const TextLook& look() const { return look_; }

    std::size_t text_length() const override { return text_.size(); }

    // The byte offset nearest to a point of this widget: the line at its height (the first or
    // last line above or below them), the nearest character boundary on that line.
    std::size_t byte_at(QPointF point) const override;

    // The point of this widget where the character at a byte offset starts, halfway down its
    // line.
    QPointF point_of(std::size_t byte) const;

    // The link whose range [start, end) holds the byte offset.
    std::optional<std::size_t> link_at(std::size_t byte) const;

    // Opens link `index`.
    void open_link(std::size_t index) const;

    // The number of laid-out lines at the current width.
    int line_count() const;

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out at `width` in the current palette unless it is already.
    void lay_out(int width) const;

    std::string text_;
    Utf16Map map_;
    Styles styles_;
    TextLook look_;
    std::optional<std::size_t> piece_;
    const Reader* reader_ = nullptr;
    std::vector<Link> links_;
    std::function<void(const std::string&)> open_;

    // The layout and what it was made for; laid out lazily from const size queries.
    mutable std::unique_ptr<QTextLayout> layout_;
    mutable std::vector<article_view::StyledRange> pairs_;
    mutable int laid_width_ = -1;
    mutable QColor laid_link_;  // two colours of the palette the formats were made in
    mutable QColor laid_code_;
    mutable int lines_ = 0;
};

}  // namespace vantrel
