// The base of the main window's two lists (the sidebar's feeds and the item list): a scrolled
// area of rows that all have one height, painted by the subclass.
//
// Whatever the number of rows, a paint touches only the rows in view, and nothing is kept per
// row: the subclass paints row i from its model when asked. The content scrolls per pixel. The
// area's `ScrollState` is kept up to date (offset, maximum, viewport) after every change, and the
// moves the Reader asks for through it (to the top, reveal a row, centre a row) are carried out
// at the next `sync`. The platform scroll bar is never shown; the overlay bar of scroll_bar.h sits
// over the right edge.
//
// Mouse: the list counts its own clicks (double and triple clicks by the platform's interval and
// distance); a left click is a press and a release over the same row; the row under the pointer
// is the hovered row. Tooltips of rows come from `row_tooltip`.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include <QAbstractScrollArea>
#include <QColor>
#include <QPoint>
#include <QString>

#include "window/reader/reader_types.h"
#include "window/widgets/title_strip.h"

namespace vantrel {

class OverlayScrollBar;

class FixedRowList : public QAbstractScrollArea {
    Q_OBJECT

public:
    FixedRowList(ScrollState state, QWidget* parent);

    // Reads the number of rows and their height again, carries out a pending scroll request,
    // keeps the offset in range and repaints. Call after the model changed.
    void sync();

    // The row at a point of the viewport, if any.
    std::optional<std::size_t> row_at(QPoint viewport_point) const;

    // The rectangle of a row in viewport coordinates (it may lie outside the viewport).
    QRect row_rect(std::size_t index) const;

    // The rows in view: [first, last).
    std::pair<std::size_t, std::size_t> visible_rows() const;

    std::optional<std::size_t> hovered_row() const { return hovered_; }

    OverlayScrollBar* scroll_bar() const { return bar_; }

    // The scroll position in pixels from the top.
    int scroll_position() const;

    const ScrollState& scroll_state() const { return state_; }

protected:
    virtual std::size_t row_count() const = 0;
    virtual int row_height() const = 0;

    virtual int padding_top() const { return 0; }

    virtual int padding_bottom() const { return 0; }

    // The colour behind the rows.
    virtual QColor background() const = 0;

    // Paints the rows [first, last), each in row_rect(i). The default paints them one by one.
    virtual void paint_rows(QPainter& painter, std::size_t first, std::size_t last);
    virtual void paint_row(QPainter& painter, std::size_t index, const QRect& rect) = 0;

    // Paints what lies over the rows (the default: nothing).
    virtual void paint_over(QPainter&) {}

    // A left press on a row before it counts toward a click; true consumes it (no click follows).
    virtual bool row_pressed(std::size_t, QPoint, int) { return false; }

    // A left click: press and release over the same row; `count` is the press's click count.
    virtual void row_clicked(std::size_t, Qt::KeyboardModifiers, int) {}

    // A right-button press, on a row or outside every row; `root_point` is in the coordinates of
    // the window's root view.
    virtual void right_pressed(std::optional<std::size_t>, QPointF) {}

    virtual QString row_tooltip(std::size_t, QPoint) { return {}; }

    // The point in the coordinates of the window's root view ("root"), where menus are placed.
    QPointF root_point(QPoint viewport_point) const;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void pressed(QMouseEvent* event, bool reported_double);
    void set_hovered(std::optional<std::size_t> row);
    void update_range();
    void publish_offset();
    void place_bar();

    ScrollState state_;
    OverlayScrollBar* bar_ = nullptr;
    ClickCounter clicks_;
    std::optional<std::size_t> hovered_;
    std::optional<std::size_t> pressed_row_;
    int pressed_count_ = 0;
};

}  // namespace vantrel
