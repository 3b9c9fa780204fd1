// The context menus: the rows of each kind of menu, what choosing them does, and the overlay
// driven with real mouse events on a Reader over a database in a temporary folder.
#include "window/views/context_menu.h"

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTest>
#include <QUrl>

#include "commands_testing.h"
#include "layout_testing.h"
#include "views_testing.h"
#include "window/input/keymap.h"
#include "window/look/theme.h"
#include "window/reader/open_address.h"
#include "window/views/item_list_view.h"
#include "window/views/sidebar_view.h"
#include "window/widgets/text_field.h"

namespace vantrel::testing {
namespace {

using ::testing::ElementsAre;

// Builds the expected value in the form menu_rows() returns, so whole menus can be compared with
// one equality check. Rows are enabled unless a test says otherwise.
std::optional<MenuRow> row(std::string label, std::string shortcut, MenuAction action,
                           bool enabled = true) {
    return MenuRow{std::move(label), std::move(shortcut), enabled, action};
}

// A row without a value stands for a separator, which still takes up an index in the list.
const std::optional<MenuRow> kSeparator;

MenuAction feed(FeedCommand command) {
    return MenuAction::of(command);
}

class MenuTest : public ReaderTest {
protected:
    // One top-level subscription without a site address, with a read item that has a link and
    // an unread one without; a folder holding a subscription with a site address.
    void SetUp() override {
        plain = add_feed(refused_url("plain"));
        folder = add_folder("News");
        sited = add_feed(refused_url("sited"), folder);
        // Only this subscription gets a site address, written straight to the table; Open Website
        // is enabled or disabled by that difference.
        exec("UPDATE feeds SET site_url = 'https://sited.example/' WHERE id = " +
             std::to_string(sited));
        NewItem linked;
        linked.guid = "linked";
        linked.title = "Linked";
        linked.link = "https://plain.example/linked";
        // 100 seconds later than the other item. The tests rely on the newer one coming first:
        // items[0] is Linked and items[1] is Bare.
        linked.published = 1'700'000'100;
        NewItem bare;
        bare.guid = "bare";
        bare.title = "Bare";
        bare.published = 1'700'000'000;
        ASSERT_TRUE(seed().upsert_items(plain, std::vector{linked, bare}));
        // With one item read and one unread, both wordings of the read toggle can be seen, and the
        // subscription has exactly one unread item.
        exec("UPDATE items SET read = 1 WHERE guid = 'linked'");
    }

    // The opener outlives a test, while the lambdas the tests install refer to their local
    // vectors, so it is emptied after each one.
    void TearDown() override { set_address_opener({}); }

    std::int64_t plain = 0, folder = 0, sited = 0;
};

TEST_F(MenuTest, RowsOfEveryMenu) {
    auto reader = open();
    reader->show_feed(ListFilter::feed(plain));
    ASSERT_EQ(reader->items.size(), 2u);
    const std::int64_t linked = reader->items[0].id;
    const std::int64_t bare = reader->items[1].id;

    const MenuRows everything = {
        row("Refresh All", "Ctrl+R", feed(FeedCommand::Refresh)),
        row("Mark All as Read", "Ctrl+Shift+A", feed(FeedCommand::MarkAllRead)),
        kSeparator,
        row("Add Feed…", "Ctrl+N", feed(FeedCommand::AddFeed)),
        row("New Folder", "Ctrl+Shift+N", feed(FeedCommand::NewFolder)),
    };
    // A missing site address only disables Open Website; the row keeps its place, so the indices
    // of the rows after it do not shift.
    const auto subscription = [&](bool has_site) {
        return MenuRows{
            row("Refresh", "", feed(FeedCommand::Refresh)),
            row("Mark All as Read", "Ctrl+Shift+A", feed(FeedCommand::MarkAllRead)),
            kSeparator,
            row("Rename…", "F2", feed(FeedCommand::Rename)),
            row("Edit Feed URL…", "", feed(FeedCommand::EditFeedUrl)),
            row("Open Website", "", feed(FeedCommand::OpenWebsite), has_site),
            row("Copy Feed URL", "", feed(FeedCommand::CopyFeedUrl)),
            row("Unsubscribe", "Ctrl+Backspace", feed(FeedCommand::Unsubscribe)),
            kSeparator,
            row("Add Feed…", "Ctrl+N", feed(FeedCommand::AddFeed)),
            row("New Folder", "Ctrl+Shift+N", feed(FeedCommand::NewFolder)),
        };
    };
    // Without a link both browser and clipboard rows are disabled, while the read toggle stays
    // usable.
    const auto item = [](const char* first, bool has_link) {
        return MenuRows{
            row(first, "M", MenuAction::of(ItemCommand::ToggleRead)),
            row("Open in Browser", "Ctrl+Return", MenuAction::of(ItemCommand::OpenInBrowser),
                has_link),
            row("Copy Link", "", MenuAction::of(ItemCommand::CopyLink), has_link),
        };
    };

    // Id 999 belongs to nothing. As a subscription it gets the menu of one without a site, and as
    // an item that of an unread one without a link. In the selection it is not counted, so three
    // ids give "2 Feeds". In the view menu the shortcut column carries the tick of the view in
    // force.
    const std::pair<MenuTarget, MenuRows> cases[] = {
        {MenuTarget::of_filter(ListFilter::all()), everything},
        {MenuTarget::of_filter(ListFilter::today()), everything},
        {MenuTarget::of_filter(ListFilter::folder(folder)),
         {
             row("Refresh", "", feed(FeedCommand::Refresh)),
             row("Mark All as Read", "Ctrl+Shift+A", feed(FeedCommand::MarkAllRead)),
             kSeparator,
             row("Rename…", "F2", feed(FeedCommand::Rename)),
             row("Delete Folder", "Ctrl+Backspace", feed(FeedCommand::DeleteFolder)),
             kSeparator,
             row("Add Feed…", "Ctrl+N", feed(FeedCommand::AddFeed)),
             row("New Folder", "Ctrl+Shift+N", feed(FeedCommand::NewFolder)),
         }},
        {MenuTarget::of_filter(ListFilter::feed(sited)), subscription(true)},
        {MenuTarget::of_filter(ListFilter::feed(plain)), subscription(false)},
        {MenuTarget::of_filter(ListFilter::feed(999)), subscription(false)},
        {MenuTarget::sidebar(),
         {
             row("Add Feed…", "Ctrl+N", feed(FeedCommand::AddFeed)),
             row("New Folder", "Ctrl+Shift+N", feed(FeedCommand::NewFolder)),
         }},
        {MenuTarget::selection({plain, sited, 999}),
         {
             row("Refresh 2 Feeds", "", feed(FeedCommand::Refresh)),
             row("Mark 2 Feeds as Read", "Ctrl+Shift+A", feed(FeedCommand::MarkAllRead)),
             kSeparator,
             row("New Folder with 2 Feeds", "", feed(FeedCommand::NewFolder)),
             kSeparator,
             row("Unsubscribe from 2 Feeds…", "Ctrl+Backspace", feed(FeedCommand::Unsubscribe)),
         }},
        {MenuTarget::item(linked), item("Mark as Unread", true)},
        {MenuTarget::item(bare), item("Mark as Read", false)},
        {MenuTarget::item(999), item("Mark as Read", false)},
        {MenuTarget::view(),
         {
             row("Titles", "", MenuAction::of(ListView::Titles)),
             row("List", "✓", MenuAction::of(ListView::List)),
             row("Magazine", "", MenuAction::of(ListView::Magazine)),
         }},
    };
    for (const auto& [target, expected] : cases) {
        // Puts both kinds into one number, so kind 2 with filter kind 3 would show as 2003.
        // Targets that share both kinds share the number.
        SCOPED_TRACE(static_cast<int>(target.kind) * 1000 + static_cast<int>(target.filter.kind));
        EXPECT_EQ(reader->menu_rows(target), expected);
    }
}

TEST_F(MenuTest, SelectionMenuKeepsTheSubscriptionsItOpenedFor) {
    const std::int64_t third = add_feed(refused_url("third"));
    auto reader = open();
    // plain (row 2) to third (row 5), across the open folder.
    reader->click_row(2, {});
    // The range covers plain, the News folder, sited and third, but only subscriptions count,
    // which makes three and not four.
    reader->click_row(5, {true, false, 1, true});
    ASSERT_EQ(reader->multi.size(), 3u);
    // The pressed row lies inside the selection, so the menu is for all three subscriptions and
    // not for this row alone.
    reader->right_press_row(4, QPointF(5, 5));
    ASSERT_TRUE(reader->menu);

    // A reload that loses the multi-selection (a refresh finishing, say) leaves the menu as it was.
    reader->multi.clear();
    reader->reload();
    ASSERT_TRUE(reader->menu);
    // Index 3 because Refresh, Mark as Read and a separator come first. The count still says 3
    // although the multi-selection was just emptied, so it comes from the ids held in the menu's
    // target.
    EXPECT_EQ(reader->menu_rows(reader->menu->first)[3]->label, "New Folder with 3 Feeds");

    // A subscription that goes drops out; the rest still move, in sidebar order.
    ASSERT_TRUE(seed().delete_feed(sited));
    reader->reload();
    // A copy, because choosing a row clears reader->menu and a reference into it would be left
    // dangling.
    const MenuTarget target = reader->menu->first;
    EXPECT_EQ(reader->menu_rows(target)[0]->label, "Refresh 2 Feeds");
    reader->choose_menu_row(target, MenuAction::of(FeedCommand::NewFolder));
    EXPECT_FALSE(reader->menu);
    const auto stored = stored_entries(path());
    // The News folder is empty since sited was deleted, and the new folder after it holds the two
    // that remain.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], tree::Entry::folder(folder));
    EXPECT_EQ(stored[1].feeds, (std::vector{plain, third}));

    // Once none of them is listed, the menu closes.
    reader->menu = {MenuTarget::selection({plain, third}), QPointF(5, 5)};
    ASSERT_TRUE(seed().delete_feed(plain));
    ASSERT_TRUE(seed().delete_feed(third));
    reader->reload();
    EXPECT_FALSE(reader->menu);
}

TEST_F(MenuTest, MarkingReadFromMenus) {
    auto reader = open();
    reader->show_feed(ListFilter::feed(plain));
    const std::int64_t linked = reader->items[0].id;
    const std::int64_t bare = reader->items[1].id;

    // A row's menu clears the items kept in an unread-only list; a selection's does not.
    reader->kept.insert(linked);
    // Bare was the only unread item, so plain goes from 1 unread to 0 and the sum checked next
    // reaches 0. The item put in the kept set has to survive this command.
    reader->choose_menu_row(MenuTarget::selection({plain, sited}),
                            MenuAction::of(FeedCommand::MarkAllRead));
    EXPECT_EQ(reader->feeds[0].unread + reader->feeds[1].unread, 0);
    EXPECT_TRUE(reader->kept.contains(linked));
    // Nothing is unread any more, yet the command still empties the kept set: the clearing does
    // not depend on there being something to mark.
    reader->choose_menu_row(MenuTarget::of_filter(ListFilter::feed(plain)),
                            MenuAction::of(FeedCommand::MarkAllRead));
    EXPECT_TRUE(reader->kept.empty());

    // Marking an item unread and read again from its menu.
    reader->choose_menu_row(MenuTarget::item(bare), MenuAction::of(ItemCommand::ToggleRead));
    // Marking all as read had covered this item, so the first toggle makes it unread and the
    // second makes it read again.
    EXPECT_FALSE(reader->items[1].read);
    EXPECT_EQ(reader->menu_rows(MenuTarget::item(bare))[0]->label, "Mark as Read");
    reader->choose_menu_row(MenuTarget::item(bare), MenuAction::of(ItemCommand::ToggleRead));
    EXPECT_TRUE(reader->items[1].read);
    // The set was empty before the two toggles, so they put the item there; an unread-only list
    // can go on showing it after it was read.
    EXPECT_TRUE(reader->kept.contains(bare));
}

TEST_F(MenuTest, SubscriptionCommands) {
    std::vector<QUrl> opened;
    set_address_opener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    auto reader = open();
    // Calls the Reader directly with the target a sidebar row would have, so even a command whose
    // row is shown disabled can be sent.
    const auto run = [&](std::int64_t id, FeedCommand command) {
        reader->choose_menu_row(MenuTarget::of_filter(ListFilter::feed(id)),
                                MenuAction::of(command));
    };
    // The clipboard is shared by the application; it is emptied first so that the check for no
    // text below says something about these commands.
    QGuiApplication::clipboard()->clear();

    // A subscription that is not listed (gone since the menu opened): nothing happens.
    for (const FeedCommand command : {FeedCommand::EditFeedUrl, FeedCommand::OpenWebsite,
                                      FeedCommand::CopyFeedUrl, FeedCommand::Unsubscribe})
        run(999, command);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    EXPECT_FALSE(reader->edit);
    // Unsubscribe for an unlisted id must not bring up a question either.
    EXPECT_FALSE(QApplication::activeModalWidget());

    run(sited, FeedCommand::OpenWebsite);
    EXPECT_THAT(opened, ElementsAre(QUrl(QStringLiteral("https://sited.example/"))));
    // The row is disabled for this subscription, but the command is sent all the same and must
    // open nothing by itself.
    run(plain, FeedCommand::OpenWebsite);
    EXPECT_EQ(opened.size(), 1u) << "no site address";
    run(sited, FeedCommand::CopyFeedUrl);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(refused_url("sited")));
    run(sited, FeedCommand::EditFeedUrl);
    // Editing the address fills the field with the present one and also makes the subscription the
    // current filter.
    ASSERT_TRUE(reader->edit);
    EXPECT_TRUE(std::holds_alternative<input_kind::EditFeedUrl>(reader->edit->kind));
    EXPECT_EQ(reader->edit->text(), refused_url("sited"));
    EXPECT_EQ(reader->filter, ListFilter::feed(sited));
}

TEST_F(MenuTest, AddFeedOpensTheFieldInTheRowsFolder) {
    auto reader = open();
    // A subscription hands on the folder it lies in and a folder hands on itself. A top-level
    // subscription, Today and the empty area give no folder, so the new one goes to the top level.
    const std::pair<MenuTarget, std::optional<std::int64_t>> cases[] = {
        {MenuTarget::of_filter(ListFilter::feed(sited)), folder},
        {MenuTarget::of_filter(ListFilter::feed(plain)), std::nullopt},
        {MenuTarget::of_filter(ListFilter::folder(folder)), folder},
        {MenuTarget::of_filter(ListFilter::today()), std::nullopt},
        {MenuTarget::sidebar(), std::nullopt},
    };
    for (const auto& [target, into] : cases) {
        // Closes the field of the previous case, so the one examined next was opened by this
        // command.
        reader->edit.reset();
        reader->choose_menu_row(target, MenuAction::of(FeedCommand::AddFeed));
        ASSERT_TRUE(reader->edit);
        const auto* adding = std::get_if<input_kind::AddFeed>(&reader->edit->kind);
        ASSERT_TRUE(adding);
        EXPECT_EQ(adding->folder_id, into);
    }
}

// ---- The overlay, with real mouse events

ContextMenu* menu_of(const ViewWindow& window) {
    // The overlay widget is there before any menu opens, only hidden, so a test can look it up
    // once and then watch its visibility.
    return window.find<ContextMenu>("context-menu");
}

// Separators become "-", so a comparison also checks where the groups are divided.
QStringList labels(const ContextMenu* menu) {
    QStringList shown;
    for (const ContextMenuRow* row : menu->rows())
        shown << (row->separator() ? QStringLiteral("-") : row->label());
    return shown;
}

// Records a failure and returns null when the label is missing. Callers still assert the pointer
// before they click, since the failure recorded here does not stop the test.
ContextMenuRow* row_labelled(const ContextMenu* menu, const QString& label) {
    for (ContextMenuRow* row : menu->rows()) {
        if (!row->separator() && row->label() == label)
            return row;
    }
    ADD_FAILURE() << "no row " << label.toStdString();
    return nullptr;
}

class MenuViewTest : public MenuTest {
protected:
    // Clicks the right button over a sidebar row (or the empty area below the rows).
    void right_click_sidebar(const ViewWindow& window, QPoint point) {
        // The list scrolls, so mouse events go to its viewport, and the point is in viewport
        // coordinates.
        QTest::mouseClick(window.view->sidebar()->list()->viewport(), Qt::RightButton, {}, point);
    }

    // The centre of the row at this index, counted from the top of the sidebar with Today as 0;
    // folder rows count too.
    QPoint row_point(const ViewWindow& window, std::size_t row) {
        return window.view->sidebar()->list()->row_rect(row).center();
    }
};

TEST_F(MenuViewTest, SubscriptionWithoutSiteAddressAndTheEmptyArea) {
    std::vector<QUrl> opened;
    set_address_opener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    // The tests that send key presses install the keymap first; those driven by the mouse alone do
    // without it.
    install_keymap();
    auto window = open_view();
    ContextMenu* menu = menu_of(window);
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->isVisible());

    // Rows: 0 Today, 1 All, 2 plain, 3 News, 4 sited.
    right_click_sidebar(window, row_point(window, 2));
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(labels(menu), QStringList({"Refresh", "Mark All as Read", "-", "Rename…",
                                         "Edit Feed URL…", "Open Website", "Copy Feed URL",
                                         "Unsubscribe", "-", "Add Feed…", "New Folder"}));
    EXPECT_GE(menu->width(), 200);
    // The position property counts separators as well: Open Website is the sixth entry, hence 5.
    EXPECT_EQ(menu->rows()[5]->property("position").toInt(), 5);

    // An enabled row shows the hover look; the disabled row keeps the faint text colour.
    const auto hover = [&](ContextMenuRow* row) {
        QTest::mouseMove(window.window.get(), row->mapTo(window.window.get(), QPoint(2, 2)));
        return grab(row);
    };
    // One pixel of exactly this colour is enough, because the edges of letters are blended with
    // the background.
    const auto has_colour = [](const QImage& image, const QColor& colour) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (QColor(image.pixel(x, y)) == colour)
                    return true;
        return false;
    };
    const Theme& palette = theme::current();
    ContextMenuRow* rename = row_labelled(menu, QStringLiteral("Rename…"));
    ASSERT_TRUE(rename);
    EXPECT_EQ(pixel(hover(rename), QPoint(3, 12)), palette.accent);
    ContextMenuRow* website = row_labelled(menu, QStringLiteral("Open Website"));
    ASSERT_TRUE(website);
    // The pointer is over the disabled row when this picture is taken, so it shows that hovering
    // does not give it the accent background.
    const QImage faint = hover(website);
    EXPECT_NE(pixel(faint, QPoint(3, 12)), palette.accent);
    EXPECT_TRUE(has_colour(faint, palette.text_faint));

    // The disabled row ignores clicks: the menu stays and nothing is opened.
    EXPECT_FALSE(website->isEnabled());
    QTest::mouseClick(website, Qt::LeftButton);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(opened.empty());

    // Escape closes it first.
    QTest::keyClick(window.view->sidebar()->list(), Qt::Key_Escape);
    // Both the Reader's state and the widget are checked, since the overlay has to follow the
    // state when it is cleared.
    EXPECT_FALSE(window.reader->menu);
    EXPECT_FALSE(menu->isVisible());

    // The empty area below the rows: two rows; a press elsewhere closes the menu.
    right_click_sidebar(window, row_point(window, 4) + QPoint(0, 200));
    // The click was 200 pixels below the last row, so it hit no row and gives the short menu that
    // belongs to no subscription.
    EXPECT_EQ(labels(menu), QStringList({"Add Feed…", "New Folder"}));
    EXPECT_EQ(window.reader->menu->first, MenuTarget::sidebar());
    QTest::mousePress(window.view->item_list(), Qt::LeftButton, {}, QPoint(100, 300));
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(MenuViewTest, ViewMenuFromTheListViewButton) {
    auto window = open_view();
    auto* button = window.find<QWidget>("list-view");
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
    ContextMenu* menu = menu_of(window);
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(labels(menu), QStringList({"Titles", "List", "Magazine"}));
    // A new database starts in the List view, so the tick is on the second row.
    EXPECT_EQ(menu->rows()[1]->shortcut(), QStringLiteral("✓"));
    // Kept inside the window although the button sits at its right edge.
    EXPECT_LE(menu->geometry().right(), window.view->width() - 1);

    QTest::mouseClick(menu->rows()[0], Qt::LeftButton);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(window.reader->view, ListView::Titles);
    // A connection of its own reads what was really stored, not what the Reader holds in memory.
    auto db = Db::open(path());
    ASSERT_TRUE(db);
    // A failed read and a setting that was never written both become an empty value, which does
    // not equal "titles", so either one fails the check.
    EXPECT_EQ(db->setting("view").value_or(std::nullopt), "titles");
}

TEST_F(MenuViewTest, NewFolderWithTheShiftSelectedSubscriptions) {
    // Added last, so it has the highest id, but the layout below puts it first; only then can
    // sidebar order be told from id order.
    const std::int64_t other = add_feed(refused_url("other"));
    // Sidebar order unlike the order of the ids: other, plain, then the folder.
    ASSERT_TRUE(seed().save_layout(std::vector{tree::Entry::feed(other), tree::Entry::feed(plain),
                                               tree::Entry::folder(folder, {sited})}));
    auto window = open_view();
    FeedList* list = window.view->sidebar()->list();
    // Rows: 0 Today, 1 All, 2 other, 3 plain, 4 News, 5 sited.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row_point(window, 5));
    // The range runs upwards from row 5 to row 2 and crosses the folder row, which is not counted:
    // three subscriptions are selected.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, row_point(window, 2));
    ASSERT_EQ(window.reader->multi.size(), 3u);
    right_click_sidebar(window, row_point(window, 3));
    ContextMenuRow* chosen =
        row_labelled(menu_of(window), QStringLiteral("New Folder with 3 Feeds"));
    ASSERT_TRUE(chosen);
    QTest::mouseClick(chosen, Qt::LeftButton);

    const auto stored = stored_entries(path());
    ASSERT_EQ(stored.size(), 2u);
    // News stays in its place but is empty, since sited was moved out of it.
    EXPECT_EQ(stored[0], tree::Entry::folder(folder));
    ASSERT_EQ(stored[1].kind, tree::Kind::Folder);
    // Sidebar order: not the order of the ids, where plain comes first, nor of the clicks, where
    // sited does.
    EXPECT_EQ(stored[1].feeds, (std::vector{other, plain, sited}));
    const Folder made = stored_folder(path(), stored[1].id);
    EXPECT_EQ(made.name, "New Folder");
    EXPECT_TRUE(made.expanded);
    // The events are run before the name editor is looked for, so that the sidebar has taken up
    // the new folder and its open field.
    QApplication::processEvents();
    ASSERT_TRUE(list->name_editor());
    EXPECT_TRUE(list->name_editor()->hasFocus());
    EXPECT_EQ(window.reader->edit->text(), "New Folder");
}

// "New Folder with 2 Feeds" over the top-level subscriptions plain and other, chosen after
// `meanwhile` ran behind the Reader's back, through a connection of its own.
class NewFolderMeanwhileTest : public MenuViewTest {
protected:
    // The base fixture comes first, so that this subscription is added after the others and
    // appears as row 5.
    void SetUp() override {
        MenuViewTest::SetUp();
        other = add_feed(refused_url("other"));
    }

    // A fatal assertion in here only leaves this helper, so the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void choose_after(const ViewWindow& window, const std::function<void()>& meanwhile) {
        // The opening refresh has ended: nothing reloads the lists before the command.
        ASSERT_TRUE(wait_for([&] { return window.reader->queued.empty(); }));
        ASSERT_TRUE(wait_idle(*window.reader));
        FeedList* list = window.view->sidebar()->list();
        // Rows: 0 Today, 1 All, 2 plain, 3 News, 4 sited, 5 other.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row_point(window, 2));
        // Control adds a single row to the selection where Shift would take the whole range, so
        // News and sited between the two stay out.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          row_point(window, 5));
        ASSERT_EQ(window.reader->multi.size(), 2u);
        right_click_sidebar(window, row_point(window, 2));
        ContextMenuRow* chosen =
            row_labelled(menu_of(window), QStringLiteral("New Folder with 2 Feeds"));
        ASSERT_TRUE(chosen);
        // Runs while the menu is open and its row already found: the click then acts on a
        // selection the database no longer matches.
        meanwhile();
        QTest::mouseClick(chosen, Qt::LeftButton);
        EXPECT_FALSE(window.reader->menu);
    }

    // Reads the folders through a new connection. It returns a value, so it cannot use ASSERT; a
    // failure is recorded with EXPECT and gives an empty list instead of reading a database that
    // did not open.
    std::vector<Folder> stored_folders() {
        auto db = Db::open(path());
        EXPECT_TRUE(db);
        auto folders = db ? db->folders() : Result<std::vector<Folder>>(std::vector<Folder>{});
        EXPECT_TRUE(folders);
        return folders.value_or(std::vector<Folder>{});
    }

    std::int64_t other = 0;
};

// Fault mended: one subscription of the selection gone made an empty folder and moved nothing.
TEST_F(NewFolderMeanwhileTest, OneSubscriptionGoneTheOtherMovesIntoTheFolder) {
    auto window = open_view();
    ASSERT_NO_FATAL_FAILURE(choose_after(window, [&] { ASSERT_TRUE(seed().delete_feed(other)); }));
    const auto stored = stored_entries(path());
    ASSERT_EQ(stored.size(), 2u);
    // The folder that had no part in the command keeps its place and its content; the new one
    // comes after it, where plain was the last top-level subscription left.
    EXPECT_EQ(stored[0], tree::Entry::folder(folder, {sited}));
    ASSERT_EQ(stored[1].kind, tree::Kind::Folder);
    EXPECT_EQ(stored[1].feeds, std::vector{plain});
    EXPECT_EQ(stored_folder(path(), stored[1].id).name, "New Folder");
    // A subscription that vanished in the meantime is passed over silently; it does not count as
    // an error.
    EXPECT_FALSE(window.reader->notice);
    QApplication::processEvents();
    ASSERT_TRUE(window.reader->edit);
    EXPECT_EQ(window.reader->edit->text(), "New Folder");
}

TEST_F(NewFolderMeanwhileTest, EverySubscriptionGoneMakesNoFolder) {
    auto window = open_view();
    ASSERT_NO_FATAL_FAILURE(choose_after(window, [&] {
        ASSERT_TRUE(seed().delete_feed(plain));
        ASSERT_TRUE(seed().delete_feed(other));
    }));
    EXPECT_EQ(stored_entries(path()), std::vector{tree::Entry::folder(folder, {sited})});
    // The folders are counted as well as the layout entries: the single one is News, so no new
    // folder was stored.
    EXPECT_EQ(stored_folders().size(), 1u);
    EXPECT_FALSE(window.reader->notice);
    EXPECT_FALSE(window.reader->edit);
    // The sidebar no longer lists them.
    EXPECT_EQ(window.reader->feeds.size(), 1u);
}

// A failure after the folder was made leaves no folder behind.
TEST_F(NewFolderMeanwhileTest, AFailedMoveLeavesNothingHalfDone) {
    auto window = open_view();
    ASSERT_NO_FATAL_FAILURE(choose_after(window, [&] {
        // The trigger refuses only changes of a subscription's folder. Creating the folder still
        // works, so the command fails at the move, after its first step.
        exec(
            "CREATE TRIGGER no_move BEFORE UPDATE OF folder_id ON feeds BEGIN"
            " SELECT RAISE(ABORT, 'disk full'); END");
    }));
    // The layout is the one from before the command, with both subscriptions at the top level on
    // either side of News.
    EXPECT_EQ(stored_entries(path()),
              (std::vector{tree::Entry::feed(plain), tree::Entry::folder(folder, {sited}),
                           tree::Entry::feed(other)}));
    EXPECT_EQ(stored_folders().size(), 1u);
    ASSERT_TRUE(window.reader->notice);
    // The trigger's message reaches the user with the prefix for database errors.
    EXPECT_EQ(window.reader->notice->text, "Database error: disk full");
}

TEST_F(MenuViewTest, DeleteFolderKeepsItsSubscriptionsInPlaceWithoutAsking) {
    // Added before the next one, so it has the lower id, while the sidebar shows it below the
    // folder. The expected order at the end is therefore not the order of the ids.
    const std::int64_t last = add_feed(refused_url("last"));
    const std::int64_t second = add_feed(refused_url("second"), folder);
    auto window = open_view();
    // Rows: 0 Today, 1 All, 2 plain, 3 News, 4 sited, 5 second, 6 last.
    right_click_sidebar(window, row_point(window, 3));
    ContextMenuRow* chosen = row_labelled(menu_of(window), QStringLiteral("Delete Folder"));
    ASSERT_TRUE(chosen);
    QTest::mouseClick(chosen, Qt::LeftButton);
    EXPECT_FALSE(window.window->findChild<QMessageBox*>());
    // The folder's subscriptions take its place between plain and last and keep their own order.
    EXPECT_EQ(stored_entries(path()),
              (std::vector{tree::Entry::feed(plain), tree::Entry::feed(sited),
                           tree::Entry::feed(second), tree::Entry::feed(last)}));
}

TEST_F(MenuViewTest, OpenInBrowserMarksReadAndOpensOnlyWebAddresses) {
    // The fixture marks one item as read; with both unread, the count of 0 at the end shows that
    // the command marked each of them.
    exec("UPDATE items SET read = 0");
    exec("UPDATE items SET link = 'javascript:alert(1)' WHERE guid = 'bare'");
    std::vector<QUrl> opened;
    set_address_opener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    auto window = open_view();
    window.reader->show_feed(ListFilter::feed(plain));
    ItemRows* rows = window.view->item_list()->rows();
    QApplication::processEvents();

    // Index 0 has the web link and index 1 the javascript one. The menu row is enabled for both,
    // and choosing it closes the menu both times.
    for (std::size_t index : {0u, 1u}) {
        QTest::mouseClick(rows->viewport(), Qt::RightButton, {}, rows->row_rect(index).center());
        ContextMenuRow* chosen = row_labelled(menu_of(window), QStringLiteral("Open in Browser"));
        ASSERT_TRUE(chosen);
        QTest::mouseClick(chosen, Qt::LeftButton);
        EXPECT_FALSE(window.reader->menu);
    }
    // Only the web address reached the opener.
    EXPECT_THAT(opened, ElementsAre(QUrl(QStringLiteral("https://plain.example/linked"))));
    auto db = Db::open(path());
    ASSERT_TRUE(db);
    const auto stored = db->feeds();
    ASSERT_TRUE(stored);
    // The item whose address was refused is marked as read too, so marking does not depend on the
    // address being opened.
    for (const Feed& listed : *stored)
        EXPECT_EQ(listed.unread, 0) << listed.url;
}

// Fault mended: when no browser could be started, O, Ctrl+Return and Open Website did nothing
// that the user could see. The error notice now names the address; an address that is never
// opened (not http or https) stays as silent as before.
TEST_F(MenuViewTest, AnAddressNoBrowserCouldOpenIsSaid) {
    exec("UPDATE items SET link = 'javascript:alert(1)' WHERE guid = 'bare'");
    std::vector<QUrl> tried;
    // Returning false tells the Reader that the address could not be opened; the call is recorded
    // first, so attempts can be counted.
    set_address_opener([&](const QUrl& url) {
        tried.push_back(url);
        return false;
    });
    install_keymap();
    auto window = open_view();
    Reader& reader = *window.reader;
    reader.show_feed(ListFilter::feed(plain));
    // The item list needs the focus, because the key presses below are sent to whichever widget
    // has it.
    reader.items_focus->focus();
    QApplication::processEvents();
    ASSERT_EQ(reader.items.size(), 2u);
    ASSERT_EQ(reader.item(0).title, "Linked");
    const std::int64_t bare_id = reader.items[1].id;
    const Notice linked =
        Notice::error("Couldn't open https://plain.example/linked in the browser");

    struct Key {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };

    // Both shortcuts must lead to the same notice. It is reset before each press, so the second
    // cannot pass on the notice left by the first.
    for (const Key& key : {Key{"o", Qt::Key_O, Qt::NoModifier},
                           Key{"ctrl+return", Qt::Key_Return, Qt::ControlModifier}}) {
        SCOPED_TRACE(key.name);
        reader.selected = reader.items[0].id;
        reader.notice.reset();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        QTest::keyClick(focused, key.key, key.modifiers);
        EXPECT_EQ(reader.notice, linked);
    }
    EXPECT_EQ(tried.size(), 2u);

    // Open Website, from the subscription's menu.
    reader.notice.reset();
    // Row 4 is sited, after Today, All, plain and News.
    const QPoint sited_row = window.view->sidebar()->list()->row_rect(4).center();
    QTest::mouseClick(window.view->sidebar()->list()->viewport(), Qt::RightButton, {}, sited_row);
    ContextMenuRow* website = row_labelled(menu_of(window), QStringLiteral("Open Website"));
    ASSERT_TRUE(website);
    QTest::mouseClick(website, Qt::LeftButton);
    EXPECT_EQ(reader.notice, Notice::error("Couldn't open https://sited.example/ in the browser"));
    // Two key presses and one menu choice make three attempts; the count must still be 3 after the
    // javascript link below.
    EXPECT_EQ(tried.size(), 3u);

    // A link that is never opened: nothing is tried, nothing is said.
    reader.notice.reset();
    reader.choose_menu_row(MenuTarget::item(bare_id), MenuAction::of(ItemCommand::OpenInBrowser));
    EXPECT_FALSE(reader.notice);
    EXPECT_EQ(tried.size(), 3u);
}

// Fault mended: with xdg-open installed but no browser, xdg-open started and then ended with
// status 3, and nothing was said (only a handler that could not be started was). xdg-open is
// now watched until it ends. The fake one on PATH records its pid, its standard input, whether
// a descriptor the test left open reached it, and its arguments.
TEST_F(MenuViewTest, AnOpenerThatEndsInFailureIsSaid) {
    // Shell syntax in the address shows that it is passed as an argument, never to a shell.
    exec("UPDATE items SET link = 'http://127.0.0.1/post;$(id)?q=a b' WHERE guid = 'linked'");
    // Only the space is encoded, as %20; the semicolon, the dollar sign and the brackets arrive as
    // they were.
    const std::string address = "http://127.0.0.1/post;$(id)?q=a%20b";
    TempDir bin;
    // The folder with the fake program comes first, so it is found before an installed one; the
    // rest of PATH stays because the script needs readlink and mv. From here on the name hides the
    // fixture's path().
    const ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));

    // A pipe stands in for the window's standard input, and its other end for a descriptor
    // without close-on-exec; the child gets neither.
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // Keeps the real standard input, so that it can be put back at the end.
    const int stdin_before = ::dup(STDIN_FILENO);
    ASSERT_EQ(::dup2(pipe_ends[0], STDIN_FILENO), STDIN_FILENO);
    // Asks for the lowest free descriptor from 200 up, a number the child is unlikely to use for
    // something of its own; the script looks for exactly this number.
    const int leaked = ::fcntl(pipe_ends[1], F_DUPFD, 200);
    ASSERT_GE(leaked, 200);

    install_keymap();
    auto window = open_view();
    Reader& reader = *window.reader;
    reader.show_feed(ListFilter::feed(plain));
    reader.items_focus->focus();
    QApplication::processEvents();
    ASSERT_EQ(reader.item(0).title, "Linked");
    const Notice failed = Notice::error("Couldn't open " + address + " in the browser");

    // Two separate facts for each case: whether the program can be started at all, and whether the
    // user must be told of a failure.
    struct Case {
        const char* name;
        const char* script;  // the fake xdg-open after it recorded what it got; or, alone,
        bool starts;         // the whole script when it cannot start
        bool told;
    };

    // A status other than 0 and death by a signal both count as failure. The last script names an
    // interpreter that does not exist, so the system refuses to run it.
    const Case cases[] = {
        {"no browser", "exit 3", true, true},
        {"opened", "exit 0", true, false},
        {"crashed", "kill -SEGV $$", true, true},
        {"cannot start", "#!/nowhere/sh\n", false, true},
    };
    const std::string records = (bin.path() / "args").string();
    const ScopedEnv told_records("RECORDS", records);
    const ScopedEnv told_leaked("LEAKED", std::to_string(leaked));
    // The script writes to a second file and renames it when complete, so the test never reads
    // half a record. With one argument there are four lines: the pid, the target of standard
    // input, "leaked" or "closed", and the address.
    const std::string recording = R"(#!/bin/sh
{
    echo $$
    readlink /proc/$$/fd/0
    if [ -e /proc/$$/fd/$LEAKED ]; then echo leaked; else echo closed; fi
    printf '%s\n' "$@"
} > "$RECORDS.part"
mv "$RECORDS.part" "$RECORDS"
)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Otherwise the wait below could take the record of the previous case, whose process has
        // already gone.
        std::filesystem::remove(records);
        const std::string script = c.starts ? recording + c.script + "\n" : c.script;
        const auto program = bin.write("xdg-open", script);
        // The file needs the execute permission, or every case would fail to start.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);

        reader.selected = reader.items[0].id;
        reader.notice.reset();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        QTest::keyClick(focused, Qt::Key_O);
        // A failed start is known as soon as the key press returns, so there is nothing to wait
        // for, and no script ran that could have left a record.
        if (!c.starts) {
            EXPECT_EQ(reader.notice, failed);
            EXPECT_FALSE(std::filesystem::exists(records));
            continue;
        }

        // Once the child is reaped (no zombie left), its end has been looked at.
        std::vector<std::string> got;
        // Signal 0 delivers nothing and only asks whether the process exists. It still succeeds
        // for a zombie, so ESRCH comes only after the child was reaped. The record is read until
        // it has lines, and then kept for the next rounds.
        ASSERT_TRUE(wait_for([&] {
            if (got.empty()) {
                std::ifstream in(records);
                for (std::string line; std::getline(in, line);)
                    got.push_back(line);
            }
            return !got.empty() && ::kill(std::stoi(got[0]), 0) != 0 && errno == ESRCH;
        }));
        // Lets a notice that was queued when the child ended arrive before it is checked.
        QApplication::processEvents();
        // The pid differs on each run, so the comparison starts at the second line. A single
        // address line shows that the space and the shell signs did not split it.
        EXPECT_EQ(std::vector(got.begin() + 1, got.end()),
                  (std::vector<std::string>{"/dev/null", "closed", address}));
        if (c.told)
            EXPECT_EQ(reader.notice, failed);
        else
            EXPECT_FALSE(reader.notice) << reader.notice->text;
    }

    ::dup2(stdin_before, STDIN_FILENO);
    // Standard input is back in place by now, so the saved copy, the high descriptor and both pipe
    // ends can go.
    for (const int fd : {stdin_before, leaked, pipe_ends[0], pipe_ends[1]})
        ::close(fd);
}

}  // namespace
}  // namespace vantrel::testing
