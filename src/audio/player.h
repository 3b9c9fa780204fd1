// The podcast player: one `Player` for the whole application, driven by the window's audio
// controls and by the desktop's media controls (MPRIS, see mpris.h), playing through a platform
// player (Qt Multimedia in the program, a fake in tests).
//
// Using it from the window
// ------------------------
// - `audio::init(app)` (audio.h) sets up the application-wide player once at start-up;
//   `audio::player()` returns it afterwards (nullptr before, so the window then runs without
//   audio).
// - Every operation that changes the player emits `changed()` when it is done. Observe it with a
//   queued connection and compare `now()` with your copy; take a pending failure with
//   `take_error()` (it is then gone, so it is shown once; taking it emits nothing).
// - While something is loaded, call `poll()` every 0.5 s to refresh position, duration and the
//   playing and waiting flags, and to notice an episode that failed to load.
// - Controls: play button → `play(episode, url)` (the same address again toggles); strip's
//   play/pause and the toggle command → `toggle()`; strip's close button → `stop()`; seek bars
//   → `seek_fraction(x ÷ width)`; the time text → `now()->time()`.
// Everything runs on the main thread; only `post` may be called from any thread.
//
// States (each transition ends in `show`, which publishes to the desktop when needed):
//   nothing loaded --play--> loaded (playing, waiting)         play()
//   loaded --play, another address--> loaded (new episode)      play()
//   loaded --play, same address / toggle--> paused or playing  toggle()
//   loaded --seek, skip--> loaded (new position)               seek_to(), seek_fraction()
//   loaded --poll--> loaded (position, duration, flags)         poll()
//   loaded --stop / poll finds the item failed--> nothing loaded  stop(), poll()
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <QObject>

#include "audio/platform_player.h"

namespace vantrel::audio {

// What is being played: built by the window from the open item, only carried and published here.
struct Episode {
    std::string title;   // published as the now-playing title
    std::string artist;  // the second line, published as the artist
    std::int64_t item_id = 0;
    std::int64_t feed_id = 0;

    friend bool operator==(const Episode&, const Episode&) = default;
};

// What the player has loaded.
struct NowPlaying {
    Episode episode;
    // Seconds; absent until the engine reports a positive finite duration, then kept for as long
    // as the episode stays loaded.
    std::optional<double> duration;
    std::string url;       // the address exactly as given to `Player::play`
    double position = 0;   // seconds, the last known playback position
    bool playing = false;  // playback requested and not paused (also while waiting for data)
    bool waiting = false;  // the engine waits for data before it can play

    // The time text of the controls: "Loading…" while waiting at the start, else the position
    // ("1:15", "1:02:05"), followed by " / " and the duration when it is known.
    std::string time() const;

    friend bool operator==(const NowPlaying&, const NowPlaying&) = default;
};

// A command from the desktop's media controls.
struct Remote {
    struct Play {};

    struct Pause {};

    struct Toggle {};

    struct Skip {
        double seconds;  // forward when positive, backward when negative
    };

    struct Seek {
        double seconds;  // the position to go to
    };

    std::variant<Play, Pause, Toggle, Skip, Seek> command;
};

// The state last published to the desktop.
struct Shown {
    bool playing = false;
    std::optional<double> duration;

    friend bool operator==(const Shown&, const Shown&) = default;
};

class Player : public QObject {
    Q_OBJECT

public:
    // `factory` makes the platform player on the first successful play.
    explicit Player(PlatformFactory factory, QObject* parent = nullptr);
    ~Player() override;

    // Starts playing `url` for `episode`; when `url` is what is loaded, toggles instead (and the
    // episode passed is dropped). Only absolute http and https addresses are played: for anything
    // else, or a call off the main thread, `error` is set to "Couldn't play “{title}”: {url} isn't
    // an address it can open" and whatever was loaded keeps playing.
    void play(Episode episode, std::string url);

    // Pauses when playing; plays when paused, from 0 when within half a second of the end.
    void toggle();

    // Jumps to `seconds`, clamped to 0 and, once it is known, to the duration.
    void seek_to(double seconds);

    // Jumps to `fraction` of the duration; does nothing until the duration is known.
    void seek_fraction(float fraction);

    // Refreshes `now` from the platform player. An item that failed to load is unloaded and
    // leaves "Couldn't play “{title}”: {detail}" in `error`.
    void poll();

    // Publishes the now-playing state to the desktop (emits `published`): when forced, or when
    // the playing flag or the duration differs from what was last published.
    void show(bool force);

    // Unloads the episode (the platform player is kept for the next one).
    void stop();

    // Applies a command of the desktop's media controls (on the main thread).
    void apply(const Remote& remote);

    // Queues `remote` to be applied on the player's thread; callable from any thread.
    void post(Remote remote);

    const std::optional<NowPlaying>& now() const { return now_; }

    const std::optional<Shown>& shown() const { return shown_; }

    const std::optional<std::string>& error() const { return error_; }

    // The pending failure message, now cleared.
    std::optional<std::string> take_error();

    // The platform player's position when it reports a usable one, else the last known position;
    // 0 with nothing loaded. Reads only; for the desktop's position queries.
    double current_position() const;

    // True once the platform player exists (after the first successful play).
    bool has_platform() const { return platform_ != nullptr; }

Q_SIGNALS:
    // After every operation that changed the player (not after `take_error`).
    void changed();

    // `show` published `shown()` with `now()` (nothing loaded: the empty, stopped state).
    void published();

    // The position jumped to `seconds` (a seek, a skip, a restart from 0).
    void seeked(double seconds);

private:
    bool loaded() const { return platform_ && now_; }

    PlatformFactory factory_;
    std::unique_ptr<PlatformPlayer> platform_;
    std::optional<NowPlaying> now_;
    std::optional<Shown> shown_;
    std::optional<std::string> error_;
};

}  // namespace vantrel::audio
