#include "window/reader/scrollbar_state.h"

#include <gtest/gtest.h>

namespace vantrel::scrollbar {
namespace {

using namespace std::chrono_literals;

TEST(ScrollBarVisibility, HoldsThenFadesAfterEachOffsetChange) {
    ScrollState state;
    const Clock::time_point t0 = Clock::time_point() + 100s;
    EXPECT_EQ(visibility(state, t0), 0.0f) << "never scrolled: invisible";

    state.handle->offset = -40;
    EXPECT_EQ(visibility(state, t0), 1.0f);
    EXPECT_EQ(visibility(state, t0 + 799ms), 1.0f);
    EXPECT_NEAR(visibility(state, t0 + 950ms), 0.5f, 1e-4);
    EXPECT_EQ(visibility(state, t0 + 1100ms), 0.0f);
    EXPECT_EQ(visibility(state, t0 + 5s), 0.0f);

    // A later change starts the hold again from the moment it is seen.
    state.handle->offset = -80;
    EXPECT_EQ(visibility(state, t0 + 6s), 1.0f);
    EXPECT_EQ(visibility(state, t0 + 6s + 799ms), 1.0f);
    EXPECT_EQ(visibility(state, t0 + 7s + 100ms), 0.0f);
}

ScrollHandle handle(float offset, float max, float viewport) {
    ScrollHandle h;
    h.offset = offset;
    h.max_offset = max;
    h.viewport = viewport;
    return h;
}

TEST(ScrollBarGeometry, ThumbLengthAndPosition) {
    struct Case {
        const char* name;
        ScrollHandle handle;
        QRectF track;
        float top;
        float length;
    };

    const Case cases[] = {
        // One viewport of content more than fits: half the track.
        {"half", handle(0, 400, 400), {0, 0, 12, 400}, 0, 200},
        {"at the end", handle(-400, 400, 400), {0, 0, 12, 400}, 200, 200},
        {"middle", handle(-200, 400, 400), {0, 10, 12, 400}, 110, 200},
        // 100 viewport heights in a 500 px track: 5 px raised to 24.
        {"minimum", handle(0, 99 * 500, 500), {0, 0, 12, 500}, 0, 24},
        // A track shorter than the minimum: the whole track.
        {"short track", handle(-50, 1000, 20), {0, 0, 12, 20}, 0, 20},
        // Offsets outside the range are pinned.
        {"past the end", handle(-900, 400, 400), {0, 0, 12, 400}, 200, 200},
        {"before the top", handle(30, 400, 400), {0, 0, 12, 400}, 0, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto g = Geometry::compute(c.handle, c.track);
        ASSERT_TRUE(g);
        EXPECT_FLOAT_EQ(g->thumb_top, c.top);
        EXPECT_FLOAT_EQ(g->thumb_length, c.length);
        EXPECT_FLOAT_EQ(g->max, c.handle.max_offset);
    }
    EXPECT_FALSE(Geometry::compute(handle(0, 0, 400), {0, 0, 12, 400})) << "content fits";
}

TEST(ScrollBarGeometry, DraggingTheThumbScrollsProportionally) {
    ScrollHandle h = handle(0, 1600, 400);
    const auto g = Geometry::compute(h, {0, 0, 12, 400});
    ASSERT_TRUE(g);
    ASSERT_FLOAT_EQ(g->thumb_length, 80);
    // Taken 10 px below its top, moved down 50 px: the content moves 50 × max / (track − thumb).
    const float grab = g->grab_at(10);
    EXPECT_FLOAT_EQ(grab, 10);
    g->scroll_to_thumb_top(h, 60 - grab);
    EXPECT_FLOAT_EQ(h.offset, -50 * 1600 / 320.0f);
    // Beyond the ends the offset is pinned.
    g->scroll_to_thumb_top(h, 10'000);
    EXPECT_FLOAT_EQ(h.offset, -1600);
    g->scroll_to_thumb_top(h, -10'000);
    EXPECT_FLOAT_EQ(h.offset, 0);
}

TEST(ScrollBarGeometry, PressOnTheTrackCentresTheThumbOnThePointer) {
    ScrollHandle h = handle(0, 1600, 400);
    const auto g = Geometry::compute(h, {0, 0, 12, 400});
    ASSERT_TRUE(g);
    const float grab = g->grab_at(300);
    EXPECT_FLOAT_EQ(grab, 40);
    g->scroll_to_thumb_top(h, 300 - grab);
    const auto moved = Geometry::compute(h, {0, 0, 12, 400});
    EXPECT_FLOAT_EQ(moved->thumb_top + moved->thumb_length / 2, 300);
    // Near the end the centre cannot reach the pointer: the thumb stops at the bottom.
    g->scroll_to_thumb_top(h, 395 - g->grab_at(395));
    EXPECT_FLOAT_EQ(h.offset, -1600);
}

TEST(ScrollBarGeometry, NoRoomNoScroll) {
    ScrollHandle h = handle(-10, 1000, 20);
    const auto g = Geometry::compute(h, {0, 0, 12, 20});
    ASSERT_TRUE(g);
    g->scroll_to_thumb_top(h, 15);
    EXPECT_FLOAT_EQ(h.offset, -10);
}

TEST(ScrollBarGeometry, ThumbSitsTwoPixelsFromTheRightEdge) {
    const auto g = Geometry::compute(handle(0, 400, 400), {100, 0, 12, 400});
    ASSERT_TRUE(g);
    EXPECT_EQ(g->thumb_rect(kRestingWidth), QRectF(104, 0, 6, 200));
    EXPECT_EQ(g->thumb_rect(kActiveWidth), QRectF(102, 0, 8, 200));
}

}  // namespace
}  // namespace vantrel::scrollbar
