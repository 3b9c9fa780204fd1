// The item list: the middle pane of the main window. A title bar with the name of what is
// listed, counts and buttons; a strip with the last refresh error of a single subscription; and
// the rows of the Reader's item list in one of three layouts (Titles, List, Magazine), with the
// empty-list text over them.
//
// Every row of one layout has one height (30, 72 or 88, scaled with the list text size), so
// `ItemRows` paints only the rows in view: a list of 200,000 items costs what a list of 30 does.
// A row's texts are read from the Reader when the row is painted (a page of rows at a time). The
// time is read once for every painted range, and in the Magazine layout the thumbnails of the
// range are asked for before its rows are painted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include <QString>
#include <QWidget>

#include "window/input/keymap.h"
#include "window/reader/reader_types.h"
#include "window/views/fixed_row_list.h"

namespace vantrel {

class Reader;
class TextLabel;
class TitleStrip;
class SvgButton;
class PaneBox;

namespace item_list {

// A short age: "now" under a minute (and for any time ahead of now), else whole minutes "5m",
// hours "3h", days "12d" or years of 365 days "2y", each rounded down.
std::string age(std::int64_t then, std::int64_t now);

// The date of a row in the List and Magazine layouts: the age while younger than seven days (or
// ahead of now); otherwise the local calendar date, "3 Mar" in the current local year and
// "3 Mar 2023" in another, with English month names; empty when a date cannot be converted.
std::string date_text(std::int64_t date, std::int64_t now);

// The row height base of a layout: 30, 72 or 88.
int row_height_base(ListView view);

// What the title bar and the strip under it show.
struct Header {
    std::string title;
    std::optional<std::string> count;    // "1 item" or "{} items", only while searching
    std::int64_t unread = 0;             // the "{} unread" text and the mark button when not 0
    bool unread_only_button = false;     // not while searching
    bool refresh_button = false;         // not while searching
    std::optional<std::string> failure;  // "Last refresh failed: {}"
    bool name_feeds = true;              // rows name their subscription
    std::string empty_text;              // over an empty list
};

Header header(const Reader& reader);

}  // namespace item_list

// The rows (widget "items", key context Items).
class ItemRows : public FixedRowList, public ActionListener {
    Q_OBJECT

public:
    ItemRows(Reader* reader, QWidget* parent);

    bool handle_action(Action action) override;

    // Whether the rows name their subscription (set by the pane at each refresh).
    void set_name_feeds(bool name_feeds) { name_feeds_ = name_feeds; }

    // The painted parts of the last painted row `index`, for tests: its thumbnail box (empty
    // without thumbnail).
    QRect thumbnail_rect(std::size_t index) const;

    // The title as the last paint drew it in row `index` (whole, or cut with "…" when it did not
    // fit); empty for a row that paint did not draw.
    QString painted_title(std::size_t index) const;

protected:
    std::size_t row_count() const override;
    int row_height() const override;

    int padding_top() const override { return 4; }

    int padding_bottom() const override { return 4; }

    QColor background() const override;
    void paint_rows(QPainter& painter, std::size_t first, std::size_t last) override;
    void paint_row(QPainter& painter, std::size_t index, const QRect& rect) override;
    void paint_over(QPainter& painter) override;
    void row_clicked(std::size_t index, Qt::KeyboardModifiers modifiers, int count) override;
    void right_pressed(std::optional<std::size_t> index, QPointF root_point) override;

private:
    int px(float base) const;
    bool shows_thumbnail(const std::optional<std::string>& image) const;

    Reader* reader_;
    bool name_feeds_ = true;
    std::int64_t now_ = 0;
    std::unordered_map<std::size_t, QString> painted_titles_;  // of the last paint, by row
    QTimer* spinner_frames_ = nullptr;
    bool spinning_ = false;
};

class ItemListView : public QWidget {
    Q_OBJECT

public:
    ItemListView(Reader* reader, QWidget* parent);

    // Reads the Reader again. `fixed`: an item is open and the pane has its stored width (with a
    // right border) instead of filling the row.
    void refresh(bool fixed);

    ItemRows* rows() const { return rows_; }

    bool fixed() const { return fixed_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild_unread_only_button(bool on);
    void place_empty_text();

    Reader* reader_;
    bool fixed_ = false;
    TitleStrip* title_bar_ = nullptr;
    TextLabel* title_ = nullptr;
    TextLabel* count_ = nullptr;
    TextLabel* unread_ = nullptr;
    SvgButton* mark_read_ = nullptr;
    SvgButton* unread_only_ = nullptr;
    std::optional<bool> unread_only_shown_;
    SvgButton* view_ = nullptr;
    QWidget* refresh_ = nullptr;
    PaneBox* error_strip_ = nullptr;
    TextLabel* error_text_ = nullptr;
    ItemRows* rows_ = nullptr;
    TextLabel* empty_text_ = nullptr;
    ListFilter header_filter_;  // the scope the mark button marks: the one drawn
};

}  // namespace vantrel
