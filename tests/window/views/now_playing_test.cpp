// The sidebar's now-playing strip over the application's player (with a fake platform player):
// what it shows as the episode loads, plays and pauses, and what its buttons, title and position
// bar do; and the position bar's share and seekability.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "../../audio/fake_platform_player.h"
#include "audio/audio.h"
#include "commands_testing.h"
#include "window/views/now_playing_view.h"
#include "window/views/sidebar_view.h"
#include "window/widgets/buttons.h"
#include "window/widgets/progress_bar.h"
#include "wiring_testing.h"

namespace vantrel {
namespace {

using testing::FakePlatformPlayer;
using testing::wait_for;

// The share is position / duration held within 0 and 1, while seekable depends on the duration
// alone: 30 of 120 gives 0.25, 130 of 100 gives 1, and −5 gives 0 but can still seek.
TEST(ProgressBarShare, OnlyAKnownDurationGivesAShareAndSeeks) {
    struct Case {
        const char* name;
        std::optional<double> duration;
        double position;
        playback::Progress expected;
    };

    const Case cases[] = {
        {"duration unknown", std::nullopt, 30, {0, false}},
        {"a quarter", 120, 30, {0.25f, true}},
        {"at the start", 120, 0, {0, true}},
        {"past the end", 100, 130, {1, true}},
        {"negative", 100, -5, {0, true}},
    };
    // No episode at all and an episode of unknown length are separate inputs; neither allows
    // seeking.
    EXPECT_FALSE(playback::progress(std::nullopt).seekable) << "nothing loaded";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        audio::NowPlaying now;
        now.duration = c.duration;
        now.position = c.position;
        const playback::Progress got = playback::progress(now);
        EXPECT_FLOAT_EQ(got.fraction, c.expected.fraction);
        EXPECT_EQ(got.seekable, c.expected.seekable);
    }
}

// Installs an audio player whose platform side is fake, so a test can set the playback state and
// read back the commands sent.
class NowPlayingTest : public testing::WiringTest {
protected:
    NowPlayingTest() {
        // The factory captures its own copy of the shared pointer, so the players it makes and the
        // test work on one engine. Member initialisers run before the constructor body, so engine_
        // is already set here although it is declared below.
        audio::init(*QCoreApplication::instance(),
                    [engine = engine_] { return std::make_unique<FakePlatformPlayer>(engine); });
    }

    std::shared_ptr<testing::FakeEngine> engine_ = std::make_shared<testing::FakeEngine>();
};

TEST_F(NowPlayingTest, StripFollowsThePlayerAndDrivesIt) {
    const std::int64_t feed = add_served_feed("/a", {"episode", "other"});
    testing::ViewWindow window = open_settled();
    Reader& reader = *window.reader;
    NowPlayingStrip* strip = window.view->sidebar()->now_playing();
    ASSERT_TRUE(strip);
    EXPECT_FALSE(strip->isVisible());
    const std::int64_t item = stored_item("episode").id;

    audio::Player& player = *audio::player();
    // The item and feed ids travel with the episode; the click on the title further down relies on
    // them to find its way back.
    player.play({"episode", "Feed /a", item, feed}, "https://audio.example/episode.mp3");
    ASSERT_TRUE(wait_for([&] { return strip->isVisible(); }));
    auto* toggle = window.find<SvgButton>("now-playing-toggle");
    ASSERT_TRUE(toggle);
    EXPECT_EQ(strip->title()->text(), QStringLiteral("episode"));
    EXPECT_EQ(strip->time()->text(), QStringLiteral("Loading…"));
    EXPECT_EQ(toggle->icon_path(), "icons/pause.svg");

    // Until the duration is known a press on the bar seeks nothing.
    ProgressBar* bar = strip->bar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() / 2));
    // Counts only the seek calls, since starting the episode may have recorded others.
    EXPECT_EQ(std::count_if(engine_->calls.begin(), engine_->calls.end(),
                            [](const std::string& call) { return call.starts_with("seek"); }),
              0);

    engine_->position = 10;
    engine_->duration = 100;
    engine_->control = audio::TimeControl::Playing;
    // Changing the engine's fields does not reach the player by itself; poll() makes it read them.
    // The strip follows later, hence the wait.
    player.poll();
    ASSERT_TRUE(wait_for([&] { return strip->time()->text() == QStringLiteral("0:10 / 1:40"); }));
    EXPECT_TRUE(bar->progress().seekable);
    EXPECT_FLOAT_EQ(bar->progress().fraction, 0.1f);

    const int x = bar->width() / 4;
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x, bar->height() / 2));
    // The expected value repeats the route through float so that the formatted text matches digit
    // for digit. The share comes from the whole pixel clicked, not from an exact quarter: a bar
    // 201 wide gives x = 50 and a seek to about 24.88, not 25.
    EXPECT_EQ(engine_->calls.back(),
              "seek " + FakePlatformPlayer::format(
                            100.0 * static_cast<float>(static_cast<double>(x) / bar->width())));

    // The engine is playing, so the toggle sends a pause; its icon shows what the next press would
    // do and therefore turns to play.
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(engine_->calls.back(), "pause");
    ASSERT_TRUE(wait_for([&] { return toggle->icon_path() == "icons/play.svg"; }));

    // The title shows the episode's subscription with its item open.
    QTest::mouseClick(strip->title(), Qt::LeftButton);
    EXPECT_EQ(reader.filter, ListFilter::feed(feed));
    EXPECT_EQ(reader.selected, item);

    QTest::mouseClick(window.find<QWidget>("now-playing-stop"), Qt::LeftButton);
    // The player drops the episode at once, while the strip may take some turns of the event loop
    // to hide.
    EXPECT_FALSE(player.now());
    EXPECT_TRUE(wait_for([&] { return !strip->isVisible(); }));
}

}  // namespace
}  // namespace vantrel
