// The arithmetic of the overlay scroll bars: how visible a resting thumb is, where the thumb lies
// on its track, and which offset a thumb position stands for. Plain functions over a `ScrollState`
// (reader_types.h), so that they are tested without painting; the widget is in scroll_bar.h.
//
// Visibility, per scrolled area: a thumb never scrolled is invisible; each change of the offset
// shows it at full opacity for 0.8 s, then it fades out linearly over 0.3 s. The change is seen
// when `visibility` is asked (the bar asks at every paint), so every path that moves the content
// (wheel, keys, the thumb, the program) shows the thumb the same way.
#pragma once

#include <chrono>
#include <optional>

#include <QRectF>

#include "window/reader/reader_types.h"

namespace vantrel::scrollbar {

using Clock = std::chrono::steady_clock;

inline constexpr auto kHold = std::chrono::milliseconds(800);
inline constexpr auto kFade = std::chrono::milliseconds(300);
inline constexpr float kMinThumb = 24;
inline constexpr float kRestingWidth = 6;
inline constexpr float kActiveWidth = 8;
inline constexpr float kEdgeGap = 2;
inline constexpr int kBarWidth = 12;

// The opacity of the resting thumb at `now`, 0 to 1. Records an offset that differs from the one
// seen last as a change at `now`.
float visibility(const ScrollState& state, Clock::time_point now);

// Where the thumb lies on a track. Coordinates are those of the track's own widget.
struct Geometry {
    QRectF track;
    float thumb_top = 0;
    float thumb_length = 0;
    float max = 0;  // the largest scroll distance: content height minus viewport height

    // None when nothing scrolls (the content fits its viewport).
    static std::optional<Geometry> compute(const ScrollHandle& handle, const QRectF& track);

    // Sets the handle's offset so that the thumb's top lies at `y` (clamped to the track); a
    // thumb that fills the track cannot move.
    void scroll_to_thumb_top(ScrollHandle& handle, float y) const;

    // Where a press at `y` holds the thumb: on the thumb, the distance from its top, so the
    // thumb keeps its point under the pointer; on the track, half the thumb, so its centre jumps
    // to the pointer.
    float grab_at(float y) const;

    // The painted thumb: `width` wide, `kEdgeGap` from the track's right edge.
    QRectF thumb_rect(float width) const;
};

}  // namespace vantrel::scrollbar
