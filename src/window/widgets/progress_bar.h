// The playback position bar of the audio controls (the sidebar's now-playing strip and the
// reading pane's episode cards): a 4 px track across the bar's width, centred vertically, in
// `Theme.border`, filled in `Theme.accent` up to the played share of the episode.
//
// The bar seeks only once the episode's duration is known: then a left press inside it (its
// edges included) jumps the application's player to the pressed share of the width, and the bar
// shows the pointer cursor. Before that, and for an episode that is not loaded, the bar is empty
// and presses do nothing.
#pragma once

#include <optional>

#include <QWidget>

#include "audio/player.h"

namespace vantrel {

namespace playback {

struct Progress {
    float fraction = 0;  // 0 to 1
    bool seekable = false;
};

// The position's share of the duration, clamped to 0..1, and seekable, when the duration is
// known; nothing played and not seekable otherwise (also without an episode).
Progress progress(const std::optional<audio::NowPlaying>& now);

}  // namespace playback

class ProgressBar : public QWidget {
    Q_OBJECT

public:
    explicit ProgressBar(QWidget* parent = nullptr);

    // The episode the bar shows: the loaded one, or none when the bar's episode is not loaded.
    void set_now_playing(const std::optional<audio::NowPlaying>& now);

    const playback::Progress& progress() const { return progress_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    playback::Progress progress_;
};

}  // namespace vantrel
