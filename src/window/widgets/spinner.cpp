/*
 * Draws a rotating icon whose angle comes from elapsed time, not from counted frames, so late or
 * skipped frames never slow it. Each paint asks one shared clock for the angle of its id; a
 * widget's timer merely requests repaints, and only between its show and hide events.
 */
#include "window/widgets/spinner.h"

#include <cmath>
#include <numbers>

#include <QElapsedTimer>
#include <QPainter>

#include "window/look/icon_cache.h"

namespace vantrel {

namespace {

constexpr int kFrameMs = 16;
constexpr std::string_view kSpinnerIcon = "icons/spinner.svg";

SpinnerClock& program_clock() {
    static SpinnerClock clock;
    return clock;
}

std::int64_t now_ms() {
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

}  // namespace

// The sweep runs before the lookup, so the asked id itself restarts at 0 after a gap of more than
// 1000 ms.
double SpinnerClock::angle(const SpinnerId& id, std::int64_t now) {
    // Forget the ids nobody drew for a while, so the map holds only what is on screen.
    std::erase_if(
        turns_, [now](const auto& entry) { return now - entry.second.last_asked_ms > kForgetMs; });
    // An id already present keeps its `started_ms`; only a new one starts at `now`.
    auto [it, added] = turns_.try_emplace(id, Turn{now, now});
    it->second.last_asked_ms = now;
    // Started at 1000 and asked at 2350: 1350 % 900 = 450, half a turn, so the angle is π.
    const std::int64_t into_turn = (now - it->second.started_ms) % kTurnMs;
    return 2 * std::numbers::pi * static_cast<double>(into_turn) / static_cast<double>(kTurnMs);
}

double spinner_angle(const SpinnerId& id) {
    return program_clock().angle(id, now_ms());
}

void paint_spinner(QPainter& painter, const QRectF& box, const QColor& colour, double angle) {
    painter.save();
    // Moving the origin to the centre and back makes the box turn in place; QPainter rotates about
    // the origin, in degrees.
    painter.translate(box.center());
    painter.rotate(angle * 180 / std::numbers::pi);
    painter.translate(-box.center());
    icons::paint(painter, box, kSpinnerIcon, colour);
    painter.restore();
}

Spinner::Spinner(SpinnerId id, ThemeColour colour, int size, QWidget* parent)
    : QWidget(parent), id_(std::move(id)), colour_(colour), frames_(new QTimer(this)) {
    setObjectName(id_.name);
    if (id_.number >= 0)
        setProperty("number", id_.number);
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    frames_->setInterval(kFrameMs);
    connect(frames_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawn_angle_ = spinner_angle(id_);
    paint_spinner(painter, rect(), colour_.resolve(), drawn_angle_);
}

void Spinner::showEvent(QShowEvent*) {
    frames_->start();
}

void Spinner::hideEvent(QHideEvent*) {
    frames_->stop();
}

// A non-null `parent` deletes the spinner; without one the caller must.
Spinner* spinner(SpinnerId id, ThemeColour colour, int size, QWidget* parent) {
    return new Spinner(std::move(id), colour, size, parent);
}

}  // namespace vantrel
