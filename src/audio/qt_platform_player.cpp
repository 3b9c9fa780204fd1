#include "audio/qt_platform_player.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

#include <QAudioOutput>
#include <QMediaPlayer>

namespace vantrel::audio {

namespace {

class QtPlatformPlayer final : public PlatformPlayer {
public:
    QtPlatformPlayer() {
        player_.setAudioOutput(&output_);
        // GStreamer often reports one failure in several messages, the most specific first;
        // the first after each new source is the one worth showing.
        QObject::connect(&player_, &QMediaPlayer::errorOccurred, &player_,
                         [this](QMediaPlayer::Error, const QString& text) {
                             if (!failure_)
                                 failure_ = text.toStdString();
                         });
    }

    ~QtPlatformPlayer() override {
        // The player goes first (declared last), so it never reaches a destroyed output.
        player_.setAudioOutput(nullptr);
    }

    void load(const QUrl& url) override {
        failure_.reset();
        player_.setSource(url);
    }

    void unload() override {
        player_.setSource(QUrl());
        failure_.reset();
    }

    void play() override { player_.play(); }

    void pause() override { player_.pause(); }

    void seek(double seconds) override {
        // Milliseconds, kept inside qint64 (a seek far past the end simply ends the media).
        constexpr double kLongest = 1e15;
        const double ms = seconds > 0 ? std::min(seconds * 1000, kLongest) : 0;
        player_.setPosition(static_cast<qint64>(ms));
    }

    bool has_item() const override { return !player_.source().isEmpty(); }

    std::optional<std::string> failure() const override {
        if (failure_)
            return failure_;
        if (player_.mediaStatus() == QMediaPlayer::InvalidMedia)
            return std::string();
        return std::nullopt;
    }

    double position() const override { return static_cast<double>(player_.position()) / 1000; }

    // Qt reports 0 while the duration is unknown.
    double duration() const override { return static_cast<double>(player_.duration()) / 1000; }

    TimeControl time_control() const override {
        if (player_.playbackState() != QMediaPlayer::PlayingState)
            return TimeControl::Paused;
        switch (player_.mediaStatus()) {
            case QMediaPlayer::BufferedMedia:
            case QMediaPlayer::EndOfMedia:
                return TimeControl::Playing;
            default:
                return TimeControl::Waiting;
        }
    }

private:
    std::optional<std::string> failure_;
    QAudioOutput output_;
    QMediaPlayer player_;
};

}  // namespace

void pin_media_backend() {
    static std::once_flag once;
    std::call_once(once, [] { setenv("QT_MEDIA_BACKEND", "gstreamer", 0); });
}

std::unique_ptr<PlatformPlayer> make_qt_platform_player() {
    pin_media_backend();
    return std::make_unique<QtPlatformPlayer>();
}

}  // namespace vantrel::audio
