// The title strips at the top of the panes. A double click on one (exactly two clicks of the
// left button) toggles the window between maximised and normal, as a double click on a native
// title bar does; single clicks and triple clicks do nothing.
#pragma once

#include <cstdint>

#include <QPoint>
#include <QWidget>

namespace vantrel {

// Counts clicks the way a double or triple click is recognised: a press of the same button
// within the double-click interval and distance of the previous press continues its count. A
// press that Qt already reported as a double click counts at least 2.
class ClickCounter {
public:
    // Registers a press and returns its click count (1, 2, 3, ...).
    int press(Qt::MouseButton button, QPoint global_position, std::uint64_t timestamp_ms,
              bool reported_double = false);

private:
    int count_ = 0;
    Qt::MouseButton button_ = Qt::NoButton;
    QPoint position_;
    std::uint64_t timestamp_ms_ = 0;
};

// Maximises a normal window, or brings a maximised one back to its normal size.
void toggle_maximised(QWidget* window);

// A pane's title strip: a plain widget (the pane lays out its title and buttons in it) whose
// double click toggles its window's maximised state, at the second press. Buttons in it keep
// their own clicks.
class TitleStrip : public QWidget {
    Q_OBJECT

public:
    explicit TitleStrip(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void pressed(QMouseEvent* event, bool reported_double);

    ClickCounter clicks_;
};

}  // namespace vantrel
