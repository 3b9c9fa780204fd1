/*
 * Turns points given in a widget's coordinates into window mouse events and hands them to Qt at
 * once. The press, move, release and click calls all end in send, which advances the clock,
 * updates the held buttons and runs pending events before it returns. The clock is shared by the
 * whole process, so timestamps keep rising from one Mouse object to the next.
 */
#include "mouse_testing.h"

#include <QApplication>
#include <QTest>  // qt_handleMouseEvent, Qt's entry for mouse events from the platform
#include <QWindow>

namespace vantrel::testing {

namespace {

unsigned long clock_ms = 1'000'000;

}  // namespace

void Mouse::press(QWidget* on, QPointF at, Qt::KeyboardModifiers mods) {
    send(on, at, Qt::LeftButton, QEvent::MouseButtonPress, mods);
}

void Mouse::move(QWidget* on, QPointF at) {
    send(on, at, Qt::NoButton, QEvent::MouseMove, {});
}

void Mouse::release(QWidget* on, QPointF at) {
    send(on, at, Qt::LeftButton, QEvent::MouseButtonRelease, {});
}

void Mouse::click(QWidget* on, QPointF at, Qt::KeyboardModifiers mods) {
    press(on, at, mods);
    release(on, at);
}

void Mouse::pause() {
    clock_ms += 10'000;
}

void Mouse::send(QWidget* on, QPointF at, Qt::MouseButton button, int type,
                 Qt::KeyboardModifiers mods) {
    clock_ms += 20;
    const auto kind = static_cast<QEvent::Type>(type);
    // buttons_ holds the state after the event: a press already includes its own button, a release
    // no longer does, and moves between them carry it.
    if (kind == QEvent::MouseButtonPress)
        buttons_ |= button;
    if (kind == QEvent::MouseButtonRelease)
        buttons_ &= ~button;
    QWindow* handle = window_->windowHandle();
    const QPointF local = on->mapTo(window_, at);
    qt_handleMouseEvent(handle, local, handle->mapToGlobal(local), buttons_, button, kind, mods,
                        static_cast<int>(clock_ms));
    QApplication::processEvents();
}

}  // namespace vantrel::testing
