// The add field opened again on the main window after an address failed: the field kept its
// text while the focus was elsewhere, and Ctrl+N, File > Add Feed… or the sidebar's add button
// brings it back all selected, so a new address typed there replaces the old one (and only the
// new one is asked for), while an arrow key keeps the old one for mending. While an address is
// being added, the field says so to a second one.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "commands_testing.h"
#include "window/input/keymap.h"
#include "window/reader/reader.h"
#include "window/shell/main_window.h"
#include "wiring_testing.h"

namespace vantrel {
namespace {

class AddFieldAgainTest : public testing::ReaderTest {
protected:
    AddFieldAgainTest() {
        install_keymap();
        log_.attach(server_);
    }

    void TearDown() override {
        if (QWidget* window = main_window()) {
            window->close();
        }
        QApplication::processEvents();
    }

    static QWidget* child(const QWidget* window, const char* name) {
        auto* widget = window->findChild<QWidget*>(QString::fromUtf8(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    static QAction* add_feed_item(const MainWindow* window) {
        for (QAction* menu : window->menuBar()->actions()) {
            if (menu->text() != QStringLiteral("File") || !menu->menu())
                continue;
            for (QAction* item : menu->menu()->actions()) {
                if (item->text() == QStringLiteral("Add Feed\u2026"))
                    return item;
            }
        }
        ADD_FAILURE() << "no File > Add Feed…";
        return nullptr;
    }

    static void type(const std::string& text) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClicks(focused, QString::fromStdString(text));
    }

    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, key, modifiers);
    }

    testing::HttpServer server_;
    testing::RequestLog log_;
};

TEST_F(AddFieldAgainTest, AKeptAddressComesBackSelectedSoTypingReplacesIt) {
    struct Case {
        const char* opener;
        std::function<void(MainWindow*)> open;
        std::string failing;             // the path typed first, which fails
        std::string then;                // typed after opening the field again
        std::string added;               // the path subscribed to in the end
        std::vector<std::string> asked;  // the requests whose path starts with `failing`
    };

    const Case cases[] = {
        {"Ctrl+N",
         [](MainWindow*) { press(Qt::Key_N, Qt::ControlModifier); },
         "/missing-1.xml",
         server_.url("/fresh-1.xml"),
         "/fresh-1.xml",
         {"/missing-1.xml"}},
        {"File > Add Feed…",
         [](MainWindow* w) { add_feed_item(w)->trigger(); },
         "/missing-2.xml",
         server_.url("/fresh-2.xml"),
         "/fresh-2.xml",
         {"/missing-2.xml"}},
        {"the sidebar's add button",
         [](MainWindow* w) { QTest::mouseClick(child(w, "add-feed"), Qt::LeftButton); },
         "/missing-3.xml",
         server_.url("/fresh-3.xml"),
         "/fresh-3.xml",
         {"/missing-3.xml"}},
        // Right ends the selection at the text's end: the typing mends the kept address.
        {"Ctrl+N, then Right",
         [](MainWindow*) {
             press(Qt::Key_N, Qt::ControlModifier);
             press(Qt::Key_Right);
         },
         "/fresh-4.xm",
         "l",
         "/fresh-4.xml",
         {"/fresh-4.xm", "/fresh-4.xml"}},
    };
    for (const Case& c : cases) {
        server_.serve(c.added, testing::rss("Feed " + c.added, server_.url("/"), {"one"}),
                      "application/rss+xml");
    }

    int added = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opener);
        MainWindow* window = open_main_window();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        Reader& reader = window->reader();
        QWidget* field = child(window, "input");

        // An address that fails keeps the field open with its text.
        press(Qt::Key_N, Qt::ControlModifier);
        ASSERT_TRUE(field->hasFocus());
        type(server_.url(c.failing));
        press(Qt::Key_Return);
        ASSERT_TRUE(testing::wait_for([&] { return reader.edit && !reader.edit->busy; }));
        ASSERT_TRUE(reader.notice && reader.notice->is_error);

        // A click elsewhere leaves it open, unfocused.
        QWidget* items = child(window, "items");
        QTest::mouseClick(items, Qt::LeftButton, {}, QPoint(items->width() / 2, 5));
        ASSERT_FALSE(field->hasFocus());
        ASSERT_TRUE(reader.edit);
        ASSERT_EQ(reader.edit->text(), server_.url(c.failing));

        c.open(window);
        ASSERT_TRUE(field->hasFocus());
        type(c.then);
        press(Qt::Key_Return);
        ASSERT_TRUE(testing::wait_for([&] { return !reader.edit; }));
        EXPECT_FALSE(reader.notice && reader.notice->is_error) << reader.notice->text;
        ASSERT_TRUE(testing::wait_idle(reader));

        // The failing address was asked for once, and then the new one, never the two joined.
        EXPECT_EQ(log_.paths(c.failing), c.asked);
        EXPECT_GE(log_.count(c.added), 1);
        ++added;
        const auto feeds = seed().feeds();
        ASSERT_TRUE(feeds);
        ASSERT_EQ(static_cast<int>(feeds->size()), added);
        EXPECT_EQ(seed().feed_id_by_url(server_.url(c.added)).value_or(std::nullopt),
                  reader.anchor);
        window->close();
        QApplication::processEvents();
    }
}

// Fault mended: while an address was being added ("Adding…"), Ctrl+N and a second address typed
// or pasted into the busy field were dropped without a word. The field still takes one address
// at a time, and now says so; the notice goes once the first one is added.
TEST_F(AddFieldAgainTest, ASecondAddressWhileOneIsBeingAddedIsAnswered) {
    testing::Gate gate;
    const std::string first = server_.url("/slow.xml");
    const std::string second = server_.url("/second.xml");
    const std::string feed = testing::rss("Slow", server_.url("/"), {"one"});
    server_.server().Get("/slow.xml", [&](const httplib::Request&, httplib::Response& response) {
        gate.wait();
        response.set_content(feed, "application/rss+xml");
    });
    server_.serve("/second.xml", testing::rss("Second", server_.url("/"), {"two"}),
                  "application/rss+xml");

    MainWindow* window = open_main_window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    Reader& reader = window->reader();
    QWidget* field = child(window, "input");
    press(Qt::Key_N, Qt::ControlModifier);
    type(first);
    press(Qt::Key_Return);
    ASSERT_TRUE(reader.edit && reader.edit->busy);
    QGuiApplication::clipboard()->setText(QString::fromStdString(second));

    struct Case {
        const char* name;
        std::function<void()> act;
    };

    const Case cases[] = {
        {"Ctrl+N",
         [] {
             press(Qt::Key_N, Qt::ControlModifier);
         }},
        {"File > Add Feed…",
         [&] {
             add_feed_item(window)->trigger();
         }},
        {"typing",
         [&] {
             type(second);
         }},
        {"pasting",
         [] {
             press(Qt::Key_V, Qt::ControlModifier);
         }},
    };
    const Notice still =
        Notice::info("A feed is still being added. Add the next one when it's done.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reader.notice.reset();
        c.act();
        EXPECT_EQ(reader.notice, still);
        EXPECT_TRUE(field->hasFocus());
        ASSERT_TRUE(reader.edit && reader.edit->busy);
        EXPECT_EQ(reader.edit->text(), first);
    }

    gate.open();
    ASSERT_TRUE(testing::wait_for([&] { return !reader.edit; }));
    EXPECT_FALSE(reader.notice) << reader.notice->text;
    ASSERT_TRUE(testing::wait_idle(reader));
    EXPECT_TRUE(seed().feed_id_by_url(first).value_or(std::nullopt));
    EXPECT_EQ(log_.count("/second.xml"), 0);
}

}  // namespace
}  // namespace vantrel
