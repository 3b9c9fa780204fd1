// What the Reader observes: the application-wide preferences (published at start, stored when
// replaced, the palette chosen again) and the player (its failure shown once, a copy of what it
// has loaded).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "audio/audio.h"
#include "reader_testing.h"
#include "window/look/app_preferences.h"
#include "window/look/theme.h"

namespace vantrel::testing {
namespace {

using ::testing::HasSubstr;

// Follows changes between a Reader and the objects it observes. Replaced preferences travel from
// AppPreferences to the Reader's copy, the theme and the settings table; the player's state
// travels to now_playing and the notice. The tests call processEvents() between a change and its
// check, because observers run from the event loop. Stored values are read back through stored(),
// which gives nullopt both for a missing key and for a failed read, but fails the test for the
// latter.
std::optional<std::string> stored(Db& db, const char* key) {
    auto value = db.setting(key);
    EXPECT_TRUE(value) << value.error().message;
    return value ? *value : std::nullopt;
}

TEST_F(ReaderTest, StoredPreferencesArePublishedAndReplacementsStored) {
    ASSERT_TRUE(seed().set_setting("appearance", "light"));
    ASSERT_TRUE(seed().set_setting("list_text", "18"));
    auto reader = open();
    EXPECT_EQ(reader->prefs.list_text, 18);
    EXPECT_EQ(AppPreferences::instance().value(), reader->prefs);
    EXPECT_EQ(theme::current().background, theme::light().background);

    Preferences next = AppPreferences::instance().value();
    next.appearance = Preferences::kDark;
    next.article_font = "Serif";
    AppPreferences::instance().replace(next);
    // Observers run after the replacing code has returned.
    EXPECT_EQ(stored(seed(), "appearance"), "light");
    QCoreApplication::processEvents();
    EXPECT_EQ(reader->prefs, next);
    EXPECT_EQ(stored(seed(), "appearance"), "dark");
    EXPECT_EQ(stored(seed(), "article_font"), "Serif");
    // Changing other preferences must leave this one as it was seeded.
    EXPECT_EQ(stored(seed(), "list_text"), "18");
    EXPECT_EQ(theme::current().background, theme::dark().background);
    EXPECT_FALSE(reader->notice);
}

TEST_F(ReaderTest, PreferencesThatCannotBeStoredStayInForceWithTheError) {
    auto reader = open();
    // Dropped only after the Reader has opened, so that its start succeeds and the later write is
    // what fails.
    exec("DROP TABLE settings");
    Preferences next = reader->prefs;
    next.appearance = Preferences::kLight;
    AppPreferences::instance().replace(next);
    QCoreApplication::processEvents();
    ASSERT_TRUE(reader->notice);
    EXPECT_EQ(*reader->notice, Notice::error("Database error: no such table: settings"));
    EXPECT_EQ(reader->prefs, next);
    EXPECT_EQ(theme::current().background, theme::light().background);
}

TEST_F(ReaderTest, PlayerFailureIsShownOnceAndWhatItHasLoadedIsCopied) {
    // The player is set up before the Reader opens, which is expected to hold the player's state
    // at once, without an event.
    audio::Player& player = audio::init(*QCoreApplication::instance());
    auto reader = open();
    EXPECT_EQ(reader->now_playing, player.now());
    player.play(audio::Episode{"Episode", "Show", 1, 2}, "file:///etc/passwd");
    QCoreApplication::processEvents();
    ASSERT_TRUE(reader->notice);
    EXPECT_TRUE(reader->notice->is_error);
    EXPECT_THAT(reader->notice->text, HasSubstr("Couldn't play"));
    reader->close_notice();
    // Synchronised again with no new failure; the closed notice must not come back.
    reader->sync_playback();
    EXPECT_FALSE(reader->notice);
    EXPECT_FALSE(reader->now_playing);
}

}  // namespace
}  // namespace vantrel::testing
