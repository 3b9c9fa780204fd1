// The platform player behind the podcast `Player`: the few operations the player's state machine
// needs from a media engine, so that the state machine can be driven by a fake in tests and by Qt
// Multimedia (`QtPlatformPlayer`) in the program.
//
// One platform player serves every episode: loading a new address replaces the current item.
// Times are seconds; what the engine reports is passed on as it comes (it may be not a number,
// infinite, negative or 0), and the `Player` decides what to keep.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QUrl>

namespace vantrel::audio {

// What the engine is doing about playback.
enum class TimeControl {
    Paused,   // playback is not requested (paused, stopped, or at the end of the media)
    Waiting,  // playback is requested but the engine waits for data (loading, buffering)
    Playing,  // audio is playing
};

class PlatformPlayer {
public:
    virtual ~PlatformPlayer() = default;

    // Replaces the current item with the media at `url` (an absolute http or https address).
    virtual void load(const QUrl& url) = 0;

    // Replaces the current item with none.
    virtual void unload() = 0;

    virtual void play() = 0;
    virtual void pause() = 0;

    // Moves the playhead to `seconds` (not negative).
    virtual void seek(double seconds) = 0;

    // True while an item is loaded (after `load`, until `unload`).
    virtual bool has_item() const = 0;

    // Nothing while the current item is usable; once it failed, the engine's description of the
    // first failure since it was loaded, or an empty text when the engine gave none.
    virtual std::optional<std::string> failure() const = 0;

    virtual double position() const = 0;
    virtual double duration() const = 0;
    virtual TimeControl time_control() const = 0;
};

// Makes the platform player on first use (the `Player` creates it on its first play).
using PlatformFactory = std::function<std::unique_ptr<PlatformPlayer>()>;

}  // namespace vantrel::audio
