/*
 * Draws the sidebar from the Reader's state and turns input on it into the Reader's commands.
 * SidebarView stacks the header, the fields, the list and the now-playing strip, while FeedList
 * paints the rows straight from the Reader's rows, with the helpers in the sidebar namespace
 * working out counts, spinners and letters. Changes come back through SidebarView::refresh(),
 * which updates the list as well. The open edit shows in one of two fields, the add row's or the
 * one over a row's name, and both share the Reader's edit and edit_focus, so the order of steps in
 * refresh() matters.
 */
#include "window/views/sidebar_view.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include <unicode/uchar.h>

#include <QBoxLayout>
#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "vantrel/base/utf8.h"
#include "window/look/app_preferences.h"
#include "window/look/icon_cache.h"
#include "window/look/theme.h"
#include "window/reader/reader.h"
#include "window/views/now_playing_view.h"
#include "window/views/sidebar_drag.h"
#include "window/widgets/buttons.h"
#include "window/widgets/pane_parts.h"
#include "window/widgets/spinner.h"
#include "window/widgets/text_field.h"
#include "window/widgets/title_strip.h"
#include "window/widgets/tooltip.h"

namespace vantrel {

namespace sidebar {

namespace {

// Whether the feed counts towards the row. Today matches like All Items to complete the switch,
// but row_count() answers for Today before it gets here.
bool covers(const SidebarRow& row, const Feed& feed) {
    switch (row.kind) {
        case SidebarRow::Kind::All:
        case SidebarRow::Kind::Today:
            return true;
        case SidebarRow::Kind::Folder:
            return feed.folder_id == row.id;
        case SidebarRow::Kind::Feed:
            return feed.id == row.id;
    }
    return false;
}

}  // namespace

// The number at the right of a row: unread items, or search matches when hits is given. A folder
// whose two feeds have 3 and 4 unread shows 7; in a search where only the second feed has 2
// matches it shows 2. Today's number cannot be summed from the feeds, so the caller passes it in.
std::int64_t row_count(const SidebarRow& row, std::span<const Feed> feeds, const SearchCounts* hits,
                       std::int64_t today) {
    if (row.kind == SidebarRow::Kind::Today)
        return today;
    std::int64_t sum = 0;
    if (hits) {
        // A feed's row is looked up directly, without going through feeds; a feed that is not in
        // the map had no match and counts 0.
        if (row.kind == SidebarRow::Kind::Feed) {
            const auto found = hits->find(row.id);
            return found == hits->end() ? 0 : found->second;
        }
        for (const Feed& feed : feeds) {
            if (!covers(row, feed))
                continue;
            if (const auto found = hits->find(feed.id); found != hits->end())
                sum += found->second;
        }
        return sum;
    }
    for (const Feed& feed : feeds) {
        if (covers(row, feed))
            sum += feed.unread;
    }
    return sum;
}

// A folder spins as soon as one of its feeds is queued. All Items and Today do not spin, even with
// every feed queued.
bool row_refreshing(const SidebarRow& row, std::span<const Feed> feeds,
                    const std::unordered_set<std::int64_t>& queued) {
    switch (row.kind) {
        case SidebarRow::Kind::All:
        case SidebarRow::Kind::Today:
            return false;
        case SidebarRow::Kind::Feed:
            return queued.contains(row.id);
        case SidebarRow::Kind::Folder:
            return std::any_of(feeds.begin(), feeds.end(), [&](const Feed& feed) {
                return feed.folder_id == row.id && queued.contains(feed.id);
            });
    }
    return false;
}

// The first letter or digit of the title in upper case, for feeds without an icon. In "  «élan»"
// the spaces and the quotation mark are passed over and the result is É. The result can be longer
// than one character, as ß becomes SS. A title without a letter or digit, or an empty one, gives
// the bullet.
QString letter_tile(std::string_view title) {
    std::size_t pos = 0;
    while (pos < title.size()) {
        // The call moves pos past the character it read; the loop has no other step forward.
        const char32_t c = utf8::next(title, pos);
        const bool ascii = c < 0x80 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                        (c >= '0' && c <= '9'));
        const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
        // ASCII digits are covered above, so this is for the other number characters, such as ½,
        // which are not alphabetic.
        const bool numeric = c >= 0xB2 && (type == U_DECIMAL_DIGIT_NUMBER ||
                                           type == U_LETTER_NUMBER || type == U_OTHER_NUMBER);
        if (ascii || (c >= 0x80 && u_isUAlphabetic(static_cast<UChar32>(c))) || numeric) {
            const char32_t one[] = {c};
            return QString::fromUcs4(one, 1).toUpper();
        }
    }
    return QStringLiteral("•");
}

}  // namespace sidebar

namespace {

constexpr int kRowInset = 8;    // the outer box's padding beside the row box
constexpr int kRowPad = 6;      // the row box's padding
// The sum of 6 + 14 + 8, so a nested icon starts 36 px from the row's edge, exactly where the name
// of the folder above it starts.
constexpr int kNestedPad = 28;  // the row box's left padding for a subscription in a folder
constexpr int kGap = 8;         // between the row's parts
constexpr int kIconBox = 14;
constexpr int kSpinnerSize = 10;
// The wait between two frames of a spinner, so at most about 60 repaints a second.
constexpr int kFrameMs = 16;
constexpr int kEmptyGap = 8;  // between the last row and the empty-state message

QColor white(int alpha = 0xFF) {
    return QColor(0xFF, 0xFF, 0xFF, alpha);
}

// Whether the open edit belongs to this row. The kind is compared along with the id, so a folder
// and a feed with the same number are not mixed up. Adding a feed names no row. Painting, clicks
// and the placing of the field all ask here, which keeps them agreed on which row is being edited.
bool names_row(const InputState& edit, const SidebarRow& row) {
    if (const auto* folder = std::get_if<input_kind::RenameFolder>(&edit.kind))
        return row.kind == SidebarRow::Kind::Folder && row.id == folder->folder_id;
    if (const auto* feed = std::get_if<input_kind::RenameFeed>(&edit.kind))
        return row.kind == SidebarRow::Kind::Feed && row.id == feed->feed_id;
    if (const auto* feed = std::get_if<input_kind::EditFeedUrl>(&edit.kind))
        return row.kind == SidebarRow::Kind::Feed && row.id == feed->feed_id;
    return false;
}

// The new-folder button: a folder drawn from two boxes, a tab and a body, in text_muted, in
// text while the button is hovered.
class NewFolderButton : public Button {
public:
    explicit NewFolderButton(QWidget* parent) : Button(parent) {
        setObjectName(QStringLiteral("new-folder"));
        setFixedSize(20, 20);
        set_tooltip(this, QStringLiteral("New Folder"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Theme& palette = theme::current();
        if (hovered()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(hover_look(HoverStyle::Plain).background);
            painter.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        const QColor ink = hovered() ? palette.text : palette.text_muted;
        // The icon, 14 × 11, centred.
        const QPointF origin((width() - 14) / 2.0, (height() - 11) / 2.0);
        QPainterPath tab;
        tab.addRoundedRect(QRectF(origin + QPointF(1, 0), QSizeF(6, 3)), 1.5, 1.5);
        // Only the top corners are round: square off the bottom half.
        tab.addRect(QRectF(origin + QPointF(1, 1.5), QSizeF(6, 1.5)));
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawPath(tab.simplified());
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ink, 1));
        painter.drawRoundedRect(QRectF(origin + QPointF(0.5, 2.5), QSizeF(13, 8)), 2, 2);
    }
};

}  // namespace

// ---- FeedList

FeedList::FeedList(Reader* reader, QWidget* parent)
    : FixedRowList(reader->sidebar_scroll, parent), reader_(reader) {
    setObjectName(QStringLiteral("feeds"));
    set_key_context(this, KeyContext::Feeds);
    // One field serves the names of all rows and is moved to the edited one. It is a child of the
    // viewport, so its geometry uses the same coordinates as the rows. For an add-feed edit the
    // function returns null, and the add row's field in SidebarView does the reverse, so at most
    // one of the two fields finds the edit.
    editor_ = new TextField(
        FieldRole::Edit,
        [reader]() -> InputState* {
            if (!reader->edit || std::holds_alternative<input_kind::AddFeed>(reader->edit->kind))
                return nullptr;
            return &*reader->edit;
        },
        viewport());
    editor_->hide();
    connect(editor_, &TextField::blurred, reader, &Reader::input_blurred);
    // Single-shot, because paint_over() starts it again only after a frame that drew a spinner.
    // Once no spinner is in view the repainting ends by itself.
    spinner_frames_ = new QTimer(this);
    spinner_frames_->setSingleShot(true);
    spinner_frames_->setInterval(kFrameMs);
    connect(spinner_frames_, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    reader->feeds_focus->bind(this);
    // Not a leak: the dragger makes the list its QObject parent and is deleted with it.
    new SidebarDragger(reader, this);
}

int FeedList::px(float base) const {
    return list_px(base);
}

std::size_t FeedList::row_count() const {
    return reader_->rows.size();
}

int FeedList::row_height() const {
    return px(26);
}

QColor FeedList::background() const {
    return theme::current().sidebar;
}

// The feed with this id, or null when the Reader does not list it. The pointer leads into the
// Reader's own vector, so use it at once and do not keep it across anything that may change the
// feeds.
const Feed* FeedList::feed(std::int64_t id) const {
    // The index is checked: the Reader may have read its lists again since the last refresh.
    const std::vector<Feed>& feeds = reader_->feeds;
    if (const auto found = by_id_.find(id);
        found != by_id_.end() && found->second < feeds.size() && feeds[found->second].id == id)
        return &feeds[found->second];
    // The index missed or was out of date, so the list is searched from the start.
    const auto listed =
        std::find_if(feeds.begin(), feeds.end(), [id](const Feed& f) { return f.id == id; });
    return listed == feeds.end() ? nullptr : &*listed;
}

// A row is selected either as the current row or, for feeds only, through its id in multi. Several
// rows can therefore be painted as selected at once.
bool FeedList::row_selected(std::size_t index) const {
    if (reader_->feed_row() == index)
        return true;
    const SidebarRow& row = reader_->rows[index];
    return row.kind == SidebarRow::Kind::Feed &&
           std::find(reader_->multi.begin(), reader_->multi.end(), row.id) != reader_->multi.end();
}

// Gives nullopt without an edit, for an add-feed edit, and for an edit whose row is not among the
// rows at present; place_editor() then hides the field.
std::optional<std::size_t> FeedList::edited_row() const {
    if (!reader_->edit)
        return std::nullopt;
    for (std::size_t index = 0; index < reader_->rows.size(); ++index) {
        if (names_row(*reader_->edit, reader_->rows[index]))
            return index;
    }
    return std::nullopt;
}

// The painting and the press that opens or closes a folder both use this rectangle, so the chevron
// reacts where it is drawn. In a row starting at 0 and 26 px high, the icon is at x 14, or 36 when
// nested, and 6 px below the top.
QRect FeedList::icon_rect(std::size_t index) const {
    const QRect row = row_rect(index);
    const SidebarRow& shown = reader_->rows[index];
    const int pad = shown.kind == SidebarRow::Kind::Feed && shown.folder_id ? kNestedPad : kRowPad;
    return {row.left() + kRowInset + pad, row.top() + (row.height() - kIconBox) / 2, kIconBox,
            kIconBox};
}

// The whole space for the name, before a count or spinner takes its share. QRect::right() is the
// last pixel inside, hence each + 1. In a 220 px wide row, a name that is not nested runs from 36
// to 206 and is 170 px wide. A row too narrow for any name gives width 0, not a negative one.
QRect FeedList::name_rect(std::size_t index) const {
    const QRect row = row_rect(index);
    const int left = icon_rect(index).right() + 1 + kGap;
    const int right = row.right() + 1 - kRowInset - kRowPad;
    return {left, row.top(), std::max(0, right - left), row.height()};
}

// Lets SidebarView hand the focus to the field; null while no name is being edited on screen.
TextField* FeedList::name_editor() const {
    return editor_->isVisible() ? editor_ : nullptr;
}

void FeedList::refresh() {
    by_id_.clear();
    // If an id comes twice, emplace keeps the first place, the same one that the search in feed()
    // would find.
    for (std::size_t index = 0; index < reader_->feeds.size(); ++index)
        by_id_.emplace(reader_->feeds[index].id, index);
    // The text size is set before place_editor() runs, since that takes the field's height from
    // its size hint.
    editor_->set_list_text(AppPreferences::instance().value().list_text);
    sync();
    place_editor();
    editor_->sync();
}

// Shows, moves or hides the name field to match the edit. It runs after each refresh, resize and
// scroll, because the rows are only painted and the field has to be put back over its row whenever
// they move.
void FeedList::place_editor() {
    const auto row = edited_row();
    if (!row) {
        if (editor_->isVisible()) {
            // Only this field's own binding is undone. When the edit has moved to the add row,
            // SidebarView::refresh() has already bound that field, and clearing it here would
            // leave the open edit without its focus target.
            if (reader_->edit_focus->widget() == editor_)
                reader_->edit_focus->bind(nullptr);
            editor_->hide();
        }
        return;
    }
    const QRect name = name_rect(*row);
    const int height = editor_->sizeHint().height();
    // The field keeps its own height and is centred on the row, so it may reach beyond it: a 30 px
    // field on a 26 px row starts 2 px above the row.
    editor_->setGeometry(name.left(), name.top() + (name.height() - height) / 2, name.width(),
                         height);
    // Binding happens only when the field appears; a scroll or resize just moves it.
    if (!editor_->isVisible()) {
        editor_->show();
        reader_->edit_focus->bind(editor_);
    }
}

void FeedList::resizeEvent(QResizeEvent* event) {
    FixedRowList::resizeEvent(event);
    place_editor();
}

void FeedList::scrollContentsBy(int dx, int dy) {
    FixedRowList::scrollContentsBy(dx, dy);
    place_editor();
}

// Paints from back to front: the fill, the icon, the spinner or count, and last the name. The name
// comes last because the part to its right first cuts down the space it may use.
void FeedList::paint_row(QPainter& painter, std::size_t index, const QRect& rect) {
    const Theme& palette = theme::current();
    const SidebarRow& row = reader_->rows[index];
    const bool selected = row_selected(index);
    const bool focused = hasFocus();
    const bool hovered = hovered_row() == index;
    const bool edited = reader_->edit && names_row(*reader_->edit, row);
    const Feed* shown = row.kind == SidebarRow::Kind::Feed ? feed(row.id) : nullptr;
    painter.setRenderHint(QPainter::Antialiasing);

    // The row box.
    const QRectF box = QRectF(rect).adjusted(kRowInset, 0, -kRowInset, 0);
    QColor fill;
    // Selection wins over hover, so a selected row looks the same with the pointer on it.
    if (selected)
        fill = focused ? palette.selection : palette.selection_inactive;
    else if (hovered)
        fill = hover_look(HoverStyle::Plain).background;
    if (fill.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 6, 6);
    }
    // White ink is for the focused selection alone; a selected row in a list without the focus
    // keeps the normal colours on its paler fill.
    const bool bright = selected && focused;
    const QColor icon_colour = bright ? white() : palette.icon;

    // The icon box.
    const QRect icon = icon_rect(index);
    switch (row.kind) {
        case SidebarRow::Kind::All:
            icons::paint(painter, QRectF(icon).adjusted(0.5, 0.5, -0.5, -0.5),
                         "icons/all-items.svg", icon_colour);
            break;
        case SidebarRow::Kind::Today:
            icons::paint(painter, QRectF(icon).adjusted(0.5, 0.5, -0.5, -0.5), "icons/today.svg",
                         icon_colour);
            break;
        case SidebarRow::Kind::Folder: {
            // hovered_row() tells only the row, while the chevron lights up just under the
            // pointer, so the pointer's place is asked for here.
            const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
            if (hovered && icon.contains(pointer)) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(hover_look(HoverStyle::Chevron).background);
                painter.drawRoundedRect(QRectF(icon), 4, 4);
            }
            // A folder that is not in the Reader's list is drawn closed.
            bool open = false;
            for (const Folder& folder : reader_->folders) {
                if (folder.id == row.id)
                    open = folder.expanded;
            }
            icons::paint(painter, QRectF(icon).adjusted(1.5, 1.5, -1.5, -1.5),
                         open ? "icons/chevron-down.svg" : "icons/chevron-right.svg", icon_colour);
            break;
        }
        case SidebarRow::Kind::Feed: {
            // The icon is used only for a feed that is still listed and has a usable image.
            // Everything else gets the tile, and a feed no longer listed has an empty title there,
            // which gives the bullet.
            const auto image = shown ? reader_->icons.find(row.id) : reader_->icons.end();
            if (image != reader_->icons.end() && !image->second.isNull()) {
                // The rounded clip must end with the icon; without save and restore it would also
                // cut away the count and the name painted afterwards.
                painter.save();
                QPainterPath clip;
                clip.addRoundedRect(QRectF(icon), 3, 3);
                painter.setClipPath(clip);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(QRectF(icon), image->second);
                painter.restore();
            } else {
                painter.setPen(Qt::NoPen);
                painter.setBrush(palette.avatar_background);
                painter.drawRoundedRect(QRectF(icon), 3, 3);
                QFont tile = font();
                // A fixed size, since the icon box does not grow with the list's text either.
                tile.setPixelSize(9);
                tile.setWeight(QFont::DemiBold);
                painter.setFont(tile);
                painter.setPen(palette.avatar_text);
                painter.drawText(icon, Qt::AlignCenter,
                                 sidebar::letter_tile(shown ? shown->title : std::string()));
            }
            break;
        }
    }

    // The third part: a spinner while refreshing, else the count.
    QRect name = name_rect(index);
    const bool searching = !reader_->query.empty();
    // The spinner takes the count's place. With a name space from 36 to 206 it sits at 196 to 206,
    // and after the gap of 8 the name has to end at 188.
    if (sidebar::row_refreshing(row, reader_->feeds, reader_->queued)) {
        const QRectF spin(name.right() + 1 - kSpinnerSize, rect.top() + (rect.height() - 10) / 2.0,
                          kSpinnerSize, kSpinnerSize);
        paint_spinner(painter, spin, bright ? white() : palette.text_muted,
                      spinner_angle({QStringLiteral("refreshing"), static_cast<int>(index)}));
        // Tells paint_over() that another frame is needed.
        spinning_ = true;
        name.setRight(static_cast<int>(spin.left()) - kGap - 1);
    } else if (!edited) {
        // During a search both the map and Today's number come from the search; a null map is what
        // makes row_count() add up unread items.
        const std::int64_t count =
            sidebar::row_count(row, reader_->feeds, searching ? &reader_->search_counts : nullptr,
                               searching ? reader_->search_today : reader_->today_unread);
        // A count of 0 is not drawn, and the name then keeps the full width.
        if (count != 0) {
            QFont small = font();
            small.setPixelSize(px(11));
            painter.setFont(small);
            painter.setPen(bright ? white(0xC0) : palette.text_muted);
            const QString text = QString::number(count);
            // Rounded up: a width rounded down would clip the last digit.
            const auto width = static_cast<int>(
                std::ceil(QFontMetricsF(small, painter.device()).horizontalAdvance(text)));
            const QRect place(name.right() + 1 - width, rect.top(), width, rect.height());
            painter.drawText(place, Qt::AlignVCenter | Qt::AlignLeft, text);
            // The name ends a gap before the number, so a longer count leaves less room for the
            // title.
            name.setRight(place.left() - kGap - 1);
        }
    }

    // The name, unless the edit field stands in its place.
    if (edited)
        return;
    QFont text_font = font();
    text_font.setPixelSize(px(13));
    if (row.kind == SidebarRow::Kind::All || row.kind == SidebarRow::Kind::Today)
        text_font.setWeight(QFont::DemiBold);
    painter.setFont(text_font);
    QColor ink = palette.text;
    // The error colour is for unselected rows only. A selected feed with an error has its name in
    // white or the normal text colour, which suit the selection's fill.
    if (bright)
        ink = white();
    else if (shown && shown->error && !selected)
        ink = palette.error;
    painter.setPen(ink);
    const QString title = QString::fromStdString(reader_->feed_title(row.filter()));
    painter.drawText(name, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     fitted_text(title, text_font, name.width(), painter.device()));
}

// Works with what painting the rows left behind: spinning_ is taken back and turned into one timer
// shot, and the repaint sets it again while a spinner is still drawn. After that it draws the mark
// that shows where a dragged row would land.
void FeedList::paint_over(QPainter& painter) {
    if (spinning_) {
        spinning_ = false;
        spinner_frames_->start();
    }
    if (!reader_->drop_target)
        return;
    const DropIndicator& drop = reader_->drop_target->second;
    // A target may have been set while there were more rows, so its index is checked before use.
    if (drop.row >= reader_->rows.size())
        return;
    const QRect rect = row_rect(drop.row);
    const QColor accent = theme::current().accent;
    painter.setRenderHint(QPainter::Antialiasing);
    // Dropping into a row outlines the whole row; dropping beside it draws a line instead.
    if (drop.into) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(accent, 2));
        painter.drawRoundedRect(QRectF(rect).adjusted(kRowInset + 1, 1, -kRowInset - 1, -1), 6, 6);
        return;
    }
    // These are the left edges of a nested icon (8 + 28) and of any other (8 + 6), so the start of
    // the line shows at which level the row will land.
    const int left = drop.nested ? 36 : 14;
    // The 2 px line lies across the border between two rows. With 26 px rows, a drop after the row
    // at 26 draws at 51, and a drop before the row at 52 also draws at 51, so both show the same
    // line.
    const qreal top = drop.after ? rect.bottom() + 1 + 1 - 2 : rect.top() - 1;
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    painter.drawRoundedRect(QRectF(rect.left() + left, top, rect.width() - left - 14, 2), 1, 1);
}

// Returns true for the two presses dealt with here: one on the row being edited, which does
// nothing, and one on a folder's chevron. Other presses are left to the list.
bool FeedList::row_pressed(std::size_t index, QPoint point, int) {
    // A copy and not a reference, so it stays valid if toggling the folder rebuilds the rows.
    const SidebarRow row = reader_->rows[index];
    if (reader_->edit && names_row(*reader_->edit, row))
        return true;
    if (row.kind == SidebarRow::Kind::Folder && icon_rect(index).contains(point)) {
        reader_->toggle_folder(row.id);
        return true;
    }
    return false;
}

void FeedList::row_clicked(std::size_t index, Qt::KeyboardModifiers modifiers, int count) {
    // The index is checked because the rows may have become fewer between the press and the click.
    // The edited row ignores clicks, so a click beside its field does not select it.
    if (index >= reader_->rows.size() ||
        (reader_->edit && names_row(*reader_->edit, reader_->rows[index])))
        return;
    RowClick click;
    click.shift = modifiers & Qt::ShiftModifier;
    // On macOS Qt reports the Command key as ControlModifier; on other platforms this is Ctrl.
    click.command = modifiers & Qt::ControlModifier;
    click.count = count;
    reader_->click_row(index, click);
}

// Without an index the press hit no row and concerns the sidebar as a whole. On the row being
// edited it is ignored.
void FeedList::right_pressed(std::optional<std::size_t> index, QPointF root_point) {
    if (!index) {
        reader_->right_press_sidebar(root_point);
        return;
    }
    if (reader_->edit && names_row(*reader_->edit, reader_->rows[*index]))
        return;
    reader_->right_press_row(*index, root_point);
}

// Only the name of a feed of kind Page has a tip. Other places, and a feed no longer listed, give
// an empty text.
QString FeedList::row_tooltip(std::size_t index, QPoint point) {
    const SidebarRow& row = reader_->rows[index];
    if (row.kind != SidebarRow::Kind::Feed || !name_rect(index).contains(point))
        return {};
    const Feed* shown = feed(row.id);
    if (!shown || shown->kind != FeedKind::Page)
        return {};
    return QStringLiteral("Followed from its page (no feed)");
}

// Handles the actions that make sense only with the list focused. False means the action was not
// used, which leaves it to the widgets around the list, up to the root view with its window-level
// actions.
bool FeedList::handle_action(Action action) {
    switch (action) {
        case Action::FocusItems:
            reader_->focus_items();
            return true;
        case Action::ToggleFolder:
            reader_->toggle_current_folder();
            return true;
        case Action::ExtendUp:
            reader_->extend_selection_by(-1);
            return true;
        case Action::ExtendDown:
            reader_->extend_selection_by(1);
            return true;
        case Action::ExpandOrFocusItems:
            reader_->expand_or_focus_items();
            return true;
        case Action::CollapseOrParent:
            reader_->collapse_or_parent();
            return true;
        case Action::Rename:
            // The rename applies to what the Reader currently shows, not to the feeds selected in
            // multi.
            reader_->start_rename(reader_->filter);
            return true;
        case Action::Unsubscribe:
            reader_->unsubscribe();
            return true;
        default:
            return false;
    }
}

// ---- SidebarView

SidebarView::SidebarView(Reader* reader, QWidget* parent) : QWidget(parent), reader_(reader) {
    setObjectName(QStringLiteral("sidebar"));
    // The parts are added from top to bottom. Only the list gets a stretch factor, so it takes up
    // the height that the others leave.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 1, 0);  // the right border
    column->setSpacing(0);

    auto* strip = new TitleStrip(this);
    strip->setObjectName(QStringLiteral("sidebar-titlebar"));
    strip->setFixedHeight(40);
    column->addWidget(strip);

    auto* header = new QWidget(this);
    auto* header_row = new QHBoxLayout(header);
    header_row->setContentsMargins(14, 0, 8, 8);
    header_row->setSpacing(4);
    auto* feeds_label = new TextLabel(QStringLiteral("FEEDS"), &Theme::text_muted, 12, header);
    header_row->addWidget(feeds_label, 1);
    auto* mark_read = svg_button_in(QStringLiteral("mark-everything-read"), "icons/mark-read.svg",
                                    &Theme::text_muted, &Theme::text, header);
    set_tooltip(mark_read, QStringLiteral("Mark All as Read"));
    auto* refresh_all = icon_button(QStringLiteral("refresh-all"), QStringLiteral("↻"), header);
    set_tooltip(refresh_all, QStringLiteral("Refresh All"));
    auto* new_folder = new NewFolderButton(header);
    auto* add_feed = icon_button(QStringLiteral("add-feed"), QStringLiteral("+"), header);
    set_tooltip(add_feed, QStringLiteral("Add Feed"));
    // The casts give the braced list one element type, as the buttons belong to different classes.
    for (QWidget* button : {static_cast<QWidget*>(mark_read), static_cast<QWidget*>(refresh_all),
                            static_cast<QWidget*>(new_folder), static_cast<QWidget*>(add_feed)})
        header_row->addWidget(button);
    column->addWidget(header);

    auto* search_row = new QWidget(this);
    auto* search_layout = new QHBoxLayout(search_row);
    search_layout->setContentsMargins(8, 0, 8, 12);
    search_ = new TextField(
        FieldRole::Search, [reader] { return &reader->search; }, search_row);
    search_->set_placeholder(QStringLiteral("Search"));
    search_layout->addWidget(search_);
    column->addWidget(search_row);
    // The search field is always there, so one binding is enough; edit_focus changes between two
    // fields and is bound in refresh() and FeedList::place_editor().
    reader->search_focus->bind(search_);
    connect(search_, &TextField::edited, reader, &Reader::run_search);
    connect(search_, &TextField::clear_requested, reader, &Reader::clear_search);

    add_row_ = new QWidget(this);
    auto* add_layout = new QVBoxLayout(add_row_);
    add_layout->setContentsMargins(8, 0, 8, 8);
    add_layout->setSpacing(4);
    // Finds the edit only when it is an add-feed edit, the reverse of the field in FeedList.
    add_field_ = new TextField(
        FieldRole::Edit,
        [reader]() -> InputState* {
            if (!reader->edit || !std::holds_alternative<input_kind::AddFeed>(reader->edit->kind))
                return nullptr;
            return &*reader->edit;
        },
        add_row_);
    add_layout->addWidget(add_field_);
    connect(add_field_, &TextField::blurred, reader, &Reader::input_blurred);
    connect(add_field_, &TextField::refused, reader, &Reader::still_adding);
    auto* adding_box = new QWidget(add_row_);
    auto* adding_layout = new QHBoxLayout(adding_box);
    adding_layout->setContentsMargins(4, 0, 4, 0);
    adding_ = new TextLabel(QStringLiteral("Adding…"), &Theme::text_muted, 12, adding_box);
    adding_layout->addWidget(adding_);
    add_layout->addWidget(adding_box);
    add_row_->hide();
    column->addWidget(add_row_);

    list_ = new FeedList(reader, this);
    column->addWidget(list_, 1);
    now_playing_ = new NowPlayingStrip(reader, this);
    column->addWidget(now_playing_);

    // A child of the list but in no layout, since it has to float just below the painted rows.
    // place_empty_state() positions it, on each refresh and, through the event filter installed
    // below, on each resize of the list.
    empty_ = new QWidget(list_);
    empty_->setObjectName(QStringLiteral("feeds-empty"));
    auto* empty_layout = new QVBoxLayout(empty_);
    empty_layout->setContentsMargins(12, 0, 12, 0);
    empty_layout->setSpacing(8);
    empty_layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    empty_text_ = new TextLabel(QStringLiteral("No feeds yet"), &Theme::text_muted, 14, empty_);
    empty_text_->setObjectName(QStringLiteral("feeds-empty-text"));
    empty_layout->addWidget(empty_text_);
    auto* empty_buttons = new QHBoxLayout;
    empty_buttons_ = empty_buttons;
    empty_buttons->setSpacing(8);
    auto* add_button =
        text_button(QStringLiteral("add-feed-button"), QStringLiteral("Add Feed"), true, empty_);
    auto* import_button =
        text_button(QStringLiteral("import-button"), QStringLiteral("Import OPML"), false, empty_);
    empty_import_ = import_button;
    empty_buttons->addWidget(add_button);
    empty_buttons->addWidget(import_button);
    empty_buttons->addStretch(1);
    empty_layout->addLayout(empty_buttons);
    empty_->hide();
    list_->installEventFilter(this);

    // The buttons do what their actions do.
    const auto dispatching = [this](QAbstractButton* button, Action action) {
        // The button and the action are captured by value, because the parameters are gone by the
        // time of a click.
        connect(button, &QAbstractButton::clicked, this,
                [button, action] { dispatch_action(action, button); });
    };
    dispatching(refresh_all, Action::RefreshAll);
    dispatching(new_folder, Action::NewFolder);
    dispatching(add_feed, Action::AddFeed);
    dispatching(add_button, Action::AddFeed);
    dispatching(import_button, Action::ImportOpml);
    // Always covers everything, whatever the sidebar has selected.
    connect(mark_read, &QAbstractButton::clicked, this,
            [reader] { reader->mark_all_read(ListFilter::all()); });
}

// Brings all parts in line with the Reader. The add row opens before list_->refresh() can hide the
// name field, and closes only after the name field has had its chance to take the focus.
void SidebarView::refresh() {
    const std::uint8_t list_text = AppPreferences::instance().value().list_text;
    search_->set_list_text(list_text);
    add_field_->set_list_text(list_text);

    // The edit field is either the add row's field or a row's name. When it moves from one to
    // the other while it has the focus, the new one takes the focus before the old one hides:
    // hiding a focused widget would hand the focus to some other part of the window first,
    // which the edit field just opened would take for a blur.
    const bool edit_focused = reader_->edit_focus->is_focused();
    const bool adding =
        reader_->edit && std::holds_alternative<input_kind::AddFeed>(reader_->edit->kind);
    if (adding) {
        // With a target folder the placeholder names it; without one, or if that folder is not
        // listed, the plain text stays.
        const auto& into = std::get<input_kind::AddFeed>(reader_->edit->kind).folder_id;
        QString placeholder = QStringLiteral("Feed or site URL");
        for (const Folder& folder : reader_->folders) {
            if (into && folder.id == *into)
                placeholder = QStringLiteral("Feed or site URL, into %1")
                                  .arg(QString::fromStdString(folder.name));
        }
        add_field_->set_placeholder(placeholder);
        // The label's whole box is shown or hidden, so its row takes no height while nothing is
        // being added.
        adding_->parentWidget()->setVisible(reader_->edit->busy);
        // As with the name field, the binding is made only when the row appears, not on each
        // refresh.
        if (!add_row_->isVisible()) {
            add_row_->show();
            reader_->edit_focus->bind(add_field_);
        }
        if (edit_focused && !add_field_->hasFocus())
            add_field_->focus_field();
    }
    search_->sync();
    add_field_->sync();

    // An open add row counts as content, so the message makes way while the first address is being
    // typed.
    const bool empty = reader_->feeds.empty() && reader_->folders.empty() && !adding;
    empty_->setVisible(empty);
    // The subscriptions of an import are listed once it ends; until then the list says it runs.
    empty_text_->set_text(reader_->importing ? QStringLiteral("Importing…")
                                             : QStringLiteral("No feeds yet"));
    empty_import_->setEnabled(!reader_->importing);
    // The list goes first, as the empty state is placed under its last row and the name field has
    // to be in place for the focus below.
    list_->refresh();
    place_empty_state();
    // The hand-over in the other direction, from the add row to a row's name, while the add row is
    // still visible.
    if (TextField* name = list_->name_editor(); name && edit_focused && !name->hasFocus())
        name->focus_field();

    if (!adding && add_row_->isVisible()) {
        // By now the list may have bound its name field, and that binding has to stay.
        if (reader_->edit_focus->widget() == add_field_)
            reader_->edit_focus->bind(nullptr);
        add_row_->hide();
    }
    now_playing_->refresh();
}

void SidebarView::place_empty_state() {
    // Under the rows the list shows even without subscriptions (Today and All Items), at the
    // height they have at the present text size.
    int top = 0;
    // row_rect() counts from the viewport while the message is placed in the list, so the
    // viewport's own offset is added. With the viewport at 0 and two 26 px rows, bottom() is 51
    // and the message starts at 51 + 1 + 8 = 60.
    if (const std::size_t rows = reader_->rows.size(); rows > 0)
        top = list_->viewport()->geometry().top() + list_->row_rect(rows - 1).bottom() + 1 +
              kEmptyGap;
    // The buttons go one under the other when the pane is too narrow for both side by side.
    const QMargins margins = empty_->layout()->contentsMargins();
    // The width that both buttons need side by side. Buttons of 80 and 110 px need 8 + 12 + 12 +
    // 190 = 222 px, so in a list 219 px wide they are stacked.
    int row = empty_buttons_->spacing() + margins.left() + margins.right();
    for (int i = 0; i < empty_buttons_->count(); ++i) {
        // The stretch at the end has no widget and adds no width.
        if (QWidget* button = empty_buttons_->itemAt(i)->widget())
            row += button->sizeHint().width();
    }
    empty_buttons_->setDirection(row > list_->width() ? QBoxLayout::TopToBottom
                                                      : QBoxLayout::LeftToRight);
    empty_->layout()->invalidate();  // the height asked for below follows the new direction
    empty_->setGeometry(0, top, list_->width(), empty_->sizeHint().height());
    // Keeps the message above the viewport, which shares the same parent and fills the list.
    empty_->raise();
}

// The list can change size without a refresh, for example when the add row opens or a pane is
// dragged. The event is only watched and still reaches the list.
bool SidebarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::Resize)
        place_empty_state();
    return QWidget::eventFilter(watched, event);
}

void SidebarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Theme& palette = theme::current();
    painter.fillRect(rect(), palette.sidebar);
    // The layout's right margin of 1 keeps the child widgets off this column of pixels; a wider
    // border needs a wider margin.
    painter.fillRect(width() - 1, 0, 1, height(), palette.border);
}

}  // namespace vantrel
