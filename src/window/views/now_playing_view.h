// The sidebar's now-playing strip, shown while the application's player has an episode loaded:
// the play/pause button, the episode's title (a click shows the episode's item), the stop button,
// and under them the position bar with the time text.
//
// It draws the Reader's copy of what is playing (`Reader.now_playing`, refreshed as the player
// changes) and sends the buttons to the application's player: play/pause toggles, stop unloads
// the episode, a press on the bar seeks once the duration is known.
#pragma once

#include <QWidget>

#include "window/widgets/pane_parts.h"

namespace vantrel {

class Reader;
class SvgButton;
class ProgressBar;

class NowPlayingStrip : public PaneBox {
    Q_OBJECT

public:
    NowPlayingStrip(Reader* reader, QWidget* parent);

    // Reads the Reader again: shown only while something is loaded.
    void refresh();

    LinkLabel* title() const { return title_; }

    TextLabel* time() const { return time_; }

    ProgressBar* bar() const { return bar_; }

private:
    Reader* reader_;
    SvgButton* toggle_ = nullptr;
    LinkLabel* title_ = nullptr;
    SvgButton* stop_ = nullptr;
    ProgressBar* bar_ = nullptr;
    TextLabel* time_ = nullptr;
};

}  // namespace vantrel
