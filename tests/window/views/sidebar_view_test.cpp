/*
 * Checks the sidebar at two levels. The first tests call the sidebar functions directly with
 * hand-made feeds and compare the count, spinner state or tile letter that comes back. The
 * SidebarViewTest cases put their feeds and folders in the database before open_view, then drive
 * the shown window with mouse clicks or by setting the Reader's edit and emitting changed(). They
 * read the outcome from the Reader's rows, filter and edit, from the list's rectangles, or from
 * painted pixels. In all of them rows 0 and 1 are Today and All items, so added folders and feeds
 * start at row 2.
 */
#include "window/views/sidebar_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "testing/http_server.h"
#include "views_testing.h"
#include "window/look/app_preferences.h"
#include "window/look/theme.h"
#include "window/views/item_list_view.h"
#include "window/widgets/text_field.h"

namespace vantrel {
namespace {

// Leaving out the folder keeps folder_id empty, which puts the feed at the top level; fields not
// set here keep their defaults.
Feed feed(std::int64_t id, std::int64_t unread, std::optional<std::int64_t> folder = {}) {
    Feed f;
    f.id = id;
    f.unread = unread;
    f.folder_id = folder;
    return f;
}

TEST(SidebarCounts, ByRowKindSearchingOrNot) {
    const std::vector<Feed> feeds = {feed(1, 3, 10), feed(2, 4, 10), feed(3, 5), feed(4, 0, 11)};
    // Matches by feed id. Feed 2 has no entry, so its row counts 0 and folder 10 counts only feed
    // 1's 2 matches, while All items adds up 2 + 7 = 9.
    const SearchCounts hits = {{1, 2}, {3, 7}};

    struct Case {
        SidebarRow row;
        bool searching;
        std::int64_t expected;
    };

    // Without a search the unread counts are summed: 3 + 4 + 5 + 0 = 12 for All items and 3 + 4 =
    // 7 for folder 10. Feed 99 is not among the feeds and must count 0 rather than fail.
    const Case cases[] = {
        {SidebarRow::today(), false, 9},  // Today's own count
        {SidebarRow::all(), false, 12},
        {SidebarRow::folder(10), false, 7},
        {SidebarRow::folder(11), false, 0},
        {SidebarRow::feed(3), false, 5},
        {SidebarRow::feed(99), false, 0},
        {SidebarRow::today(), true, 9},  // today's matches, given as `today`
        {SidebarRow::all(), true, 9},
        {SidebarRow::folder(10), true, 2},
        {SidebarRow::feed(2, 10), true, 0},
        {SidebarRow::feed(3), true, 7},
    };
    for (const Case& c : cases) {
        // Row ids here stay below 100, so kind, id and search state can be read back from the one
        // number when a case fails.
        SCOPED_TRACE(static_cast<int>(c.row.kind) * 100 + c.row.id + (c.searching ? 1000 : 0));
        EXPECT_EQ(sidebar::row_count(c.row, feeds, c.searching ? &hits : nullptr, 9), c.expected);
    }
}

TEST(SidebarCounts, SpinnersOnFoldersAndSubscriptionsOnly) {
    const std::vector<Feed> feeds = {feed(1, 0, 10), feed(2, 0), feed(3, 0, 11)};
    const std::unordered_set<std::int64_t> queued = {1};
    EXPECT_FALSE(sidebar::row_refreshing(SidebarRow::all(), feeds, queued));
    EXPECT_FALSE(sidebar::row_refreshing(SidebarRow::today(), feeds, queued));
    // Folder 10 spins because feed 1 inside it is queued; folder 11 holds only feed 3, which is
    // not.
    EXPECT_TRUE(sidebar::row_refreshing(SidebarRow::folder(10), feeds, queued));
    EXPECT_FALSE(sidebar::row_refreshing(SidebarRow::folder(11), feeds, queued));
    EXPECT_TRUE(sidebar::row_refreshing(SidebarRow::feed(1, 10), feeds, queued));
    EXPECT_FALSE(sidebar::row_refreshing(SidebarRow::feed(2), feeds, queued));
}

// Leading spaces and punctuation are skipped, and a title with neither letter nor digit gives a
// bullet. Upper-casing may lengthen the text, as ß becomes SS, so the result is a string and not a
// single character. The digraph ǆ takes its full upper-case form, not the title-case one.
TEST(SidebarLetterTile, FirstLetterOrDigitUpperCased) {
    const std::pair<const char*, const char*> cases[] = {
        {"example", "E"}, {"42 Things", "4"}, {"« Zeit »", "Z"}, {"  ...élan", "É"},
        {"ßtraße", "SS"}, {"²nd", "²"},       {"ǆungla", "Ǆ"},   {"— · —", "•"},
        {"", "•"},        {"日本", "日"},
    };
    for (const auto& [title, letter] : cases) {
        SCOPED_TRACE(title);
        EXPECT_EQ(sidebar::letter_tile(title), QString::fromUtf8(letter));
    }
}

class SidebarViewTest : public testing::ReaderTest {};

TEST_F(SidebarViewTest, NewDatabaseShowsTheEmptyState) {
    auto window = testing::open_view();
    auto* add = window.find<QWidget>("add-feed-button");
    auto* import = window.find<QWidget>("import-button");
    ASSERT_TRUE(add && import);
    EXPECT_TRUE(add->isVisible());
    EXPECT_TRUE(import->isVisible());
    EXPECT_EQ(window.view->sidebar()->list()->viewport()->height() > 0, true);
    // Opening the add-feed field hides the message.
    window.reader->edit = InputState::make(input_kind::AddFeed{}, "");
    // The edit was assigned directly, so the signal has to be emitted by hand. The checks that
    // follow run without a turn of the event loop, so the sidebar must update within this call.
    Q_EMIT window.reader->changed();
    EXPECT_FALSE(add->isVisible());
    EXPECT_TRUE(window.view->sidebar()->add_field()->isVisible());
}

TEST_F(SidebarViewTest, EmptyStateSitsBelowTodayAndAllItemsAndItsButtonsWork) {
    auto window = testing::open_view();
    Reader& reader = *window.reader;
    FeedList* list = window.view->sidebar()->list();
    ASSERT_EQ(reader.rows.size(), 2u);
    auto* empty = window.find<QWidget>("feeds-empty");
    auto* add = window.find<QWidget>("add-feed-button");
    auto* import = window.find<QWidget>("import-button");
    ASSERT_TRUE(empty && add && import);
    ASSERT_TRUE(empty->isVisible());

    // Everything in the window's coordinates: the two rows, the message and both buttons.
    QWidget* top = window.window.get();
    const auto placed = [top](QWidget* widget, QRect rect) {
        return QRect(widget->mapTo(top, rect.topLeft()), rect.size());
    };
    const QRect today = placed(list->viewport(), list->row_rect(0));
    const QRect all = placed(list->viewport(), list->row_rect(1));
    // QRect::bottom() is top + height - 1: a row 26 high starting at 0 ends at 25, and the next
    // one may start at 26.
    ASSERT_TRUE(all.top() >= today.bottom() && all.height() > 0);
    // Only direct children are collected; the message widget itself is added so that its own box,
    // not just its contents, must stay clear of the rows.
    QList<QWidget*> parts = empty->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    parts.append(empty);
    for (QWidget* part : parts) {
        SCOPED_TRACE(part->objectName().toStdString());
        const QRect rect = placed(part, part->rect());
        EXPECT_FALSE(rect.intersects(today));
        EXPECT_FALSE(rect.intersects(all));
        EXPECT_GT(rect.top(), all.bottom());
        EXPECT_LE(rect.bottom(), placed(list, list->rect()).bottom()) << "inside the list";
    }

    // Nothing lies over the rows: a click anywhere on them reaches the list.
    for (const QRect& row : {today, all}) {
        // childAt gives the innermost visible child at a point, so a message or button stretched
        // over the row would be returned in place of the viewport.
        EXPECT_EQ(top->childAt(row.center()), list->viewport());
        EXPECT_EQ(top->childAt(row.topLeft() + QPoint(24, 2)), list->viewport());
    }

    // The buttons do what their actions do.
    QTest::mouseClick(import, Qt::LeftButton, {}, import->rect().center());
    // The lookup comes straight after the click, so the dialog must open without blocking: one
    // that ran its own event loop would keep mouseClick from returning.
    auto* dialog = top->findChild<QWidget*>(QStringLiteral("import-opml-dialog"));
    ASSERT_TRUE(dialog);
    dialog->close();
    QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
    ASSERT_TRUE(reader.edit);
    EXPECT_TRUE(std::holds_alternative<input_kind::AddFeed>(reader.edit->kind));
    EXPECT_TRUE(window.view->sidebar()->add_field()->isVisible());
}

TEST_F(SidebarViewTest, RowsShowSelectionAndErrorColours) {
    // Opening refreshes both: one answers 404, the other a good feed.
    testing::HttpServer server;
    server.serve("/fine",
                 "<rss version=\"2.0\"><channel><title>Fine</title>"
                 "<item><guid>a</guid><title>a</title></item></channel></rss>",
                 "application/rss+xml");
    const std::int64_t broken = add_feed(server.url("/broken"));
    const std::int64_t fine = add_feed(server.url("/fine"));
    add_items(fine, {"a", "b"}, 1'700'000'000);
    auto window = testing::open_view();
    Reader& reader = *window.reader;
    FeedList* list = window.view->sidebar()->list();
    ASSERT_EQ(reader.rows.size(), 4u);
    const Theme& palette = theme::current();

    // Row 2 (the broken subscription) draws its name in the error colour.
    const auto has_colour = [](const QImage& image, const QRect& area, const QColor& colour) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (QColor(image.pixel(x, y)) == colour)
                    return true;
        return false;
    };
    QImage painted = testing::grab(list->viewport());
    EXPECT_TRUE(has_colour(painted, list->name_rect(2), palette.error));
    EXPECT_FALSE(has_colour(painted, list->name_rect(3), palette.error));

    // A click selects it; with the focus, the row turns the selection colour and the name leaves
    // the error colour.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->name_rect(2).center());
    EXPECT_EQ(reader.filter, ListFilter::feed(broken));
    ASSERT_TRUE(list->hasFocus());
    painted = testing::grab(list->viewport());
    // A spot near the row's top edge that shows the row's background, so it gives the selection
    // colour itself.
    const QPoint inside(list->row_rect(2).left() + 10, list->row_rect(2).top() + 2);
    EXPECT_EQ(testing::pixel(painted, inside), palette.selection);
    EXPECT_FALSE(has_colour(painted, list->name_rect(2), palette.error));

    // Without the focus, the inactive selection colour.
    window.view->item_list()->rows()->setFocus();
    painted = testing::grab(list->viewport());
    EXPECT_EQ(testing::pixel(painted, inside), palette.selection_inactive);
}

// The rows are Today, All items, the folder and its feed, so closing the folder takes four rows to
// three. The folder's icon rectangle is where its chevron is clicked, and the filter must still be
// the one the Reader opened with.
TEST_F(SidebarViewTest, ChevronTogglesTheFolderAndRowsFollowTheTextSize) {
    const std::int64_t folder = add_folder("News");
    add_feed("https://a.example/feed", folder);
    auto window = testing::open_view();
    Reader& reader = *window.reader;
    FeedList* list = window.view->sidebar()->list();
    ASSERT_EQ(reader.rows.size(), 4u);
    EXPECT_EQ(list->row_rect(1).height(), 26);
    EXPECT_EQ(list->icon_rect(3).left() - list->icon_rect(2).left(), 22) << "nested padding";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->icon_rect(2).center());
    EXPECT_EQ(reader.rows.size(), 3u) << "the folder closed";
    EXPECT_EQ(reader.filter, ListFilter::all()) << "the chevron does not select";

    Preferences prefs = AppPreferences::instance().value();
    prefs.list_text = 18;
    AppPreferences::instance().replace(prefs);
    EXPECT_EQ(list->row_rect(1).height(), 36);
    // The preferences are one instance shared by the whole process, so defaults are put back for
    // later tests. The check above is an EXPECT, which lets this line run even when it fails.
    AppPreferences::instance().replace(Preferences{});
}

TEST_F(SidebarViewTest, RenameFieldTakesTheNamesPlace) {
    const std::int64_t id = add_feed("https://a.example/feed");
    auto window = testing::open_view();
    Reader& reader = *window.reader;
    FeedList* list = window.view->sidebar()->list();
    EXPECT_FALSE(list->name_editor());
    reader.edit = InputState::make(input_kind::RenameFeed{id}, "a");
    Q_EMIT reader.changed();
    TextField* editor = list->name_editor();
    ASSERT_TRUE(editor);
    // geometry() is relative to the editor's parent, so this comparison needs the parent to share
    // the left origin of the list's row coordinates.
    EXPECT_EQ(editor->geometry().left(), list->name_rect(2).left());
    // Clearing the edit ends the renaming; the editor goes only once changed() tells the list.
    reader.edit.reset();
    Q_EMIT reader.changed();
    EXPECT_FALSE(list->name_editor());
}

}  // namespace
}  // namespace vantrel
