/*
 * Shows the Reader's current items as a header strip, an optional error strip and a list painted
 * in one of three layouts. ItemListView::refresh is the entry point after a change: it derives the
 * header's content from the Reader with item_list::header, updates the widgets and ends by syncing
 * ItemRows, which reads the items straight from the Reader while painting. Clicks, menus and
 * actions go back to the Reader, and no copy of the items is kept here. Loading thumbnails drive
 * their own repaints: a painted spinner sets a flag that paint_over turns into one more timed
 * frame.
 */
#include "window/views/item_list_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include <QBoxLayout>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>

#include "window/look/app_preferences.h"
#include "window/look/icon_cache.h"
#include "window/look/theme.h"
#include "window/reader/reader.h"
#include "window/widgets/buttons.h"
#include "window/widgets/pane_parts.h"
#include "window/widgets/scroll_bar.h"
#include "window/widgets/spinner.h"
#include "window/widgets/title_strip.h"
#include "window/widgets/tooltip.h"

namespace vantrel {

namespace item_list {

namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 3'600;
constexpr std::int64_t kDay = 86'400;
constexpr std::int64_t kWeek = 604'800;
constexpr std::int64_t kYear = 31'536'000;

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::optional<std::tm> local_time(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    // Where time_t is narrower than 64 bits the cast could change the value, so such a date counts
    // as having no local time.
    if (static_cast<std::int64_t>(time) != seconds)
        return std::nullopt;
    std::tm local{};
    if (!localtime_r(&time, &local))
        return std::nullopt;
    return local;
}

}  // namespace

std::string age(std::int64_t then, std::int64_t now) {
    // Both are seconds since 1970; a difference that overflows is far in the past or future.
    std::int64_t d = 0;
    if (__builtin_sub_overflow(now, then, &d))
        return now < then ? "now" : std::to_string(INT64_MAX / kYear) + "y";
    // Also covers a negative difference, so an item dated in the future reads "now".
    if (d < kMinute)
        return "now";
    if (d < kHour)
        return std::to_string(d / kMinute) + "m";
    if (d < kDay)
        return std::to_string(d / kHour) + "h";
    if (d < kYear)
        return std::to_string(d / kDay) + "d";
    return std::to_string(d / kYear) + "y";
}

// Less than a week back it gives the age, such as "6d"; from seven days on, the local day and
// month, such as "3 Mar", with the year added when it is not the current one. An empty string
// means the date could not be converted.
std::string date_text(std::int64_t date, std::int64_t now) {
    std::int64_t d = 0;
    if (__builtin_sub_overflow(now, date, &d)) {
        // On overflow d is not usable, so the sign comes from comparing the dates themselves; a
        // date too far back goes on to the calendar form below.
        if (date > now)
            return "now";
    } else if (d < kWeek) {
        return age(date, now);
    }
    const auto item = local_time(date);
    const auto today = local_time(now);
    if (!item || !today)
        return {};
    char text[48];
    int written = 0;
    if (item->tm_year == today->tm_year)
        written = std::snprintf(text, sizeof text, "%d %s", item->tm_mday, kMonths[item->tm_mon]);
    else
        written = std::snprintf(text, sizeof text, "%d %s %lld", item->tm_mday,
                                kMonths[item->tm_mon], 1900LL + item->tm_year);
    // snprintf returns the length the full text would have had, so a value of the buffer's size or
    // more means it was cut.
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof text)
        return {};
    return std::string(text, static_cast<std::size_t>(written));
}

// Heights before scaling; ItemRows::row_height passes them through px. They have to hold what
// paint_row stacks inside 6 px of padding above and below: in Magazine 88 - 12 = 76 holds the 72
// px thumbnail and 20 + 16 + 2 * 16 = 68 of text, in List 72 - 12 = 60 holds 20 + 16 + 16 = 52.
int row_height_base(ListView view) {
    switch (view) {
        case ListView::Titles:
            return 30;
        case ListView::List:
            return 72;
        case ListView::Magazine:
            return 88;
    }
    return 72;
}

// Works only from the Reader's state and touches no widget. A search changes most of the answer:
// the hit count takes the place of the unread count, both buttons go, and a feed's failure is not
// reported.
Header header(const Reader& reader) {
    Header shown;
    const bool searching = !reader.query.empty();
    const ListFilter& filter = reader.filter;
    // A search inside a folder, a feed or Today keeps that list's title; only one over everything
    // is titled as a search.
    shown.title = searching && filter.kind == ListFilter::Kind::All ? "Search Results"
                                                                    : reader.feed_title(filter);
    if (searching) {
        const std::size_t n = reader.items.size();
        shown.count = n == 1 ? "1 item" : std::to_string(n) + " items";
    } else {
        switch (filter.kind) {
            case ListFilter::Kind::Today:
                shown.unread = reader.today_unread;
                break;
            case ListFilter::Kind::All:
                // Summed over the feeds rather than the loaded items, so unread_only does not
                // change the number.
                for (const Feed& feed : reader.feeds)
                    shown.unread += feed.unread;
                break;
            case ListFilter::Kind::Folder:
                for (const Feed& feed : reader.feeds) {
                    if (feed.folder_id == filter.id)
                        shown.unread += feed.unread;
                }
                break;
            case ListFilter::Kind::Feed:
                for (const Feed& feed : reader.feeds) {
                    if (feed.id == filter.id)
                        shown.unread = feed.unread;
                }
                break;
        }
    }
    shown.unread_only_button = !searching;
    shown.refresh_button = !searching;
    if (!searching && filter.kind == ListFilter::Kind::Feed) {
        // Within one feed the name would repeat on every row, so the meta line leaves it out.
        shown.name_feeds = false;
        for (const Feed& feed : reader.feeds) {
            if (feed.id == filter.id && feed.error)
                shown.failure = "Last refresh failed: " + *feed.error;
        }
    }
    if (searching)
        // Nothing is said of hits still being looked for.
        shown.empty_text = reader.scanning ? "" : "No matches";
    else if (reader.unread_only)
        shown.empty_text = "No unread items";
    else
        shown.empty_text = "No items";
    return shown;
}

}  // namespace item_list

namespace {

// These paddings are plain pixels and do not go through px, unlike the fonts, line heights and
// thumbnails.
constexpr int kWrapPad = 4;    // between the list's sides and a row's box
constexpr int kPadLeft = 6;    // inside a row's box, on the left
constexpr int kPadRight = 8;   // and on the right
constexpr int kPadY = 6;       // above and below in List and Magazine
constexpr int kGap = 6;        // between the row's parts
constexpr int kDotColumn = 8;  // the unread column
constexpr int kDot = 7;
constexpr int kFrameMs = 16;

QColor white(int alpha = 0xFF) {
    return QColor(0xFF, 0xFF, 0xFF, alpha);
}

QFont sized(QFont font, int pixels, bool bold = false) {
    font.setPixelSize(pixels);
    if (bold)
        font.setWeight(QFont::DemiBold);
    return font;
}

// `text` as one line of `width` px in the painter's font as it draws on its device, measured in
// fractions of a pixel: whole when it fits, ink and all, else cut with a trailing "…".
QString fit_line(const QPainter& painter, const QString& text, qreal width) {
    if (width <= 0)
        return {};
    return fitted_text(text, painter.font(), width, painter.device());
}

// Draws `text` on one line in `box` with `font`, vertically centred, cut only when it does not
// fit; returns the text drawn.
QString draw_line(QPainter& painter, const QString& text, const QFont& font, const QRectF& box) {
    painter.setFont(font);
    const QString shown = fit_line(painter, text, box.width());
    // The text is fitted to the box already: clipping would only shave a glyph's overhang.
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                     shown);
    return shown;
}

// Draws `text` in up to `max_lines` lines of `line_height` from the top of `box`; the last line
// ends with "…" when the text goes on.
void draw_lines(QPainter& painter, const QString& text, const QFont& font, const QRectF& box,
                int max_lines, int line_height) {
    if (box.width() <= 0 || text.isEmpty())
        return;
    // A single line needs no wrapping, so the layout is skipped and the cut is left to draw_line.
    if (max_lines <= 1) {
        draw_line(painter, text, font, QRectF(box.left(), box.top(), box.width(), line_height));
        return;
    }
    painter.setFont(font);
    QTextLayout layout(text, painter.font(), painter.device());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int line_no = 0;
    int last_start = 0;
    // Stops at max_lines even if text remains, or earlier when createLine finds nothing more. Only
    // the break positions are used afterwards; the lines are placed line_height apart, not where
    // the layout would put them.
    while (line_no < max_lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(box.width());
        last_start = line.textStart();
        ++line_no;
    }
    layout.endLayout();
    for (int i = 0; i < line_no; ++i) {
        const QTextLine line = layout.lineAt(i);
        const QRectF place(box.left(), box.top() + i * line_height, box.width(), line_height);
        QString piece = text.mid(line.textStart(), line.textLength());
        // The last permitted line gets all the remaining text rather than its wrapped piece, so
        // fit_line adds "…" exactly when something is left over. For a snippet that wraps to three
        // lines with max_lines 2, the second line starts as laid out and is cut at the box's
        // width.
        if (i == line_no - 1 && i == max_lines - 1)
            piece = fit_line(painter, text.mid(last_start).simplified(), box.width());
        painter.drawText(place, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         piece.trimmed());
    }
}

}  // namespace

// ---- ItemRows

ItemRows::ItemRows(Reader* reader, QWidget* parent)
    : FixedRowList(reader->list_scroll, parent), reader_(reader) {
    setObjectName(QStringLiteral("items"));
    set_key_context(this, KeyContext::Items);
    // Single-shot: each frame has to be asked for by the paint before it, so the repaints end once
    // no spinner is drawn.
    spinner_frames_ = new QTimer(this);
    spinner_frames_->setSingleShot(true);
    spinner_frames_->setInterval(kFrameMs);
    connect(spinner_frames_, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    reader->items_focus->bind(this);
}

int ItemRows::px(float base) const {
    return list_px(base);
}

std::size_t ItemRows::row_count() const {
    return reader_->items.size();
}

int ItemRows::row_height() const {
    return px(static_cast<float>(item_list::row_height_base(reader_->view)));
}

QColor ItemRows::background() const {
    return theme::current().background;
}

// Decides whether a row gives up room for a picture, and has to answer the same for thumbnail_rect
// and paint_row. An image not yet in the cache or still loading keeps its place, so the text does
// not shift when it arrives; a failed one, or one of 2 px or less on either side, gives the room
// back to the text.
bool ItemRows::shows_thumbnail(const std::optional<std::string>& image) const {
    if (reader_->view != ListView::Magazine || !image)
        return false;
    const auto found = reader_->thumbnails.find(*image);
    if (found == reader_->thumbnails.end())
        return true;
    const ImageState& state = found->second;
    switch (state.kind) {
        case ImageState::Kind::Loading:
            return true;
        case ImageState::Kind::Loaded:
            return state.image.width() > 2 && state.image.height() > 2;
        case ImageState::Kind::Failed:
            return false;
    }
    return false;
}

// Repeats the arithmetic of paint_row, so the two have to change together. For a row starting at x
// = 0 the picture starts at 4 + 6 + 8 + 6 = 24, and 6 px below the row's top.
QRect ItemRows::thumbnail_rect(std::size_t index) const {
    if (index >= reader_->items.size())
        return {};
    const ItemSummary& item = reader_->item(index);
    if (!shows_thumbnail(item.image))
        return {};
    const QRect row = row_rect(index).adjusted(kWrapPad, 0, -kWrapPad, 0);
    const int side = px(72);
    return {row.left() + kPadLeft + kDotColumn + kGap, row.top() + kPadY, side, side};
}

// Gives the title as drawn, "…" included, for rows covered by the latest call of paint_rows; other
// rows give an empty string.
QString ItemRows::painted_title(std::size_t index) const {
    const auto found = painted_titles_.find(index);
    return found == painted_titles_.end() ? QString() : found->second;
}

void ItemRows::paint_rows(QPainter& painter, std::size_t first, std::size_t last) {
    // Keyed by index, so entries from an earlier paint could belong to other items by now.
    painted_titles_.clear();
    // One reading of the clock for the whole range.
    now_ = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::time(nullptr)));
    // The thumbnails of the rows in view are asked for before any row is drawn, so they are the
    // most recently wanted ones; a load only starts for an address not in the cache yet.
    if (reader_->view == ListView::Magazine) {
        // Goes over all rows in view, not just the damaged ones in [first, last), so a small
        // repaint still keeps every visible thumbnail recently wanted.
        const auto [from, to] = visible_rows();
        for (std::size_t index = from; index < to; ++index) {
            if (const auto& image = reader_->item(index).image)
                reader_->load_image(*image, ImageCache::Thumbnails);
        }
    }
    FixedRowList::paint_rows(painter, first, last);
}

// Works from left to right through x: the unread dot, the thumbnail, then the text in what
// remains. Titles puts everything on one line, while List and Magazine stack three blocks. White
// text is used only when the row is selected and the list has the focus, since the inactive
// selection keeps the theme's text colours.
void ItemRows::paint_row(QPainter& painter, std::size_t index, const QRect& rect) {
    const Theme& palette = theme::current();
    const ItemSummary item = reader_->item(index);
    const ListView view = reader_->view;
    const bool selected = reader_->selected == item.id;
    const bool focused = hasFocus();
    const bool highlighted = selected && focused;
    painter.setRenderHint(QPainter::Antialiasing);

    const QRect row = rect.adjusted(kWrapPad, 0, -kWrapPad, 0);
    QColor fill;
    if (selected)
        fill = focused ? palette.selection : palette.selection_inactive;
    else if (hovered_row() == index)
        fill = hover_look(HoverStyle::Plain).background;
    // An unset QColor is invalid, so a row neither selected nor hovered gets no box.
    if (fill.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(row), 6, 6);
    }

    const bool titles = view == ListView::Titles;
    const QRect inner = titles ? row.adjusted(kPadLeft, 0, -kPadRight, 0)
                               : row.adjusted(kPadLeft, kPadY, -kPadRight, -kPadY);
    const int title_line = px(20);
    const int small_line = px(16);
    const QColor muted_text = highlighted ? white(0xC0) : palette.text_muted;

    // The unread dot.
    int x = inner.left();
    if (!item.read) {
        // Titles centres the dot in the row; the other layouts centre it on the title line,
        // starting 5 px down. With a 20 px title line that is 5 + (20 - 5 - 7) / 2 = 9 px below
        // the inner top.
        const int dot_top = titles ? inner.top() + (inner.height() - kDot) / 2
                                   : inner.top() + 5 + (title_line - 5 - kDot) / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(highlighted ? white() : palette.accent);
        painter.drawEllipse(QRectF(x, dot_top, kDot, kDot));
    }
    // Advanced for read items too, so titles line up whether or not there is a dot.
    x += kDotColumn + kGap;

    // The thumbnail.
    if (shows_thumbnail(item.image)) {
        const int side = px(72);
        const QRectF box(x, inner.top(), side, side);
        const auto found = reader_->thumbnails.find(*item.image);
        if (found != reader_->thumbnails.end() && found->second.kind == ImageState::Kind::Loaded) {
            const QImage& image = found->second.image;
            // Cover the box: scale to the larger ratio and crop the middle.
            const qreal scale =
                std::max(box.width() / image.width(), box.height() / image.height());
            // A 200 x 100 image in a 72 px box has the ratios 0.36 and 0.72; the larger gives a
            // covered part of 100 x 100, taken from x = 50. Division by zero cannot occur, since
            // shows_thumbnail admits only loaded images over 2 px on both sides.
            const QSizeF covered(box.width() / scale, box.height() / scale);
            const QRectF source((image.width() - covered.width()) / 2,
                                (image.height() - covered.height()) / 2, covered.width(),
                                covered.height());
            // Saved so that the rounded clip does not cut the text drawn after it.
            painter.save();
            QPainterPath clip;
            clip.addRoundedRect(box, 6, 6);
            painter.setClipPath(clip);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(box, image, source);
            painter.restore();
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette.avatar_background);
            painter.drawRoundedRect(box, 6, 6);
            const QRectF spin(box.center().x() - 7, box.center().y() - 7, 14, 14);
            paint_spinner(
                painter, spin, palette.text_muted,
                spinner_angle({QStringLiteral("thumbnail-loading"), static_cast<int>(index)}));
            // Noted for paint_over, which runs after the rows and schedules the next frame.
            spinning_ = true;
        }
        x += side + kGap;
    }

    const QRect content(x, inner.top(), std::max(0, inner.right() + 1 - x), inner.height());
    const QFont title_font = sized(font(), px(14), !item.read);
    const QFont small_font = sized(font(), px(12));
    const QColor title_colour =
        highlighted ? white() : (item.read ? palette.text_muted : palette.text);
    const QColor snippet_colour = highlighted ? white(0xC0) : palette.text_faint;
    const QString title = QString::fromStdString(item.title);
    const QString snippet = QString::fromStdString(item.snippet);
    const int audio = px(12);

    if (titles) {
        // title (at most 70 %) · snippet (the rest) · audio mark · age
        const QString age = QString::fromStdString(item_list::age(item.date, now_));
        painter.setFont(small_font);
        // Rounded up so the age is not a fraction of a pixel short of room.
        const auto age_width =
            static_cast<int>(std::ceil(text_width(age, small_font, painter.device())));
        // Laid out from the right edge inwards, since the age and the audio mark keep their full
        // width and the title and snippet share the rest. With 400 px from x = 20 and an age of 20
        // px, the age starts at 400, the audio mark (12 px) at 380, and the text has to end at
        // 372.
        int right = content.right() + 1 - age_width;
        painter.setPen(muted_text);
        painter.drawText(QRect(right, content.top(), age_width, content.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, age);
        right -= 8;
        if (item.has_audio) {
            right -= audio;
            icons::paint(
                painter,
                QRectF(right, content.top() + (content.height() - audio) / 2.0, audio, audio),
                "icons/speaker.svg", muted_text);
            right -= 8;
        }
        const int room = std::max(0, right - content.left());
        painter.setFont(title_font);
        // The smallest of the text's own width, 70 % of the content and the room left. In the
        // example above a long title gets min(280, 352) = 280 px, and the snippet runs from 20 +
        // 280 + 8 = 308 to 372.
        const qreal title_width = std::min({text_width(title, title_font, painter.device()),
                                            content.width() * 0.7, static_cast<qreal>(room)});
        painter.setPen(title_colour);
        painted_titles_[index] =
            draw_line(painter, title, title_font,
                      QRectF(content.left(), content.top(), title_width, content.height()));
        const int snippet_left = content.left() + static_cast<int>(std::ceil(title_width)) + 8;
        // No snippet is drawn when the title and the marks have used up the line.
        if (right > snippet_left) {
            painter.setPen(snippet_colour);
            draw_lines(painter, snippet, small_font,
                       QRectF(snippet_left, content.top() + (content.height() - small_line) / 2.0,
                              right - snippet_left, small_line),
                       1, small_line);
        }
        return;
    }

    // List and Magazine: title, meta line, snippet.
    painter.setPen(title_colour);
    painted_titles_[index] =
        draw_line(painter, title, title_font,
                  QRectF(content.left(), content.top(), content.width(), title_line));
    int meta_left = content.left();
    const int meta_top = content.top() + title_line;
    if (item.has_audio) {
        icons::paint(painter,
                     QRectF(meta_left, meta_top + (small_line - audio) / 2.0, audio, audio),
                     "icons/speaker.svg", muted_text);
        meta_left += audio + 4;
    }
    // Here the date turns into a calendar date after a week, while Titles shows the bare age at
    // any distance.
    std::string meta = item_list::date_text(item.date, now_);
    if (name_feeds_)
        meta = item.feed_title + " · " + meta;
    painter.setPen(muted_text);
    draw_lines(painter, QString::fromStdString(meta), small_font,
               QRectF(meta_left, meta_top, content.right() + 1 - meta_left, small_line), 1,
               small_line);
    painter.setPen(snippet_colour);
    draw_lines(painter, snippet, small_font,
               QRectF(content.left(), meta_top + small_line, content.width(), 2 * small_line),
               view == ListView::Magazine ? 2 : 1, small_line);
}

void ItemRows::paint_over(QPainter&) {
    // The flag is cleared before the timer starts, so only a spinner drawn in the next paint asks
    // for a further frame. Starting a timer that is still running restarts it, so several spinners
    // share one frame.
    if (spinning_) {
        spinning_ = false;
        spinner_frames_->start();
    }
}

void ItemRows::row_clicked(std::size_t index, Qt::KeyboardModifiers, int count) {
    reader_->click_item(index, count);
}

void ItemRows::right_pressed(std::optional<std::size_t> index, QPointF root_point) {
    // A right press below the last row opens nothing.
    if (index)
        reader_->right_press_item(*index, root_point);
}

// Returns true for the actions carried out here and false for all others.
bool ItemRows::handle_action(Action action) {
    switch (action) {
        case Action::FocusFeeds:
            reader_->focus_feeds();
            return true;
        case Action::ShowItem:
            reader_->show_item();
            return true;
        case Action::CloseItem:
            reader_->close_item();
            return true;
        case Action::ToggleRead:
            reader_->toggle_read();
            return true;
        case Action::OpenInBrowser:
            reader_->open_in_browser();
            return true;
        default:
            return false;
    }
}

// ---- ItemListView

ItemListView::ItemListView(Reader* reader, QWidget* parent) : QWidget(parent), reader_(reader) {
    setObjectName(QStringLiteral("item-list"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    title_bar_ = new TitleStrip(this);
    title_bar_->setObjectName(QStringLiteral("list-titlebar"));
    title_bar_->setFixedHeight(40);
    auto* bar = new QHBoxLayout(title_bar_);
    // The bottom margin of 1 px keeps the strip's widgets off its last line, where paintEvent
    // draws the border.
    bar->setContentsMargins(12, 0, 12, 1);
    bar->setSpacing(8);
    title_ = new TextLabel({}, &Theme::text, 14, title_bar_);
    title_->setObjectName(QStringLiteral("list-title"));
    title_->set_weight(QFont::DemiBold);
    title_->set_elide(true);
    bar->addWidget(title_, 1);
    count_ = new TextLabel({}, &Theme::text_muted, 12, title_bar_);
    count_->setObjectName(QStringLiteral("list-count"));
    bar->addWidget(count_);
    unread_ = new TextLabel({}, &Theme::text_muted, 12, title_bar_);
    unread_->setObjectName(QStringLiteral("list-unread"));
    bar->addWidget(unread_);
    mark_read_ = svg_button_in(QStringLiteral("mark-shown-read"), "icons/mark-read.svg",
                               &Theme::text_muted, &Theme::text, title_bar_);
    set_tooltip(mark_read_, QStringLiteral("Mark All as Read"));
    bar->addWidget(mark_read_);
    // Uses the filter stored by the latest refresh, so the click marks the list that the header
    // was showing.
    connect(mark_read_, &QAbstractButton::clicked, this,
            [this] { reader_->mark_all_read(header_filter_); });
    // The unread-only button goes here (rebuild_unread_only_button).
    view_ = view_button(reader->view, title_bar_);
    bar->addWidget(view_);
    // The click arrives in global coordinates and is mapped through the button into the root
    // view's, where menus are placed.
    connect(view_, &Button::clicked_at, this, [this](QPoint global) {
        reader_->press_view_button(point_in_root(view_, view_->mapFromGlobal(global)));
    });
    refresh_ = icon_button(QStringLiteral("refresh-shown"), QStringLiteral("↻"), title_bar_);
    set_tooltip(refresh_, QStringLiteral("Refresh"));
    bar->addWidget(refresh_);
    connect(static_cast<QAbstractButton*>(refresh_), &QAbstractButton::clicked, this,
            [this] { dispatch_action(Action::RefreshShown, refresh_); });
    column->addWidget(title_bar_);

    error_strip_ = new PaneBox(ThemeColour(&Theme::error_background), PaneBox::None, this);
    error_strip_->setObjectName(QStringLiteral("list-error"));
    auto* strip = new QHBoxLayout(error_strip_);
    strip->setContentsMargins(12, 4, 12, 4);
    error_text_ = new TextLabel({}, &Theme::error, 12, error_strip_);
    error_text_->set_elide(true);
    strip->addWidget(error_text_);
    error_strip_->hide();
    column->addWidget(error_strip_);

    rows_ = new ItemRows(reader, this);
    column->addWidget(rows_, 1);
    // A child of the list outside any layout, so its geometry has to be set by hand in
    // place_empty_text.
    empty_text_ = new TextLabel({}, &Theme::text_muted, 14, rows_);
    empty_text_->setObjectName(QStringLiteral("items-empty"));
    empty_text_->set_alignment(Qt::AlignCenter);
    empty_text_->hide();
    // Lets eventFilter see the list's resizes, which the empty text has to follow.
    rows_->installEventFilter(this);
}

// The icon, colours and tooltip all depend on the state, so a change of it replaces the whole
// button; an unchanged state keeps the one there is.
void ItemListView::rebuild_unread_only_button(bool on) {
    if (unread_only_shown_ == on)
        return;
    unread_only_shown_ = on;
    auto* bar = static_cast<QHBoxLayout*>(title_bar_->layout());
    if (unread_only_) {
        bar->removeWidget(unread_only_);
        // Deleted later, not at once, because this may run from inside the old button's own click.
        // Its name is cleared right away, so a lookup by name finds only the new one.
        unread_only_->deleteLater();
        unread_only_->setObjectName({});
    }
    unread_only_ = on ? svg_button_in(QStringLiteral("unread-only"), "icons/unread-only.svg",
                                      &Theme::accent, &Theme::accent, title_bar_)
                      : svg_button_in(QStringLiteral("unread-only"), "icons/unread.svg",
                                      &Theme::text_muted, &Theme::text, title_bar_);
    set_tooltip(unread_only_,
                on ? QStringLiteral("Show All Items") : QStringLiteral("Show Unread Only"));
    // Inserted at the view button's index, which puts it just to the left of that button each
    // time.
    bar->insertWidget(bar->indexOf(view_), unread_only_);
    // The handler holds on to the button it belongs to, not to the member, which points to another
    // button after a rebuild.
    SvgButton* button = unread_only_;
    connect(button, &QAbstractButton::clicked, this,
            [button] { dispatch_action(Action::ToggleUnreadOnly, button); });
}

// Brings every widget in line with the Reader; `fixed` hides the view button and adds a border on
// the right. It can be called repeatedly, as each call sets both the shown and the hidden state.
void ItemListView::refresh(bool fixed) {
    fixed_ = fixed;
    const item_list::Header shown = item_list::header(*reader_);
    header_filter_ = reader_->filter;
    title_->set_text(QString::fromStdString(shown.title));
    title_->set_pixels(14);
    count_->setVisible(shown.count.has_value());
    count_->set_text(shown.count ? QString::fromStdString(*shown.count) : QString());
    unread_->setVisible(shown.unread != 0);
    unread_->set_text(QStringLiteral("%1 unread").arg(shown.unread));
    // Offered only while something is unread; header() counts nothing during a search.
    mark_read_->setVisible(shown.unread != 0);
    rebuild_unread_only_button(reader_->unread_only);
    unread_only_->setVisible(shown.unread_only_button);
    view_->set_icon_path(view_icon(reader_->view));
    view_->setVisible(!fixed);
    refresh_->setVisible(shown.refresh_button);
    // Room for the window buttons and the sidebar toggle while the sidebar is hidden.
    title_bar_->layout()->setContentsMargins(reader_->sidebar_visible ? 12 : 108, 0, 12, 1);

    error_strip_->setVisible(shown.failure.has_value());
    error_text_->set_text(shown.failure ? QString::fromStdString(*shown.failure) : QString());

    empty_text_->set_text(QString::fromStdString(shown.empty_text));
    // Needs both an empty list and a text: while a search is still scanning the text is empty and
    // the area stays blank.
    empty_text_->setVisible(reader_->items.empty() && !shown.empty_text.empty());
    place_empty_text();

    // Leaves one column free at the right for the border that paintEvent draws, since the child
    // widgets would otherwise cover it.
    layout()->setContentsMargins(0, 0, fixed ? 1 : 0, 0);
    // Set before sync, which schedules the repaint and renews the scroll range from the new items.
    rows_->set_name_feeds(shown.name_feeds);
    rows_->sync();
    update();
}

void ItemListView::place_empty_text() {
    empty_text_->setGeometry(rows_->rect());
    // Raised over the list's viewport, and then the scroll bar over the text, as all of them are
    // children of the same list and the last one raised lies on top.
    empty_text_->raise();
    if (rows_->scroll_bar())
        rows_->scroll_bar()->raise();
}

bool ItemListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == rows_ && event->type() == QEvent::Resize)
        place_empty_text();
    // The resize is only observed: handing it on lets the list handle it as well.
    return QWidget::eventFilter(watched, event);
}

void ItemListView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Theme& palette = theme::current();
    painter.fillRect(rect(), palette.background);
    // The last pixel line of the 40 px title strip, y = 39, so the border belongs to the strip's
    // height and does not push the list down.
    painter.fillRect(0, title_bar_->height() - 1, width(), 1, palette.border);
    if (fixed_)
        painter.fillRect(width() - 1, 0, 1, height(), palette.border);
}

}  // namespace vantrel
