// The sidebar: the left pane of the main window. From top to bottom: the title strip, the header
// with "FEEDS" and its four buttons, the search field, the add-feed field while a subscription is
// being added, the list of rows (Today, All Items, folders and subscriptions), the empty-state
// message, the now-playing strip while an episode is loaded, and the resize handle on its right
// edge (placed by the main view).
//
// Everything is drawn from the Reader at each sync; nothing is kept between syncs but what Qt
// needs (widgets, the edit field's place). The rows are painted by `FeedList`, which paints only
// the rows in view whatever their number; clicks and keys go to the Reader's commands.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <QBoxLayout>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "store/records.h"
#include "window/input/keymap.h"
#include "window/reader/rows.h"
#include "window/views/fixed_row_list.h"

namespace vantrel {

class Reader;
class TextField;
class TextLabel;
class TextButton;
class NowPlayingStrip;

namespace sidebar {

// The number a row shows: while searching (`hits` set) Today shows `today` (the matches of the
// last day) and any other row the hits of the subscriptions it covers; otherwise Today shows
// `today` (its unread count) and every other row the unread counts of what it covers. All Items
// covers every subscription, a folder the subscriptions filed in it, a subscription itself.
std::int64_t row_count(const SidebarRow& row, std::span<const Feed> feeds, const SearchCounts* hits,
                       std::int64_t today);

// True when a folder or subscription row covers a subscription that is queued or being fetched;
// never for All Items and Today.
bool row_refreshing(const SidebarRow& row, std::span<const Feed> feeds,
                    const std::unordered_set<std::int64_t>& queued);

// The letter on the tile of a subscription without icon: the first character of the title that
// is an ASCII letter or digit, any other alphabetic character, or a numeric character from U+00B2
// on, fully upper-cased ("ß" gives "SS"); "•" when there is none.
QString letter_tile(std::string_view title);

}  // namespace sidebar

// The list of sidebar rows (widget "feeds", key context Feeds).
class FeedList : public FixedRowList, public ActionListener {
    Q_OBJECT

public:
    FeedList(Reader* reader, QWidget* parent);

    // Reads the Reader again (rows, counts, edit field) and repaints.
    void refresh();

    bool handle_action(Action action) override;

    // The place of a row's parts, in viewport coordinates.
    QRect icon_rect(std::size_t index) const;
    QRect name_rect(std::size_t index) const;

    // The edit field shown in place of a row's name, or nullptr while no name is edited.
    TextField* name_editor() const;

protected:
    std::size_t row_count() const override;
    int row_height() const override;

    int padding_bottom() const override { return 4; }

    QColor background() const override;
    void paint_row(QPainter& painter, std::size_t index, const QRect& rect) override;
    void paint_over(QPainter& painter) override;
    bool row_pressed(std::size_t index, QPoint point, int count) override;
    void row_clicked(std::size_t index, Qt::KeyboardModifiers modifiers, int count) override;
    void right_pressed(std::optional<std::size_t> index, QPointF root_point) override;
    QString row_tooltip(std::size_t index, QPoint point) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int px(float base) const;
    const Feed* feed(std::int64_t id) const;
    bool row_selected(std::size_t index) const;
    std::optional<std::size_t> edited_row() const;
    void place_editor();

    Reader* reader_;
    std::unordered_map<std::int64_t, std::size_t> by_id_;  // index in reader_->feeds
    TextField* editor_ = nullptr;
    QTimer* spinner_frames_ = nullptr;
    bool spinning_ = false;  // the last paint drew a spinner
};

class SidebarView : public QWidget {
    Q_OBJECT

public:
    SidebarView(Reader* reader, QWidget* parent);

    // Reads the Reader again and repaints.
    void refresh();

    FeedList* list() const { return list_; }

    TextField* search_field() const { return search_; }

    TextField* add_field() const { return add_field_; }

    NowPlayingStrip* now_playing() const { return now_playing_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place_empty_state();

    Reader* reader_;
    FeedList* list_ = nullptr;
    TextField* search_ = nullptr;
    QWidget* add_row_ = nullptr;
    TextField* add_field_ = nullptr;
    TextLabel* adding_ = nullptr;
    QWidget* empty_ = nullptr;
    TextLabel* empty_text_ = nullptr;      // "No feeds yet", or that an import is under way
    QWidget* empty_import_ = nullptr;      // disabled while an import runs
    QBoxLayout* empty_buttons_ = nullptr;  // side by side, or one under the other when narrow
    NowPlayingStrip* now_playing_ = nullptr;
};

}  // namespace vantrel
