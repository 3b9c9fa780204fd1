/*
 * Maps scroll offsets to thumb positions and back, and derives the thumb's opacity from the time
 * of the last change. Offsets run from 0 at the top down to -max at the bottom, so both directions
 * negate them. compute and scroll_to_thumb_top share one free room, the track height minus the
 * thumb length.
 */
#include "window/reader/scrollbar_state.h"

#include <algorithm>

namespace vantrel::scrollbar {

float visibility(const ScrollState& state, Clock::time_point now) {
    const float offset = state.handle->offset;
    if (offset != *state.last_offset) {
        *state.last_offset = offset;
        *state.changed = now;
    }
    if (!*state.changed)
        return 0;
    const auto elapsed = now - **state.changed;
    if (elapsed < kHold)
        return 1;
    const float fading = std::chrono::duration<float>(elapsed - kHold).count() /
                         std::chrono::duration<float>(kFade).count();
    // 950 ms after a change, fading is 150/300, so the result is 0.5; the min stops it from going
    // below 0 later.
    return 1 - std::min(fading, 1.0f);
}

std::optional<Geometry> Geometry::compute(const ScrollHandle& handle, const QRectF& track) {
    const float max = handle.max_offset;
    if (max <= 0)
        return std::nullopt;
    const float viewport = handle.viewport;
    const auto height = static_cast<float>(track.height());
    // A 400 high track with viewport 400 and max 1200 gives a thumb of 100.
    float length = height * viewport / (max + viewport);
    if (length <= kMinThumb)
        length = kMinThumb;
    // Applied after the minimum, so a track shorter than kMinThumb gets a thumb of its own height.
    if (height < length)
        length = height;
    const float fraction = std::clamp(-handle.offset / max, 0.0f, 1.0f);
    const float top = static_cast<float>(track.y()) + fraction * (height - length);
    return Geometry{track, top, length, max};
}

void Geometry::scroll_to_thumb_top(ScrollHandle& handle, float y) const {
    const float room = static_cast<float>(track.height()) - thumb_length;
    // Without free room the division below would be by zero or a negative number.
    if (room <= 0)
        return;
    const float fraction = std::clamp((y - static_cast<float>(track.y())) / room, 0.0f, 1.0f);
    handle.offset = -fraction * max;
}

float Geometry::grab_at(float y) const {
    if (thumb_top <= y && y <= thumb_top + thumb_length)
        return y - thumb_top;
    return thumb_length / 2;
}

QRectF Geometry::thumb_rect(float width) const {
    return {track.right() - kEdgeGap - width, thumb_top, width, thumb_length};
}

}  // namespace vantrel::scrollbar
