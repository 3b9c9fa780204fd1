// The main window's commands end to end: keys, list keys and the panes' buttons reach the
// Reader's commands through the root view, the lists and the headers; the database and the
// server's log say what happened.
#include <functional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QUrl>

#include "commands_testing.h"
#include "vantrel/app_update/app_update.h"
#include "window/reader/open_address.h"
#include "window/views/item_list_view.h"
#include "window/views/sidebar_view.h"
#include "window/widgets/pane_parts.h"
#include "window/widgets/text_field.h"
#include "wiring_testing.h"

namespace vantrel {
namespace {

using testing::ViewWindow;
using testing::wait_for;

// unread() and has_folder() read the database rather than the Reader, so they show a change only
// once a command has stored it.
class ActionsTest : public testing::WiringTest {
protected:
    // A failed read is reported with EXPECT, because ASSERT cannot be used in a function that
    // returns a value, and the empty list then leads to -1. An unknown feed gives -1 too, so
    // neither can pass for 0, which means all read.
    std::int64_t unread(std::int64_t feed) {
        auto feeds = seed().feeds();
        EXPECT_TRUE(feeds);
        for (const Feed& f : feeds.value_or(std::vector<Feed>{})) {
            if (f.id == feed)
                return f.unread;
        }
        return -1;
    }

    // False both when the lookup fails and when it finds no folder of that name.
    bool has_folder(const std::string& name) {
        auto id = seed().folder_id_by_name(name);
        return id && *id;
    }

    // The key goes to whichever widget has the focus, so a test must place the focus first. With
    // none, ASSERT leaves only press() and the test itself goes on.
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        QTest::keyClick(focused, static_cast<Qt::Key>(key), modifiers);
    }
};

TEST_F(ActionsTest, WindowKeysReachTheRootsCommands) {
    const std::int64_t a = add_served_feed("/a", {"a1", "a2"});
    const std::int64_t b = add_served_feed("/b", {"b1"});

    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        // Holds once the command has done its work; `before` is the requests of "/a" before.
        std::function<bool(ViewWindow&, int before)> done;
    };

    // On macOS, Qt's ControlModifier is the Command key and MetaModifier is the Control key, so
    // "ctrl-cmd-s" below is written as cmd | Qt::MetaModifier.
    const Qt::KeyboardModifiers cmd = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Case cases[] = {
        {"AddFeed", Qt::Key_N, cmd,
         [](ViewWindow& w, int) {
             return w.reader->edit &&
                    std::holds_alternative<input_kind::AddFeed>(w.reader->edit->kind) &&
                    w.view->sidebar()->add_field()->hasFocus();
         }},
        {"NewFolder", Qt::Key_N, cmd | shift,
         [this](ViewWindow& w, int) {
             TextField* name = w.view->sidebar()->list()->name_editor();
             return has_folder("New Folder") && name && name->hasFocus();
         }},
        {"MarkAllRead", Qt::Key_A, cmd | shift,
         [&](ViewWindow&, int) {
             return unread(a) == 0 && unread(b) == 0;
         }},
        {"ToggleUnreadOnly", Qt::Key_U, cmd | shift,
         [this](ViewWindow& w, int) {
             // Both the Reader's flag and the stored setting must change. A setting that is absent
             // or cannot be read counts as "" and keeps the check false.
             return w.reader->unread_only && seed().setting("unread_only").value_or("") == "1";
         }},
        {"ToggleSidebar", Qt::Key_B, cmd,
         [](ViewWindow& w, int) {
             return !w.view->sidebar()->isVisible();
         }},
        {"ToggleSidebar (ctrl-cmd-s)", Qt::Key_S, cmd | Qt::MetaModifier,
         [](ViewWindow& w, int) {
             return !w.view->sidebar()->isVisible();
         }},
        {"FocusSearch", Qt::Key_F, cmd,
         [](ViewWindow& w, int) {
             return w.view->sidebar()->search_field()->hasFocus();
         }},
        {"RefreshAll", Qt::Key_R, cmd,
         [this](ViewWindow& w, int before) {
             // One more request for each feed and nothing left queued: a feed that was skipped or
             // still waits keeps this false.
             return log_->count("/a") == before + 1 && log_->count("/b") == before + 1 &&
                    w.reader->queued.empty();
         }},
        {"Dismiss", Qt::Key_Escape, Qt::NoModifier,
         [](ViewWindow& w, int) {
             return !w.reader->notice;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window opens for each case, but on the same database, so what an earlier case
        // stored carries over; a second unread-only toggle would switch it off again. The two
        // sidebar cases both need a window that starts with the sidebar visible.
        ViewWindow window = open_settled();
        // Gives Escape something to dismiss; without a notice the Dismiss case would hold before
        // the key was pressed.
        window.reader->show_notice(Notice::info("Imported 1 feed."));
        window.reader->feeds_focus->focus();
        const int before = log_->count("/a");
        // done gets one count, that of "/a", and RefreshAll uses it for "/b" too, so the two must
        // start equal.
        ASSERT_EQ(log_->count("/b"), before);
        press(c.key, c.modifiers);
        EXPECT_TRUE(wait_for([&] { return c.done(window, before); }));
        // The window goes away at the end of this pass, so its requests are left to finish before
        // the next case takes its counts.
        EXPECT_TRUE(testing::wait_idle(*window.reader));
    }
}

TEST_F(ActionsTest, ListKeysReachTheirCommands) {
    const std::int64_t folder = add_folder("Folder");
    const std::int64_t a = add_served_feed("/a", {"a1", "a2"}, folder);
    const std::int64_t b = add_served_feed("/b", {"b1"});
    std::vector<std::string> opened;
    // Addresses are collected in opened while this opener is set. The call returns the opener it
    // replaces, which is put back at the end.
    const AddressOpener previous = set_address_opener([&](const QUrl& url) {
        opened.push_back(url.toString().toStdString());
        return true;
    });

    ViewWindow window = open_settled();
    Reader& reader = *window.reader;

    // RefreshShown asks only for the subscriptions of the scope shown.
    reader.show_feed(ListFilter::feed(b));
    reader.feeds_focus->focus();
    const int a_before = log_->count("/a");
    const int b_before = log_->count("/b");
    press(Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(wait_for([&] { return log_->count("/b") == b_before + 1; }));
    EXPECT_TRUE(testing::wait_idle(reader));
    // Checked after the Reader is idle, so that a request to "/a" sent late would still be
    // counted.
    EXPECT_EQ(log_->count("/a"), a_before);

    // In the item list: m flips the selected item's stored read flag, o opens its link (and
    // marks it read).
    reader.show_feed(ListFilter::feed(a));
    reader.items_focus->focus();
    press(Qt::Key_End);
    ASSERT_TRUE(reader.selected);
    const std::string title = reader.article->title;
    ASSERT_TRUE(stored_item(title).read) << "opening the item read it";
    // The flag goes read, unread, read: opening the item set it, m clears it and o sets it again.
    // Without the m step the last check would hold even if o marked nothing.
    press(Qt::Key_M);
    EXPECT_FALSE(stored_item(title).read);
    press(Qt::Key_O);
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/" + title});
    EXPECT_TRUE(stored_item(title).read);

    // Select All and Copy outside the fields take the article: its title, then its text.
    press(Qt::Key_A, Qt::ControlModifier);
    press(Qt::Key_C, Qt::ControlModifier);
    // For an item titled a1 the clipboard holds "a1", a line break and "a1 text".
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), title + "\n" + title + " text");

    // In the sidebar: F2 opens the shown subscription's name, cmd-backspace deletes a folder.
    reader.feeds_focus->focus();
    press(Qt::Key_F2);
    TextField* name = window.view->sidebar()->list()->name_editor();
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->hasFocus());
    EXPECT_TRUE(std::holds_alternative<input_kind::RenameFeed>(reader.edit->kind));
    // Ends the name edit. While the field kept the focus, the Backspace press below would go to it
    // and not to the list.
    press(Qt::Key_Escape);
    reader.show_feed(ListFilter::folder(folder));
    press(Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_FALSE(has_folder("Folder"));
    EXPECT_EQ(reader.feeds.size(), 2u) << "its subscription stays";
    set_address_opener(previous);
}

TEST_F(ActionsTest, HeaderButtonsReachTheirCommands) {
    const std::int64_t a = add_served_feed("/a", {"a1", "a2"});
    const std::int64_t b = add_served_feed("/b", {"b1"});

    struct Case {
        const char* button;
        ListFilter shown;
        std::function<bool(ViewWindow&, int before_a, int before_b)> done;
    };

    const Case cases[] = {
        {"mark-shown-read", ListFilter::feed(a),
         [&](ViewWindow&, int, int) {
             return unread(a) == 0 && unread(b) == 2;
         }},
        {"unread-only", ListFilter::all(),
         [this](ViewWindow&, int, int) {
             return seed().setting("unread_only").value_or("") == "1";
         }},
        {"refresh-shown", ListFilter::feed(a),
         [this](ViewWindow& w, int before_a, int before_b) {
             // Only a is shown, so the count of "/b" must not move. The refresh-all case below
             // shows the same scope, yet both feeds must be asked.
             return log_->count("/a") == before_a + 1 && log_->count("/b") == before_b &&
                    w.reader->queued.empty();
         }},
        {"refresh-all", ListFilter::feed(a),
         [this](ViewWindow& w, int before_a, int before_b) {
             return log_->count("/a") == before_a + 1 && log_->count("/b") == before_b + 1 &&
                    w.reader->queued.empty();
         }},
        {"new-folder", ListFilter::all(),
         [this](ViewWindow&, int, int) {
             return has_folder("New Folder");
         }},
        {"add-feed", ListFilter::all(),
         [](ViewWindow& w, int, int) {
             return w.view->sidebar()->add_field()->hasFocus();
         }},
        {"mark-everything-read", ListFilter::feed(a),
         [&](ViewWindow&, int, int) {
             // Only a is shown, yet b must be read as well: this button reaches beyond the scope
             // on screen.
             return unread(a) == 0 && unread(b) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        ViewWindow window = open_settled();
        window.reader->show_feed(c.shown);
        auto* button = window.find<QWidget>(c.button);
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->isVisible());
        const int before_a = log_->count("/a");
        // The two counts are kept apart because refresh-shown asks only "/a" and leaves them
        // unequal for the cases after it.
        const int before_b = log_->count("/b");
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(wait_for([&] { return c.done(window, before_a, before_b); }));
        EXPECT_TRUE(testing::wait_idle(*window.reader));
    }
}

TEST_F(ActionsTest, UpdateBannerOffersTheVersionAndItsButtonsReachTheReader) {
    ViewWindow window = open_settled();
    Reader& reader = *window.reader;
    app_update::Available offer;
    offer.version = "0.2.0";
    // The test gives the server nothing to serve at this path, so the download started further
    // down fails.
    offer.update.url = server_.url("/missing.tar.gz");
    offer.update.file_name = "missing.tar.gz";
    offer.update.format = "tar.gz";
    const auto offered = std::make_shared<const app_update::Available>(offer);
    // Puts an offer into the Reader by hand and emits changed(), since writing the field announces
    // nothing. It is called twice because Later drops the first offer.
    const auto offer_it = [&] {
        reader.update = UpdateState{UpdateState::Kind::Available, offered, {}};
        Q_EMIT reader.changed();
    };
    auto* banner = window.find<QWidget>("update");
    ASSERT_TRUE(banner);

    offer_it();
    ASSERT_TRUE(banner->isVisible());
    auto* text = window.find<TextLabel>("update-text");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), QStringLiteral("Vantrel 0.2.0 is available."));
    QTest::mouseClick(window.find<QWidget>("later"), Qt::LeftButton);
    EXPECT_EQ(reader.update.kind, UpdateState::Kind::Idle);
    EXPECT_FALSE(banner->isVisible());

    // Installing shows its own text; the download fails here, which ends in an error notice.
    offer_it();
    reader.update_bundle = dir_.path();
    QTest::mouseClick(window.find<QWidget>("install-update"), Qt::LeftButton);
    // The click must set Installing at once, before the download has had time to fail; the wait
    // below lasts until the failure brings the state back to Idle.
    EXPECT_EQ(reader.update.kind, UpdateState::Kind::Installing);
    EXPECT_EQ(text->text(), QStringLiteral("Installing Vantrel 0.2.0…"));
    EXPECT_TRUE(wait_for([&] { return reader.update.kind == UpdateState::Kind::Idle; }));
    // Later also ends in Idle, so the state alone does not tell of a failure; the error notice
    // does.
    ASSERT_TRUE(reader.notice);
    EXPECT_TRUE(reader.notice->is_error);
    EXPECT_TRUE(reader.notice->text.starts_with("couldn't")) << reader.notice->text;
}

}  // namespace
}  // namespace vantrel
