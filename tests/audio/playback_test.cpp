// One real playback: a short WAV served by the loopback server, played through Qt Multimedia's
// GStreamer backend (headless, the audio goes to GStreamer's fallback sink), with the player
// polled as the window polls it.
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "audio/player.h"
#include "audio/qt_platform_player.h"
#include "testing/http_server.h"

// Leaks of the media stack's own start-up (GLib's and PulseAudio's allocations, made when
// GStreamer probes for an audio server that a headless machine lacks), not of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:g_malloc\nleak:pa_xmalloc\n";
}

namespace vantrel::audio {
namespace {

constexpr int kRate = 8000;
constexpr double kSeconds = 3;

void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}

void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xffff));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

// A RIFF WAVE file: mono 16-bit PCM, a quiet 440 Hz tone.
std::string wav(double seconds) {
    const auto samples = static_cast<std::uint32_t>(seconds * kRate);
    std::string out = "RIFF";
    put32(out, 36 + samples * 2);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, kRate);
    put32(out, kRate * 2);  // bytes per second
    put16(out, 2);          // bytes per frame
    put16(out, 16);         // bits per sample
    out += "data";
    put32(out, samples * 2);
    for (std::uint32_t i = 0; i < samples; ++i)
        put16(out, static_cast<std::uint16_t>(
                       static_cast<std::int16_t>(3000 * std::sin(2 * M_PI * 440 * i / kRate))));
    return out;
}

// Polls the player as the window does (more often, to catch short states) until `done` holds;
// false after `timeout_ms`.
bool poll_until(Player& player, const std::function<bool(const NowPlaying&)>& done,
                int timeout_ms = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeout_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        player.poll();
        if (player.now() && done(*player.now()))
            return true;
    }
    return false;
}

TEST(Playback, PlaysAWavFromTheLoopbackServerToTheEndAndAgain) {
    testing::HttpServer server;
    server.serve("/episode.wav", wav(kSeconds), "audio/wav");
    Player player(make_qt_platform_player);
    const Episode episode{.title = "Tone", .artist = "Tests", .item_id = 1, .feed_id = 1};

    player.play(episode, server.url("/episode.wav"));
    ASSERT_TRUE(player.now());
    EXPECT_EQ(player.now()->time(), "Loading…");

    // It starts: the duration arrives and the position moves.
    ASSERT_TRUE(poll_until(player, [](const NowPlaying& now) {
        return now.playing && !now.waiting && now.duration && now.position > 0.2;
    })) << player.now()->time();
    EXPECT_NEAR(*player.now()->duration, kSeconds, 0.1);
    EXPECT_NE(player.now()->time(), "Loading…");
    EXPECT_EQ(player.error(), std::nullopt);

    // It ends by itself, at the end.
    ASSERT_TRUE(poll_until(player, [](const NowPlaying& now) { return !now.playing; }));
    EXPECT_GE(player.now()->position, kSeconds - 0.5);
    EXPECT_EQ(player.now()->time(), "0:03 / 0:03");

    // Playing again starts over from 0 and plays on.
    player.toggle();
    EXPECT_EQ(player.now()->position, 0);
    ASSERT_TRUE(poll_until(player, [](const NowPlaying& now) {
        return now.playing && !now.waiting && now.position > 0.2 && now.position < kSeconds - 0.5;
    })) << player.now()->time();
    ASSERT_TRUE(poll_until(player, [](const NowPlaying& now) { return !now.playing; }));
    EXPECT_EQ(player.error(), std::nullopt);

    player.stop();
    EXPECT_FALSE(player.now());
}

TEST(Playback, AMissingEpisodeUnloadsWithTheEnginesFirstReason) {
    testing::HttpServer server;
    Player player(make_qt_platform_player);
    const Episode episode{.title = "Gone", .artist = "Tests", .item_id = 2, .feed_id = 1};

    player.play(episode, server.url("/missing.mp3"));
    QElapsedTimer clock;
    clock.start();
    while (player.now() && clock.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        player.poll();
    }
    EXPECT_FALSE(player.now());
    const auto error = player.take_error();
    // GStreamer reports a 404 three times, "Not Found" first, then in ever vaguer words.
    EXPECT_EQ(error, "Couldn't play “Gone”: Not Found");
}

}  // namespace
}  // namespace vantrel::audio
