// The window's commands on real databases: unsubscribing through the prompt (one, several, a
// folder), marking read by scope, the stored list settings, the search and its scope, the
// sidebar and search-field commands, and the item commands on the selected item.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "commands_testing.h"
#include "window/reader/open_address.h"

namespace vantrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Finds the box by object name at each call, so the tests use it both to fetch the open prompt and
// to wait until it has gone: the result is null when the window has no such child.
QMessageBox* prompt(QWidget& window) {
    return window.findChild<QMessageBox*>("unsubscribe-prompt");
}

// Compares the whole label, so a changed wording gives null, as does a match that is not a
// QPushButton.
QPushButton* button(QMessageBox& box, const QString& text) {
    for (QAbstractButton* b : box.buttons()) {
        if (b->text() == text)
            return qobject_cast<QPushButton*>(b);
    }
    return nullptr;
}

// The order is part of what the tests check with ElementsAre: top to bottom in the tree, a
// folder's feeds standing at the folder's place.
std::vector<std::int64_t> feed_ids(const Reader& reader) {
    return reader.all_feed_ids();
}

// The tree is a, then folder F holding f1 and f2, then b. Expected id lists follow from it, such
// as a, f1, f2, b with nothing deleted.
class CommandsFixture : public CommandsTest {
protected:
    void SetUp() override {
        a = add_feed("https://a.example/");
        folder = add_folder("F");
        f1 = add_feed("https://f1.example/", folder);
        f2 = add_feed("https://f2.example/", folder);
        b = add_feed("https://b.example/");
        const auto now = now_seconds();
        add_items(a, {"a one", "a two"}, now - 10);
        add_items(f1, {"f1 one"}, now - 20);
        add_items(f2, {"f2 one"}, now - 30);
        // 200,000 seconds is about 55 hours, so b's items lie outside Today while those of a, f1
        // and f2, at most 30 seconds back, lie inside.
        add_items(b, {"b one", "shared word"}, now - 200'000);
        // Comes last, so that the window opens on the finished tree and its items.
        open_reader();
    }

    // Reads the count the reader holds in memory, not the database. A feed that is not listed
    // gives -1, so that a missing feed cannot pass for one with 0 unread.
    std::int64_t unread(std::int64_t feed) const {
        for (const Feed& listed : reader->feeds) {
            if (listed.id == feed)
                return listed.unread;
        }
        return -1;
    }

    std::int64_t a = 0, folder = 0, f1 = 0, f2 = 0, b = 0;
};

// Gives the three answers in turn. Cancelling leaves a as the shown feed, which is why
// unsubscribe() can be called again without another show_feed().
TEST_F(CommandsFixture, UnsubscribeAsksFirst) {
    reader->show_feed(ListFilter::feed(a));
    reader->unsubscribe();
    QMessageBox* box = prompt(*window);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    // unsubscribe() returns while the box is still up. The answer arrives later, through a key or
    // a button.
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->text(), "Unsubscribe from https://a.example/?");
    EXPECT_EQ(box->informativeText(), "Its items will be deleted.");
    QPushButton* yes = button(*box, "Unsubscribe");
    QPushButton* no = button(*box, "Cancel");
    ASSERT_TRUE(yes && no);
    // Each button's origin is mapped into the box, so the two x values share one coordinate
    // system: Unsubscribe stands to the left of Cancel.
    EXPECT_LT(yes->mapTo(box, QPoint()).x(), no->mapTo(box, QPoint()).x());

    // Escape is Cancel.
    QTest::keyClick(box, Qt::Key_Escape);
    // The box goes away some time after the key press. Without the wait, the next prompt() could
    // still find this old one.
    ASSERT_TRUE(wait_for([&] { return !prompt(*window); }));
    EXPECT_THAT(feed_ids(*reader), ElementsAre(a, f1, f2, b));

    // So is the Cancel button.
    reader->unsubscribe();
    button(*prompt(*window), "Cancel")->click();
    ASSERT_TRUE(wait_for([&] { return !prompt(*window); }));
    EXPECT_THAT(feed_ids(*reader), ElementsAre(a, f1, f2, b));

    // Unsubscribe deletes it and takes it out of the refresh queue.
    reader->unsubscribe();
    button(*prompt(*window), "Unsubscribe")->click();
    ASSERT_TRUE(wait_for([&] { return !prompt(*window); }));
    EXPECT_THAT(feed_ids(*reader), ElementsAre(f1, f2, b));
    EXPECT_THAT(reader->pending, ::testing::Not(::testing::Contains(a)));
    // The shown feed no longer exists, so the list falls back to everything.
    EXPECT_EQ(reader->filter, ListFilter::all());
}

TEST_F(CommandsFixture, UnsubscribeFromSeveralAsksOnce) {
    reader->show_feed(ListFilter::feed(b));
    // The multi-selection wins over the shown feed: only b is shown, yet both a and b are counted
    // in the prompt and deleted.
    reader->multi = {b, a};
    reader->unsubscribe();
    QMessageBox* box = prompt(*window);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Unsubscribe from 2 feeds?");
    EXPECT_EQ(box->informativeText(), "Their items will be deleted.");
    button(*box, "Unsubscribe")->click();
    ASSERT_TRUE(wait_for([&] { return !prompt(*window); }));
    EXPECT_THAT(feed_ids(*reader), ElementsAre(f1, f2));
    EXPECT_THAT(reader->multi, IsEmpty());
    EXPECT_FALSE(reader->queued.contains(a));
    EXPECT_FALSE(reader->queued.contains(b));
}

TEST_F(CommandsFixture, UnsubscribeOnAFolderDeletesItAtOnce) {
    reader->show_feed(ListFilter::folder(folder));
    reader->unsubscribe();
    // Deleting a folder keeps the feeds in it, and no prompt appears.
    EXPECT_FALSE(prompt(*window));
    EXPECT_THAT(reader->folders, IsEmpty());
    // Its subscriptions stand where it stood.
    EXPECT_THAT(reader->entries, ElementsAre(tree::Entry::feed(a), tree::Entry::feed(f1),
                                             tree::Entry::feed(f2), tree::Entry::feed(b)));
}

TEST_F(CommandsFixture, AnAnswerAfterTheWindowClosedDoesNothing) {
    reader->show_feed(ListFilter::feed(a));
    reader->unsubscribe();
    QMessageBox* box = prompt(*window);
    ASSERT_TRUE(box);
    // A QPointer turns null when its object is destroyed, so the check below can tell that the
    // button went with the window without touching freed memory.
    QPointer<QPushButton> yes = button(*box, "Unsubscribe");
    window.reset();  // the Reader and the prompt go with it
    EXPECT_FALSE(yes);
    // The reader is gone, so the database is read through seed(). All four feeds, a, f1, f2 and b,
    // must still be there.
    auto feeds = seed().feeds();
    ASSERT_TRUE(feeds);
    EXPECT_EQ(feeds->size(), 4u);
}

TEST_F(CommandsFixture, PromptForASubscriptionDeletedMeanwhile) {
    reader->show_feed(ListFilter::feed(a));
    reader->unsubscribe();
    ASSERT_TRUE(reader->db.delete_feed(a));
    // The reader drops a from its lists while the prompt for it is still open. Answering
    // Unsubscribe then has nothing left to delete, and that must not raise an error notice.
    reader->reload();
    button(*prompt(*window), "Unsubscribe")->click();
    ASSERT_TRUE(wait_for([&] { return !prompt(*window); }));
    EXPECT_FALSE(reader->notice);
    EXPECT_THAT(feed_ids(*reader), ElementsAre(f1, f2, b));
}

// The steps build on each other, from narrow to wide: the folder clears f1 and f2, Today then
// clears a, and only All reaches b.
TEST_F(CommandsFixture, MarkReadByScope) {
    reader->show_feed(ListFilter::folder(folder));
    reader->mark_selected_read();
    EXPECT_EQ(unread(f1), 0);
    EXPECT_EQ(unread(f2), 0);
    EXPECT_EQ(unread(a), 2);

    reader->show_feed(ListFilter::today());
    reader->mark_selected_read();
    EXPECT_EQ(unread(a), 0);
    EXPECT_EQ(unread(b), 2);  // older than a day

    // Today is still the shown filter here. mark_all_read() goes by its argument instead, so b's
    // two old items are marked as well.
    reader->mark_all_read(ListFilter::all());
    EXPECT_EQ(unread(b), 0);
    EXPECT_FALSE(reader->notice);
}

TEST_F(CommandsFixture, MarkReadStopsAtTheFirstFailure) {
    // The trigger makes SQLite refuse updates to f2's items only. The text given to RAISE comes
    // back as the error message and ends up in the notice.
    exec("CREATE TRIGGER no_f2 BEFORE UPDATE ON items WHEN old.feed_id = " + std::to_string(f2) +
         " BEGIN SELECT RAISE(ABORT, 'locked'); END");
    reader->show_feed(ListFilter::feed(b));
    // Deliberately not in tree order, to show that marking does not follow the order of selection.
    // It goes f1 (done), f2 (refused), and never gets to b, which keeps its 2 unread items.
    reader->multi = {b, f2, f1};
    // A marker id: finding it afterwards shows that a failed marking leaves kept alone.
    reader->kept = {12345};
    reader->mark_selected_read();
    // Tree order: f1, f2, b.
    EXPECT_EQ(unread(f1), 0);
    EXPECT_EQ(unread(f2), 1);
    EXPECT_EQ(unread(b), 2);
    EXPECT_EQ(reader->notice, Notice::error("Database error: locked"));
    EXPECT_TRUE(reader->kept.contains(12345));
}

TEST_F(CommandsFixture, ListSettingsAreStored) {
    // Reads the setting back from the database, since the reader's own member would look right
    // even if nothing had been stored.
    const auto stored = [&](const char* key) {
        return reader->db.setting(key).value();
    };
    reader->toggle_unread_only();
    EXPECT_TRUE(reader->unread_only);
    EXPECT_EQ(stored("unread_only"), "1");
    reader->toggle_unread_only();
    EXPECT_EQ(stored("unread_only"), "0");

    // Only the first entry spells out std::pair. The element type of the list is deduced from it,
    // and the other entries convert to that type.
    for (const auto& [view, text] : {std::pair{ListView::Titles, "titles"},
                                     {ListView::Magazine, "magazine"},
                                     {ListView::List, "list"}}) {
        reader->set_list_view(view);
        EXPECT_EQ(reader->view, view);
        EXPECT_EQ(stored("view"), text);
    }
}

TEST_F(CommandsFixture, TogglingUnreadOnlyKeepsTheSelectedItemCentred) {
    reader->show_feed(ListFilter::feed(a));
    reader->select_item(1);  // read now
    const auto selected = reader->selected;
    reader->toggle_unread_only();
    // Item 1 was read by selecting it, yet the unread-only list still holds it: one unread item
    // plus the selected one make 2.
    ASSERT_EQ(reader->items.size(), 2u);
    EXPECT_EQ(reader->selected, selected);
    // The request carries the item's index in the new list, 1, not its id.
    EXPECT_EQ(reader->list_scroll.handle->request, (ScrollRequest{ScrollRequest::Kind::Center, 1}));
}

TEST_F(CommandsFixture, SearchScope) {
    // Starting a search leaves the folder for everything.
    reader->show_feed(ListFilter::folder(folder));
    // The spaces are trimmed before searching, so the query below is "one".
    reader->search.buffer.insert("  one ");
    reader->run_search();
    ASSERT_TRUE(finish_search(*reader));
    EXPECT_EQ(reader->query, "one");
    EXPECT_EQ(reader->filter, ListFilter::all());
    // One hit in each feed: "a one", "f1 one", "f2 one" and "b one".
    EXPECT_EQ(reader->items.size(), 4u);

    // Narrowing to a subscription with hits keeps it; one without hits falls back to All.
    reader->show_feed(ListFilter::feed(f1));
    // Replaces the buffer, as inserting would add to the "one" still in the field. Only b has an
    // item with this word, so f1 has no hits.
    reader->search.buffer = buffer::Buffer({"shared"});
    reader->run_search();
    ASSERT_TRUE(finish_search(*reader));
    EXPECT_EQ(reader->filter, ListFilter::all());
    EXPECT_EQ(reader->items.size(), 1u);

    reader->show_feed(ListFilter::feed(b));
    reader->search.buffer = buffer::Buffer({"b"});
    reader->run_search();
    ASSERT_TRUE(finish_search(*reader));
    EXPECT_EQ(reader->filter, ListFilter::feed(b));

    // The clear button ends it.
    reader->clear_search();
    EXPECT_EQ(reader->search.text(), "");
    EXPECT_EQ(reader->query, "");
    // The filter stays on b when the search ends, so these are b's own two items.
    EXPECT_EQ(reader->items.size(), 2u);
}

TEST_F(CommandsFixture, RefreshShown) {
    struct Case {
        const char* name;
        ListFilter filter;
        std::vector<std::int64_t> multi;
        std::vector<std::int64_t> refreshed;
    };

    // Today takes in all feeds, even b, which has no item from today. In the last case the
    // multi-selection decides, not the shown feed.
    const Case cases[] = {
        {"Today", ListFilter::today(), {}, {a, f1, f2, b}},
        {"a folder", ListFilter::folder(folder), {}, {f1, f2}},
        {"a subscription", ListFilter::feed(b), {}, {b}},
        {"a multi-selection", ListFilter::feed(b), {b, f2}, {f2, b}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The match below is exact, so ids left queued from opening the window or from the case
        // before would make it fail.
        ASSERT_TRUE(wait_for([&] { return reader->queued.empty(); }));
        reader->show_feed(c.filter);
        reader->multi = c.multi;
        reader->refresh_shown();
        EXPECT_THAT(reader->queued, ::testing::UnorderedElementsAreArray(c.refreshed));
    }
}

TEST_F(CommandsFixture, NewFolderOpensItsNameForEditing) {
    reader->sidebar_visible = false;
    reader->new_folder();
    EXPECT_TRUE(reader->sidebar_visible);
    // The fixture's F and the new one, which is added at the end.
    ASSERT_EQ(reader->folders.size(), 2u);
    const Folder& made = reader->folders.back();
    EXPECT_EQ(made.name, "New Folder");
    EXPECT_EQ(reader->filter, ListFilter::folder(made.id));
    ASSERT_TRUE(reader->edit);
    EXPECT_EQ(reader->edit->kind, InputKind(input_kind::RenameFolder{made.id}));
    EXPECT_EQ(reader->edit->text(), "New Folder");
    EXPECT_TRUE(reader->edit_focus->is_focused());
}

TEST_F(CommandsFixture, SidebarAndSearchFieldCommands) {
    reader->search.buffer.insert("abc");
    // Takes the caret off the end without selecting anything, so the selection from 0 to 3 checked
    // below can only come from focus_search().
    reader->search.buffer.move_cursor(buffer::Motion::Left, false);
    reader->sidebar_visible = false;
    reader->focus_search();
    EXPECT_TRUE(reader->sidebar_visible);
    EXPECT_TRUE(reader->search_focus->is_focused());
    EXPECT_EQ(reader->search.buffer.selection().anchor.start, (selection::Position{0, 0}));
    EXPECT_EQ(reader->search.buffer.selection().head.end, (selection::Position{0, 3}));

    // Hiding the sidebar moves the focus out of it; showing it leaves the focus.
    reader->toggle_sidebar();
    EXPECT_FALSE(reader->sidebar_visible);
    EXPECT_TRUE(reader->items_focus->is_focused());
    reader->toggle_sidebar();
    EXPECT_TRUE(reader->sidebar_visible);
    EXPECT_TRUE(reader->items_focus->is_focused());
}

// All three are set at once, so that each dismiss() shows which one goes first and that the others
// are left for the next call.
TEST_F(CommandsFixture, DismissClosesTheMenuThenTheNoticeThenTheSelection) {
    reader->multi = {a, b};
    reader->notice = Notice::info("hello");
    reader->menu = {MenuTarget::sidebar(), QPointF(1, 2)};
    reader->dismiss();
    EXPECT_FALSE(reader->menu);
    EXPECT_TRUE(reader->notice);
    reader->dismiss();
    EXPECT_FALSE(reader->notice);
    EXPECT_EQ(reader->multi.size(), 2u);
    reader->dismiss();
    EXPECT_THAT(reader->multi, IsEmpty());
}

TEST_F(CommandsFixture, ItemCommandsOnTheSelectedItem) {
    std::vector<std::string> opened;
    // Records addresses in place of opening a browser. Returning true reports success.
    const auto previous = set_address_opener([&](const QUrl& url) {
        opened.push_back(url.toString().toStdString());
        return true;
    });
    NewItem linked;
    linked.guid = "linked";
    linked.title = "linked";
    linked.link = "https://a.example/post";
    // Later than the now - 10 given for a's other items, so this one heads the list and is
    // items[0] below.
    linked.published = now_seconds();
    ASSERT_TRUE(reader->db.upsert_items(a, {&linked, 1}));
    // The item went straight into the database, so the reader must load again to see it.
    reader->reload();
    reader->show_feed(ListFilter::feed(a));
    ASSERT_EQ(reader->items.size(), 3u);
    reader->toggle_read();  // nothing selected: nothing
    EXPECT_EQ(unread(a), 3);

    reader->close_article();
    // Set directly because select_item() would mark the item read. It is still unread here, and
    // open_in_browser() is what takes the count from 3 to 2.
    reader->selected = reader->items[0].id;  // selected in the list, not opened
    reader->open_in_browser();
    EXPECT_THAT(opened, ElementsAre("https://a.example/post"));
    EXPECT_TRUE(reader->items[0].read);
    EXPECT_EQ(unread(a), 2);

    reader->toggle_read();
    EXPECT_FALSE(reader->items[0].read);
    EXPECT_EQ(unread(a), 3);
    reader->toggle_read();
    EXPECT_TRUE(reader->items[0].read);
    EXPECT_TRUE(reader->kept.contains(reader->items[0].id));
    // The recorder refers to the local vector opened, which ends with the test, so the previous
    // opener is put back.
    set_address_opener(previous);
}

}  // namespace
}  // namespace vantrel::testing
