// Mouse events delivered through the window system layer, as the platform delivers them: the
// widget that takes a press keeps the moves and the release (even outside it), and timestamps are
// the helper's own, so clicks count as double and triple clicks exactly when a test wants them to.
#pragma once

#include <QPointF>
#include <QWidget>

namespace vantrel::testing {

class Mouse {
public:
    explicit Mouse(QWidget* window) : window_(window) {}

    // Points are in `on`'s coordinates; `on` only locates them (the window decides who gets
    // the event).
    void press(QWidget* on, QPointF at, Qt::KeyboardModifiers mods = {});
    void move(QWidget* on, QPointF at);
    void release(QWidget* on, QPointF at);
    void click(QWidget* on, QPointF at, Qt::KeyboardModifiers mods = {});

    // Long enough that the next press starts a new click count.
    void pause();

private:
    void send(QWidget* on, QPointF at, Qt::MouseButton button, int type,
              Qt::KeyboardModifiers mods);

    QWidget* window_;
    Qt::MouseButtons buttons_;
};

}  // namespace vantrel::testing
