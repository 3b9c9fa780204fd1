/*
 * Paints a thumb over scrolling content and moves that content when the thumb is dragged. The
 * scroll handle, the drag grab and the change record are reached through state_, and the geometry
 * is computed afresh for each use instead of being kept. sync() has to run when scrolling becomes
 * possible or impossible, as it decides whether the bar takes the mouse. Fading is driven by
 * painting: a paint of the fading thumb schedules the next one.
 */
#include "window/widgets/scroll_bar.h"

#include <QMouseEvent>
#include <QPainter>

#include "window/look/theme.h"

namespace vantrel {

namespace {

constexpr int kFrameMs = 16;

}  // namespace

OverlayScrollBar::OverlayScrollBar(ScrollState state, QWidget* parent)
    : QWidget(parent), state_(std::move(state)), now_([] { return scrollbar::Clock::now(); }) {
    setObjectName(QStringLiteral("scrollbar"));
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setFixedWidth(scrollbar::kBarWidth);
    frame_ = new QTimer(this);
    frame_->setSingleShot(true);
    frame_->setInterval(kFrameMs);
    connect(frame_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    // Sets the initial mouse transparency. It dereferences state_.handle, which therefore has to
    // be valid at construction.
    sync();
}

std::optional<scrollbar::Geometry> OverlayScrollBar::geometry() const {
    return scrollbar::Geometry::compute(*state_.handle, QRectF(rect()));
}

void OverlayScrollBar::sync() {
    // Nothing to scroll: presses at this place reach the content.
    const bool scrolls = geometry().has_value();
    setAttribute(Qt::WA_TransparentForMouseEvents, !scrolls);
    if (!scrolls) {
        // Once the mouse passes through the bar, the leave or release that would end a hover or a
        // drag may not arrive, so both end here.
        hovered_ = false;
        state_.drag_grab->reset();
    }
    update();
}

void OverlayScrollBar::paintEvent(QPaintEvent*) {
    const float opacity = scrollbar::visibility(state_, now_());
    const auto geometry = this->geometry();
    // Cleared before the early returns, so that a paint that draws no thumb leaves these records
    // saying so.
    painted_active_ = false;
    painted_opacity_ = 0;
    if (!geometry)
        return;
    const Theme& palette = theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const bool dragged = dragging();
    float width = scrollbar::kRestingWidth;
    QColor thumb;
    if (dragged || hovered_) {
        QColor track = palette.scrollbar_track;
        track.setAlphaF(0.8f);
        painter.fillRect(rect(), track);
        width = scrollbar::kActiveWidth;
        thumb = dragged ? palette.scrollbar_thumb_active : palette.scrollbar_thumb_hover;
        painted_active_ = true;
        painted_opacity_ = 1;
    } else {
        // One single-shot frame per paint keeps the fade going; at zero opacity none is started
        // and the repaints stop. The hovered or dragged bar needs no frames, and the update on
        // leaving it resumes the fade.
        if (opacity > 0 && state_.changed->has_value())
            frame_->start();
        if (opacity <= 0)
            return;
        thumb = palette.scrollbar_thumb;
        // The fade scales the palette's own alpha: 0.5 at opacity 0.5 becomes 0.25.
        thumb.setAlphaF(thumb.alphaF() * opacity);
        painted_opacity_ = opacity;
    }
    painter.setBrush(thumb);
    const qreal radius = width / 2;
    painter.drawRoundedRect(geometry->thumb_rect(width), radius, radius);
}

void OverlayScrollBar::drag_to(float y) {
    const auto geometry = this->geometry();
    if (!geometry || !*state_.drag_grab)
        return;
    // Subtracting the grab gives the thumb's top: y = 50 with a grab of 12 puts it at 38.
    geometry->scroll_to_thumb_top(*state_.handle, y - **state_.drag_grab);
    Q_EMIT scrolled();
}

void OverlayScrollBar::mousePressEvent(QMouseEvent* event) {
    const auto geometry = this->geometry();
    if (event->button() != Qt::LeftButton || !geometry) {
        event->ignore();
        return;
    }
    const auto y = static_cast<float>(event->position().y());
    *state_.drag_grab = geometry->grab_at(y);
    drag_to(y);
    event->accept();
    update();
}

void OverlayScrollBar::mouseMoveEvent(QMouseEvent* event) {
    if (dragging()) {
        if (event->buttons() & Qt::LeftButton) {
            drag_to(static_cast<float>(event->position().y()));
            event->accept();
        } else {
            // The release went somewhere else: the drag is over.
            state_.drag_grab->reset();
        }
        update();
        return;
    }
    const bool over = rect().contains(event->position().toPoint());
    if (over != hovered_) {
        hovered_ = over;
        update();
    }
    event->ignore();
}

void OverlayScrollBar::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging()) {
        state_.drag_grab->reset();
        // The pointer may have left the bar during the drag, so hover is worked out from the
        // release point.
        hovered_ = rect().contains(event->position().toPoint());
        update();
        event->accept();
        return;
    }
    event->ignore();
}

void OverlayScrollBar::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void OverlayScrollBar::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

}  // namespace vantrel
