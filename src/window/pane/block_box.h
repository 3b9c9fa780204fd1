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

#include <functional>
#include <optional>
#include <vector>

#include <QMargins>
#include <QWidget>

#include "window/widgets/buttons.h"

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

// A row of children placed left to right with `gap` between them, wrapping onto a new line with
// `line_gap` above it when the next child does not fit; each line's children are centred on it.
class FlowRow : public QWidget {
    Q_OBJECT

public:
    FlowRow(int gap, int line_gap, QWidget* parent);

    // Adds a child at the end, `indent` px further right than the gap puts it.
    void add(QWidget* child, int indent = 0);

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
    };

    int gap_;
    int line_gap_;
    std::vector<Child> children_;
};

}  // namespace vantrel
