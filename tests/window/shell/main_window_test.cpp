// The main window: its size, bounds and title; the Reader as its root with the focus in the
// sidebar list; menu items and keys reaching the Reader's commands through the root view; the menus
// in the colours of the appearance.
#include "window/shell/main_window.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "reader_testing.h"
#include "window/input/keymap.h"
#include "window/look/app_preferences.h"
#include "window/look/theme.h"
#include "window/reader/reader.h"

namespace vantrel {
namespace {

class MainWindowTest : public testing::ReaderTest {
protected:
    void SetUp() override { install_keymap(); }

    void TearDown() override {
        if (QWidget* window = main_window()) {
            window->close();
        }
        QApplication::processEvents();
    }
};

TEST_F(MainWindowTest, OpensCentredWithItsSizeMinimumAndTitleAndTheFocusInTheSidebar) {
    MainWindow* window = open_main_window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(window->size(), QSize(1200, 760));
    EXPECT_EQ(window->minimumSize(), QSize(700, 400));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vantrel"));
    const QPoint off_centre = window->geometry().center() -
                              QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE(off_centre.manhattanLength(), 2);
    EXPECT_EQ(QApplication::focusWidget(), window->findChild<QWidget*>(QStringLiteral("feeds")));
    EXPECT_TRUE(window->reader().feeds_focus->is_focused());
    QStringList menus;
    for (const QAction* menu : window->menuBar()->actions()) {
        menus << menu->text();
    }
    EXPECT_EQ(menus, (QStringList{"Vantrel", "File", "Edit", "View"}));
}

TEST_F(MainWindowTest, KeysAndTheSidebarDriveTheReader) {
    const std::int64_t feed = add_feed("http://127.0.0.1:9/feed");
    MainWindow* window = open_main_window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    Reader& reader = window->reader();
    ASSERT_EQ(reader.rows.size(), 3u);  // Today, All Items, the subscription
    QWidget* feeds = window->findChild<QWidget*>(QStringLiteral("feeds"));
    QTest::keyClick(feeds, Qt::Key_End);
    EXPECT_EQ(reader.filter, ListFilter::feed(feed));
    QTest::keyClick(feeds, Qt::Key_Home);
    EXPECT_EQ(reader.filter, ListFilter::today());
}

TEST_F(MainWindowTest, ClosingEndsItsReaderAndTheNextOneIsNew) {
    MainWindow* first = open_main_window();
    QPointer<Reader> reader = &first->reader();
    first->close();
    EXPECT_EQ(main_window(), nullptr);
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
    QApplication::focusWidget()->clearFocus();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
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
    EXPECT_EQ(feeds->front().unread, 0);
    item("File", "New Folder")->trigger();
    EXPECT_TRUE(seed().folder_id_by_name("New Folder").value_or(std::nullopt));
}

TEST_F(MainWindowTest, MenuBarAndMenusFollowTheAppearance) {
    // Stored dark: the menus are dark from the start, before any change.
    ASSERT_TRUE(seed().set_setting("appearance", "dark"));
    MainWindow* window = open_main_window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QMenuBar* bar = window->menuBar();
    QList<QMenu*> menus;
    for (const QAction* entry : bar->actions()) {
        menus << entry->menu();
    }
    ASSERT_EQ(menus.size(), 4);
    const auto wears = [&](const Theme& palette) {
        for (QWidget* widget : {static_cast<QWidget*>(bar), static_cast<QWidget*>(menus.front()),
                                static_cast<QWidget*>(menus.back())}) {
            SCOPED_TRACE(widget->metaObject()->className());
            const QPalette& worn = widget->palette();
            EXPECT_EQ(worn.color(QPalette::Window), palette.surface);
            EXPECT_EQ(worn.color(QPalette::Base), palette.surface);
            EXPECT_EQ(worn.color(QPalette::Button), palette.surface);
            EXPECT_EQ(worn.color(QPalette::WindowText), palette.text);
            EXPECT_EQ(worn.color(QPalette::Text), palette.text);
            EXPECT_EQ(worn.color(QPalette::ButtonText), palette.text);
            EXPECT_EQ(worn.color(QPalette::Disabled, QPalette::Text), palette.text_faint);
        }
    };
    {
        SCOPED_TRACE("stored dark");
        wears(theme::dark());
    }

    // Choosing Light, then Dark again, while the window is open; the style draws the bar and an
    // open menu in those colours.
    const auto mean_lightness = [](QWidget* widget) {
        const QImage drawn = widget->grab().toImage();
        long long sum = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                sum += QColor(drawn.pixel(x, y)).lightness();
        return sum / std::max(1LL, static_cast<long long>(drawn.width()) * drawn.height());
    };
    QMenu* file = menus[1];
    file->popup(window->mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    EXPECT_LT(mean_lightness(bar), 80);
    EXPECT_LT(mean_lightness(file), 80);
    Preferences prefs = AppPreferences::instance().value();
    for (const auto& [appearance, palette] : {std::pair(Preferences::kLight, &theme::light()),
                                              std::pair(Preferences::kDark, &theme::dark())}) {
        SCOPED_TRACE(static_cast<int>(appearance));
        prefs.appearance = appearance;
        AppPreferences::instance().replace(prefs);
        QApplication::processEvents();
        wears(*palette);
        const bool light = appearance == Preferences::kLight;
        EXPECT_EQ(mean_lightness(bar) > 170, light);
        EXPECT_EQ(mean_lightness(file) > 170, light);
    }
    file->close();
    AppPreferences::instance().replace(Preferences{});
    QApplication::processEvents();
}

}  // namespace
}  // namespace vantrel
