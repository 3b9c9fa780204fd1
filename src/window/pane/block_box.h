// The boxes the reading pane stacks its blocks in: a vertical box with padding, a gap or a top
// margin per child, an optional background, border and rounded corners (`BlockBox`); and a row
// that wraps its children onto more lines (`FlowRow`).
//
// Both lay their children out by hand from the width they get: every child takes the box's inner
// width (a vertical box) or its own preferred width (a row), and its height for that width. They
// report their own height for a width, so a column of them is laid out in one pass from the top.
// Heights are cached per width; `relayout` drops the caches of a whole tree after something in
// it changed size (an image arrived).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include <QMargins>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include "window/widgets/buttons.h"
#include "window/widgets/pane_parts.h"

namespace vantrel {

// Makes a left click on `widget` (press and release over it) run `action`, with the pointing hand
// over it. The widget keeps its presses: nothing under it sees them.
void on_click(QWidget* widget, std::function<void()> action);

// A child's preferred size: its size hint within its minimum and maximum sizes.
QSize preferred_size(const QWidget* child);

// A child's height at `width`: its height for that width when it has one, else its preferred
// height (none when hidden).
int child_height(const QWidget* child, int width);

class BlockBox : public QWidget {
    Q_OBJECT

public:
    struct Look {
        QMargins padding;
        int gap = 0;                             // between children without a margin of their own
        std::optional<ThemeColour> background;   // none: transparent
        std::optional<ThemeColour> border;       // 1 px all round
        std::optional<ThemeColour> left_border;  // 2 px on the left edge only
        qreal radius = 0;
    };

    BlockBox(Look look, QWidget* parent);

    // Adds a child at the bottom; `margin` replaces the gap above it (the first child has none
    // unless it says so).
    void add(QWidget* child, std::optional<int> margin = std::nullopt);

    // Forgets the cached heights of this box and of every box inside it, and places the
    // children again.
    void relayout();

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    struct Child {
        QWidget* widget;
        std::optional<int> margin;
    };

    Look look_;
    std::vector<Child> children_;
    mutable int cached_width_ = -1;
    mutable int cached_height_ = 0;
};

// A text that a FlowRow breaks onto more lines between its pieces, as a line of words breaks
// between words: each piece stays whole on one line (a date is never split from its time). A
// piece is its text after a separator (" · "); the separator is left out where the piece opens a
// line. Outside a FlowRow it is a TextLabel of all its pieces.
class FlowText : public TextLabel {
    Q_OBJECT

public:
    struct Piece {
        QString separator;
        QString text;
    };

    FlowText(std::vector<Piece> pieces, ThemeColour colour, int pixels, QWidget* parent);

    const std::vector<Piece>& pieces() const { return pieces_; }

    // The widths of piece `index` after the text before it and where it opens a line.
    int piece_width(std::size_t index) const;
    int opening_width(std::size_t index) const;

    // Where the pieces are painted, in the text's own coordinates: each piece's box (it is cut
    // with "…" when its box is narrower than the piece) and whether it opens a line.
    struct Placed {
        QRect box;
        bool opens_line = false;
    };

    void place_pieces(std::vector<Placed> placed);

    // Where the pieces were placed last; none before a FlowRow placed them.
    const std::optional<std::vector<Placed>>& placed() const { return placed_; }

    // The texts as painted, one per piece.
    QStringList shown_pieces() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString piece_text(std::size_t index, bool opens_line) const;

    std::vector<Piece> pieces_;
    std::optional<std::vector<Placed>> placed_;  // none: painted as one line
};

// A row of children placed left to right with `gap` between them, wrapping onto a new line with
// `line_gap` above it when the next child does not fit; each line's children are centred on it.
// The pieces of a FlowText wrap one by one, without a gap between them. A child wider than the
// row gets the row's width (a text shows itself cut with "…").
class FlowRow : public QWidget {
    Q_OBJECT

public:
    FlowRow(int gap, int line_gap, QWidget* parent);

    // Adds a child at the end, `indent` px further right than the gap puts it. A child kept with
    // the one before it goes onto the next line with it rather than open a line alone (a mark
    // that belongs to the text before it); when the two do not fit one line, the text before it
    // is cut.
    void add(QWidget* child, int indent = 0, bool keep_with_previous = false);

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Places the children in `width` (only measures when `apply` is false); returns the height.
    int arrange(int width, bool apply) const;

    struct Child {
        QWidget* widget;
        int indent;
        bool keep_with_previous;
    };

    int gap_;
    int line_gap_;
    std::vector<Child> children_;
};

}  // namespace vantrel
