// The Reader: the main window's state and every command of the window, with no widgets of its
// own. The views draw from its public fields and route their events and actions to its
// methods; it emits changed() whenever what they show may have changed.
//
// Every change goes to the database first and comes back by a reload of the lists: the lists are
// caches of the database, never patched by hand (the one exception is the read flag of an item
// just opened). Every database call of a command goes through check(), which turns a failure
// into the error notice "Database error: {}" and tells the caller to stop the step it was doing.
//
// The Reader lives as long as the main window. Everything here runs on the main thread; work
// that waits on the network runs on the Reader's pools and comes back through watchers parented
// to it, so a result that arrives after the window closed is dropped.
//
// The implementation is split by concern: reader.cpp (opening, notices, checks), reader_sidebar
// (rows and selection), reader_reload (reading the lists), reader_article (opening an item),
// reader_refresh (the refresh queue).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QImage>
#include <QObject>
#include <QPointF>

#include "store/db.h"
#include "store/records.h"
#include "store/tree.h"
#include "vantrel/base/result.h"
#include "window/input_state.h"
#include "window/notice.h"
#include "window/reader_focus.h"
#include "window/reader_types.h"
#include "window/rows.h"

class QTimer;

namespace vantrel {

// The database the main window opens: `VANTREL_DB` when it is set (even empty: SQLite's private
// temporary database), else feeds.sqlite in the application's folder inside the per-user data
// folder ($XDG_DATA_HOME, else ~/.local/share), or inside the temporary folder when there is no
// home. `error` is set when the path must not be opened (the shared temporary folder is not
// safely ours); `notice` is a message to show even though the path opens.
struct DatabaseLocation {
    std::string path;
    std::optional<std::string> error;
    std::optional<Notice> notice;
};

DatabaseLocation database_location();

// The application's fixed reverse-DNS identifier: the name of its data folder.
extern const char* const kAppId;

// How a click on a sidebar row came: its modifiers and click count, or from the keyboard.
struct RowClick {
    bool shift = false;
    bool command = false;
    int count = 1;
    bool mouse = true;
};

class Reader : public QObject {
    Q_OBJECT

public:
    // Opens the database (VANTREL_DB or the data folder; an in-memory one when that fails, with a
    // notice), reads the stored list settings, reloads everything and queues every subscription
    // for refresh.
    explicit Reader(QObject* parent = nullptr);
    ~Reader() override;

    // ---- Database checks and the notice

    // The value of a successful call; on failure the notice "Database error: {}" and nothing.
    template <typename T>
    std::optional<T> check(Result<T> result) {
        if (result)
            return std::move(*result);
        database_error(result.error());
        return std::nullopt;
    }

    // True on success; on failure the notice "Database error: {}".
    bool check(Result<void> result);

    // Replaces the notice.
    void show_notice(Notice notice);

    // The notice's close button.
    void close_notice();

    // Dismiss (escape outside the item list and the text fields): closes the context menu, else
    // the notice, else the multi-selection.
    void dismiss();

    // ---- Sidebar rows and selection

    // Recomputes `rows` from the tree (with the search's hits while searching).
    void rebuild_rows();

    // The row that stands for the current filter: its own row, or for a subscription inside a
    // closed folder the folder's row. None when the filter has no row (a subscription hidden by
    // the search).
    std::optional<std::size_t> feed_row() const;

    // "All Items", "Today", the folder's name or the subscription's display title; empty for an
    // id that is not listed.
    std::string feed_title(const ListFilter& filter) const;

    // Makes a scope current: a new scope closes the item and reloads the list.
    void show_feed(const ListFilter& filter);

    // The list actions, on the sidebar while the feed list has the focus, else on the item list.
    void select_first();
    void select_last();
    void select_next();
    void select_previous();

    // The subscriptions a group command acts on: the multi-selection in tree order, else the
    // shown subscription.
    std::vector<std::int64_t> selected_feeds() const;

    // Shift-click (range) or command-click (toggle) on a subscription.
    void extend_selection(std::int64_t feed_id, bool range);

    // ExtendUp (-1) and ExtendDown (+1).
    void extend_selection_by(int step);

    // Opens or closes a folder.
    void toggle_folder(std::int64_t folder_id);

    // Sidebar events.
    void click_row(std::size_t index, RowClick click);
    void right_press_row(std::size_t index, QPointF point);
    void right_press_sidebar(QPointF point);

    // Item list events. A double click also opens the item's link in the browser.
    void click_item(std::size_t index, int click_count);
    void right_press_item(std::size_t index, QPointF point);

    // A mouse press outside the open context menu.
    void press_outside_menu();

    // The other list actions.
    void show_item();
    void focus_feeds();
    void focus_items();
    void expand_or_focus_items();
    void collapse_or_parent();
    void toggle_current_folder();
    void close_item();

    // ---- Reading the lists from the database

    // Counts, folders, icons, tree, rows and items; after every change of subscriptions,
    // folders, layout, names, fetch results or icons.
    void reload();

    // The subscriptions with their unread counts, and Today's unread count.
    void reload_counts();

    // The item list of the current scope, search and unread-only setting, and the rows.
    void reload_items();

    // A reload at the end of this turn of the event loop, once however often it is asked for:
    // for results that arrive in bursts.
    void schedule_reload();

    // The texts of a listed row (index below items.size()), read with the rows around it when
    // not read yet. The reference holds until the next call or reload.
    const ItemSummary& item(std::size_t index);

    // ---- Opening an item

    // Selects a row of the item list and opens its item, marking it read.
    void select_item(std::size_t index);

    // ---- Refreshing

    // Queues the subscriptions that are not queued or being fetched yet, in the order given.
    void refresh(const std::vector<std::int64_t>& feed_ids);

    // Every subscription in sidebar order.
    std::vector<std::int64_t> all_feed_ids() const;

    // ---- Self-update (reader_update.cpp)

    // Starts a check unless one is under way or an update is offered or installing. `manual` is
    // the Check for Updates command: it reports refusals, failures and "latest version" in the
    // notice; the daily check reports nothing but a found update.
    void check_for_updates(bool manual);

    // "Install and Relaunch": downloads and installs the offered update, then relaunches.
    void install_update();

    // "Later": hides the banner.
    void dismiss_update();

Q_SIGNALS:
    // What the views show may have changed: redraw.
    void changed();

private:
    struct Opened;
    Reader(Opened opened, QObject* parent);

    void database_error(const Error& error);

    // The update timer and the self-update's settings (reader_update.cpp).
    void start_updates();

    // The item list actions of select_first ... select_previous.
    void select_item_at(std::optional<std::size_t> index);
    void move_row(std::size_t target);
    std::optional<std::size_t> first_feed_row(std::int64_t feed_id) const;

    bool reload_pending_ = false;

public:
    // ---- State, in the order the window owns it

    Db db;
    FocusGroup* focus_group;
    FocusHandle* root_focus;
    FocusHandle* feeds_focus;
    FocusHandle* items_focus;
    FocusHandle* edit_focus;
    InputState search;
    FocusHandle* search_focus;
    std::string query;  // the trimmed search text in force; empty: no search
    SearchCounts search_counts;
    std::vector<Feed> feeds;  // in sidebar order
    std::vector<Folder> folders;
    std::vector<tree::Entry> entries;
    std::vector<SidebarRow> rows;
    std::vector<std::int64_t> multi;  // two or more subscriptions, or empty
    ItemList items;
    std::optional<Article> article;
    std::shared_ptr<ArticleLayouts> article_layouts;
    std::unordered_map<std::string, ImageState> article_images;
    std::unordered_set<std::int64_t> kept;  // read while this scope is shown
    std::unordered_map<std::string, ImageState> thumbnails;
    std::unordered_map<std::int64_t, QImage> icons;
    std::unordered_set<std::int64_t> icon_fetches;
    std::optional<InputState> edit;
    std::optional<Notice> notice;
    ScrollState sidebar_scroll;
    ScrollState list_scroll;
    ScrollState article_scroll;
    std::unordered_set<std::int64_t> queued;  // pending or being fetched
    std::deque<std::int64_t> pending;         // waiting to be fetched, oldest first
    UpdateState update;
    QTimer* update_timer = nullptr;  // 10 s after start, then daily
    // What the self-update works with, set at start: the running application folder, the
    // built-in key (trimmed), the manifest address (VANTREL_UPDATE_URL or the built-in one), and
    // the relaunch after a successful install. Tests replace them.
    std::optional<std::filesystem::path> update_bundle;
    std::string update_key;
    std::string update_endpoint;
    std::function<void()> relaunch;
    QTimer* refresh_timer = nullptr;
    std::vector<QMetaObject::Connection> subscriptions;

    // Plain values.
    ListFilter filter;
    std::optional<std::int64_t> anchor;
    std::optional<std::int64_t> selected;
    std::optional<std::pair<MenuTarget, QPointF>> menu;
    std::optional<std::pair<tree::Placement, DropIndicator>> drop_target;
    std::int64_t today_unread = 0;
    std::int64_t search_today = 0;
    unsigned in_flight = 0;
    float sidebar_width = 220;
    float list_width = 320;
    bool article_dragging = false;
    bool unread_only = false;
    bool sidebar_visible = true;
    std::optional<bool> field_drag;  // true: the search field; false: the edit field
    ListView view = ListView::List;
};

}  // namespace vantrel
