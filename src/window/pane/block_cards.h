// The cards and small interactive pieces of the reading pane:
//  - `EpisodeCard`: the item's episode ("episode", label "Episode") or an audio block ("audio",
//    number: the block index, label "Audio"): a round play button ("audio-play") showing play or
//    pause, the label, the address's host, the player's time text and a position bar — the last
//    three only speak for the episode when the player has exactly this address loaded;
//  - `EmbedTitle`: the title row of an embed card ("▶" for a video without picture, the title,
//    the source).
// Sizes that follow the article text size are given already scaled.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QFont>
#include <QString>
#include <QWidget>

#include "audio/player.h"
#include "window/widgets/buttons.h"

namespace vantrel {

class ProgressBar;

// The round play button of an episode card.
class PlayButton : public Button {
    Q_OBJECT

public:
    PlayButton(int size, int icon, QWidget* parent);

    void set_playing(bool playing);

    bool playing() const { return playing_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int icon_;
    bool playing_ = false;
};

class EpisodeCard : public QWidget {
    Q_OBJECT

public:
    struct Sizes {
        int button = 36;  // scaled(36)
        int icon = 14;    // scaled(14)
        int label = 14;   // scaled(14)
        int line = 20;    // scaled(20)
        int time = 13;    // scaled(13)
        int bar = 12;     // scaled(12)
    };

    // A card for `address`, labelled "Episode" or "Audio", whose button runs `play`.
    EpisodeCard(const QString& label, std::string address, const QFont& family, Sizes sizes,
                std::function<void()> play, QWidget* parent);

    const std::string& address() const { return address_; }

    // Follows what the player has loaded: the button's icon and tooltip, the time text and the
    // bar, for this card's address only.
    void set_now_playing(const std::optional<audio::NowPlaying>& now_playing);

    PlayButton* button() const { return button_; }

    ProgressBar* bar() const { return bar_; }

    // The host shown (empty: none) and the time text shown (empty: none).
    const QString& host() const { return host_; }

    const QString& time_text() const { return time_; }

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString label_;
    std::string address_;
    QFont family_;
    Sizes sizes_;
    QString host_;
    QString time_;
    PlayButton* button_ = nullptr;
    ProgressBar* bar_ = nullptr;
};

class EmbedTitle : public QWidget {
    Q_OBJECT

public:
    EmbedTitle(const QString& title, const QString& source, bool play_mark, const QFont& font,
               int line_height, QWidget* parent);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString source_;
    bool play_mark_;
    QFont font_;
    int line_height_;
};

}  // namespace vantrel
