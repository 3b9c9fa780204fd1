// The run step: the main window opens with the focus in the sidebar; the application-wide
// handlers work with no main window (About, Settings…, Play/Pause), every other action does
// nothing then; closing the main window leaves the application and the Settings window running.
#include "window/shell/app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "reader_testing.h"
#include "testing/temp_dir.h"
#include "window/input/keymap.h"
#include "window/shell/main_window.h"
#include "window/shell/settings_window.h"

namespace vantrel {
namespace {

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
    const testing::ScopedEnv db("VANTREL_DB", dir.file("feeds.sqlite").string());
    {
        App app;
        app.run();
        MainWindow* window = main_window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        EXPECT_EQ(QApplication::focusWidget(),
                  window->findChild<QWidget*>(QStringLiteral("feeds")));
        EXPECT_FALSE(QApplication::quitOnLastWindowClosed());

        // Ctrl+, opens the Settings window from the main window.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Comma, Qt::ControlModifier);
        QWidget* settings = settings::window();
        ASSERT_NE(settings, nullptr);

        window->close();
        QApplication::processEvents();
        ASSERT_EQ(main_window(), nullptr);
        EXPECT_EQ(settings::window(), settings);
        EXPECT_TRUE(settings->isVisible());

        EXPECT_TRUE(dispatch_action(Action::About, nullptr));
        EXPECT_NE(top_level("about"), nullptr);
        EXPECT_TRUE(dispatch_action(Action::OpenSettings, nullptr));
        EXPECT_EQ(settings::window(), settings);
        EXPECT_TRUE(dispatch_action(Action::TogglePlayback, nullptr));
        // A window command without the main window goes nowhere.
        EXPECT_FALSE(dispatch_action(Action::AddFeed, nullptr));
        EXPECT_FALSE(dispatch_action(Action::RefreshAll, nullptr));
        EXPECT_EQ(main_window(), nullptr);
    }
    // The shell takes its windows with it.
    EXPECT_EQ(settings::window(), nullptr);
    EXPECT_EQ(top_level("about"), nullptr);
    for (Action action : all_actions()) {
        set_application_action(action, {});
    }
}

}  // namespace
}  // namespace vantrel
