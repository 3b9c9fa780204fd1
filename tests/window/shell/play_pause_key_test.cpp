// The play/pause keys on the real program's windows: Ctrl+Shift+Space, which the desktops and
// input methods leave to applications, and Alt+Space where the desktop lets it through, toggle
// the episode from every pane of the main window, from a text field without typing into it, and
// from the Settings window. A program of its own: the player it sets up lives for the process.
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "../../audio/fake_platform_player.h"
#include "audio/audio.h"
#include "reader_testing.h"
#include "testing/temp_dir.h"
#include "window/input/keymap.h"
#include "window/reader/reader.h"
#include "window/shell/app.h"
#include "window/shell/main_window.h"
#include "window/shell/settings_window.h"

namespace vantrel {
namespace {

TEST(PlayPauseKey, TogglesTheEpisodeFromEveryPaneFieldAndSettings) {
    const testing::TempDir dir;
    const testing::ScopedEnv db("VANTREL_DB", dir.file("feeds.sqlite").string());
    const testing::FakeFactory fake;
    // The run step's own init then finds this player and keeps it.
    audio::Player& player = audio::init(*QCoreApplication::instance(), fake.factory());
    {
        App app;
        app.run();
        MainWindow* window = main_window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ASSERT_EQ(audio::player(), &player);
        player.play({"episode", "Feed", 1, 1}, "https://audio.example/episode.mp3");
        ASSERT_TRUE(player.now() && player.now()->playing);

        const auto widget = [window](const char* name) {
            return window->findChild<QWidget*>(QString::fromUtf8(name));
        };
        QWidget* search = widget("search");
        ASSERT_NE(search, nullptr);

        struct Case {
            const char* where;
            const char* focus;  // the widget that has the focus
            Qt::KeyboardModifiers modifiers;
        };

        const Case cases[] = {
            {"sidebar", "feeds", Qt::ControlModifier | Qt::ShiftModifier},
            {"item list", "items", Qt::ControlModifier | Qt::ShiftModifier},
            {"search field", "search", Qt::ControlModifier | Qt::ShiftModifier},
            {"sidebar", "feeds", Qt::AltModifier},
            {"search field", "search", Qt::AltModifier},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.where) + (c.modifiers & Qt::AltModifier ? ", Alt" : ""));
            QWidget* focus = widget(c.focus);
            ASSERT_NE(focus, nullptr);
            focus->setFocus();
            ASSERT_TRUE(focus->hasFocus());
            const bool playing = player.now()->playing;
            const std::size_t calls = fake.engine->calls.size();
            QTest::keyClick(focus, Qt::Key_Space, c.modifiers);
            EXPECT_EQ(player.now()->playing, !playing);
            ASSERT_EQ(fake.engine->calls.size(), calls + 1);
            EXPECT_EQ(fake.engine->calls.back(), playing ? "pause" : "play");
            EXPECT_EQ(window->reader().search.text(), "") << "no space typed";
        }

        // The Settings window takes part in the keymap: the key works there too.
        QTest::keyClick(widget("feeds"), Qt::Key_Comma, Qt::ControlModifier);
        QWidget* settings = settings::window();
        ASSERT_NE(settings, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
        const bool playing = player.now()->playing;
        QTest::keyClick(settings, Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(player.now()->playing, !playing);
    }
    for (Action action : all_actions()) {
        set_application_action(action, {});
    }
}

}  // namespace
}  // namespace vantrel
