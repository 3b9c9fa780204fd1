/*
 * Holds the state of the loaded episode and drives the platform player, which is created on the
 * first accepted play and then reused. An operation updates the engine and now_, lets show() copy
 * the part the desktop needs into shown_, and emits changed last. Engine progress, duration and
 * failures reach now_ only through poll(), not through callbacks. Desktop commands enter by
 * post(), which queues them for apply() on the player's thread.
 */
#include "audio/player.h"

#include <cmath>
#include <cstdio>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "vantrel/url/url.h"

namespace vantrel::audio {

namespace {

// Within this many seconds of the end, playing again starts over.
constexpr double kEndSlack = 0.5;

// "1:15" below an hour, "1:02:05" from an hour on; not-a-number and negative times read as 0.
std::string clock_text(double t) {
    // Beyond about 31,000 years the text no longer matters, only that the conversion is defined.
    constexpr double kLongest = 1e12;
    // Written as !(t > 0) so that not-a-number gives 0 too. Fractions are cut off: 75.9 shows as
    // 1:15, and 3725 as 1:02:05.
    const auto s = !(t > 0) ? std::int64_t{0} : static_cast<std::int64_t>(std::min(t, kLongest));
    char text[32];
    if (s < 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60),
                      static_cast<long long>(s % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    return text;
}

bool usable_time(double t) {
    return std::isfinite(t) && t >= 0;
}

// The address as the platform player gets it, or nothing when it is not an absolute http or
// https address. Feeds supply these addresses, and the media engine would also open local files,
// sockets and other schemes.
std::optional<QUrl> playable(const std::string& address) {
    auto parsed = url::parse(address);
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https"))
        return std::nullopt;
    // QUrl gets the parser's serialised form, not the raw text, so the address opened is the one
    // whose scheme was checked. StrictMode rejects malformed input instead of repairing it.
    QUrl qurl(
        QString::fromUtf8(parsed->href().data(), static_cast<qsizetype>(parsed->href().size())),
        QUrl::StrictMode);
    if (!qurl.isValid())
        return std::nullopt;
    return qurl;
}

bool on_main_thread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

std::string NowPlaying::time() const {
    // Limited to the start: a stall at 90 s of 3600 still shows "1:30 / 1:00:00".
    if (waiting && position < kEndSlack)
        return "Loading…";
    if (!duration)
        return clock_text(position);
    return clock_text(position) + " / " + clock_text(*duration);
}

Player::Player(PlatformFactory factory, QObject* parent)
    : QObject(parent), factory_(std::move(factory)) {}

Player::~Player() = default;

void Player::play(Episode episode, std::string url) {
    // The text is compared as given, so another spelling of the same address reloads instead of
    // toggling.
    if (now_ && now_->url == url) {
        toggle();
        return;
    }
    const auto address = playable(url);
    if (!address || !on_main_thread()) {
        error_ = "Couldn't play “" + episode.title + "”: " + url + " isn't an address it can open";
        Q_EMIT changed();
        return;
    }
    // Made only after the address is accepted, so a refused first play creates no engine.
    if (!platform_)
        platform_ = factory_();
    platform_->load(*address);
    platform_->play();
    now_ = NowPlaying{.episode = std::move(episode),
                      .duration = std::nullopt,
                      .url = std::move(url),
                      .position = 0,
                      .playing = true,
                      .waiting = true};
    error_.reset();
    // Forced because a new episode can equal the last Shown (playing, no duration) although its
    // title differs.
    show(true);
    Q_EMIT changed();
}

void Player::toggle() {
    if (!loaded())
        return;
    if (now_->playing) {
        platform_->pause();
    } else {
        // With a duration of 100, position 99.6 starts over, while 99.4 resumes where it was.
        if (now_->duration && now_->position >= *now_->duration - kEndSlack) {
            platform_->seek(0);
            now_->position = 0;
            Q_EMIT seeked(0);
        }
        platform_->play();
    }
    now_->playing = !now_->playing;
    show(true);
    Q_EMIT changed();
}

void Player::seek_to(double seconds) {
    if (!loaded())
        return;
    double to = seconds > 0 ? seconds : 0;  // not-a-number goes to 0 too
    if (now_->duration && to > *now_->duration)
        to = *now_->duration;
    // Stored at once, not at the next poll, so quick skips add up: from 40 s, two of +30 reach 70
    // and then 100.
    now_->position = to;
    platform_->seek(to);
    show(true);
    Q_EMIT seeked(to);
    Q_EMIT changed();
}

void Player::seek_fraction(float fraction) {
    // A fraction outside 0 to 1 is clamped by seek_to(); 0.25 of 3600 s goes to 900.
    if (now_ && now_->duration)
        seek_to(*now_->duration * static_cast<double>(fraction));
}

void Player::poll() {
    if (!loaded() || !platform_->has_item())
        return;
    if (auto failure = platform_->failure()) {
        const auto detail = failure->empty() ? std::string("it couldn't be loaded") : *failure;
        // Copied because now_.reset() destroys the episode before the message is built.
        const auto title = now_->episode.title;
        platform_->pause();
        platform_->unload();
        now_.reset();
        show(true);
        error_ = "Couldn't play “" + title + "”: " + detail;
        Q_EMIT changed();
        return;
    }
    // An unusable reading keeps the last known value. A position of 0 is valid, but a duration of
    // 0 means unknown and is ignored.
    if (const double position = platform_->position(); usable_time(position))
        now_->position = position;
    if (const double duration = platform_->duration(); std::isfinite(duration) && duration > 0)
        now_->duration = duration;
    const auto control = platform_->time_control();
    // The engine has the last word: at the end of the media this turns false while the episode
    // stays loaded, ready for toggle() to restart it.
    now_->playing = control != TimeControl::Paused;
    now_->waiting = control == TimeControl::Waiting;
    // Position isn't part of Shown, so steady playback emits changed at each poll but sends the
    // desktop nothing.
    show(false);
    Q_EMIT changed();
}

void Player::show(bool force) {
    if (!now_) {
        if (!force && !shown_)
            return;
        shown_.reset();
    } else {
        Shown state{.playing = now_->playing, .duration = now_->duration};
        if (!force && shown_ == state)
            return;
        shown_ = std::move(state);
    }
    // shown_ must be up to date by now, since Mpris::publish() reads it from inside this signal.
    Q_EMIT published();
}

void Player::stop() {
    if (platform_) {
        platform_->pause();
        platform_->unload();
    }
    now_.reset();
    show(true);
    Q_EMIT changed();
}

void Player::apply(const Remote& remote) {
    std::visit(
        [this](const auto& command) {
            using Command = std::decay_t<decltype(command)>;
            if constexpr (std::is_same_v<Command, Remote::Play>) {
                // Play and Pause go one way but are built on toggle(), so the flag is tested
                // first; otherwise a repeated Pause would resume playback.
                if (now_ && !now_->playing)
                    toggle();
            } else if constexpr (std::is_same_v<Command, Remote::Pause>) {
                if (now_ && now_->playing)
                    toggle();
            } else if constexpr (std::is_same_v<Command, Remote::Toggle>) {
                toggle();
            } else if constexpr (std::is_same_v<Command, Remote::Skip>) {
                if (now_)
                    seek_to(now_->position + command.seconds);
            } else {
                // Seek lands here, as would any alternative added to Remote without a branch of
                // its own.
                seek_to(command.seconds);
            }
        },
        remote.command);
}

void Player::post(Remote remote) {
    // Having this as the context object picks the player's thread and drops calls still queued
    // when the player is destroyed.
    QMetaObject::invokeMethod(
        this, [this, remote = std::move(remote)] { apply(remote); }, Qt::QueuedConnection);
}

std::optional<std::string> Player::take_error() {
    // The exchange leaves error_ empty; a plain move would leave it holding a moved-from string.
    return std::exchange(error_, std::nullopt);
}

double Player::current_position() const {
    if (!now_)
        return 0;
    // Preferred because now_->position is only as fresh as the last poll or jump.
    if (platform_ && platform_->has_item()) {
        if (const double position = platform_->position(); usable_time(position))
            return position;
    }
    return now_->position;
}

}  // namespace vantrel::audio
