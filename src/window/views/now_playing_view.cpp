/*
 * Shows the loaded episode in the sidebar and passes its buttons on to the player. The constructor
 * lays out two rows, connects the clicks and leaves the strip hidden. refresh() then copies the
 * title, play state, position and time text out of the Reader's now_playing. A click changes
 * nothing in the strip itself: the new icon or text comes with the next refresh(), so that call
 * has to follow each change of now_playing.
 */
#include "window/views/now_playing_view.h"

#include <QBoxLayout>

#include "audio/audio.h"
#include "window/look/theme.h"
#include "window/reader/reader.h"
#include "window/widgets/buttons.h"
#include "window/widgets/progress_bar.h"
#include "window/widgets/tooltip.h"

namespace vantrel {

NowPlayingStrip::NowPlayingStrip(Reader* reader, QWidget* parent)
    : PaneBox(std::nullopt, PaneBox::Top, parent), reader_(reader) {
    setObjectName(QStringLiteral("now-playing"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8 + 1, 8, 8);  // and the top border
    column->setSpacing(4);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(4);
    toggle_ = svg_button_in(QStringLiteral("now-playing-toggle"), "icons/play.svg",
                            &Theme::text_muted, &Theme::text, this);
    title_ = new LinkLabel({}, &Theme::text, 12, this);
    title_->setObjectName(QStringLiteral("now-playing-title"));
    title_->set_elide(true);
    set_tooltip(title_, QStringLiteral("Show Item"));
    stop_ = svg_button_in(QStringLiteral("now-playing-stop"), "icons/close.svg", &Theme::text_muted,
                          &Theme::text, this);
    set_tooltip(stop_, QStringLiteral("Stop"));
    controls->addWidget(toggle_);
    controls->addWidget(title_, 1);
    controls->addWidget(stop_);
    column->addLayout(controls);

    auto* position = new QHBoxLayout;
    position->setContentsMargins(4, 0, 4, 0);
    position->setSpacing(8);
    bar_ = new ProgressBar(this);
    bar_->setObjectName(QStringLiteral("now-playing-progress"));
    time_ = new TextLabel({}, &Theme::text_muted, 11, this);
    time_->setObjectName(QStringLiteral("now-playing-time"));
    position->addWidget(bar_, 1);
    position->addWidget(time_);
    column->addLayout(position);

    // The player is looked up at each click and not kept, and a click without a player does
    // nothing.
    connect(toggle_, &QAbstractButton::clicked, this, [] {
        if (audio::Player* player = audio::player())
            player->toggle();
    });
    connect(stop_, &QAbstractButton::clicked, this, [] {
        if (audio::Player* player = audio::player())
            player->stop();
    });
    connect(title_, &LinkLabel::clicked, reader, &Reader::show_playing);
    hide();
}

void NowPlayingStrip::refresh() {
    const auto& now = reader_->now_playing;
    // The visibility is set before the early return, so the strip also goes away once nothing is
    // loaded; the old texts stay in the hidden labels.
    setVisible(now.has_value());
    if (!now)
        return;
    toggle_->set_icon_path(now->playing ? "icons/pause.svg" : "icons/play.svg");
    set_tooltip(toggle_, now->playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    title_->set_text(QString::fromStdString(now->episode.title));
    // The sizes given in the constructor are only starting values; list_px sets them anew on each
    // refresh with an episode.
    title_->set_pixels(list_px(12));
    bar_->setFixedHeight(list_px(10));
    bar_->set_now_playing(now);
    time_->set_text(QString::fromStdString(now->time()));
    time_->set_pixels(list_px(11));
}

}  // namespace vantrel
