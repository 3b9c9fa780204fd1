// The thin overlay scroll bar drawn over the right edge of a scrolled area (the sidebar list, the
// item list, the reading pane).
//
// The bar reads and moves the area's `ScrollState`; the area keeps the handle's offset, maximum
// and viewport up to date and follows `scrolled` when the bar moves the offset. It paints:
//  - resting: a 6 px thumb in scrollbar_thumb, its alpha times the visibility (scrollbar_state.h),
//    repainting itself every frame while the thumb fades and never otherwise;
//  - active (pointer over the bar, or the thumb being dragged): the track in scrollbar_track at
//    alpha 0.8 and an 8 px thumb, scrollbar_thumb_hover or, while dragged, scrollbar_thumb_active.
// A left press on the thumb drags it from where it was taken; on the track the thumb's centre
// jumps to the pointer and the drag goes on from there. While the content fits its viewport the
// bar draws nothing and lets every mouse event through to the content under it.
#pragma once

#include <functional>

#include <QTimer>
#include <QWidget>

#include "window/reader/reader_types.h"
#include "window/reader/scrollbar_state.h"

namespace vantrel {

class OverlayScrollBar : public QWidget {
    Q_OBJECT

public:
    using Now = std::function<scrollbar::Clock::time_point()>;

    OverlayScrollBar(ScrollState state, QWidget* parent);

    const ScrollState& state() const { return state_; }

    // The clock the fade reads (the steady clock unless a test sets another).
    void set_clock(Now now) { now_ = std::move(now); }

    // Call after the handle changed (offset, maximum or viewport): lets mouse events through
    // while nothing scrolls, and repaints.
    void sync();

    // The geometry of the bar now; none while nothing scrolls.
    std::optional<scrollbar::Geometry> geometry() const;

    // What the last paint drew: whether it was active, and the thumb's opacity (0: no thumb).
    bool painted_active() const { return painted_active_; }

    float painted_opacity() const { return painted_opacity_; }

    bool dragging() const { return state_.drag_grab->has_value(); }

Q_SIGNALS:
    // The bar moved the handle's offset; the area scrolls to it.
    void scrolled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void drag_to(float y);

    ScrollState state_;
    Now now_;
    bool hovered_ = false;
    bool painted_active_ = false;
    float painted_opacity_ = 0;
    QTimer* frame_ = nullptr;  // the next frame of a fade
};

}  // namespace vantrel
