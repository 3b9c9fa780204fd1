/*
 * Checks the main window's pane arithmetic and the widgets laid out by it. The PaneWidths tests
 * pass bare numbers to the layout functions and need no window. The MainViewTest cases open a real
 * view, act on it through mouse events, reader calls, dispatched actions or the changed() signal,
 * and then compare geometry, visibility and pixels with the state held in Reader. Feeds and items
 * are seeded before the window opens, and processEvents() follows a selection or a resize so that
 * the panes have settled before they are measured.
 */
#include "window/views/main_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "views_testing.h"
#include "window/look/theme.h"
#include "window/views/item_list_view.h"
#include "window/views/sidebar_view.h"
#include "window/widgets/pane_parts.h"

namespace vantrel {
namespace {

using testing::open_view;

TEST(PaneWidths, FollowTheWindowWithoutTouchingStoredWidths) {
    struct Case {
        float width;
        bool sidebar;
        float sidebar_width;
        float list_width;
        // With no item open the reading pane gets 0 and the list takes all that the sidebar
        // leaves, whatever its stored width: 1200 − 220 = 980, not 320.
        bool item_open;
        layout::PaneWidths expected;
    };

    // Where space is short the sidebar is cut first, then the list, and the reading pane keeps
    // 320. At 900 with 500 and 400 stored, the sidebar gets 900 − 560 = 340 and the list 900 − 340
    // − 320 = 240.
    const Case cases[] = {
        {1200, true, 220, 320, true, {220, 320, 660}},
        {1200, true, 220, 320, false, {220, 980, 0}},
        {700, true, 220, 320, true, {140, 240, 320}},
        {1200, false, 220, 320, true, {0, 320, 880}},
        {1200, false, 220, 320, false, {0, 1200, 0}},
        // A narrow window shows narrower panes; the stored widths come back when it grows.
        {900, true, 500, 400, true, {340, 240, 320}},
        {1600, true, 500, 400, true, {500, 400, 700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const auto shown =
            layout::pane_widths(c.width, c.sidebar, c.sidebar_width, c.list_width, c.item_open);
        // Exact comparison of floats is fine here because the expected widths are small whole
        // numbers.
        EXPECT_EQ(shown.sidebar, c.expected.sidebar);
        EXPECT_EQ(shown.list, c.expected.list);
        EXPECT_EQ(shown.reading, c.expected.reading);
    }
}

TEST(PaneWidths, DragsAreClampedToBoundsThatFollowTheWindow) {
    // At this width W − 560 would allow 840, so the fixed limit of 600 is the one that applies.
    EXPECT_EQ(layout::sidebar_drag(1400, 1000), 600);  // the absolute maximum
    EXPECT_EQ(layout::sidebar_drag(1000, 1000), 440);  // W − 560
    EXPECT_EQ(layout::sidebar_drag(1000, 90), 140);
    EXPECT_EQ(layout::sidebar_drag(700, 50), 140);  // both bounds are 140
    EXPECT_EQ(layout::sidebar_drag(700, 400), 140);
    EXPECT_EQ(layout::sidebar_drag(1200, 300), 300);
    // The list is measured from the sidebar's right edge.
    EXPECT_EQ(layout::list_drag(1200, 0, 300), 300);
    // The pointer is only 300 − 220 = 80 from the sidebar's edge, so the minimum of 240 wins.
    EXPECT_EQ(layout::list_drag(1200, 220, 300), 240);
    // The window would leave 1200 − 220 − 320 = 660 for the list, so 560 is a cap of its own; the
    // next line reaches it too, with 800 − 220 = 580.
    EXPECT_EQ(layout::list_drag(1200, 220, 2000), 560);
    EXPECT_EQ(layout::list_drag(1200, 220, 800), 560);
    EXPECT_EQ(layout::list_drag(1200, 220, 700), 480);
    EXPECT_EQ(layout::list_drag(700, 140, 600), 240);  // W − S − 320 below 240
}

// Adds nothing to ReaderTest; it gives these tests their own suite name.
class MainViewTest : public testing::ReaderTest {};

TEST_F(MainViewTest, PanesTakeTheirWidthsAndFollowTheResizeHandles) {
    const std::int64_t feed = add_feed("https://example.com/feed");
    add_items(feed, {"one", "two"}, 1'700'000'000);
    auto window = open_view();
    Reader& reader = *window.reader;
    auto* sidebar = window.view->sidebar();
    auto* list = window.view->item_list();
    EXPECT_EQ(sidebar->width(), 220);
    EXPECT_EQ(list->width(), 980);
    EXPECT_FALSE(window.view->reading_pane_area()->isVisible());

    // Opening an item brings in the reading pane, so the list drops from the 980 it filled to its
    // stored 320.
    reader.select_item(0);
    QApplication::processEvents();
    EXPECT_EQ(list->geometry(), QRect(220, 0, 320, 760));
    EXPECT_EQ(window.view->reading_pane_area()->geometry(), QRect(540, 0, 660, 760));

    // Dragging the sidebar's handle to x = 300 stores 300; the list keeps its width.
    auto* handle = window.find<ResizeHandle>("sidebar-resize-handle");
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->geometry(), QRect(216, 0, 4, 760));
    const QPoint grip(2, 100);
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip + QPoint(20, 0));
    // mapFrom() is worked out anew for each event, so the pointer stays at x = 300 in the view
    // even if the handle has moved along with the border.
    QTest::mouseMove(handle, handle->mapFrom(window.view, QPoint(300, 100)));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFrom(window.view, QPoint(300, 100)));
    EXPECT_EQ(reader.sidebar_width, 300);
    EXPECT_EQ(sidebar->width(), 300);
    EXPECT_EQ(list->geometry(), QRect(300, 0, 320, 760));

    // The list's handle straddles its right border.
    auto* list_handle = window.find<ResizeHandle>("list-resize-handle");
    ASSERT_TRUE(list_handle);
    // The list now ends at 300 + 320 = 620, and the handle, 4 wide, starts 2 before that.
    EXPECT_EQ(list_handle->geometry(), QRect(618, 0, 4, 760));
    QTest::mousePress(list_handle, Qt::LeftButton, {}, QPoint(2, 50));
    QTest::mouseMove(list_handle, list_handle->mapFrom(window.view, QPoint(700, 50)));
    QTest::mouseMove(list_handle, list_handle->mapFrom(window.view, QPoint(750, 50)));
    QTest::mouseRelease(list_handle, Qt::LeftButton, {},
                        list_handle->mapFrom(window.view, QPoint(750, 50)));
    // The stored width is the pointer's distance from the sidebar's right edge: 750 − 300 = 450,
    // within the 1200 − 300 − 320 = 580 the window allows.
    EXPECT_EQ(reader.list_width, 450);

    // A double click restores the defaults.
    QTest::mouseDClick(handle, Qt::LeftButton, {}, QPoint(2, 10));
    EXPECT_EQ(reader.sidebar_width, 220);
    QTest::mouseDClick(list_handle, Qt::LeftButton, {}, QPoint(2, 10));
    EXPECT_EQ(reader.list_width, 320);

    // A narrower window narrows the panes, not the stored widths.
    window.window->resize(700, 500);
    QApplication::processEvents();
    // The item is still open, so 560 is held back for the other two panes: 700 − 560 = 140, and
    // the list gets 700 − 140 − 320 = 240.
    EXPECT_EQ(sidebar->width(), 140);
    EXPECT_EQ(list->width(), 240);
    EXPECT_EQ(reader.sidebar_width, 220);
    window.window->resize(1200, 760);
    QApplication::processEvents();
    EXPECT_EQ(sidebar->width(), 220);
}

TEST_F(MainViewTest, SidebarToggleHidesTheSidebarAndStaysInPlace) {
    auto window = open_view();
    auto* toggle = window.find<QWidget>("sidebar-toggle");
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->pos(), QPoint(78, 10));
    // The focus has to start in the sidebar, or the later check on items_focus would not show that
    // hiding the sidebar moved it.
    window.reader->feeds_focus->focus();
    ASSERT_TRUE(window.reader->feeds_focus->is_focused());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(window.reader->sidebar_visible);
    EXPECT_FALSE(window.view->sidebar()->isVisible());
    EXPECT_EQ(window.view->item_list()->geometry().left(), 0);
    // An unchanged position and visibility show that the toggle does not go away with the sidebar,
    // so a second click can bring it back.
    EXPECT_EQ(toggle->pos(), QPoint(78, 10));
    EXPECT_TRUE(toggle->isVisible());
    EXPECT_TRUE(window.reader->items_focus->is_focused()) << "the focus left the hidden sidebar";
    // The list's title leaves room for the window buttons and the toggle.
    EXPECT_EQ(window.find<QWidget>("list-title")->geometry().left(), 108);
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(window.view->sidebar()->isVisible());
}

TEST_F(MainViewTest, NoticeBarUsesErrorOrSurfaceColoursAndCloses) {
    auto window = open_view();
    window.reader->show_notice(Notice::error("Database error: disk I/O error"));
    auto* notice = window.find<QWidget>("notice");
    ASSERT_TRUE(notice);
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->geometry().left(), 220);
    // The bar takes its height from the top of the list instead of covering it; once dismissed,
    // the list starts at 0 again.
    EXPECT_EQ(window.view->item_list()->geometry().top(), notice->height());
    const Theme& palette = theme::current();
    QImage painted = testing::grab(notice);
    EXPECT_EQ(testing::pixel(painted, {4, 4}), palette.error_background);

    // Replaces the error without closing it first, so the same widget must repaint in the other
    // colour.
    window.reader->show_notice(Notice::info("Imported 3 feeds."));
    painted = testing::grab(notice);
    EXPECT_EQ(testing::pixel(painted, {4, 4}), palette.surface);

    QTest::mouseClick(window.find<QWidget>("dismiss-notice"), Qt::LeftButton);
    EXPECT_FALSE(window.reader->notice);
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(window.view->item_list()->geometry().top(), 0);
}

TEST_F(MainViewTest, UpdateBannerFollowsTheUpdateState) {
    auto window = open_view();
    auto* banner = window.find<QWidget>("update");
    ASSERT_TRUE(banner);
    EXPECT_FALSE(banner->isVisible());
    window.reader->update.kind = UpdateState::Kind::Installing;
    window.reader->update.version = "0.2.0";
    // Writing the fields of update notifies nobody; the view learns of it from this signal. The
    // checks follow without a turn of the event loop, so the view must react while the signal is
    // being emitted.
    Q_EMIT window.reader->changed();
    EXPECT_TRUE(banner->isVisible());
    EXPECT_TRUE(window.find<QWidget>("installing-update")->isVisible());
    EXPECT_FALSE(window.find<QWidget>("install-update")->isVisible());
    window.reader->update = UpdateState{};
    Q_EMIT window.reader->changed();
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(MainViewTest, RootActionsReachTheReaderFromTheLists) {
    add_feed("https://a.example/feed");
    add_feed("https://b.example/feed");
    auto window = open_view();
    Reader& reader = *window.reader;
    auto* feeds = window.find<QWidget>("feeds");
    ASSERT_TRUE(feeds);
    feeds->setFocus();
    // The action is dispatched from the feeds widget, yet its effect is checked on the reader; a
    // true result means that something handled it.
    EXPECT_TRUE(dispatch_action(Action::SelectLast, feeds));
    EXPECT_EQ(reader.filter, ListFilter::feed(reader.feeds.back().id));
    EXPECT_TRUE(dispatch_action(Action::SelectFirst, feeds));
    // The first row is Today, not the first feed, so SelectFirst leaves the feed filter
    // altogether.
    EXPECT_EQ(reader.filter, ListFilter::today());
    reader.show_notice(Notice::info("x"));
    EXPECT_TRUE(dispatch_action(Action::Dismiss, feeds));
    EXPECT_FALSE(reader.notice);
}

}  // namespace
}  // namespace vantrel
