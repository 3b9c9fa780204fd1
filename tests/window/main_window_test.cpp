// The main window: its size, bounds and title; the Reader as its root with the focus in the
// sidebar list; menu items and keys reaching the Reader's commands through the root view.
#include "window/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "reader_testing.h"
#include "window/keymap.h"
#include "window/reader.h"

namespace vantrel {
namespace {

class MainWindowTest : public testing::ReaderTest {
protected:
    // The keymap is installed before a test opens the window, so its key bindings and menu
    // commands are in place by then.
    void SetUp() override { install_keymap(); }

    void TearDown() override {
        // A test may have closed its window already, so there may be none left. Closing it here
        // keeps the next test from finding this one's window.
        if (QWidget* window = main_window()) {
            window->close();
        }
        QApplication::processEvents();
    }
};

TEST_F(MainWindowTest, OpensCentredWithItsSizeMinimumAndTitleAndTheFocusInTheSidebar) {
    MainWindow* window = open_main_window();
    ASSERT_NE(window, nullptr);
    // The focus checks below need an active window, as focusWidget() is null while no window of
    // the program is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(window->size(), QSize(1200, 760));
    EXPECT_EQ(window->minimumSize(), QSize(700, 400));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vantrel"));
    const QPoint off_centre = window->geometry().center() -
                              QGuiApplication::primaryScreen()->availableGeometry().center();
    // Sums the horizontal and vertical distance, so being one pixel off each way through rounding
    // still passes.
    EXPECT_LE(off_centre.manhattanLength(), 2);
    EXPECT_EQ(QApplication::focusWidget(), window->findChild<QWidget*>(QStringLiteral("feeds")));
    // The Reader keeps a focus handle of its own, which has to agree with the widget that Qt says
    // has the focus.
    EXPECT_TRUE(window->reader().feeds_focus->is_focused());
    QStringList menus;
    for (const QAction* menu : window->menuBar()->actions()) {
        menus << menu->text();
    }
    EXPECT_EQ(menus, (QStringList{"Vantrel", "File", "Edit", "View"}));
}

TEST_F(MainWindowTest, KeysAndTheSidebarDriveTheReader) {
    // The subscription is stored before the window opens, so the Reader has it among its rows from
    // the start.
    const std::int64_t feed = add_feed("http://127.0.0.1:9/feed");
    MainWindow* window = open_main_window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    Reader& reader = window->reader();
    ASSERT_EQ(reader.rows.size(), 3u);  // Today, All Items, the subscription
    QWidget* feeds = window->findChild<QWidget*>(QStringLiteral("feeds"));
    // End goes to the last row, the subscription, and Home to the first, Today. Moving the
    // selection alone changes the filter, with no Enter needed.
    QTest::keyClick(feeds, Qt::Key_End);
    EXPECT_EQ(reader.filter, ListFilter::feed(feed));
    QTest::keyClick(feeds, Qt::Key_Home);
    EXPECT_EQ(reader.filter, ListFilter::today());
}

TEST_F(MainWindowTest, ClosingEndsItsReaderAndTheNextOneIsNew) {
    MainWindow* first = open_main_window();
    // The QPointer turns null when the Reader is destroyed, so its end can be seen without
    // touching freed memory.
    QPointer<Reader> reader = &first->reader();
    first->close();
    EXPECT_EQ(main_window(), nullptr);
    // Closing leaves the deletion as a posted event. It is sent here explicitly, because no event
    // loop runs in between to carry it out.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(reader.isNull());
    reopen_main_window();
    ASSERT_NE(main_window(), nullptr);
    EXPECT_NE(&main_window()->reader(), reader.data());
}

TEST_F(MainWindowTest, MenuItemsReachTheRootViewWhileNoWidgetHasTheFocus) {
    const std::int64_t feed = add_feed("http://127.0.0.1:9/feed");
    add_items(feed, {"one", "two"}, 1'700'000'000);
    MainWindow* window = open_main_window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // With no focus widget a command cannot travel up from one, so it has to reach the root view
    // by another way.
    QApplication::focusWidget()->clearFocus();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    // Finds an action by the exact text of its menu and its label, or returns null when there is
    // none.
    const auto item = [window](const char* menu, const char* label) -> QAction* {
        for (QAction* entry : window->menuBar()->actions()) {
            if (entry->text() != QString::fromUtf8(menu) || !entry->menu())
                continue;
            for (QAction* action : entry->menu()->actions()) {
                if (action->text() == QString::fromUtf8(label))
                    return action;
            }
        }
        return nullptr;
    };

    item("View", "Mark All as Read")->trigger();
    const auto feeds = seed().feeds();
    ASSERT_TRUE(feeds && feeds->size() == 1u);
    // The count is read from the database and not from the Reader's rows, so the command has to
    // have been stored.
    EXPECT_EQ(feeds->front().unread, 0);
    item("File", "New Folder")->trigger();
    // A failed query and a missing folder both end as an empty optional, so either one fails the
    // check.
    EXPECT_TRUE(seed().folder_id_by_name("New Folder").value_or(std::nullopt));
}

}  // namespace
}  // namespace vantrel
