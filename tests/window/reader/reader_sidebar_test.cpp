// Sidebar rows, the current scope and the selection commands of both lists, over a seeded tree:
//
//   row 0 Today, 1 All, 2 t1, 3 folder A (open), 4 a1, 5 a2, 6 folder B (closed, holds b1), 7 t2
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QUrl>

#include "reader_testing.h"
#include "window/reader/open_address.h"

namespace vantrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Seeds the tree through the test's own helpers, opens a Reader on it, then calls the Reader's
// commands and checks its public state: the filter shown, the rows, the multi-selection and its
// anchor. The two fixtures here share this pattern, one for the sidebar and one for the item list.
// The selection commands act on whichever list has the focus, so tests focus a list before moving
// in it. Row numbers in the cases are positions in the seeded tree, so a change to the seeding
// shifts them all.
class SidebarTest : public ReaderTest {
protected:
    void SetUp() override {
        // The rows come out in the order of these calls, with a folder's subscriptions beneath it,
        // so reordering them breaks the literal row numbers below.
        t1 = add_feed("https://t1.example/");
        a = add_folder("A");
        a1 = add_feed("https://a1.example/", a);
        a2 = add_feed("https://a2.example/", a);
        b = add_folder("B", false);
        b1 = add_feed("https://b1.example/", b);
        t2 = add_feed("https://t2.example/");
        // Opened last, so that the Reader loads the finished tree.
        reader = open();
    }

    // Shows a scope as a plain click on its row would, with a fresh selection.
    void start_at(const ListFilter& filter) {
        // Both are cleared by hand because they can outlast a change of scope: a plain click on a
        // folder row, for one, leaves the old anchor in place.
        reader->multi.clear();
        reader->anchor.reset();
        reader->show_feed(filter);
        // Today, All Items and folders cannot be anchors; after starting on one of them the anchor
        // stays empty.
        if (filter.kind == ListFilter::Kind::Feed)
            reader->anchor = filter.id;
    }

    std::int64_t t1 = 0, a = 0, a1 = 0, a2 = 0, b = 0, b1 = 0, t2 = 0;
    std::unique_ptr<Reader> reader;
};

TEST_F(SidebarTest, RowsFollowTheTreeAndOpenFolders) {
    // ElementsAre checks the order and the full list, so it also proves that b1 has no row while B
    // is closed.
    EXPECT_THAT(reader->rows,
                ElementsAre(SidebarRow::today(), SidebarRow::all(), SidebarRow::feed(t1),
                            SidebarRow::folder(a), SidebarRow::feed(a1, a), SidebarRow::feed(a2, a),
                            SidebarRow::folder(b), SidebarRow::feed(t2)));
    EXPECT_EQ(reader->feed_title(ListFilter::folder(a)), "A");
    EXPECT_EQ(reader->feed_title(ListFilter::feed(a1)), "https://a1.example/");
    EXPECT_EQ(reader->feed_title(ListFilter::all()), "All Items");
    EXPECT_EQ(reader->feed_title(ListFilter::today()), "Today");
    // An id that belongs to no subscription gives an empty title, not an error.
    EXPECT_EQ(reader->feed_title(ListFilter::feed(999)), "");
}

TEST_F(SidebarTest, MovesInTheFocusedSidebar) {
    enum class Move { First, Last, Next, Previous };

    struct Case {
        const char* name;
        ListFilter from;
        Move move;
        ListFilter to;
    };

    // Moves stop at both ends instead of wrapping. A subscription hidden in a closed folder counts
    // as standing on the folder's row: b1 is at row 6, so next gives row 7 (t2) and previous gives
    // row 5 (a2).
    const Case cases[] = {
        {"next from All", ListFilter::all(), Move::Next, ListFilter::feed(t1)},
        {"previous on the first row", ListFilter::today(), Move::Previous, ListFilter::today()},
        {"next on the last row", ListFilter::feed(t2), Move::Next, ListFilter::feed(t2)},
        {"next from a closed folder's subscription", ListFilter::feed(b1), Move::Next,
         ListFilter::feed(t2)},
        {"previous from a closed folder's subscription", ListFilter::feed(b1), Move::Previous,
         ListFilter::feed(a2)},
        {"next from a folder", ListFilter::folder(a), Move::Next, ListFilter::feed(a1)},
        {"first", ListFilter::feed(a2), Move::First, ListFilter::today()},
        {"last", ListFilter::all(), Move::Last, ListFilter::feed(t2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_at(c.from);
        // A leftover multi-selection, there to show that a move clears it even when the scope
        // stays the same.
        reader->multi = {t1, a1};
        // Needed for the commands below to move in the sidebar and not in the item list.
        reader->feeds_focus->focus();
        switch (c.move) {
            case Move::First:
                reader->select_first();
                break;
            case Move::Last:
                reader->select_last();
                break;
            case Move::Next:
                reader->select_next();
                break;
            case Move::Previous:
                reader->select_previous();
                break;
        }
        EXPECT_EQ(reader->filter, c.to);
        EXPECT_THAT(reader->multi, IsEmpty());
        // A move that lands on a subscription makes it the new anchor; for other rows the anchor
        // is not checked.
        if (c.to.kind == ListFilter::Kind::Feed) {
            EXPECT_EQ(reader->anchor, c.to.id);
        }
    }
}

TEST_F(SidebarTest, SubscriptionInAClosedFolderIsShownByTheFolderRow) {
    start_at(ListFilter::feed(b1));
    // Row 6 is folder B, which stands in for its hidden b1.
    EXPECT_EQ(reader->feed_row(), 6u);
    start_at(ListFilter::feed(999));
    EXPECT_EQ(reader->feed_row(), std::nullopt);
}

// A scope without a row (a subscription without hits while searching) is not drawn as Today, and
// moves start from the first row instead of jumping to All Items.
TEST_F(SidebarTest, ScopeWithoutARowHasNoCurrentRow) {
    // One hit, in a1, so the search leaves just a1 and its folder below the two fixed rows.
    add_items(a1, {"needle"}, now_seconds());
    start_at(ListFilter::feed(t1));
    reader->query = "needle";
    reader->reload_items();
    // The database is a file, so the hits come from a worker; the rows are not settled until its
    // result has arrived.
    ASSERT_TRUE(finish_search(*reader));
    EXPECT_THAT(reader->rows, ElementsAre(SidebarRow::today(), SidebarRow::all(),
                                          SidebarRow::folder(a), SidebarRow::feed(a1, a)));
    // The filter still names t1, which has lost its row to the search.
    EXPECT_EQ(reader->feed_row(), std::nullopt);
    reader->feeds_focus->focus();
    reader->select_next();
    EXPECT_EQ(reader->filter, ListFilter::today());

    start_at(ListFilter::feed(t1));
    reader->extend_selection_by(+1);
    // The step passes over the fixed rows and the folder to a1, the one subscription with hits.
    EXPECT_EQ(reader->filter, ListFilter::feed(a1));
}

TEST_F(SidebarTest, ClicksWithModifiersExtendTheSelection) {
    using Click = std::pair<std::size_t, RowClick>;
    // The fields are, in order: shift, command, the click count, and whether the click came from
    // the pointer and not the keyboard.
    const RowClick plain{};
    const RowClick shift{true, false, 1, true};
    const RowClick command{false, true, 1, true};

    struct Case {
        const char* name;
        std::vector<Click> clicks;
        std::vector<std::int64_t> multi;
        ListFilter shown;
        std::optional<std::int64_t> anchor;
    };

    // A multi-selection is listed from top to bottom whatever the click order, and is empty when
    // one row is selected alone. Shift takes the subscriptions between anchor and click: from row
    // 2 to row 5 that is t1, a1 and a2, without folder row 3. In the case that takes one out, the
    // second command click on row 5 removes a2, so t1, the first left, is shown, yet the anchor
    // stays on a2.
    const Case cases[] = {
        {"shift without an anchor takes the clicked one alone",
         {{5, shift}},
         {},
         ListFilter::feed(a2),
         std::nullopt},
        {"shift down over a folder row",
         {{2, plain}, {5, shift}},
         {t1, a1, a2},
         ListFilter::feed(a2),
         t1},
        {"shift up skips the closed folder's subscription",
         {{7, plain}, {4, shift}},
         {a1, a2, t2},
         ListFilter::feed(a1),
         t2},
        {"command on the only selected one",
         {{2, plain}, {2, command}},
         {},
         ListFilter::feed(t1),
         t1},
        {"command adds a second", {{2, plain}, {4, command}}, {t1, a1}, ListFilter::feed(a1), a1},
        {"command takes one out and shows the first left",
         {{2, plain}, {4, command}, {5, command}, {5, command}},
         {t1, a1},
         ListFilter::feed(t1),
         a2},
        {"shift and command: shift wins",
         {{2, plain}, {4, RowClick{true, true, 1, true}}},
         {t1, a1},
         ListFilter::feed(a1),
         t1},
        {"from the keyboard modifiers mean nothing",
         {{2, plain}, {4, command}, {7, RowClick{true, false, 1, false}}},
         {},
         ListFilter::feed(t2),
         t2},
        {"a plain click on a folder",
         {{2, plain}, {4, command}, {3, plain}},
         {},
         ListFilter::folder(a),
         a1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_at(ListFilter::all());
        for (const auto& [row, click] : c.clicks)
            reader->click_row(row, click);
        EXPECT_EQ(reader->multi, c.multi);
        EXPECT_EQ(reader->filter, c.shown);
        EXPECT_EQ(reader->anchor, c.anchor);
        EXPECT_TRUE(reader->feeds_focus->is_focused());
    }
}

TEST_F(SidebarTest, DoubleClickStartsRenamingTheRow) {
    struct Case {
        std::size_t row;
        RowClick click;
        std::optional<InputKind> field;
    };

    // Renaming needs exactly two clicks, from the pointer, without shift, on a row whose name can
    // be changed; each case without a field breaks one of these conditions.
    const Case cases[] = {
        {4, {false, false, 2, true}, input_kind::RenameFeed{a1}},
        {3, {false, false, 2, true}, input_kind::RenameFolder{a}},
        {4, {true, false, 2, true}, std::nullopt},   // shift: only the selection
        {4, {false, false, 3, true}, std::nullopt},  // a third click
        {4, {false, false, 2, false}, std::nullopt},
        {1, {false, false, 2, true}, std::nullopt},  // All Items has no name to change
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // An earlier case may have left its field open and focused; both are put back so that the
        // result comes from this click.
        reader->edit.reset();
        reader->feeds_focus->focus();
        reader->click_row(c.row, c.click);
        if (!c.field) {
            EXPECT_FALSE(reader->edit);
            continue;
        }
        ASSERT_TRUE(reader->edit);
        EXPECT_EQ(reader->edit->kind, *c.field);
        // The field starts out holding the row's present title, and the click has also made that
        // row the current scope.
        EXPECT_EQ(reader->edit->text(), reader->feed_title(reader->rows[c.row].filter()));
        EXPECT_EQ(reader->filter, reader->rows[c.row].filter());
        EXPECT_TRUE(reader->edit_focus->is_focused());
    }
}

TEST_F(SidebarTest, ExtendUpAndDown) {
    // All Items is no anchor, so the first step down selects t1 alone and makes it the anchor.
    // Later steps pass over folder row 3 and move the far end: down to a1 and a2, then back up to
    // a1, which drops a2.
    start_at(ListFilter::all());
    reader->extend_selection_by(+1);
    EXPECT_EQ(reader->filter, ListFilter::feed(t1));
    EXPECT_EQ(reader->anchor, t1);
    EXPECT_THAT(reader->multi, IsEmpty());
    reader->extend_selection_by(+1);
    EXPECT_EQ(reader->multi, (std::vector{t1, a1}));
    reader->extend_selection_by(+1);
    EXPECT_EQ(reader->multi, (std::vector{t1, a1, a2}));
    EXPECT_EQ(reader->filter, ListFilter::feed(a2));
    reader->extend_selection_by(-1);
    EXPECT_EQ(reader->multi, (std::vector{t1, a1}));

    // A subscription shown without an anchor becomes the anchor.
    start_at(ListFilter::feed(a1));
    reader->anchor.reset();
    // The anchor is taken from a1 before the move, so the range runs from a1 up to t1.
    reader->extend_selection_by(-1);
    EXPECT_EQ(reader->multi, (std::vector{t1, a1}));
    EXPECT_EQ(reader->anchor, a1);

    // Nothing lies above the first row, so the scope stays.
    start_at(ListFilter::today());
    reader->extend_selection_by(-1);
    EXPECT_EQ(reader->filter, ListFilter::today());
}

TEST_F(SidebarTest, RightPressOpensTheMenuOfWhatIsUnderIt) {
    reader->click_row(2, {});
    reader->click_row(4, {false, true, 1, true});
    // Row 4 is part of the multi-selection, so the menu is for the whole selection, which stays as
    // it was.
    reader->right_press_row(4, QPointF(10, 20));
    ASSERT_TRUE(reader->menu);
    EXPECT_EQ(reader->menu->first, MenuTarget::selection({t1, a1}));
    EXPECT_EQ(reader->menu->second, QPointF(10, 20));
    EXPECT_EQ(reader->multi, (std::vector{t1, a1}));

    // Row 7 is outside the selection: the press first selects it alone, as a plain click would,
    // and the menu is for that row.
    reader->right_press_row(7, QPointF(1, 2));
    EXPECT_EQ(reader->menu->first, MenuTarget::of_filter(ListFilter::feed(t2)));
    EXPECT_THAT(reader->multi, IsEmpty());
    EXPECT_EQ(reader->filter, ListFilter::feed(t2));
    EXPECT_EQ(reader->anchor, t2);

    reader->right_press_row(0, QPointF(1, 2));
    EXPECT_EQ(reader->menu->first, MenuTarget::of_filter(ListFilter::today()));
    EXPECT_EQ(reader->filter, ListFilter::today());

    // A press on the sidebar itself, not on a row, has a menu of its own.
    reader->right_press_sidebar(QPointF(3, 4));
    EXPECT_EQ(reader->menu->first, MenuTarget::sidebar());
    reader->press_outside_menu();
    EXPECT_FALSE(reader->menu);
}

TEST_F(SidebarTest, ClosingTheFolderOfTheShownSubscriptionShowsTheFolder) {
    start_at(ListFilter::feed(a1));
    // On a subscription this command goes to the parent folder; on an open folder, as further
    // down, it closes it.
    reader->collapse_or_parent();
    EXPECT_EQ(reader->filter, ListFilter::folder(a));
    EXPECT_EQ(reader->rows.size(), 8u);  // moving up does not close it

    start_at(ListFilter::feed(a1));
    // Closing A takes away the rows of a1 and a2, 8 to 6, so the scope moves from a1 to the folder
    // that still has a row.
    reader->toggle_folder(a);
    EXPECT_EQ(reader->filter, ListFilter::folder(a));
    EXPECT_EQ(reader->rows.size(), 6u);
    // Read through seed() and not from the Reader, to show that the folder's state was stored.
    EXPECT_EQ(seed().folders()->at(0).expanded, false);
    // On a closed folder this opens it and keeps the scope there.
    reader->expand_or_focus_items();
    EXPECT_EQ(reader->filter, ListFilter::folder(a));
    EXPECT_EQ(reader->rows.size(), 8u);
    EXPECT_EQ(seed().folders()->at(0).expanded, true);
    reader->collapse_or_parent();
    EXPECT_EQ(reader->rows.size(), 6u);
    reader->toggle_current_folder();
    EXPECT_EQ(reader->rows.size(), 8u);

    // Opening B shows b1; the selection stays where it is.
    start_at(ListFilter::feed(t2));
    reader->toggle_folder(b);
    EXPECT_EQ(reader->rows.size(), 9u);
    EXPECT_EQ(reader->filter, ListFilter::feed(t2));
    // An unknown folder id changes nothing.
    reader->toggle_folder(12345);
    EXPECT_EQ(reader->rows.size(), 9u);
}

TEST_F(SidebarTest, FolderThatCannotBeStoredStaysAsItIs) {
    // The trigger aborts updates of the folders table, so storing the new state fails. The Reader
    // must then keep the folder open, with its 8 rows and a1 shown, and put SQLite's message in
    // the notice.
    exec(
        "CREATE TRIGGER no_folders BEFORE UPDATE ON folders BEGIN"
        " SELECT RAISE(ABORT, 'folders are read-only'); END");
    start_at(ListFilter::feed(a1));
    reader->toggle_folder(a);
    ASSERT_TRUE(reader->notice);
    EXPECT_EQ(*reader->notice, Notice::error("Database error: folders are read-only"));
    EXPECT_EQ(reader->filter, ListFilter::feed(a1));
    EXPECT_EQ(reader->rows.size(), 8u);
}

TEST_F(SidebarTest, DismissClosesTheMenuThenTheNoticeThenTheMultiSelection) {
    // Sets up all three layers at once: two selected subscriptions, an open menu and a notice.
    // Each dismiss takes away one and must leave those beneath it.
    reader->click_row(2, {});
    reader->click_row(4, {false, true, 1, true});
    reader->right_press_sidebar(QPointF());
    reader->show_notice(Notice::info("hello"));
    reader->dismiss();
    EXPECT_FALSE(reader->menu);
    EXPECT_TRUE(reader->notice);
    reader->dismiss();
    EXPECT_FALSE(reader->notice);
    EXPECT_EQ(reader->multi.size(), 2u);
    reader->dismiss();
    EXPECT_THAT(reader->multi, IsEmpty());
}

// ---- The item list

class ItemListTest : public ReaderTest {
protected:
    // The times lie ten seconds apart because the list shows the newest first: indexes 0, 1 and 2
    // are "first", "second" and "third".
    void SetUp() override {
        feed = add_feed("https://a.example/");
        const auto now = now_seconds();
        add_items(feed, {"first"}, now);
        add_items(feed, {"second"}, now - 10);
        add_items(feed, {"third"}, now - 20);
        reader = open();
        reader->items_focus->focus();
    }

    // Tells no selection apart from a selected id that the list does not hold, so a failed check
    // shows which of the two it was.
    std::string selected_title() {
        if (!reader->selected)
            return "(none)";
        const auto index = reader->items.index_of(*reader->selected);
        return index ? reader->item(*index).title : "(not listed)";
    }

    std::int64_t feed = 0;
    std::unique_ptr<Reader> reader;
};

TEST_F(ItemListTest, MovesSelectAndOpenItems) {
    using Command = void (Reader::*)();

    struct Step {
        Command command;
        const char* selected;
    };

    // With nothing selected, next starts at the top; at either end a further move stays on the
    // same item.
    const Step steps[] = {
        {&Reader::select_next, "first"},      {&Reader::select_next, "second"},
        {&Reader::select_last, "third"},      {&Reader::select_next, "third"},
        {&Reader::select_previous, "second"}, {&Reader::select_first, "first"},
        {&Reader::select_previous, "first"},
    };
    for (const Step& step : steps) {
        (reader.get()->*step.command)();
        EXPECT_EQ(selected_title(), step.selected);
        ASSERT_TRUE(reader->article);
        EXPECT_EQ(reader->article->title, step.selected);
    }
    // The steps opened all three items, and opening marks an item read, so both counts have fallen
    // to 0.
    EXPECT_EQ(reader->feeds[0].unread, 0);
    EXPECT_EQ(reader->today_unread, 0);
}

TEST_F(ItemListTest, SelectionNoLongerListedStartsAgainAtTheTop) {
    // An id that no listed item has. There is no position to step back from, so the move selects
    // the first item.
    reader->selected = 12345;
    reader->select_previous();
    EXPECT_EQ(selected_title(), "first");
}

TEST_F(ItemListTest, OpeningMarksReadOnceAndKeepsTheItem) {
    reader->select_item(1);
    EXPECT_TRUE(reader->items[1].read);
    EXPECT_TRUE(reader->item(1).read);
    EXPECT_TRUE(reader->kept.contains(reader->items[1].id));
    // Three unread items less the one just opened.
    EXPECT_EQ(reader->feeds[0].unread, 2);
    // Selecting the open item again neither reads nor marks it again.
    ASSERT_TRUE(seed().set_read(reader->items[1].id, false));
    // The line above made the item unread again in the store alone. If selecting it a second time
    // marked it once more, the count read back would be 2 and not 3.
    reader->select_item(1);
    EXPECT_EQ(seed().feeds()->at(0).unread, 3);
    EXPECT_EQ(reader->article->meta.empty(), false);
}

TEST_F(ItemListTest, ShowFocusAndCloseItem) {
    // Nothing is selected yet, so showing an item picks the first.
    reader->show_item();
    EXPECT_EQ(selected_title(), "first");
    reader->close_item();
    EXPECT_FALSE(reader->selected);
    EXPECT_FALSE(reader->article);
    EXPECT_TRUE(reader->items_focus->is_focused());
    // With no item open, closing goes one step further back, to the sidebar, which has to be made
    // visible again to take the focus.
    reader->sidebar_visible = false;
    reader->close_item();
    EXPECT_TRUE(reader->feeds_focus->is_focused());
    EXPECT_TRUE(reader->sidebar_visible);
    reader->focus_items();
    EXPECT_EQ(selected_title(), "first");
    reader->click_item(2, 1);
    EXPECT_EQ(selected_title(), "third");
    // The menu is for the item under the pointer, index 1, while the selection stays on "third".
    reader->right_press_item(1, QPointF(5, 5));
    EXPECT_EQ(reader->menu->first, MenuTarget::item(reader->items[1].id));
    EXPECT_EQ(selected_title(), "third");
    reader->focus_feeds();
    EXPECT_FALSE(reader->menu);
    EXPECT_TRUE(reader->feeds_focus->is_focused());
}

TEST_F(ItemListTest, DoubleClickAlsoOpensTheLink) {
    // Just this item gets a link; the list is then loaded again so that the Reader knows of it.
    exec("UPDATE items SET link = 'https://a.example/2' WHERE title = 'second'");
    reader->reload_items();
    std::vector<std::string> opened;
    // Records addresses instead of opening them. The opener outlives this test and the lambda
    // refers to a local vector, so the previous one must be put back at the end.
    const AddressOpener previous = set_address_opener([&](const QUrl& url) {
        opened.push_back(url.toString().toStdString());
        return true;
    });
    reader->click_item(1, 1);
    EXPECT_THAT(opened, IsEmpty());
    // Of these clicks just this one opens an address: the next is a double click on an item
    // without a link, and the last is a third click, which still selects its item.
    reader->click_item(1, 2);
    reader->click_item(0, 2);
    reader->click_item(1, 3);
    EXPECT_THAT(opened, ElementsAre("https://a.example/2"));
    EXPECT_EQ(selected_title(), "second");
    set_address_opener(previous);
}

TEST_F(ItemListTest, EmptyListMovesNothing) {
    // No subscription has this id, so the list is empty and the commands below find nothing to
    // select.
    reader->show_feed(ListFilter::feed(999));
    ASSERT_TRUE(reader->items.empty());
    reader->items_focus->focus();
    reader->select_next();
    reader->show_item();
    reader->focus_items();
    EXPECT_FALSE(reader->selected);
}

}  // namespace
}  // namespace vantrel::testing
