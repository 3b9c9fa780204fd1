/*
 * Checks the item list from its text helpers up to its painted rows. The age, date and height
 * helpers get plain numbers, and the header is worked out from a Reader with no window. The later
 * tests open a real window, send it mouse and wheel events, and read back positions, pixels or the
 * title and opacity last painted. Feeds and items go into the database before a Reader or window
 * opens on it. After writing a Reader field directly, a test must make the Reader reload or emit
 * changed() itself, and it must force a paint before asking what was painted.
 */
#include "window/views/item_list_view.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "commands_testing.h"
#include "refresh_testing.h"
#include "views_testing.h"
#include "window/look/app_preferences.h"
#include "window/look/theme.h"
#include "window/views/sidebar_view.h"
#include "window/widgets/pane_parts.h"
#include "window/widgets/scroll_bar.h"
#include "wiring_testing.h"

namespace vantrel {
namespace {

// Ages are whole units rounded down, with nothing between days and years: 31'535'999 seconds is
// one short of 365 days and still gives "364d", while 100'000'000 / 31'536'000 is about 3.17 and
// gives "3y". The -5 case is an item dated in the future.
TEST(ItemAge, Boundaries) {
    const std::int64_t now = 1'700'000'000;
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "now"},         {59, "now"},     {60, "1m"},          {3'599, "59m"},
        {3'600, "1h"},      {86'399, "23h"}, {86'400, "1d"},      {31'535'999, "364d"},
        {31'536'000, "1y"}, {-5, "now"},     {100'000'000, "3y"},
    };
    for (const auto& [seconds, text] : cases) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(item_list::age(now - seconds, now), text);
    }
}

TEST(ItemDate, AgeForAWeekThenTheLocalCalendarDate) {
    // The expected dates hold only in UTC, because date_text uses the local calendar. tzset()
    // makes the C library read the changed TZ variable.
    testing::ScopedEnv tz("TZ", "UTC");
    tzset();
    const std::int64_t now = 1'710'000'000;  // 9 March 2024, 16:00 UTC
    // Seven days are 604'800 seconds. One second less is 6 whole days and still shown as an age;
    // the full week switches to a date.
    EXPECT_EQ(item_list::date_text(now - 604'799, now), "6d");
    EXPECT_EQ(item_list::date_text(now - 604'800, now), "2 Mar");
    EXPECT_EQ(item_list::date_text(now + 1'000, now), "now");
    // These two moments are one second apart, on either side of the new year. The year is written
    // when it differs from the year of now, so 2023 shows and 2024 does not.
    EXPECT_EQ(item_list::date_text(1'704'067'199, now), "31 Dec 2023");
    EXPECT_EQ(item_list::date_text(1'704'067'200, now), "1 Jan");
    // A date the calendar cannot hold gives no text.
    EXPECT_EQ(item_list::date_text(INT64_MIN, now), "");
}

TEST(ItemRowHeights, ByLayout) {
    EXPECT_EQ(item_list::row_height_base(ListView::Titles), 30);
    EXPECT_EQ(item_list::row_height_base(ListView::List), 72);
    EXPECT_EQ(item_list::row_height_base(ListView::Magazine), 88);
}

class ItemListTest : public testing::ReaderTest {};

TEST_F(ItemListTest, HeaderTextsByState) {
    const std::int64_t folder = add_folder("Tech");
    const std::int64_t a = add_feed("https://a.example/feed", folder);
    const std::int64_t b = add_feed("https://b.example/feed");
    add_items(a, {"alpha one", "alpha two"}, 1'700'000'000);
    add_items(b, {"beta"}, 1'700'000'000);
    // Only feed a fails, and it is also the sole feed in Tech. The folder scope must still show no
    // error, even with a single feed behind it.
    ASSERT_TRUE(seed().record_error(a, "HTTP 404"));
    auto reader = open();

    auto shown = item_list::header(*reader);
    EXPECT_EQ(shown.title, "All Items");
    EXPECT_EQ(shown.unread, 3);
    EXPECT_FALSE(shown.count);
    EXPECT_TRUE(shown.unread_only_button && shown.refresh_button && shown.name_feeds);
    EXPECT_FALSE(shown.failure) << "only a single subscription shows its error";
    // The text comes back even with three items listed, so a value here does not mean that the
    // list is empty.
    EXPECT_EQ(shown.empty_text, "No items");

    reader->show_feed(ListFilter::folder(folder));
    shown = item_list::header(*reader);
    EXPECT_EQ(shown.title, "Tech");
    EXPECT_EQ(shown.unread, 2);
    EXPECT_FALSE(shown.failure);

    reader->show_feed(ListFilter::feed(a));
    shown = item_list::header(*reader);
    EXPECT_EQ(shown.unread, 2);
    EXPECT_EQ(shown.failure, "Last refresh failed: HTTP 404");
    EXPECT_FALSE(shown.name_feeds);

    // Searching: the scope keeps its name, counts the matches, names subscriptions, and drops
    // the unread count, the buttons and the error strip.
    reader->query = "alpha";
    // The query is written straight into the Reader, so reload_items() has to start the search,
    // and finish_search() waits for the hits before they are counted.
    reader->reload_items();
    ASSERT_TRUE(testing::finish_search(*reader));
    shown = item_list::header(*reader);
    EXPECT_EQ(shown.title, reader->feeds[0].title);
    EXPECT_EQ(shown.count, "2 items");
    EXPECT_EQ(shown.unread, 0);
    EXPECT_FALSE(shown.unread_only_button || shown.refresh_button);
    EXPECT_FALSE(shown.failure);
    EXPECT_TRUE(shown.name_feeds);

    reader->filter = ListFilter::all();
    reader->query = "beta";
    reader->reload_items();
    ASSERT_TRUE(testing::finish_search(*reader));
    shown = item_list::header(*reader);
    EXPECT_EQ(shown.title, "Search Results");
    EXPECT_EQ(shown.count, "1 item");

    reader->query = "nothing-matches";
    reader->unread_only = true;
    reader->reload_items();
    // The scan may already be over here, depending on timing, so the blank text is checked only
    // while it still runs.
    if (reader->scanning) {
        EXPECT_EQ(item_list::header(*reader).empty_text, "") << "hits still looked for";
    }
    ASSERT_TRUE(testing::finish_search(*reader));
    EXPECT_EQ(item_list::header(*reader).empty_text, "No matches");
    reader->query.clear();
    // unread_only is still set. During the search "No matches" took its place; with the query
    // gone, the text names unread items instead of the plain "No items".
    reader->show_feed(ListFilter::today());
    EXPECT_EQ(item_list::header(*reader).empty_text, "No unread items");
}

TEST_F(ItemListTest, RowsFollowTheLayoutAndTheSelectionColours) {
    const std::int64_t feed = add_feed("https://a.example/feed");
    add_items(feed, {"one", "two", "three"}, std::time(nullptr) - 120);
    auto window = testing::open_view();
    Reader& reader = *window.reader;
    ItemRows* rows = window.view->item_list()->rows();
    // The rows begin 4 px below the top and span the full viewport width. The window opens in the
    // List layout, hence 72.
    EXPECT_EQ(rows->row_rect(0), QRect(0, 4, rows->viewport()->width(), 72));
    for (const auto& [view, height] :
         {std::pair(ListView::Titles, 30), std::pair(ListView::Magazine, 88)}) {
        reader.view = view;
        Q_EMIT reader.changed();
        EXPECT_EQ(rows->row_rect(1).height(), height);
    }
    reader.view = ListView::List;
    Q_EMIT reader.changed();

    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->row_rect(1).center());
    EXPECT_EQ(reader.selected, reader.items[1].id);
    ASSERT_TRUE(rows->hasFocus());
    const Theme& palette = theme::current();
    // A spot near the right edge and just above the bottom of row 1. It must be clear of the text,
    // so that the pixel shows the row's fill.
    const QPoint inside(rows->row_rect(1).right() - 10, rows->row_rect(1).bottom() - 3);
    QImage painted = testing::grab(rows->viewport());
    EXPECT_EQ(testing::pixel(painted, inside), palette.selection);
    window.view->sidebar()->list()->setFocus();
    painted = testing::grab(rows->viewport());
    EXPECT_EQ(testing::pixel(painted, inside), palette.selection_inactive);
    EXPECT_EQ(testing::pixel(painted, QPoint(inside.x(), rows->row_rect(2).center().y())),
              palette.background);
}

TEST_F(ItemListTest, TitlesThatFitAreDrawnWholeInEveryLayout) {
    const std::int64_t feed = add_feed("https://a.example/feed");
    const std::vector<std::string> short_titles = {"Short",        "Hello world", "A title",
                                                   "Weekly notes", "Quiet",       "Read one"};
    std::string long_title;
    for (int i = 0; i < 40; ++i)
        long_title += "a title far too long for any row ";
    std::vector<std::string> titles = short_titles;
    titles.push_back(long_title);
    add_items(feed, titles, std::time(nullptr) - 120);
    // Unread titles are bold; two short ones are read.
    exec("UPDATE items SET read = 1 WHERE title IN ('Quiet', 'Read one')");
    auto window = testing::open_view();
    Reader& reader = *window.reader;
    ItemRows* rows = window.view->item_list()->rows();
    ASSERT_EQ(reader.items.size(), titles.size());

    for (const std::uint8_t list_text : {13, 17}) {
        Preferences prefs = AppPreferences::instance().value();
        prefs.list_text = list_text;
        AppPreferences::instance().replace(prefs);
        QApplication::processEvents();
        for (const ListView view : {ListView::Titles, ListView::List, ListView::Magazine}) {
            SCOPED_TRACE(static_cast<int>(view) * 100 + list_text);
            reader.view = view;
            Q_EMIT reader.changed();
            // painted_title() reports what the last paint drew, so the rows are painted anew
            // first; otherwise it could still hold the titles of the previous layout or text size.
            testing::grab(rows->viewport());
            for (std::size_t index = 0; index < reader.items.size(); ++index) {
                const QString title = QString::fromStdString(reader.item(index).title);
                const QString drawn = rows->painted_title(index);
                SCOPED_TRACE(title.toStdString());
                if (reader.item(index).title != long_title) {
                    EXPECT_EQ(drawn, title);
                    continue;
                }
                ASSERT_TRUE(drawn.endsWith(QStringLiteral("…")));
                EXPECT_LT(drawn.size(), title.size() / 2);
                // The ellipsis is one character, so chopped(1) leaves the text that was kept.
                // Trimming ignores a space left before the ellipsis; the rest must be the start of
                // the full title.
                EXPECT_TRUE(title.startsWith(drawn.chopped(1).trimmed()));
            }
        }
    }
    // The preferences are one instance shared by the process, so the defaults go back for the
    // tests that follow.
    AppPreferences::instance().replace(Preferences{});
}

TEST_F(ItemListTest, ErrorStripAndEmptyText) {
    const std::int64_t feed = add_feed("https://a.example/feed");
    ASSERT_TRUE(seed().record_error(feed, "timed out"));
    auto window = testing::open_view();
    auto* strip = window.find<QWidget>("list-error");
    auto* empty = window.find<TextLabel>("items-empty");
    ASSERT_TRUE(strip && empty);
    // The window opens on all items, where a feed's stored error is not shown; the strip appears
    // once that feed is chosen below.
    EXPECT_FALSE(strip->isVisible());
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), QStringLiteral("No items"));
    window.reader->show_feed(ListFilter::feed(feed));
    EXPECT_TRUE(strip->isVisible());
    const QImage painted = testing::grab(strip);
    EXPECT_EQ(testing::pixel(painted, {2, 2}), theme::current().error_background);
}

TEST_F(ItemListTest, WheelShowsTheThumbThenItFades) {
    const std::int64_t feed = add_feed("https://a.example/feed");
    std::vector<std::string> titles;
    for (int i = 0; i < 60; ++i)
        titles.push_back("item " + std::to_string(i));
    add_items(feed, titles, 1'700'000'000);
    auto window = testing::open_view();
    ItemRows* rows = window.view->item_list()->rows();
    OverlayScrollBar* bar = rows->scroll_bar();
    auto now = scrollbar::Clock::now();
    // The bar reads the time through this function, so adding to now moves the fade along without
    // any waiting.
    bar->set_clock([&now] { return now; });

    bar->repaint();
    EXPECT_EQ(bar->painted_opacity(), 0.0f) << "never scrolled";
    const QPoint at = rows->viewport()->rect().center();
    // An angle of -120 is one wheel notch down in Qt's units. The pixel delta is left empty, so
    // the list must turn the angle into its own step, 48 px.
    QWheelEvent wheel(at, rows->viewport()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(rows->viewport(), &wheel);
    EXPECT_EQ(rows->scroll_position(), 48);
    bar->repaint();
    EXPECT_EQ(bar->painted_opacity(), 1.0f);
    EXPECT_FALSE(bar->painted_active());
    // 950 ms after the wheel the thumb is at half opacity, and 200 ms more, 1'150 ms in all,
    // leaves nothing of it.
    now += std::chrono::milliseconds(950);
    bar->repaint();
    EXPECT_NEAR(bar->painted_opacity(), 0.5f, 0.01);
    now += std::chrono::milliseconds(200);
    bar->repaint();
    EXPECT_EQ(bar->painted_opacity(), 0.0f);

    // Hovering the bar shows the wide thumb and the track at once.
    QEnterEvent enter(QPointF(6, 10), QPointF(6, 10), bar->mapToGlobal(QPointF(6, 10)));
    QApplication::sendEvent(bar, &enter);
    bar->repaint();
    EXPECT_TRUE(bar->painted_active());
}

TEST_F(ItemListTest, ThumbDragScrollsTheList) {
    const std::int64_t feed = add_feed("https://a.example/feed");
    std::vector<std::string> titles;
    for (int i = 0; i < 200; ++i)
        titles.push_back("item " + std::to_string(i));
    add_items(feed, titles, 1'700'000'000);
    auto window = testing::open_view();
    ItemRows* rows = window.view->item_list()->rows();
    OverlayScrollBar* bar = rows->scroll_bar();
    const auto geometry = bar->geometry();
    ASSERT_TRUE(geometry);
    const QPoint on_thumb(6, static_cast<int>(geometry->thumb_top + 5));
    QTest::mousePress(bar, Qt::LeftButton, {}, on_thumb);
    EXPECT_TRUE(bar->dragging());
    QTest::mouseMove(bar, on_thumb + QPoint(0, 50));
    const float room = static_cast<float>(bar->height()) - geometry->thumb_length;
    // The thumb can travel the bar's height less its own length while the list goes from 0 to max.
    // With 400 px of room and a max of 8'000, a 50 px drag scrolls 50 * 8'000 / 400 = 1'000 px.
    // The tolerance allows for rounding.
    EXPECT_NEAR(rows->scroll_position(), 50 * geometry->max / room, 1.0);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, on_thumb + QPoint(0, 50));
    EXPECT_FALSE(bar->dragging());

    // A list that fits has no bar: presses reach the rows.
    window.reader->show_feed(ListFilter::today());
    EXPECT_FALSE(bar->geometry());
    EXPECT_TRUE(bar->testAttribute(Qt::WA_TransparentForMouseEvents));
}

class ThumbnailTest : public testing::WiringTest {};

TEST_F(ThumbnailTest, MagazineAsksForTheThumbnailsOfTheRowsInViewOnly) {
    const std::int64_t feed = add_served_feed("/a", {});
    std::vector<NewItem> items;
    for (int i = 0; i < 40; ++i) {
        const std::string path = "/img/" + std::to_string(i) + ".png";
        server_.serve(path, testing::png(100, 100), "image/png");
        NewItem item;
        item.guid = item.title = "item " + std::to_string(i);
        item.published = 1'700'000'000 - i;
        item.image = server_.url(path);
        items.push_back(std::move(item));
    }
    ASSERT_TRUE(seed().upsert_items(feed, items));

    // The List view asks for none.
    testing::ViewWindow window = open_settled();
    Reader& reader = *window.reader;
    EXPECT_TRUE(log_->paths("/img/").empty());

    // The visible rows are a half-open range: last is not included. Cutting off the server's base
    // address leaves the path as the log has it, such as "/img/3.png". Sorting makes the order of
    // the requests irrelevant.
    const auto shown_images = [&] {
        std::vector<std::string> paths;
        const auto [first, last] = window.view->item_list()->rows()->visible_rows();
        for (std::size_t index = first; index < last; ++index) {
            if (const auto& image = reader.item(index).image)
                paths.push_back(image->substr(server_.url("").size()));
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    const auto asked = [&] {
        std::vector<std::string> paths = log_->paths("/img/");
        std::sort(paths.begin(), paths.end());
        return paths;
    };

    reader.set_list_view(ListView::Magazine);
    EXPECT_TRUE(testing::wait_for([&] { return asked() == shown_images(); }));
    EXPECT_TRUE(testing::wait_idle(reader));
    const std::vector<std::string> first_page = asked();
    ASSERT_GT(first_page.size(), 3u);
    // Fewer than 20 of the 40 rows on the first page keeps it apart from the last page. The joined
    // list below relies on this, since it does not drop duplicates.
    ASSERT_LT(first_page.size(), 20u);
    for (const std::string& path : first_page) {
        const auto entry = reader.thumbnails.find(server_.url(path));
        ASSERT_NE(entry, reader.thumbnails.end());
        EXPECT_EQ(entry->second.kind, ImageState::Kind::Loaded) << path;
    }

    // At the bottom, the last rows' thumbnails are asked for; the rows in between never were.
    ItemRows* rows = window.view->item_list()->rows();
    rows->verticalScrollBar()->setValue(rows->verticalScrollBar()->maximum());
    std::vector<std::string> expected = first_page;
    EXPECT_TRUE(testing::wait_for([&] {
        // The visible rows are read again at every poll. first_page stays in the list because the
        // log still holds its requests; a request for a row in between would make the log longer
        // than this list.
        std::vector<std::string> both = first_page;
        for (const std::string& path : shown_images())
            both.push_back(path);
        std::sort(both.begin(), both.end());
        expected = both;
        return asked() == both;
    })) << asked().size()
        << " asked, " << expected.size() << " expected";
    EXPECT_TRUE(testing::wait_idle(reader));
}

}  // namespace
}  // namespace vantrel
