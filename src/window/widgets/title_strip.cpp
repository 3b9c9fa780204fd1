/*
 * Both Qt press handlers feed pressed(), which asks the strip's own ClickCounter for the running
 * count and toggles the window at exactly 2, so a third fast press leaves the window as the second
 * put it.
 */
#include "window/widgets/title_strip.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

namespace vantrel {

int ClickCounter::press(Qt::MouseButton button, QPoint global_position, std::uint64_t timestamp_ms,
                        bool reported_double) {
    const QStyleHints* hints = QGuiApplication::styleHints();
    // The order test stands before the subtraction because the timestamps are unsigned and an
    // earlier one would wrap.
    const bool continues =
        count_ > 0 && button == button_ && timestamp_ms >= timestamp_ms_ &&
        timestamp_ms - timestamp_ms_ <=
            static_cast<std::uint64_t>(hints->mouseDoubleClickInterval()) &&
        (global_position - position_).manhattanLength() <= hints->mouseDoubleClickDistance();
    // A double that continues the count goes from 1 to 2, not to 3; one with no matching earlier
    // press starts at 2.
    count_ = continues ? count_ + 1 : (reported_double ? 2 : 1);
    button_ = button;
    position_ = global_position;
    timestamp_ms_ = timestamp_ms;
    return count_;
}

void toggle_maximised(QWidget* window) {
    if (window->isMaximized())
        window->showNormal();
    else
        window->showMaximized();
}

TitleStrip::TitleStrip(QWidget* parent) : QWidget(parent) {}

void TitleStrip::mousePressEvent(QMouseEvent* event) {
    pressed(event, false);
}

void TitleStrip::mouseDoubleClickEvent(QMouseEvent* event) {
    pressed(event, true);
}

void TitleStrip::pressed(QMouseEvent* event, bool reported_double) {
    const int count = clicks_.press(event->button(), event->globalPosition().toPoint(),
                                    event->timestamp(), reported_double);
    event->accept();
    if (event->button() == Qt::LeftButton && count == 2)
        toggle_maximised(window());
}

}  // namespace vantrel
