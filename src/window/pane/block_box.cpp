/*
 * Stacks widgets by hand instead of with Qt layouts. A BlockBox piles its children downwards and a
 * FlowRow wraps them into lines. Both answer heightForWidth with the same arithmetic that later
 * places the children, so a parent can ask for a height, give that geometry, and let the resize
 * event place the next level down. Adding a child records it without moving it; it gets its place
 * at a resize or, in a BlockBox, at relayout. A FlowRow takes a FlowText apart into pieces, places
 * them, and hands the boxes back to the text to paint.
 */
#include "window/pane/block_box.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace vantrel {

namespace {

// Joins a left press and its release into one call of the action. pressed_ links the two halves,
// so a release whose press was not seen here passes through, as do other buttons and other events.
class ClickFilter : public QObject {
public:
    ClickFilter(std::function<void()> action, QWidget* widget)
        : QObject(widget), action_(std::move(action)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The cast is unchecked: on_click installs the filter, and it does so on a QWidget.
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            // Qt sends a double click in place of the second press, so without this case the
            // second of two quick clicks would be lost.
            case QEvent::MouseButtonDblClick: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() != Qt::LeftButton)
                    return false;
                pressed_ = true;
                return true;
            }
            case QEvent::MouseButtonRelease: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() != Qt::LeftButton || !pressed_)
                    return false;
                pressed_ = false;
                // Qt sends the release to the widget that took the press even when the pointer has
                // left it. In a widget 100 px wide, a release at x = 120 clears pressed_ and runs
                // nothing.
                if (widget->rect().contains(mouse->position().toPoint()))
                    action_();
                return true;
            }
            default:
                return false;
        }
    }

private:
    std::function<void()> action_;
    bool pressed_ = false;
};

}  // namespace

void on_click(QWidget* widget, std::function<void()> action) {
    widget->setCursor(Qt::PointingHandCursor);
    // The widget is the filter's parent, so the filter and what the action captured are destroyed
    // with it.
    widget->installEventFilter(new ClickFilter(std::move(action), widget));
}

// The maximum is applied last, so it wins over a larger hint or minimum.
QSize preferred_size(const QWidget* child) {
    // A fixed-size widget without a size hint of its own (a button) is its fixed size.
    return child->sizeHint().expandedTo(child->minimumSize()).boundedTo(child->maximumSize());
}

int child_height(const QWidget* child, int width) {
    if (child->isHidden())
        return 0;
    if (child->hasHeightForWidth())
        return child->heightForWidth(width);
    return preferred_size(child).height();
}

BlockBox::BlockBox(Look look, QWidget* parent) : QWidget(parent), look_(std::move(look)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Borders go into the padding once, so measuring and placing need not know of them. A padding
    // of 12 becomes 13 on each side with a border, and 15 on the left with a left border as well.
    if (look_.border)
        look_.padding += QMargins(1, 1, 1, 1);
    if (look_.left_border)
        look_.padding.setLeft(look_.padding.left() + 2);
}

void BlockBox::add(QWidget* child, std::optional<int> margin) {
    child->setParent(this);
    // The list keeps a bare pointer, so a child must stay alive as long as the box lays it out.
    children_.push_back({child, margin});
    cached_width_ = -1;
}

// Inner caches must go before place() asks for heights, or it would use the old ones. Inner boxes
// also place their own children, because one whose size stays the same gets no resize event. This
// box keeps its own size: its parent has to act on a new height.
void BlockBox::relayout() {
    cached_width_ = -1;
    for (const Child& child : children_) {
        if (auto* box = qobject_cast<BlockBox*>(child.widget))
            box->relayout();
    }
    place();
}

// Must count the same gaps as place(). With padding 10 all round, a gap of 8, and children 20
// high, hidden and 30 high, the result is 20 + 20 + 8 + 30 = 78. The last answer is kept because a
// parent asks for it again at the same width when it places this box.
int BlockBox::heightForWidth(int width) const {
    if (width == cached_width_)
        return cached_height_;
    const int inner = std::max(0, width - look_.padding.left() - look_.padding.right());
    int height = look_.padding.top() + look_.padding.bottom();
    bool first = true;
    for (const Child& child : children_) {
        if (child.widget->isHidden())
            continue;
        // A child's own margin counts even at the top. `first` stays true past hidden children, so
        // the first shown one gets no gap.
        height += child.margin.value_or(first ? 0 : look_.gap);
        height += child_height(child.widget, inner);
        first = false;
    }
    cached_width_ = width;
    cached_height_ = height;
    return height;
}

QSize BlockBox::sizeHint() const {
    const int width = this->width() > 0 ? this->width() : 400;
    return {width, heightForWidth(width)};
}

void BlockBox::place() {
    const int inner = std::max(0, width() - look_.padding.left() - look_.padding.right());
    int y = look_.padding.top();
    bool first = true;
    for (const Child& child : children_) {
        if (child.widget->isHidden())
            continue;
        y += child.margin.value_or(first ? 0 : look_.gap);
        const int height = child_height(child.widget, inner);
        // Children keep the height they ask for; when the box is taller than their sum, the rest
        // stays empty at the bottom.
        child.widget->setGeometry(look_.padding.left(), y, inner, height);
        y += height;
        first = false;
    }
}

void BlockBox::resizeEvent(QResizeEvent*) {
    place();
}

void BlockBox::paintEvent(QPaintEvent*) {
    if (!look_.background && !look_.border && !look_.left_border)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so that a 1 px pen covers whole pixels: in a box 100 wide the left line at
    // 0.5 fills pixel 0 and the right one at 99.5 fills pixel 99.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (look_.background) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(look_.background->resolve());
        painter.drawRoundedRect(QRectF(rect()), look_.radius, look_.radius);
    }
    if (look_.border) {
        painter.setPen(QPen(look_.border->resolve(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, look_.radius, look_.radius);
    }
    if (look_.left_border)
        painter.fillRect(QRect(0, 0, 2, height()), look_.left_border->resolve());
}

FlowText::FlowText(std::vector<Piece> pieces, ThemeColour colour, int pixels, QWidget* parent)
    : TextLabel(QString(), colour, pixels, parent), pieces_(std::move(pieces)) {
    QString whole;
    for (const Piece& piece : pieces_)
        whole += piece.separator + piece.text;
    set_text(whole);
}

QString FlowText::piece_text(std::size_t index, bool opens_line) const {
    const Piece& piece = pieces_[index];
    return opens_line ? piece.text : piece.separator + piece.text;
}

// Rounded up because boxes are in whole pixels: a text 41.2 wide needs 42, and a box of 41 would
// get it cut.
int FlowText::piece_width(std::size_t index) const {
    return static_cast<int>(std::ceil(text_width(piece_text(index, false), text_font(), this)));
}

int FlowText::opening_width(std::size_t index) const {
    return static_cast<int>(std::ceil(text_width(piece_text(index, true), text_font(), this)));
}

void FlowText::place_pieces(std::vector<Placed> placed) {
    placed_ = std::move(placed);
    // Pieces can move inside the text while its geometry stays the same, and then Qt would not
    // repaint it.
    update();
}

QStringList FlowText::shown_pieces() const {
    if (!placed_)
        return {shown_text()};
    QStringList shown;
    // Stops at the shorter list, so an index is valid in both.
    for (std::size_t i = 0; i < placed_->size() && i < pieces_.size(); ++i) {
        const Placed& place = (*placed_)[i];
        shown.push_back(
            fitted_text(piece_text(i, place.opens_line), text_font(), place.box.width(), this));
    }
    return shown;
}

void FlowText::paintEvent(QPaintEvent* event) {
    if (!placed_) {
        TextLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(text_font());
    painter.setPen(colour().resolve());
    const QStringList shown = shown_pieces();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        painter.drawText((*placed_)[static_cast<std::size_t>(i)].box,
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown[i]);
    }
}

FlowRow::FlowRow(int gap, int line_gap, QWidget* parent)
    : QWidget(parent), gap_(gap), line_gap_(line_gap) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void FlowRow::add(QWidget* child, int indent, bool keep_with_previous) {
    child->setParent(this);
    children_.push_back({child, indent, keep_with_previous});
}

// Flattens the children into units, fills lines with runs of them, then adds up line heights and,
// with `apply`, sets geometries. Measuring and placing share this code so that they break lines at
// the same points.
int FlowRow::arrange(int width, bool apply) const {
    // What wraps: a child, or one piece of a FlowText.
    struct Unit {
        QWidget* widget;
        FlowText* text;  // the FlowText of a piece, else none
        std::size_t piece;
        int lead;          // room before it after something on its line
        int opening_lead;  // room before it where it opens a line
        int width;
        int opening_width;
        int height;
        bool kept;  // stays on the line of the unit before it
    };

    std::vector<Unit> units;
    for (const Child& child : children_) {
        if (child.widget->isHidden())
            continue;
        const QSize size = preferred_size(child.widget);
        if (auto* text = qobject_cast<FlowText*>(child.widget); text && !text->pieces().empty()) {
            for (std::size_t i = 0; i < text->pieces().size(); ++i) {
                const bool first = i == 0;
                // The first piece alone carries the gap, the indent and the kept flag; later ones
                // need no lead because their separator makes the space.
                units.push_back({child.widget, text, i, first ? gap_ + child.indent : 0,
                                 first ? child.indent : 0, text->piece_width(i),
                                 text->opening_width(i), size.height(),
                                 first && child.keep_with_previous});
            }
            continue;
        }
        units.push_back({child.widget, nullptr, 0, gap_ + child.indent, child.indent, size.width(),
                         size.width(), size.height(), child.keep_with_previous});
    }

    // Lines of placed units: a run of kept units moves to a new line as a whole; where it opens
    // a line and still does not fit, its first unit gives up the room that lacks.
    struct Placed {
        const Unit* unit;
        int x;
        int width;
        bool opens_line;
    };

    std::vector<std::vector<Placed>> lines(1);
    int x = 0;
    std::size_t i = 0;
    while (i < units.size()) {
        // Units [i, end) form a run. A kept flag on the very first unit has nothing to hold on to
        // and has no effect.
        std::size_t end = i + 1;
        while (end < units.size() && units[end].kept)
            ++end;
        const auto run_width = [&](bool opens_line) {
            int w = opens_line ? units[i].opening_lead + units[i].opening_width
                               : units[i].lead + units[i].width;
            for (std::size_t k = i + 1; k < end; ++k)
                w += units[k].lead + units[k].width;
            return w;
        };
        // In a row 200 wide with x at 150, a run of lead 8 and width 50 would end at 208, so it
        // wraps. The test for an empty line keeps an oversized run from leaving a blank line above
        // it.
        if (!lines.back().empty() && x + run_width(false) > width) {
            lines.emplace_back();
            x = 0;
        }
        const bool opens = lines.back().empty();
        // In a row 200 wide, a text of 180 with a kept mark of lead 8 and width 42 needs 230. The
        // excess of 30 comes off the text, which gets 150, and the mark ends at 200.
        const int excess = opens ? std::max(0, run_width(true) - width) : 0;
        for (std::size_t k = i; k < end; ++k) {
            const Unit& unit = units[k];
            const bool opening = opens && k == i;
            x += opening ? unit.opening_lead : unit.lead;
            int w = opening ? unit.opening_width : unit.width;
            if (k == i)
                w = std::max(0, w - excess);
            lines.back().push_back({&unit, x, w, opening});
            x += w;
        }
        i = end;
    }

    // Each line's units centred on it; a FlowText spans the boxes of its pieces.
    std::vector<std::pair<FlowText*, std::vector<std::pair<QRect, bool>>>> texts;
    int y = 0;
    bool first = true;
    for (const auto& line : lines) {
        if (line.empty())
            continue;
        if (!first)
            y += line_gap_;
        int height = 0;
        for (const Placed& placed : line)
            height = std::max(height, placed.unit->height);
        if (apply) {
            for (const Placed& placed : line) {
                const QRect box(placed.x, y + (height - placed.unit->height) / 2, placed.width,
                                placed.unit->height);
                if (!placed.unit->text) {
                    placed.unit->widget->setGeometry(box);
                    continue;
                }
                // Pieces of one text are neighbours in the units, so comparing with the last entry
                // is enough, even across lines.
                if (texts.empty() || texts.back().first != placed.unit->text)
                    texts.push_back({placed.unit->text, {}});
                texts.back().second.push_back({box, placed.opens_line});
            }
        }
        y += height;
        first = false;
    }
    // Waits until all lines are placed, since a text's bounds are known only then. Boxes are moved
    // into the text's own coordinates: with bounds starting at x = 30, a box at x = 100 is handed
    // over at 70.
    for (auto& [text, boxes] : texts) {
        QRect bounds;
        for (const auto& [box, opens_line] : boxes)
            bounds |= box;
        text->setGeometry(bounds);
        std::vector<FlowText::Placed> pieces;
        for (const auto& [box, opens_line] : boxes)
            pieces.push_back({box.translated(-bounds.topLeft()), opens_line});
        text->place_pieces(std::move(pieces));
    }
    return y;
}

int FlowRow::heightForWidth(int width) const {
    return arrange(width, false);
}

QSize FlowRow::sizeHint() const {
    int width = 0;
    for (const Child& child : children_) {
        if (!child.widget->isHidden())
            width += preferred_size(child.widget).width() + child.indent + (width > 0 ? gap_ : 0);
    }
    // The width is that of all shown children on one line; the height is measured at the current
    // width if that is larger.
    return {width, arrange(std::max(width, this->width()), false)};
}

void FlowRow::resizeEvent(QResizeEvent*) {
    // The one call that moves the children.
    arrange(width(), true);
}

}  // namespace vantrel
