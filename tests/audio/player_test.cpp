// The player's state machine over a fake platform player: what each operation asks of the engine,
// what it leaves in `now`, what it publishes, and the failure messages.
#include "audio/player.h"

#include <cmath>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "audio/audio.h"
#include "audio/mpris.h"
#include "fake_platform_player.h"

namespace vantrel::audio {
namespace {

using testing::FakeEngine;
using testing::FakeFactory;
using Calls = std::vector<std::string>;

// The two episodes differ in title and item_id but share show and feed, and their addresses cover
// both schemes the player accepts.
const Episode kFirst{.title = "First", .artist = "Show", .item_id = 7, .feed_id = 3};
const Episode kSecond{.title = "Second", .artist = "Show", .item_id = 8, .feed_id = 3};
const std::string kFirstUrl = "http://127.0.0.1/first.mp3";
const std::string kSecondUrl = "https://example.com/second.mp3";

// The connections have no receiver object, so the lambdas run inside the emitting call and the
// counts are right as soon as an operation returns. The two counters differ: a refused address
// raises `changed` but not `published`.
class PlayerTest : public ::testing::Test {
protected:
    PlayerTest() : player(fake.factory()) {
        QObject::connect(&player, &Player::changed, [this] { ++changes; });
        QObject::connect(&player, &Player::published, [this] { ++publications; });
        QObject::connect(&player, &Player::seeked, [this](double s) { seeks.push_back(s); });
    }

    FakeEngine& engine() { return *fake.engine; }

    // Plays the first episode and lets the engine report `position` of `duration`, paused or not.
    void loaded_at(double position, double duration, bool playing) {
        // If the first episode is still loaded, this toggles it instead of loading it. The control
        // set below and the poll settle the state either way, but loops that check a fresh load
        // call stop() between their rounds.
        player.play(kFirst, kFirstUrl);
        engine().position = position;
        engine().duration = duration;
        engine().control = playing ? TimeControl::Playing : TimeControl::Paused;
        player.poll();
        // Cleared last, so that a test sees the effects of its own operation and not those of the
        // load and the poll above.
        engine().calls.clear();
        seeks.clear();
        publications = 0;
        changes = 0;
    }

    // Declared before the player because the constructor builds the player from fake.factory().
    FakeFactory fake;
    Player player;
    int changes = 0;
    int publications = 0;
    std::vector<double> seeks;
};

TEST(NowPlayingTime, Texts) {
    struct Case {
        double position;
        std::optional<double> duration;
        bool waiting;
        const char* text;
    };

    const Case cases[] = {
        {75.9, std::nullopt, false, "1:15"},
        {3725, std::nullopt, false, "1:02:05"},
        {30, 3600, false, "0:30 / 1:00:00"},
        {3599.9, 3600, false, "59:59 / 1:00:00"},
        {600, std::nullopt, false, "10:00"},
        {0.2, std::nullopt, true, "Loading…"},
        {0.2, 100, true, "Loading…"},
        {0.6, std::nullopt, true, "0:00"},
        {0.6, 100, true, "0:00 / 1:40"},
        {0.2, std::nullopt, false, "0:00"},
        {-3, std::nullopt, false, "0:00"},
        {NAN, 59.99, false, "0:00 / 0:59"},
        {36000, std::nullopt, false, "10:00:00"},
        {INFINITY, std::nullopt, false, "277777777:46:40"},  // the longest time it formats
    };
    for (const auto& c : cases) {
        NowPlaying now;
        now.duration = c.duration;
        now.position = c.position;
        now.waiting = c.waiting;
        SCOPED_TRACE(c.text);
        EXPECT_EQ(now.time(), c.text);
    }
}

// The platform player is made by the first play, not by the constructor. The state is set ahead of
// the engine: playing and waiting are both true before any poll, and the duration is unknown.
// `shown` holds what was last published, which is the playing flag and the duration without the
// position.
TEST_F(PlayerTest, FirstPlayMakesTheEngineLoadsAndPublishes) {
    player.play(kFirst, kFirstUrl);

    EXPECT_EQ(*fake.made, 1);
    EXPECT_EQ(engine().calls, (Calls{"load " + kFirstUrl, "play"}));
    ASSERT_TRUE(player.now());
    EXPECT_EQ(*player.now(), (NowPlaying{.episode = kFirst,
                                         .duration = std::nullopt,
                                         .url = kFirstUrl,
                                         .position = 0,
                                         .playing = true,
                                         .waiting = true}));
    EXPECT_EQ(player.shown(), (Shown{.playing = true, .duration = std::nullopt}));
    EXPECT_EQ(publications, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(player.now()->time(), "Loading…");
}

// The new load replaces the old item directly, with no pause or unload between them. Duration and
// position start again, so the 40 s of 100 s can't show up under the new title.
TEST_F(PlayerTest, AnotherAddressReplacesTheEpisodeOnTheSameEngine) {
    loaded_at(40, 100, true);
    player.play(kSecond, kSecondUrl);

    EXPECT_EQ(*fake.made, 1);
    EXPECT_EQ(engine().calls, (Calls{"load " + kSecondUrl, "play"}));
    EXPECT_EQ(player.now()->episode, kSecond);
    EXPECT_EQ(player.now()->duration, std::nullopt);
    EXPECT_EQ(player.now()->position, 0);
}

// The address alone decides whether something is already loaded. Passing the second episode with
// the first one's address therefore pauses the first and keeps its title. Each toggle publishes
// once, which makes two.
TEST_F(PlayerTest, TheLoadedAddressTogglesWithoutReloading) {
    loaded_at(40, 100, true);

    player.play(kSecond, kFirstUrl);
    EXPECT_EQ(engine().calls, (Calls{"pause"}));
    EXPECT_FALSE(player.now()->playing);
    EXPECT_EQ(player.now()->episode, kFirst);  // the episode passed is dropped

    player.play(kFirst, kFirstUrl);
    EXPECT_EQ(engine().calls, (Calls{"pause", "play"}));
    EXPECT_TRUE(player.now()->playing);
    EXPECT_EQ(player.now()->position, 40);
    EXPECT_EQ(publications, 2);
}

// Feeds supply these addresses; the media engine would open local files, listen on ports or
// speak other protocols. Only http and https are played, and the episode before keeps playing.
TEST_F(PlayerTest, OnlyHttpAndHttpsAddressesPlay) {
    // Besides other schemes, the list has addresses with no scheme at all, one without a host, one
    // with a space in the host, and an empty one.
    const char* refused[] = {
        "file:///etc/passwd",
        "udp://0.0.0.0:5004",
        "tcp://127.0.0.1:9/a.mp3",
        "rtsp://example.com/a",
        "ftp://example.com/a.mp3",
        "data:audio/wav;base64,UklGRg==",
        "/podcasts/a.mp3",
        "example.com/a.mp3",
        "http://",
        "http://exa mple.com/a.mp3",
        "",
    };
    loaded_at(40, 100, true);
    const auto before = player.now();
    for (const char* address : refused) {
        SCOPED_TRACE(address);
        player.play(kSecond, address);
        // Taking the error empties it, so each round sees its own message and not the one before.
        EXPECT_EQ(player.take_error(), std::string("Couldn't play “Second”: ") + address +
                                           " isn't an address it can open");
        EXPECT_EQ(player.now(), before);
    }
    EXPECT_TRUE(engine().calls.empty());
    EXPECT_EQ(publications, 0);

    // Scheme and host are matched without regard to case. The engine gets the address in QUrl's
    // form, with both in lower case and %20 still encoded, while `now` keeps the original text.
    player.play(kSecond, "HTTPS://Example.COM/a%20b.mp3");
    EXPECT_EQ(engine().calls, (Calls{"load https://example.com/a%20b.mp3", "play"}));
    EXPECT_EQ(player.now()->url, "HTTPS://Example.COM/a%20b.mp3");  // kept as given
    EXPECT_EQ(player.error(), std::nullopt);
}

// The address is checked before the platform player is made, so a refused first play costs no
// media engine. `changed` still fires, because there is now an error to show.
TEST_F(PlayerTest, AnUnplayableFirstAddressMakesNoEngine) {
    player.play(kFirst, "file:///home/me/a.mp3");
    EXPECT_EQ(*fake.made, 0);
    EXPECT_FALSE(player.has_platform());
    EXPECT_FALSE(player.now());
    EXPECT_TRUE(player.error());
    EXPECT_EQ(changes, 1);
}

// The address is a good one; the thread is what gets it refused, though the message is the same as
// for a bad address. The join ends the other thread before the player is read here.
TEST_F(PlayerTest, PlayOffTheMainThreadIsRefused) {
    std::thread([this] { player.play(kFirst, kFirstUrl); }).join();
    EXPECT_EQ(player.take_error(),
              "Couldn't play “First”: " + kFirstUrl + " isn't an address it can open");
    EXPECT_EQ(*fake.made, 0);
    EXPECT_FALSE(player.now());
}

// The limit is the duration less half a second and includes its edge: of 100 s, 99.5 restarts and
// 99.49 plays on. A restart seeks to 0 before it plays, and the two are published together, once.
TEST_F(PlayerTest, ToggleRestartsOnlyWithinHalfASecondOfTheEnd) {
    struct Case {
        double position;
        bool restarts;
    };

    for (const Case c : {Case{99.5, true}, Case{100, true}, Case{99.49, false}, Case{99, false}}) {
        SCOPED_TRACE(c.position);
        loaded_at(c.position, 100, false);
        player.toggle();
        EXPECT_EQ(engine().calls, (c.restarts ? Calls{"seek 0", "play"} : Calls{"play"}));
        EXPECT_EQ(player.now()->position, c.restarts ? 0 : c.position);
        EXPECT_EQ(seeks, (c.restarts ? std::vector<double>{0} : std::vector<double>{}));
        EXPECT_TRUE(player.now()->playing);
        EXPECT_EQ(publications, 1);
        // Unloads the episode so that the next round's play() loads it afresh instead of toggling
        // it.
        player.stop();
    }
}

// The engine's NaN is not taken as a duration, so there is no end to be near, and even 5000 s
// plays on from where it is.
TEST_F(PlayerTest, ToggleWithoutADurationNeverRestarts) {
    loaded_at(5000, NAN, false);
    player.toggle();
    EXPECT_EQ(engine().calls, (Calls{"play"}));
    EXPECT_EQ(player.now()->position, 5000);
}

// With 100 s known, -5 lands on 0 and 150 on 100. Without a duration only the lower limit applies,
// so 5000 stands. NaN lands on 0 and never reaches the engine.
TEST_F(PlayerTest, SeeksClampToZeroAndToAKnownDuration) {
    struct Case {
        double duration;
        double to;
        double lands;
    };

    const Case cases[] = {
        {100, -5, 0}, {100, 150, 100}, {100, 42.5, 42.5}, {NAN, 5000, 5000}, {100, NAN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        loaded_at(10, c.duration, true);
        player.seek_to(c.to);
        // The position is set by the seek itself, with no poll between, and the engine and the
        // signal get the same clamped value.
        EXPECT_EQ(player.now()->position, c.lands);
        EXPECT_EQ(engine().calls, (Calls{"seek " + testing::FakePlatformPlayer::format(c.lands)}));
        EXPECT_EQ(seeks, std::vector<double>{c.lands});
        // A seek is published although neither the playing flag nor the duration has changed.
        EXPECT_EQ(publications, 1);
        player.stop();
    }
}

// A fraction means nothing until the length is known, so the first call neither reaches the engine
// nor signals a change. With 200 s, 0.25 gives 50, and 1.5 would give 300 and is clamped to 200.
TEST_F(PlayerTest, SeekFractionWaitsForTheDuration) {
    loaded_at(10, NAN, true);
    player.seek_fraction(0.5f);
    EXPECT_TRUE(engine().calls.empty());
    EXPECT_EQ(changes, 0);

    engine().duration = 200;
    player.poll();
    player.seek_fraction(0.25f);
    EXPECT_EQ(player.now()->position, 50);
    player.seek_fraction(1.5f);
    EXPECT_EQ(player.now()->position, 200);
}

// Skip is an offset from the current position and Seek a place in the episode. Skips are clamped
// like other seeks: 90 + 30 = 120 becomes 100, and 5 - 15 = -10 becomes 0.
TEST_F(PlayerTest, RemoteCommands) {
    // Skip forward 10 s from the end of a 100 s episode clamps to 100.
    loaded_at(90, 100, true);
    player.apply({Remote::Skip{30}});
    EXPECT_EQ(player.now()->position, 100);

    // Skip back at 5 s clamps to 0.
    loaded_at(5, 100, true);
    player.apply({Remote::Skip{-15}});
    EXPECT_EQ(player.now()->position, 0);

    loaded_at(20, 100, true);
    player.apply({Remote::Seek{61}});
    EXPECT_EQ(engine().calls, (Calls{"seek 61"}));

    // Play while playing and pause while paused do nothing.
    loaded_at(20, 100, true);
    player.apply({Remote::Play{}});
    loaded_at(20, 100, false);
    player.apply({Remote::Pause{}});
    EXPECT_TRUE(engine().calls.empty());
    EXPECT_EQ(publications + changes, 0);

    player.apply({Remote::Play{}});
    EXPECT_EQ(engine().calls, (Calls{"play"}));
    player.apply({Remote::Pause{}});
    player.apply({Remote::Toggle{}});
    // Play and Pause each ask for a given state, while Toggle turns over whatever is current, here
    // from paused back to playing.
    EXPECT_EQ(engine().calls, (Calls{"play", "pause", "play"}));

    // With nothing loaded, no command reaches the engine.
    player.stop();
    // stop() itself calls the engine, so its calls are dropped before the commands are tried.
    engine().calls.clear();
    for (const Remote& r :
         {Remote{Remote::Play{}}, Remote{Remote::Pause{}}, Remote{Remote::Toggle{}},
          Remote{Remote::Skip{30}}, Remote{Remote::Seek{3}}})
        player.apply(r);
    EXPECT_TRUE(engine().calls.empty());
    EXPECT_FALSE(player.now());
}

// post() may be called from another thread: it queues the command, and the player's own event loop
// applies it. The position therefore stays at 20 after the join and becomes 20 + 30 = 50 once
// events run.
TEST_F(PlayerTest, PostedCommandsApplyLaterOnThePlayersThread) {
    loaded_at(20, 100, true);
    std::thread([this] { player.post({Remote::Skip{30}}); }).join();
    EXPECT_EQ(player.now()->position, 20);
    QCoreApplication::processEvents();
    EXPECT_EQ(player.now()->position, 50);
}

TEST_F(PlayerTest, PollTakesOnlyUsableTimesAndPublishesOnlyChanges) {
    player.play(kFirst, kFirstUrl);
    publications = 0;

    // Still waiting, no times yet: nothing to publish.
    engine().position = NAN;
    // A duration of 0 counts as not known yet, just as NaN does, so `now` keeps an empty duration.
    engine().duration = 0;
    player.poll();
    EXPECT_EQ(player.now()->position, 0);
    EXPECT_EQ(player.now()->duration, std::nullopt);
    EXPECT_TRUE(player.now()->waiting);
    EXPECT_EQ(publications, 0);

    // Playing: the flags change, the duration arrives; published once.
    engine().control = TimeControl::Playing;
    engine().position = 1.5;
    engine().duration = 120;
    player.poll();
    EXPECT_EQ(player.now()->position, 1.5);
    EXPECT_EQ(player.now()->duration, 120);
    EXPECT_TRUE(player.now()->playing);
    EXPECT_FALSE(player.now()->waiting);
    // play() had already published playing as true, so the new duration is what makes this poll
    // publish.
    EXPECT_EQ(publications, 1);

    // Time passing alone republishes nothing; unusable times leave the old values.
    for (const auto& [position, duration] :
         {std::pair{2.0, 120.0}, {-1.0, INFINITY}, {INFINITY, -5.0}, {NAN, NAN}}) {
        engine().position = position;
        engine().duration = duration;
        player.poll();
    }
    EXPECT_EQ(player.now()->position, 2);
    EXPECT_EQ(player.now()->duration, 120);
    EXPECT_EQ(publications, 1);

    // Buffering again counts as playing; the engine pausing is published.
    engine().control = TimeControl::Waiting;
    player.poll();
    EXPECT_TRUE(player.now()->playing);
    EXPECT_TRUE(player.now()->waiting);
    // `waiting` is not part of what is published, and a waiting engine still counts as playing, so
    // the desktop sees no change while it buffers.
    EXPECT_EQ(publications, 1);
    engine().control = TimeControl::Paused;
    player.poll();
    EXPECT_FALSE(player.now()->playing);
    EXPECT_EQ(publications, 2);
}

// The failure is noticed by poll(), which pauses and unloads the item, clears `now` and leaves one
// message naming the episode. An engine that gives no reason gets a general wording in its place.
TEST_F(PlayerTest, AFailedItemIsUnloadedAndItsErrorTakenOnce) {
    struct Case {
        std::string detail;
        std::string message;
    };

    const Case cases[] = {
        {"Not Found", "Couldn't play “First”: Not Found"},
        {"", "Couldn't play “First”: it couldn't be loaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        loaded_at(3, 100, true);
        // Set after loaded_at() because the fake's load resets the failure.
        engine().failure = c.detail;
        player.poll();
        EXPECT_EQ(engine().calls, (Calls{"pause", "unload"}));
        EXPECT_FALSE(player.now());
        EXPECT_FALSE(player.shown());
        EXPECT_EQ(publications, 1);
        EXPECT_EQ(changes, 1);

        EXPECT_EQ(player.take_error(), c.message);
        EXPECT_EQ(player.take_error(), std::nullopt);
        // The fake still reports the failure after its unload, so the player has to skip the
        // question when nothing is loaded, or the error would come back on every poll.
        player.poll();  // nothing loaded: no second message
        EXPECT_EQ(player.error(), std::nullopt);
        EXPECT_EQ(changes, 1);
    }
}

// There is one place for an error, not a queue: the second refusal overwrites the first, and after
// one take nothing is left.
TEST_F(PlayerTest, ANewerErrorReplacesAnUnshownOne) {
    player.play(kFirst, "file:///a.mp3");
    player.play(kSecond, "udp://0.0.0.0:1");
    EXPECT_EQ(player.take_error(),
              "Couldn't play “Second”: udp://0.0.0.0:1 isn't an address it can open");
    EXPECT_EQ(player.take_error(), std::nullopt);
}

// Once an episode is accepted, an earlier message would be about something the user has moved on
// from.
TEST_F(PlayerTest, APlayClearsAPendingError) {
    player.play(kFirst, "file:///a.mp3");
    player.play(kFirst, kFirstUrl);
    EXPECT_EQ(player.error(), std::nullopt);
}

// The engine is paused before it is unloaded. The platform player itself survives: the play at the
// end loads the second episode with still just one made.
TEST_F(PlayerTest, StopUnloadsKeepsTheEngineAndPublishesTheEmptyState) {
    loaded_at(30, 100, true);
    player.stop();
    EXPECT_EQ(engine().calls, (Calls{"pause", "unload"}));
    EXPECT_FALSE(player.now());
    EXPECT_FALSE(player.shown());
    EXPECT_EQ(publications, 1);

    // Unforced, the empty state is not published twice.
    player.show(false);
    EXPECT_EQ(publications, 1);

    player.play(kSecond, kSecondUrl);
    EXPECT_EQ(*fake.made, 1);
}

// stop() publishes even though the state was already empty, so it must force it. It doesn't make a
// platform player just to stop it.
TEST_F(PlayerTest, StopBeforeAnyPlayStillPublishes) {
    player.stop();
    EXPECT_FALSE(player.has_platform());
    EXPECT_EQ(publications, 1);
}

// Asks the engine for a fresher position than the last poll's without storing it, so `now` stays
// at 30 while 31.25 is returned. With no engine the answer is 0, and a NaN falls back to the
// polled 30.
TEST_F(PlayerTest, CurrentPositionAsksTheEngine) {
    EXPECT_EQ(player.current_position(), 0);
    loaded_at(30, 100, true);
    engine().position = 31.25;
    EXPECT_EQ(player.current_position(), 31.25);
    EXPECT_EQ(player.now()->position, 30);  // reading changes nothing
    engine().position = NAN;
    EXPECT_EQ(player.current_position(), 30);
}

// No desktop session here: the media controls are simply absent.
TEST(Init, OnePlayerForTheApplicationEvenWithoutASessionBus) {
    // Comes before init() because Qt opens the session connection on first use and then keeps it
    // for the process; the path leads nowhere, so the connection fails.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vantrel-test-bus", 1);
    // Removes a value from the caller's environment, so that the last check sees what init()
    // itself sets.
    unsetenv("QT_MEDIA_BACKEND");
    EXPECT_EQ(player(), nullptr);

    Player& app_player = init(*QCoreApplication::instance());
    EXPECT_EQ(player(), &app_player);
    // A second init() returns the existing player instead of making another. The application is
    // its parent and deletes it on the way out.
    EXPECT_EQ(&init(*QCoreApplication::instance()), &app_player);
    EXPECT_EQ(app_player.parent(), QCoreApplication::instance());
    EXPECT_EQ(app_player.findChild<Mpris*>(), nullptr);
    EXPECT_FALSE(app_player.has_platform());  // made on the first play
    // Set although no platform player exists yet: Qt Multimedia reads the variable when it loads
    // its backend, so it has to be there before the first play.
    EXPECT_STREQ(std::getenv("QT_MEDIA_BACKEND"), "gstreamer");
}

}  // namespace
}  // namespace vantrel::audio
