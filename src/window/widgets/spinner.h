// The spinning progress icon: "icons/spinner.svg" turning once every 0.9 s, for as long as it is
// shown.
//
// The turn belongs to the spinner's id (a name, and a number for a spinner that repeats, such as
// one per row), not to a widget: every id turns on its own, and a view rebuilt with the same id
// carries on where it was. An id not drawn for a second is forgotten and starts again at 0.
//
// Widgets use `Spinner`; views that paint many rows in one widget call `spinner_angle` and
// `paint_spinner` while painting and repaint themselves while a spinner is shown.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include <QString>
#include <QTimer>
#include <QWidget>

#include "window/widgets/buttons.h"

class QPainter;

namespace vantrel {

// A spinner's id: a name, and a number when the spinner repeats (-1: none).
struct SpinnerId {
    QString name;
    int number = -1;

    friend bool operator<(const SpinnerId& a, const SpinnerId& b) {
        return std::pair(a.name, a.number) < std::pair(b.name, b.number);
    }
};

// The turns of all spinners, on a clock of milliseconds.
class SpinnerClock {
public:
    static constexpr std::int64_t kTurnMs = 900;
    static constexpr std::int64_t kForgetMs = 1000;

    // The angle in radians (0 to 2π) of the id at `now_ms`: 2π × p, where p runs from 0 to 1 over
    // 0.9 s from the first time the id was asked for (or asked again after being forgotten).
    double angle(const SpinnerId& id, std::int64_t now_ms);

private:
    struct Turn {
        std::int64_t started_ms;
        std::int64_t last_asked_ms;
    };

    std::map<SpinnerId, Turn> turns_;
};

// The angle of the id now, on the program's monotonic clock.
double spinner_angle(const SpinnerId& id);

// Paints the spinner icon in `box`, turned by `angle` radians about its centre.
void paint_spinner(QPainter& painter, const QRectF& box, const QColor& colour, double angle);

// A spinner as a widget: size × size px, fixed, repainting itself while shown.
class Spinner : public QWidget {
    Q_OBJECT

public:
    Spinner(SpinnerId id, ThemeColour colour, int size, QWidget* parent = nullptr);

    const SpinnerId& id() const { return id_; }

    // The angle drawn at the last paint.
    double drawn_angle() const { return drawn_angle_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    SpinnerId id_;
    ThemeColour colour_;
    double drawn_angle_ = 0;
    QTimer* frames_ = nullptr;
};

// spinner(id, colour, size): a new Spinner; objectName is the id's name, and the property
// "number" holds its number when it has one.
Spinner* spinner(SpinnerId id, ThemeColour colour, int size, QWidget* parent);

}  // namespace vantrel
