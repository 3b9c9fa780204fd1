// The sidebar's text fields in the window: the search runs as the search field is edited and
// ends with its clear button or Escape; Enter, Tab, Escape and a blur finish the edit field; and
// a field that replaces another keeps the focus, so the blur of the old one closes nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "commands_testing.h"
#include "window/views/item_list_view.h"
#include "window/views/sidebar_view.h"
#include "window/widgets/text_field.h"
#include "wiring_testing.h"

namespace vantrel {
namespace {

using testing::ViewWindow;
using testing::wait_for;

class FieldsTest : public testing::WiringTest {
protected:
    std::string stored_title(std::int64_t feed) {
        auto feeds = seed().feeds();
        EXPECT_TRUE(feeds);
        for (const Feed& f : feeds.value_or(std::vector<Feed>{})) {
            if (f.id == feed)
                return f.title;
        }
        return {};
    }

    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        QTest::keyClick(focused, static_cast<Qt::Key>(key), modifiers);
    }

    static void type(const char* text) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        QTest::keyClicks(focused, QString::fromUtf8(text));
    }

    // A click in the item list: the focus leaves the sidebar's fields.
    static void click_items(ViewWindow& window) {
        QWidget* rows = window.view->item_list()->rows()->viewport();
        QTest::mouseClick(rows, Qt::LeftButton, {}, QPoint(rows->width() / 2, rows->height() - 5));
    }
};

TEST_F(FieldsTest, SearchRunsAsTheFieldIsEditedAndEndsWithClearOrEscape) {
    add_served_feed("/a", {"apple", "apricot"});
    add_served_feed("/b", {"banana"});
    ViewWindow window = open_settled();
    Reader& reader = *window.reader;
    TextField* search = window.view->sidebar()->search_field();
    QTest::mouseClick(search, Qt::LeftButton);
    ASSERT_TRUE(search->hasFocus());

    type("banana");
    EXPECT_EQ(reader.query, "banana");
    ASSERT_TRUE(testing::finish_search(reader));
    ASSERT_EQ(reader.items.size(), 1u);
    EXPECT_EQ(reader.item(0).title, "banana");
    auto* clear = window.find<QWidget>("clear-search");
    ASSERT_TRUE(clear && clear->isVisible());
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(reader.query, "");
    EXPECT_EQ(reader.search.text(), "");
    EXPECT_FALSE(clear->isVisible());

    // Enter with a search in force moves to its first match.
    type("ap");
    ASSERT_TRUE(testing::finish_search(reader));
    EXPECT_EQ(reader.items.size(), 2u);
    press(Qt::Key_Return);
    EXPECT_TRUE(window.view->item_list()->rows()->hasFocus());
    ASSERT_TRUE(reader.article);
    EXPECT_EQ(reader.article->title, "apple");

    // Escape in the field clears it, and in an empty field goes to the sidebar list.
    press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(search->hasFocus());
    press(Qt::Key_Escape);
    EXPECT_EQ(reader.query, "");
    EXPECT_TRUE(search->hasFocus());
    press(Qt::Key_Escape);
    EXPECT_TRUE(window.view->sidebar()->list()->hasFocus());
}

TEST_F(FieldsTest, RenameFieldFinishesByEnterTabBlurOrEscape) {
    const std::int64_t feed = add_served_feed("/a", {"a1"});

    struct Case {
        const char* name;
        std::function<void(ViewWindow&)> finish;
        bool stored;
    };

    const Case cases[] = {
        {"Enter", [](ViewWindow&) { press(Qt::Key_Return); }, true},
        {"Tab", [](ViewWindow&) { press(Qt::Key_Tab); }, true},
        {"blur", [](ViewWindow& w) { click_items(w); }, true},
        {"Escape", [](ViewWindow&) { press(Qt::Key_Escape); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewWindow window = open_settled();
        window.reader->show_feed(ListFilter::feed(feed));
        window.reader->feeds_focus->focus();
        const std::string before = stored_title(feed);
        press(Qt::Key_F2);
        TextField* name = window.view->sidebar()->list()->name_editor();
        ASSERT_TRUE(name && name->hasFocus());
        type("Renamed by ");
        type(c.name);
        c.finish(window);
        EXPECT_FALSE(window.reader->edit);
        EXPECT_FALSE(window.view->sidebar()->list()->name_editor());
        EXPECT_EQ(stored_title(feed), c.stored ? std::string("Renamed by ") + c.name : before);
    }
}

TEST_F(FieldsTest, AddFieldAddsItsAddressOrClosesWhenLeftEmpty) {
    add_served_feed("/a", {"a1"});
    server_.serve("/c", testing::rss("Feed C", server_.url("/"), {"c1"}), "application/rss+xml");
    ViewWindow window = open_settled();
    Reader& reader = *window.reader;
    TextField* add = window.view->sidebar()->add_field();

    reader.feeds_focus->focus();
    press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(add->hasFocus());
    type(server_.url("/c").c_str());
    press(Qt::Key_Return);
    EXPECT_TRUE(wait_for([&] { return !reader.edit; }));
    EXPECT_TRUE(seed().feed_id_by_url(server_.url("/c")).value_or(std::nullopt));
    EXPECT_FALSE(add->isVisible());
    EXPECT_TRUE(testing::wait_idle(reader));

    // Left empty, the field closes when the focus goes; with text in it, it stays.
    press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(add->hasFocus());
    click_items(window);
    EXPECT_FALSE(reader.edit);
    EXPECT_FALSE(add->isVisible());
    window.view->sidebar()->list()->setFocus();
    press(Qt::Key_N, Qt::ControlModifier);
    type("example");
    click_items(window);
    ASSERT_TRUE(reader.edit);
    EXPECT_EQ(reader.edit->text(), "example");
    EXPECT_TRUE(add->isVisible());
}

TEST_F(FieldsTest, AFieldThatReplacesAnotherKeepsTheFocus) {
    const std::int64_t folder = add_folder("Folder");
    const std::int64_t feed = add_served_feed("/a", {"a1"}, folder);
    ViewWindow window = open_settled();
    Reader& reader = *window.reader;
    FeedList* list = window.view->sidebar()->list();

    // The add field gives way to a rename field (a row's menu opened it): the add field's blur,
    // as it hides, does not close the rename field.
    reader.feeds_focus->focus();
    press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(window.view->sidebar()->add_field()->hasFocus());
    reader.start_rename(ListFilter::feed(feed));
    ASSERT_TRUE(reader.edit);
    EXPECT_TRUE(std::holds_alternative<input_kind::RenameFeed>(reader.edit->kind));
    ASSERT_TRUE(list->name_editor());
    EXPECT_TRUE(list->name_editor()->hasFocus());

    // A second rename field in the same place: its blur stores its own name.
    reader.start_rename(ListFilter::folder(folder));
    ASSERT_TRUE(list->name_editor());
    EXPECT_TRUE(list->name_editor()->hasFocus());
    type("Renamed");
    click_items(window);
    EXPECT_FALSE(reader.edit);
    EXPECT_TRUE(seed().folder_id_by_name("Renamed").value_or(std::nullopt));

    // And back: a rename field gives way to the add field.
    reader.start_rename(ListFilter::feed(feed));
    ASSERT_TRUE(list->name_editor() && list->name_editor()->hasFocus());
    reader.open_add_feed(std::nullopt);
    ASSERT_TRUE(reader.edit);
    EXPECT_TRUE(std::holds_alternative<input_kind::AddFeed>(reader.edit->kind));
    EXPECT_TRUE(window.view->sidebar()->add_field()->hasFocus());
}

}  // namespace
}  // namespace vantrel
