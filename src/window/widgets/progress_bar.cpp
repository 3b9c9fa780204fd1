/*
 * Shows how far the episode has played and turns a press into a seek. set_now_playing() reduces
 * the playback state to a fraction and a flag, which painting and pressing then read. A press only
 * asks the player to move; progress_ changes when a later set_now_playing() brings the new
 * position.
 */
#include "window/widgets/progress_bar.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>

#include "audio/audio.h"
#include "window/look/theme.h"

namespace vantrel {

namespace playback {

Progress progress(const std::optional<audio::NowPlaying>& now) {
    if (!now || !now->duration)
        return {};
    // A duration is positive and finite once known; the position is the last finite one.
    const double share = now->position / *now->duration;
    // Position 30 of duration 120 gives 0.25; a position past the end gives 1. NaN is replaced
    // first because clamp would pass it through, and set_now_playing() would then never find two
    // values equal.
    return {static_cast<float>(std::clamp(std::isnan(share) ? 0.0 : share, 0.0, 1.0)), true};
}

}  // namespace playback

namespace {

constexpr qreal kTrack = 4;

}  // namespace

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProgressBar::set_now_playing(const std::optional<audio::NowPlaying>& now) {
    const playback::Progress next = playback::progress(now);
    if (next.fraction == progress_.fraction && next.seekable == progress_.seekable)
        return;
    progress_ = next;
    if (progress_.seekable)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    update();
}

void ProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const Theme& palette = theme::current();
    // Centred on the height: a bar 20 px tall has its track from 8 to 12.
    const QRectF track(0, height() / 2.0 - kTrack / 2, width(), kTrack);
    painter.setBrush(palette.border);
    painter.drawRoundedRect(track, kTrack / 2, kTrack / 2);
    if (progress_.fraction > 0) {
        painter.setBrush(palette.accent);
        painter.drawRoundedRect(
            QRectF(track.topLeft(), QSizeF(track.width() * progress_.fraction, kTrack)), kTrack / 2,
            kTrack / 2);
    }
}

void ProgressBar::mousePressEvent(QMouseEvent* event) {
    // The bar keeps its presses, seekable or not: nothing behind it starts a selection.
    event->accept();
    if (event->button() != Qt::LeftButton || !progress_.seekable || width() <= 0)
        return;
    const qreal x = event->position().x();
    if (x < 0 || x > width())
        return;
    // Without a player the press does nothing. At x = 50 of a width of 200 the request is for
    // 0.25.
    if (audio::Player* player = audio::player())
        player->seek_fraction(static_cast<float>(x / width()));
}

}  // namespace vantrel
