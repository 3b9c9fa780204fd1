/*
 * Lays out the root widget of the window and keeps it in step with the Reader: sidebar, item list,
 * reading pane, update and notice bars, resize handles, and a menu overlay on top. State lives in
 * the Reader. When it or the preferences signal a change, `refresh` sets texts and visibility,
 * then calls `relayout`, which places the children by hand from `layout::pane_widths`. A window
 * resize runs `relayout` alone. Drags on the handles go the other way, through the clamping
 * functions in `layout` into the Reader's stored widths, and key actions are passed on to Reader
 * methods by `handle_action`.
 */
#include "window/views/main_view.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QBoxLayout>
#include <QPainter>
#include <QResizeEvent>

#include "vantrel/app_update/app_update.h"
#include "vantrel/base/product.h"
#include "window/look/app_preferences.h"
#include "window/look/theme.h"
#include "window/reader/reader.h"
#include "window/views/context_menu.h"
#include "window/views/item_list_view.h"
#include "window/views/sidebar_view.h"
#include "window/widgets/buttons.h"
#include "window/widgets/pane_parts.h"
#include "window/widgets/spinner.h"
#include "window/widgets/text_field.h"
#include "window/widgets/tooltip.h"

namespace vantrel {

namespace layout {

namespace {

constexpr float kSidebarMin = 140;
// The two maximums limit what a drag can store. `pane_widths` does not apply them, so a larger
// stored width is shown as it is if the window has room.
constexpr float kSidebarMax = 600;
constexpr float kListMin = 240;
constexpr float kListMax = 560;
constexpr float kReadingMin = 320;
// Equal to kListMin + kReadingMin (240 + 320), so it has to change along with either of them.
constexpr float kRoomRightOfSidebar = 560;  // the least list and reading pane together

}  // namespace

// Fits the stored widths into the window without changing them, so a pane squeezed by a narrow
// window gets its width back when the window grows. The sidebar is settled first, the list from
// what is left, and the reading pane takes the remainder. With width 1000, sidebar 300 and list
// 400, the sidebar stays 300, the list is cut to 1000 - 300 - 320 = 380 and 320 is left for
// reading.
PaneWidths pane_widths(float width, bool sidebar_visible, float sidebar_width, float list_width,
                       bool item_open) {
    PaneWidths shown;
    // The minimum is applied last and so wins over the room on the right: at width 600 the room
    // allows only 40, and the sidebar still gets 140. The list below follows the same rule, so in
    // a narrow window it is the reading pane that drops under its minimum.
    if (sidebar_visible)
        shown.sidebar = std::max(std::min(sidebar_width, width - kRoomRightOfSidebar), kSidebarMin);
    const float list =
        std::max(std::min(list_width, width - shown.sidebar - kReadingMin), kListMin);
    // Without an open item the list fills everything right of the sidebar, and the stored list
    // width plays no part.
    if (item_open) {
        shown.list = list;
        shown.reading = width - shown.sidebar - list;
    } else {
        shown.list = width - shown.sidebar;
    }
    return shown;
}

// The sidebar starts at the window's left edge, so the pointer's x is the wanted width itself. At
// width 1000 the upper limit is min(440, 600) = 440, and a pointer at 500 gives 440.
float sidebar_drag(float width, float x) {
    float upper = std::min(width - kRoomRightOfSidebar, kSidebarMax);
    // std::clamp needs its lower bound not to exceed its upper one. At width 650 the upper limit
    // would be 90; raised to 140, it makes every x give 140.
    if (upper < kSidebarMin)
        upper = kSidebarMin;
    return std::clamp(x, kSidebarMin, upper);
}

// Takes x in window coordinates and subtracts the sidebar to get the list's width. With width 1000
// and a sidebar of 300, the limit is min(380, 560) = 380, and a pointer at 620 gives 320.
float list_drag(float width, float shown_sidebar, float x) {
    float upper = std::min(width - shown_sidebar - kReadingMin, kListMax);
    // Keeps the bounds of std::clamp in order, as in `sidebar_drag`.
    if (upper < kListMin)
        upper = kListMin;
    return std::clamp(x - shown_sidebar, kListMin, upper);
}

}  // namespace layout

namespace {

constexpr int kToggleX = 78;
constexpr int kToggleY = 10;

// A bar at the top of the content column: its parts in a row 8 px apart, 10 px below its top
// edge and above the 1 px line along its bottom, 16 px in from its sides.
PaneBox* bar(const QString& id, ThemeColour background, QWidget* parent) {
    auto* box = new PaneBox(background, PaneBox::Bottom, parent);
    box->setObjectName(id);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(16, 10, 16, 11);
    row->setSpacing(8);
    return box;
}

// The height the bar's layout asks for, so `relayout` can place a bar that has not had a geometry
// yet.
int bar_height(QWidget* bar) {
    return bar->sizeHint().height();
}

}  // namespace

// Builds every child once; later changes only show, hide, fill or move them. Both bars start
// hidden and are brought up by `refresh` when the Reader has something for them.
MainView::MainView(Reader* reader, QWidget* parent) : QWidget(parent), reader_(reader) {
    setObjectName(QStringLiteral("root"));
    set_key_context(this, KeyContext::FeedReader);
    reader->root_focus->bind(this);
    // Focused only when asked: a click on a button or an empty part of the window leaves the
    // focus (and so the key context) where it was.
    setFocusPolicy(Qt::NoFocus);

    sidebar_ = new SidebarView(reader, this);
    item_list_ = new ItemListView(reader, this);
    reading_area_ = new QWidget(this);
    reading_area_->setObjectName(QStringLiteral("reading-pane"));
    reading_area_->hide();

    update_ = bar(QStringLiteral("update"), &Theme::surface, this);
    // The cast relies on `bar` having installed a QHBoxLayout on the box.
    auto* update_row = static_cast<QHBoxLayout*>(update_->layout());
    installing_ = spinner({QStringLiteral("installing-update")}, &Theme::text_muted, 14, update_);
    update_row->addWidget(installing_);
    update_text_ = new TextLabel({}, &Theme::text, 14, update_);
    update_text_->setObjectName(QStringLiteral("update-text"));
    update_text_->set_elide(true);
    // The stretch of 1 gives the text all the spare width, which keeps the buttons at the right
    // end; a text that is still too long is elided.
    update_row->addWidget(update_text_, 1);
    install_ = text_button(QStringLiteral("install-update"), QStringLiteral("Install and Relaunch"),
                           true, update_);
    later_ = text_button(QStringLiteral("later"), QStringLiteral("Later"), false, update_);
    update_row->addWidget(install_);
    update_row->addWidget(later_);
    connect(install_, &QAbstractButton::clicked, reader, &Reader::install_update);
    connect(later_, &QAbstractButton::clicked, reader, &Reader::dismiss_update);
    update_->hide();

    notice_ = bar(QStringLiteral("notice"), &Theme::surface, this);
    auto* notice_row = static_cast<QHBoxLayout*>(notice_->layout());
    importing_ = spinner({QStringLiteral("importing-opml")}, &Theme::text_muted, 14, notice_);
    importing_->hide();
    notice_row->addWidget(importing_);
    notice_text_ = new TextLabel({}, &Theme::text, 14, notice_);
    notice_text_->setObjectName(QStringLiteral("notice-text"));
    notice_text_->set_elide(true);
    notice_row->addWidget(notice_text_, 1);
    dismiss_notice_ = icon_button(QStringLiteral("dismiss-notice"), QStringLiteral("×"), notice_);
    // Hidden while an import runs, keeping its room so that the bar keeps its height.
    QSizePolicy keep = dismiss_notice_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    dismiss_notice_->setSizePolicy(keep);
    notice_row->addWidget(dismiss_notice_);
    connect(dismiss_notice_, &QAbstractButton::clicked, this, [this] { reader_->close_notice(); });
    notice_->hide();

    sidebar_handle_ = new ResizeHandle(QStringLiteral("sidebar-resize-handle"), this);
    list_handle_ = new ResizeHandle(QStringLiteral("list-resize-handle"), this);
    // The handle reports a global position, which has to be mapped into this widget before its x
    // can be measured from the window's left edge.
    connect(sidebar_handle_, &ResizeHandle::dragged, this, [this](QPoint global) {
        const float wanted = layout::sidebar_drag(static_cast<float>(width()),
                                                  static_cast<float>(mapFromGlobal(global).x()));
        reader_->resize_sidebar(wanted);
    });
    // A reset stores the default without the drag's limits; `pane_widths` still fits it to the
    // window when it is shown.
    connect(sidebar_handle_, &ResizeHandle::reset, this,
            [this] { reader_->resize_sidebar(layout::kSidebarDefault); });
    connect(list_handle_, &ResizeHandle::dragged, this, [this](QPoint global) {
        // Asked for the sidebar width as shown, which is 0 while the sidebar is hidden whatever
        // `sidebar_width` holds. The last argument affects only the list and reading widths, not
        // the one used here.
        const auto shown =
            layout::pane_widths(static_cast<float>(width()), reader_->sidebar_visible,
                                reader_->sidebar_width, reader_->list_width, true);
        const float wanted = layout::list_drag(static_cast<float>(width()), shown.sidebar,
                                               static_cast<float>(mapFromGlobal(global).x()));
        reader_->resize_list(wanted);
    });
    connect(list_handle_, &ResizeHandle::reset, this,
            [this] { reader_->resize_list(layout::kListDefault); });

    sidebar_toggle_ = svg_button_in(QStringLiteral("sidebar-toggle"), "icons/sidebar.svg",
                                    &Theme::text_muted, &Theme::text, this);
    set_tooltip(sidebar_toggle_, QStringLiteral("Toggle Sidebar"));
    connect(sidebar_toggle_, &QAbstractButton::clicked, this,
            [this] { dispatch_action(Action::ToggleSidebar, sidebar_toggle_); });

    set_menu_overlay(new ContextMenu(reader, this));

    connect(reader, &Reader::changed, this, &MainView::refresh);
    connect(&AppPreferences::instance(), &AppPreferences::replaced, this, &MainView::refresh);
    // Has to come after all the children are created, since `refresh` and `relayout` use them
    // without checking for null.
    refresh();
}

// Puts the pane inside the reading area, whose visibility then governs whether it is seen. The
// geometry is set here because no `relayout` follows; later ones keep it filling the area.
void MainView::set_reading_pane(QWidget* pane) {
    reading_pane_ = pane;
    pane->setParent(reading_area_);
    pane->setGeometry(reading_area_->rect());
    // Qt hides a widget when it gets a new parent, so it has to be shown again.
    pane->show();
}

// Only places the overlay above its siblings; it is not shown or sized here. `relayout` raises it
// again after raising the handles and the toggle.
void MainView::set_menu_overlay(QWidget* overlay) {
    menu_overlay_ = overlay;
    overlay->setParent(this);
    overlay->raise();
}

// Shows the update bar for the Available and Installing states and hides it for every other. The
// buttons belong to the first and the spinner to the second, so an install under way cannot be
// started again or put off from here.
void MainView::refresh_banner() {
    const UpdateState& update = reader_->update;
    const bool available = update.kind == UpdateState::Kind::Available;
    const bool installing = update.kind == UpdateState::Kind::Installing;
    update_->setVisible(available || installing);
    if (!available && !installing)
        return;
    installing_->setVisible(installing);
    install_->setVisible(available);
    later_->setVisible(available);
    // The offered version comes with the update; the one being installed is kept on its own.
    const std::string& version =
        available && update.available ? update.available->version : update.version;
    const QString product = QString::fromUtf8(kProductName.data(), kProductName.size());
    const QString shown = QString::fromStdString(version);
    // Both values are filled in by one `arg` call, so a "%2" inside the first would not be taken
    // for a placeholder.
    update_text_->set_text(available ? QStringLiteral("%1 %2 is available.").arg(product, shown)
                                     : QStringLiteral("Installing %1 %2…").arg(product, shown));
}

// Reads the whole state again on each call instead of tracking what changed. Visibility and bar
// texts must be settled before `relayout` at the end, which reserves room according to them.
void MainView::refresh() {
    const Preferences& prefs = AppPreferences::instance().value();
    QFont list_font = preference_font(prefs.list_font);
    // Only the family is compared, so a refresh that leaves it alone does not set the font again
    // and send a font change through all the children.
    if (font().family() != list_font.family())
        setFont(list_font);

    refresh_banner();
    // An OPML import under way takes the notice bar, with a spinner, until its summary.
    importing_->setVisible(reader_->importing.has_value());
    dismiss_notice_->setVisible(!reader_->importing);
    // An import goes before a notice: a notice held by the Reader meanwhile is not shown until a
    // refresh finds the import gone.
    if (reader_->importing) {
        const Reader::ImportProgress& progress = *reader_->importing;
        QString text =
            progress.path.empty()
                ? QStringLiteral("Finishing an earlier import…")
                : QStringLiteral("Importing %1…").arg(QString::fromStdString(progress.path));
        // Without a total the text has no counts. With done 3, total 12 and path "a.opml" it reads
        // "Importing 3 of 12 feeds from a.opml…". The number is filled in first, then the feed
        // count and the path together, so a "%3" in the count or path is not expanded.
        if (progress.total > 0) {
            text = QStringLiteral("Importing %1 of %2 from %3…")
                       .arg(progress.done)
                       .arg(QString::fromStdString(progress.total == 1
                                                       ? std::string("1 feed")
                                                       : std::to_string(progress.total) + " feeds"),
                            QString::fromStdString(progress.path));
        }
        // Said first, and short enough that the count shows in the narrowest window: a long
        // path is cut short at the end.
        if (progress.waiting) {
            // The text now follows a semicolon, so its capital goes: "Database busy in another
            // program; importing 3 of 12…". It is never empty here, as each form above begins with
            // a word.
            text[0] = text[0].toLower();
            text = QStringLiteral("Database busy in another program; %1").arg(text);
        }
        notice_->set_background(ThemeColour(&Theme::surface));
        notice_text_->set_colour(ThemeColour(&Theme::text));
        notice_text_->set_text(text);
        // The label is elided, so the tooltip carries the full text.
        set_tooltip(notice_text_, text);
        notice_->show();
    } else if (reader_->notice) {
        const Notice& notice = *reader_->notice;
        notice_->set_background(notice.is_error ? ThemeColour(&Theme::error_background)
                                                : ThemeColour(&Theme::surface));
        notice_text_->set_colour(notice.is_error ? ThemeColour(&Theme::error)
                                                 : ThemeColour(&Theme::text));
        notice_text_->set_text(QString::fromStdString(notice.text));
        set_tooltip(notice_text_, QString::fromStdString(notice.text));
        notice_->show();
    } else {
        notice_->hide();
    }

    // A selected item is what counts as open: it shows the reading area and its handle, and makes
    // the list give up the rest of the row.
    const bool item_open = reader_->selected.has_value();
    sidebar_->setVisible(reader_->sidebar_visible);
    sidebar_handle_->setVisible(reader_->sidebar_visible);
    reading_area_->setVisible(item_open);
    list_handle_->setVisible(item_open);
    sidebar_->refresh();
    item_list_->refresh(item_open);
    relayout();
    update();
}

// Places everything by hand: the sidebar over the full height at the left, the bars stacked at the
// top of the column beside it, then the list and reading area in the height left over. It ends by
// restoring the stacking order.
void MainView::relayout() {
    const int width = this->width();
    const int height = this->height();
    const auto shown = layout::pane_widths(static_cast<float>(width), reader_->sidebar_visible,
                                           reader_->sidebar_width, reader_->list_width,
                                           reader_->selected.has_value());
    const int sidebar = static_cast<int>(std::lround(shown.sidebar));
    const int list = static_cast<int>(std::lround(shown.list));
    if (reader_->sidebar_visible) {
        sidebar_->setGeometry(0, 0, sidebar, height);
        sidebar_handle_->setGeometry(sidebar - ResizeHandle::kWidth, 0, ResizeHandle::kWidth,
                                     height);
    }
    const int column = width - sidebar;
    int top = 0;
    // isVisibleTo asks whether the bar would show if this widget did. isVisible would be false
    // until the window itself is shown, and the layout made in the constructor would leave no room
    // for the bar.
    if (update_->isVisibleTo(this)) {
        const int h = bar_height(update_);
        update_->setGeometry(sidebar, top, column, h);
        top += h;
    }
    if (notice_->isVisibleTo(this)) {
        const int h = bar_height(notice_);
        notice_->setGeometry(sidebar, top, column, h);
        top += h;
    }
    // Bars taller than the window would otherwise give a negative height.
    const int rest = std::max(0, height - top);
    item_list_->setGeometry(sidebar, top, list, rest);
    if (reader_->selected) {
        // The reading area takes what the rounded widths leave, not its own rounded width. At
        // width 1000 with 250.5 and 300.5, the panes get 251 and 301 and the area 448; rounding
        // its 449.5 to 450 would run 2 px past the edge.
        reading_area_->setGeometry(sidebar + list, top, width - sidebar - list, rest);
        if (reading_pane_)
            reading_pane_->setGeometry(reading_area_->rect());
        // The handle straddles the border between list and reading area, so it must be raised
        // above both to get the mouse on either side.
        list_handle_->setGeometry(sidebar + list - ResizeHandle::kWidth / 2, top,
                                  ResizeHandle::kWidth, rest);
        list_handle_->raise();
    }
    // The order of these raises is the stacking order: the sidebar handle, then the toggle, then
    // the menu overlay over everything. The toggle has a fixed place in the window, so it stays
    // within reach while the sidebar is hidden.
    sidebar_handle_->raise();
    sidebar_toggle_->move(kToggleX, kToggleY);
    sidebar_toggle_->raise();
    if (menu_overlay_)
        menu_overlay_->raise();
}

void MainView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void MainView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme::current().background);
}

// Returns whether the action was taken; false leaves it to other handlers.
bool MainView::handle_action(Action action) {
    Reader& reader = *reader_;
    switch (action) {
        case Action::AddFeed:
            reader.open_add_feed(std::nullopt);
            return true;
        case Action::NewFolder:
            reader.new_folder();
            return true;
        case Action::RefreshAll:
            reader.refresh_all();
            return true;
        case Action::RefreshShown:
            reader.refresh_shown();
            return true;
        case Action::FocusSearch:
            reader.focus_search();
            return true;
        case Action::MarkAllRead:
            reader.mark_selected_read();
            return true;
        case Action::ToggleSidebar:
            reader.toggle_sidebar();
            return true;
        case Action::ToggleUnreadOnly:
            reader.toggle_unread_only();
            return true;
        case Action::ImportOpml:
            reader.import_opml();
            return true;
        case Action::ExportOpml:
            reader.export_opml();
            return true;
        case Action::Dismiss:
            reader.dismiss();
            return true;
        case Action::CheckForUpdates:
            reader.check_for_updates(true);
            return true;
        case Action::SelectPrevious:
            reader.select_previous();
            return true;
        case Action::SelectNext:
            reader.select_next();
            return true;
        case Action::SelectFirst:
            reader.select_first();
            return true;
        case Action::SelectLast:
            reader.select_last();
            return true;
        // A focused text field takes the clipboard commands before they get here: these are
        // the article's (Cut copies, as nothing outside a field can be cut).
        case Action::Copy:
        case Action::Cut:
            reader.copy();
            return true;
        case Action::SelectAll:
            reader.select_all();
            return true;
        case Action::ConfirmInput:
            reader.confirm_input();
            return true;
        case Action::CancelInput:
            reader.cancel_input();
            return true;
        case Action::Quit:
            // Closes the menu; the application's handler then quits.
            if (reader.menu)
                reader.close_menu();
            // False although the menu was dealt with, because a true would stop the quit here.
            return false;
        default:
            // Paste, Undo, Redo and the editing actions mean something only in a focused field,
            // which has taken them already.
            return action == Action::Paste || action == Action::Undo || action == Action::Redo ||
                   is_input_action(action);
    }
}

}  // namespace vantrel
