// The run step: the main window opens with the focus in the sidebar; the application-wide
// handlers work with no main window (About, Settings…, Play/Pause), every other action does
// nothing then; closing the main window leaves the application and the Settings window running;
// Settings… brings back the one Settings window however it was put away, and opens it again
// after Escape or Ctrl+W closed it.
#include "window/shell/app.h"

#include <functional>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QTest>

#include "reader_testing.h"
#include "testing/temp_dir.h"
#include "window/input/keymap.h"
#include "window/shell/main_window.h"
#include "window/shell/settings_window.h"

namespace vantrel {
namespace {

// Skips hidden widgets, so nullptr means that no visible top-level window has the name, not that
// no such object exists.
QWidget* top_level(const char* name) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QString::fromUtf8(name) && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

TEST(App, RunOpensTheMainWindowAndTheApplicationHandlersOutliveIt) {
    const testing::TempDir dir;
    // Set before the App is built, and declared outside its block, so that the variable and the
    // folder outlive the App and whatever it has open.
    const testing::ScopedEnv db("VANTREL_DB", dir.file("feeds.sqlite").string());
    {
        App app;
        app.run();
        MainWindow* window = main_window();
        ASSERT_NE(window, nullptr);
        // Qt reports a focus widget only while one of its windows is active, so both the focus
        // check and the key click below depend on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        EXPECT_EQ(QApplication::focusWidget(),
                  window->findChild<QWidget*>(QStringLiteral("feeds")));
        // With Qt's default of true, closing the last window would ask the application to quit.
        EXPECT_FALSE(QApplication::quitOnLastWindowClosed());

        // Ctrl+, opens the Settings window from the main window.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Comma, Qt::ControlModifier);
        QWidget* settings = settings::window();
        ASSERT_NE(settings, nullptr);

        window->close();
        // Lets work queued by the close run before the main window is looked up again.
        QApplication::processEvents();
        ASSERT_EQ(main_window(), nullptr);
        EXPECT_EQ(settings::window(), settings);
        EXPECT_TRUE(settings->isVisible());

        // The result tells whether a handler took the action; nullptr here stands for having no
        // window to act on.
        EXPECT_TRUE(dispatch_action(Action::About, nullptr));
        EXPECT_NE(top_level("about"), nullptr);
        EXPECT_TRUE(dispatch_action(Action::OpenSettings, nullptr));
        EXPECT_EQ(settings::window(), settings);
        EXPECT_TRUE(dispatch_action(Action::TogglePlayback, nullptr));
        // A window command without the main window goes nowhere.
        EXPECT_FALSE(dispatch_action(Action::AddFeed, nullptr));
        EXPECT_FALSE(dispatch_action(Action::RefreshAll, nullptr));
        // Neither refused command opened a main window in order to have somewhere to run.
        EXPECT_EQ(main_window(), nullptr);
    }
    // The shell takes its windows with it.
    EXPECT_EQ(settings::window(), nullptr);
    EXPECT_EQ(top_level("about"), nullptr);
    // Handlers are set through a free function and not through the App, so each is replaced with
    // an empty one here to keep this App's handlers out of later tests.
    for (Action action : all_actions()) {
        set_application_action(action, {});
    }
}

TEST(App, SettingsComesBackMinimisedHiddenOrBehindAndOffersNoMinimiseButton) {
    const testing::TempDir dir;
    const testing::ScopedEnv db("VANTREL_DB", dir.file("feeds.sqlite").string());
    {
        App app;
        app.run();
        MainWindow* window = main_window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QWidget* feeds = window->findChild<QWidget*>(QStringLiteral("feeds"));
        ASSERT_NE(feeds, nullptr);
        // Found by the visible texts, with the single character U+2026 as the ellipsis. If either
        // text changes, this stays null and the assertion below stops the test.
        QAction* menu_item = nullptr;
        for (QAction* entry : window->menuBar()->actions()) {
            if (entry->text() == QStringLiteral("Vantrel")) {
                for (QAction* action : entry->menu()->actions()) {
                    if (action->text() == QStringLiteral("Settings\u2026"))
                        menu_item = action;
                }
            }
        }
        ASSERT_NE(menu_item, nullptr);

        QTest::keyClick(feeds, Qt::Key_Comma, Qt::ControlModifier);
        QWidget* settings = settings::window();
        ASSERT_NE(settings, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
        // The desktop is asked for a title and a close button only.
        const Qt::WindowFlags flags = settings->windowFlags();
        EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint)) << "else Qt adds every button";
        EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
        // Equal minimum and maximum sizes mean that the window cannot be resized.
        EXPECT_EQ(settings->minimumSize(), settings->maximumSize());

        // Four ways to put the window away and two to bring it back give eight passes, all on the
        // one Settings window opened above. Each pass therefore starts from the state the last one
        // left: shown and active.
        const std::pair<const char*, std::function<void()>> put_away[] = {
            {"minimised",
             [settings] {
                 settings->showMinimized();
             }},
            {"minimised by its state",
             [settings] {
                 // Adds the minimised flag to the current state and keeps the other flags. Unlike
                 // showMinimized, this makes no call to show the window.
                 settings->setWindowState(settings->windowState() | Qt::WindowMinimized);
             }},
            {"hidden",
             [settings] {
                 settings->hide();
             }},
            {"behind",
             [] {
             }},
        };
        const std::pair<const char*, std::function<void()>> bring_back[] = {
            {"Ctrl+,",
             [feeds] {
                 // Sent straight to the feeds widget, which stays valid because the main window is
                 // open throughout the loops.
                 QTest::keyClick(feeds, Qt::Key_Comma, Qt::ControlModifier);
             }},
            {"Vantrel > Settings...",
             [menu_item] {
                 menu_item->trigger();
             }},
        };
        for (const auto& [away, put] : put_away) {
            for (const auto& [how, bring] : bring_back) {
                SCOPED_TRACE(std::string(away) + ", then " + how);
                // The main window is activated after the Settings window is put away, so the
                // shortcut is pressed from there. For "behind", whose own step is empty, raising
                // the main window is what covers Settings.
                put();
                window->raise();
                window->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(window));
                bring();
                EXPECT_EQ(settings::window(), settings) << "the same window, not a new one";
                EXPECT_TRUE(settings->isVisible());
                EXPECT_FALSE(settings->isMinimized());
                EXPECT_FALSE(settings->windowState().testFlag(Qt::WindowMinimized));
                // Activation is granted by the window system some time after it is asked for, so
                // this waits, where the visibility and state checks above must hold as soon as
                // bring() returns.
                EXPECT_TRUE(QTest::qWaitForWindowActive(settings));
                EXPECT_EQ(QApplication::activeWindow(), settings);
            }
        }
    }
    // Done after the block has destroyed the App, so no handler from it is left for the next test.
    for (Action action : all_actions()) {
        set_application_action(action, {});
    }
}

TEST(App, SettingsClosedByEscapeOrCtrlWOpensAgainWithCtrlComma) {
    const testing::TempDir dir;
    const testing::ScopedEnv db("VANTREL_DB", dir.file("feeds.sqlite").string());
    {
        App app;
        app.run();
        MainWindow* window = main_window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QWidget* feeds = window->findChild<QWidget*>(QStringLiteral("feeds"));
        ASSERT_NE(feeds, nullptr);

        // The third entry repeats Escape to show that a Settings window reopened after Ctrl+W
        // still closes by key.
        const std::pair<const char*, std::pair<Qt::Key, Qt::KeyboardModifiers>> closers[] = {
            {"Escape", {Qt::Key_Escape, Qt::NoModifier}},
            {"Ctrl+W", {Qt::Key_W, Qt::ControlModifier}},
            {"Escape again", {Qt::Key_Escape, Qt::NoModifier}},
        };
        for (const auto& [name, keys] : closers) {
            SCOPED_TRACE(name);
            // On the second and third passes this waits for the activation asked for at the end of
            // the pass before.
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            QTest::keyClick(feeds, Qt::Key_Comma, Qt::ControlModifier);
            QWidget* settings = settings::window();
            ASSERT_NE(settings, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
            QTest::keyClick(settings, keys.first, keys.second);
            // No events are run between the key and this check: the window must stop being the
            // current one as soon as it closes, or the next Ctrl+, could find the closed one.
            EXPECT_EQ(settings::window(), nullptr);
            // Reads the closed window through the old pointer, so keep event processing out from
            // between the key and this line; a deletion left to the event loop could run there.
            EXPECT_FALSE(settings->isVisible());
            // Its key closed the Settings window only.
            EXPECT_EQ(main_window(), window);
            EXPECT_TRUE(window->isVisible());
            // Hands activation back to the main window, where the next pass presses Ctrl+, again.
            window->activateWindow();
        }
    }
    for (Action action : all_actions()) {
        set_application_action(action, {});
    }
}

}  // namespace
}  // namespace vantrel
