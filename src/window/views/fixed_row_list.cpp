/*
 * Turns one scroll position and one shared row height into row geometry, painting limited to the
 * damaged region, hover, clicks and scroll requests. The hidden platform scroll bar holds the
 * position; a change of it runs scrollContentsBy and publish_offset, which mirrors it into the
 * shared ScrollHandle and syncs the overlay bar. In the other direction, a drag on the overlay bar
 * or a request left in the handle becomes a setValue on the platform bar, which clamps it to the
 * range. The range is worked out only in sync and on a resize, so a change of the model has to be
 * followed by sync.
 */
#include "window/views/fixed_row_list.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QCursor>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "window/widgets/pane_parts.h"
#include "window/widgets/scroll_bar.h"
#include "window/widgets/tooltip.h"

namespace vantrel {

namespace {

// One notch of a wheel without pixel deltas: three lines of 16 px.
constexpr double kPixelsPerNotch = 48;

}  // namespace

FixedRowList::FixedRowList(ScrollState state, QWidget* parent)
    : QAbstractScrollArea(parent), state_(std::move(state)) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground, false);
    verticalScrollBar()->setSingleStep(16);
    bar_ = new OverlayScrollBar(state_, this);
    // The handle's offset is negative going down, so -90.4 becomes position 90. The explicit
    // publish_offset writes the rounded and clamped value back even when the position stayed the
    // same and scrollContentsBy did not run.
    connect(bar_, &OverlayScrollBar::scrolled, this, [this] {
        verticalScrollBar()->setValue(static_cast<int>(std::lround(-state_.handle->offset)));
        publish_offset();
    });
}

int FixedRowList::scroll_position() const {
    return verticalScrollBar()->value();
}

QRect FixedRowList::row_rect(std::size_t index) const {
    const int height = row_height();
    const long long top =
        padding_top() + static_cast<long long>(index) * height - scroll_position();
    return {0, static_cast<int>(top), viewport()->width(), height};
}

std::optional<std::size_t> FixedRowList::row_at(QPoint point) const {
    const int height = row_height();
    if (height <= 0 || !viewport()->rect().contains(point))
        return std::nullopt;
    const long long y = static_cast<long long>(point.y()) + scroll_position() - padding_top();
    // Tested before the division, which truncates toward zero: in the top padding, y = -5 with
    // rows of 30 px would otherwise give row 0.
    if (y < 0)
        return std::nullopt;
    const auto index = static_cast<std::size_t>(y / height);
    if (index >= row_count())
        return std::nullopt;
    return index;
}

std::pair<std::size_t, std::size_t> FixedRowList::visible_rows() const {
    const int height = row_height();
    const std::size_t count = row_count();
    if (height <= 0 || count == 0)
        return {0, 0};
    const long long top = std::max<long long>(0, scroll_position() - padding_top());
    const long long bottom =
        static_cast<long long>(scroll_position()) + viewport()->height() - padding_top();
    // The first row is rounded down and the end rounded up, so rows cut by an edge count as in
    // view. With rows of 30 px, no padding, position 45 and a viewport of 100 px: first = 45 / 30
    // = 1, last = (145 + 29) / 30 = 5, so rows 1 to 4.
    const auto first = std::min(count, static_cast<std::size_t>(top / height));
    const auto last =
        bottom <= 0 ? first
                    : std::min(count, static_cast<std::size_t>((bottom + height - 1) / height));
    return {first, std::max(first, last)};
}

void FixedRowList::update_range() {
    const long long content = padding_top() + padding_bottom() +
                              static_cast<long long>(row_count()) * std::max(0, row_height());
    const long long room = std::max<long long>(0, content - viewport()->height());
    QScrollBar* bar = verticalScrollBar();
    // The content height is summed in 64 bits and clamped here because the scroll bar takes an
    // int. Content shorter than the viewport gives the range 0 to 0. Lowering the maximum below
    // the current position makes the bar move the position with it.
    bar->setRange(0, static_cast<int>(std::min<long long>(room, INT32_MAX)));
    bar->setPageStep(std::max(1, viewport()->height()));
}

void FixedRowList::publish_offset() {
    ScrollHandle& handle = *state_.handle;
    handle.offset = -static_cast<float>(scroll_position());
    handle.max_offset = static_cast<float>(verticalScrollBar()->maximum());
    handle.viewport = static_cast<float>(viewport()->height());
    bar_->sync();
}

void FixedRowList::sync() {
    // The range has to be renewed first: the setValue calls below are clamped to it, and an old
    // one would stop short of rows that were just added.
    update_range();
    ScrollHandle& handle = *state_.handle;
    if (const auto request = handle.request) {
        // Taken out before the position moves, so a request is carried out once; one for a row
        // that no longer exists is dropped.
        handle.request.reset();
        QScrollBar* bar = verticalScrollBar();
        const int height = row_height();
        const int view = viewport()->height();
        const long long top = padding_top() + static_cast<long long>(request->index) * height;
        switch (request->kind) {
            case ScrollRequest::Kind::Top:
                bar->setValue(0);
                break;
            // Moves as little as possible, and not at all when the row is fully in view. With rows
            // of 30 px, no padding and a view of 300 px at position 0, row 12 spans 360 to 390, so
            // the position becomes 390 - 300 = 90.
            case ScrollRequest::Kind::Reveal:
                if (request->index < row_count()) {
                    if (top < bar->value())
                        bar->setValue(static_cast<int>(top));
                    else if (top + height > bar->value() + view)
                        bar->setValue(static_cast<int>(top + height - view));
                }
                break;
            // With the same numbers, row 12 gives 360 + 15 - 150 = 225; near the ends of the list
            // the bar's range keeps the row off centre.
            case ScrollRequest::Kind::Center:
                if (request->index < row_count())
                    bar->setValue(static_cast<int>(top + height / 2 - view / 2));
                break;
        }
    }
    publish_offset();
    if (underMouse())
        set_hovered(row_at(viewport()->mapFromGlobal(QCursor::pos())));
    viewport()->update();
}

void FixedRowList::place_bar() {
    const QRect area = viewport()->geometry();
    // QRect::right() is the last pixel inside the area, hence the + 1 to reach the edge.
    bar_->setGeometry(area.right() + 1 - scrollbar::kBarWidth, area.top(), scrollbar::kBarWidth,
                      area.height());
    bar_->raise();
}

void FixedRowList::paint_rows(QPainter& painter, std::size_t first, std::size_t last) {
    for (std::size_t index = first; index < last; ++index)
        paint_row(painter, index, row_rect(index));
}

void FixedRowList::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), background());
    const auto [first, last] = visible_rows();
    // Only the rows the damaged region touches.
    const int height = std::max(1, row_height());
    const QRect damaged = event->rect();
    std::size_t from = first;
    std::size_t to = last;
    if (first < last) {
        const long long top = row_rect(first).top();
        // The top of the first row may be negative when it is partly scrolled out. With rows of 30
        // px, first = 1 at y = -15 and damage from 20 to 49: from = 1 + 35 / 30 = 2 and to = 1 +
        // (65 + 29) / 30 = 4, so rows 2 and 3 are painted.
        from =
            first + static_cast<std::size_t>(std::max<long long>(0, damaged.top() - top) / height);
        to = std::min(
            last, first + static_cast<std::size_t>(
                              (std::max<long long>(0, damaged.bottom() + 1 - top) + height - 1) /
                              height));
    }
    if (from < to)
        paint_rows(painter, from, to);
    // Runs on every paint, even when the damage touches no row.
    paint_over(painter);
}

void FixedRowList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    place_bar();
    update_range();
    publish_offset();
}

void FixedRowList::scrollContentsBy(int, int) {
    publish_offset();
    // Scrolling slides another row under a resting pointer without a mouse move, so the hovered
    // row is looked up again.
    if (underMouse())
        set_hovered(row_at(viewport()->mapFromGlobal(QCursor::pos())));
    viewport()->update();
}

void FixedRowList::wheelEvent(QWheelEvent* event) {
    double delta = event->pixelDelta().y();
    // angleDelta counts 120 for one notch, so a notch gives 48 px. Pixel deltas, where the device
    // reports them, are taken as they are.
    if (delta == 0)
        delta = event->angleDelta().y() / 120.0 * kPixelsPerNotch;
    QScrollBar* bar = verticalScrollBar();
    const int before = bar->value();
    bar->setValue(before - static_cast<int>(std::lround(delta)));
    // A wheel turn that could not move the list, at an end for example, is ignored so that a
    // parent widget may take it.
    if (bar->value() != before || delta == 0)
        event->accept();
    else
        event->ignore();
}

void FixedRowList::pressed(QMouseEvent* event, bool reported_double) {
    const QPoint point = event->position().toPoint();
    // Counted before the buttons are told apart, so the counter sees presses of every button.
    const int count = clicks_.press(event->button(), event->globalPosition().toPoint(),
                                    event->timestamp(), reported_double);
    const auto row = row_at(point);
    if (event->button() == Qt::RightButton) {
        pressed_row_.reset();
        right_pressed(row, root_point(point));
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_row_.reset();
    // A press that row_pressed consumes leaves pressed_row_ empty, and the release then reports no
    // click.
    if (row && !row_pressed(*row, point, count)) {
        pressed_row_ = row;
        pressed_count_ = count;
    }
    event->accept();
}

void FixedRowList::mousePressEvent(QMouseEvent* event) {
    pressed(event, false);
}

void FixedRowList::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt delivers the second press of a double click as this event instead of a press, so it goes
    // the same way, flagged for the counter.
    pressed(event, true);
}

void FixedRowList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const auto pressed = std::exchange(pressed_row_, std::nullopt);
    // Two empty values compare equal, so a press outside the rows has to be ruled out first.
    if (pressed && row_at(event->position().toPoint()) == pressed)
        row_clicked(*pressed, event->modifiers(), pressed_count_);
    event->accept();
}

void FixedRowList::mouseMoveEvent(QMouseEvent* event) {
    set_hovered(row_at(event->position().toPoint()));
    event->accept();
}

void FixedRowList::set_hovered(std::optional<std::size_t> row) {
    if (row == hovered_)
        return;
    // Both the row left and the row entered are repainted; the rest of the viewport stays as it
    // is.
    if (hovered_)
        viewport()->update(row_rect(*hovered_));
    hovered_ = row;
    if (hovered_)
        viewport()->update(row_rect(*hovered_));
}

void FixedRowList::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void FixedRowList::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

bool FixedRowList::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::Leave:
            set_hovered(std::nullopt);
            break;
        // Taken over completely: an empty text, or no row under the pointer, hides a tooltip that
        // is still up.
        case QEvent::ToolTip: {
            const auto* help = static_cast<QHelpEvent*>(event);
            const auto row = row_at(help->pos());
            const QString text = row ? row_tooltip(*row, help->pos()) : QString();
            if (text.isEmpty())
                hide_tooltip();
            else
                show_tooltip(text, help->globalPos(), this);
            return true;
        }
        default:
            break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

QPointF FixedRowList::root_point(QPoint viewport_point) const {
    return point_in_root(viewport(), viewport_point);
}

}  // namespace vantrel
