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
// reader_refresh (the refresh queue), reader_images (site icons and the image caches),
// reader_edit (the edit field: adding, renaming and re-addressing), reader_commands (the window's
// commands and prompts), reader_clipboard (Copy and Select All of the article), reader_opml (OPML
// import and export), reader_update (the self-update), reader_menus (the context menus' rows and
// commands), reader_drag (sidebar drag and drop), reader_selection (the article's text selection,
// its links and audio in the reading pane), reader_search (the search's hits, found on a worker
// thread).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QThreadPool>

#include "audio/player.h"
#include "retrieval/feeds.h"
#include "retrieval/opml.h"
#include "settings/preferences.h"
#include "store/db.h"
#include "store/records.h"
#include "store/tree.h"
#include "store/wal_checkpoint.h"
#include "vantrel/base/result.h"
#include "window/reader/background.h"
#include "window/reader/background_search.h"
#include "window/reader/downloads.h"
#include "window/reader/input_state.h"
#include "window/reader/notice.h"
#include "window/reader/opml_import.h"
#include "window/reader/reader_focus.h"
#include "window/reader/reader_types.h"
#include "window/reader/reader_update.h"
#include "window/reader/rows.h"

class QTimer;
class QWidget;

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
    // the notice (unless an import's progress hides it), else the multi-selection.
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

    // Sidebar events. A double click (count exactly 2) on a row also starts renaming it.
    void click_row(std::size_t index, RowClick click);
    void right_press_row(std::size_t index, QPointF point);
    void right_press_sidebar(QPointF point);

    // Item list events. A double click also opens the item's link in the browser.
    void click_item(std::size_t index, int click_count);
    void right_press_item(std::size_t index, QPointF point);

    // A click on a list-view button: opens the View menu at `point` (in the root view).
    void press_view_button(QPointF point);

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

    // The same as reload() after a change that touched only this subscription: its row and its
    // items (stored, updated, deleted, marked). The other subscriptions' rows of All Items or of
    // the search are kept instead of read again.
    void reload_feed(std::int64_t feed_id);

    // The same as reload() after a change that cannot touch any item nor what a scope lists:
    // a folder opened, closed, added or renamed, a site icon stored (then only that
    // subscription's row is read again). The item list is not read again.
    void reload_sidebar(std::optional<std::int64_t> feed_id = std::nullopt);

    // The subscriptions with their unread counts, and Today's unread count.
    void reload_counts();
    // The same after a change of one subscription's row or items: only that row and its part
    // of Today's count are read again. False, having changed nothing, when the subscription is
    // not listed; false too when it has since gone or moved, which a reload of them all has to
    // show.
    bool reload_counts(std::int64_t feed_id);
    // Today's unread count, each subscription's part of it read again (what has grown older
    // than a day since drops out).
    void recount_today();

    // The item list of the current scope, search and unread-only setting, and the rows. While
    // searching, the hits are those found last, narrowed to the scope: a new query (or a reload,
    // which may have changed what matches) starts a scan, on a worker thread when the database
    // is a file, and the list follows when it ends (`scanning` until then).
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

    // The title in the sidebar's now-playing strip: shows the playing episode's subscription and
    // opens the episode's item when it is listed there.
    void show_playing();

    // After every change of the application's player: shows its pending error once and takes
    // a copy of what it has loaded, redrawing only when something differs.
    void sync_playback();
    void sync_playback(audio::Player& player);

    // Follows the open article's subscription: shows it with the article kept open when the
    // item is still listed there; otherwise the article closes.
    void show_article_feed();

    // ---- The article in the reading pane (reader_selection.cpp)

    // The reading pane has laid the article out anew (or cleared it): its selectable texts, in
    // display order, which the hit tests below walk.
    void set_article_layouts(ArticleLayouts layouts);

    // The article position at a point of the window: walking the texts laid out last in order,
    // the start of the first one below the point's height, else the byte nearest to the point in
    // the one at that height; below them all, the end of the last. None without texts.
    std::optional<article_selection::Position> article_pos_at(QPointF window_point) const;

    // A left press on the article area. Takes the focus from the text fields to the item list;
    // then Shift with a selection moves its head to the unit under the point, otherwise the click
    // count chooses the unit (1 character, 2 word, 3 or more the whole text) and a new selection
    // starts there. A drag follows while a selection exists.
    void start_article_selection(QPointF window_point, int click_count, bool shift);

    // The pointer moved with the left button held during a drag: the head follows it, unit by
    // unit.
    void drag_article_selection(QPointF window_point);

    // The left button went up, in the pane or elsewhere: the drag of the selection has ended.
    void end_article_drag();

    // Plays (or toggles, when it is loaded) `address` as the open article's episode; nothing
    // without an article or a player.
    void play_audio(const std::string& address);

    // A click on a link in the article's text: an audio file plays, anything else opens in the
    // default handler (http, https and mailto only).
    void open_article_link(const std::string& address);

    // ---- The edit field: adding, renaming and re-addressing

    // Opens the add-feed field for the folder (none: the top level) and focuses it. An idle add
    // field keeps its text, all selected, and takes the folder; a busy one stays as it is and
    // says so (still_adding).
    void open_add_feed(std::optional<std::int64_t> folder_id);

    // The busy add field was asked for again, or typed or pasted into: says that a feed is still
    // being added, so that a second address is not lost without a word.
    void still_adding();

    // Opens the rename field of a folder or a subscription holding its name, all selected, shows
    // that scope and focuses the field. Nothing for All and Today.
    void start_rename(const ListFilter& filter);

    // "Edit Feed URL…": opens the address field of a listed subscription, shows it and focuses
    // the field.
    void edit_feed_url(std::int64_t feed_id);

    // Enter (or tab) in a field: confirms the edit field, or in the search field with a search
    // in force moves to the item list.
    void confirm_input();

    // Escape in a field: closes the edit field (a busy one's discovery is dropped); in the
    // search field clears its text, or moves to the sidebar list when it is empty.
    void cancel_input();

    // The edit field of that generation lost the focus: a rename is stored, an empty idle add
    // field and an idle address field close. A blur of a field that has since been closed or
    // replaced is ignored.
    void input_blurred(std::uint64_t generation);

    // Takes the rename field out and stores its trimmed text when it differs from the name.
    void finish_rename();

    // One discovery started from an edit field: its request number and the generation of the
    // field that started it. A result acts on that field only, and not at all once Escape
    // cancelled the request.
    struct Discovery {
        std::uint64_t request = 0;
        std::uint64_t generation = 0;
    };

    // Discovery of an address as typed (one that normalises) on the background pool, for the open
    // edit field; the result comes back to finish_add_feed or finish_edit_url.
    void submit_feed_url(std::string address);
    void submit_edited_url(std::string address, std::int64_t feed_id);

    // Stores what the discovery found as a new subscription (or updates the one that has the
    // address), or shows why it failed.
    void finish_add_feed(const Discovery& discovery, Result<fetch::Parsed> result);

    // Moves the subscription to the address the discovery found, or shows why it can't.
    void finish_edit_url(const Discovery& discovery, std::int64_t feed_id,
                         Result<fetch::Parsed> result);

    // ---- Window commands

    // NewFolder: adds "New Folder" and opens its name for editing.
    void new_folder();

    // RefreshAll: every subscription. RefreshShown: the multi-selection, else the current scope.
    void refresh_all();
    void refresh_shown();

    // FocusSearch: shows the sidebar and focuses the search field with its text selected.
    void focus_search();

    // ToggleSidebar; the item list takes the focus from a sidebar that hides.
    void toggle_sidebar();

    // A drag or a reset of a resize handle: the sidebar's or the item list's width, in pixels.
    void resize_sidebar(float width);
    void resize_list(float width);

    // MarkAllRead: the multi-selected subscriptions, else the current scope.
    void mark_selected_read();

    // The Mark All as Read buttons of the sidebar (All) and of the item list (its scope).
    void mark_all_read(const ListFilter& scope);

    // ToggleUnreadOnly, stored as the setting unread_only.
    void toggle_unread_only();

    // The View menu, stored as the setting view.
    void set_list_view(ListView shown);

    // After every change of the search field's text: puts its trimmed text in force.
    void run_search();

    // The search field's clear button: empties it and ends the search.
    void clear_search();

    // Unsubscribe: asks before unsubscribing from the selected subscriptions; a selected folder
    // is deleted at once, its subscriptions staying.
    void unsubscribe();

    // Ask in the window's prompt, then unsubscribe when the answer is "Unsubscribe".
    void confirm_unsubscribe(std::int64_t feed_id);
    void confirm_unsubscribe_all(std::vector<std::int64_t> feed_ids);

    // Deletes a folder; its subscriptions stand at the top level where it stood.
    void delete_folder(std::int64_t folder_id);

    // The reading pane's close button.
    void close_article();

    // Closes the context menu: the window's part of Quit, before the application quits.
    void close_menu();

    // An item command on a listed item; nothing for an item that is not listed.
    void run_item_menu_item(std::int64_t item_id, ItemCommand command);

    // ToggleRead and OpenInBrowser: the item command on the selected item.
    void toggle_read();
    void open_in_browser();

    // ---- Copy and Select All outside the text fields (reader_clipboard.cpp)

    // Copy with no text field focused: the article's selection, its pieces' slices joined by
    // "\n", as plain text; nothing without an article or with an empty selection.
    void copy();

    // Select All with no text field focused: the open article from the start of its title to
    // the end of its last text block.
    void select_all();

    // ---- Context menus (reader_menus.cpp)

    // The rows of a menu as they stand now, built from the current lists: labels, shortcut
    // texts and enabled states. A selection menu counts its subscriptions that are still listed.
    MenuRows menu_rows(const MenuTarget& target);

    // A click on an enabled row: closes the menu first, then runs the row's action for the
    // target the row was drawn for (a pairing that makes no sense does nothing).
    void choose_menu_row(const MenuTarget& target, const MenuAction& action);

    // A command of the menu of a sidebar row (All, Today, a folder, a subscription) or of the
    // empty sidebar (All). Commands on a subscription that is no longer listed do nothing.
    void run_feed_menu_item(const ListFilter& target, FeedCommand command);

    // A command of the selection menu, on the subscriptions it was opened for that are still
    // listed, in sidebar order; nothing when none is.
    void run_selection_menu_item(const std::vector<std::int64_t>& feed_ids, FeedCommand command);

    // ---- Sidebar drag and drop (reader_drag.cpp)

    // What a drag of the row carries; none for a row that cannot be dragged (Today, All Items,
    // the row whose name or address is being edited, every row while searching).
    std::optional<SidebarDrag> drag_payload(std::size_t row) const;

    // Where dropping the node (or, with two or more ids, those subscriptions) would put it, with
    // the pointer `y` px below the top of the sidebar's list area, and how to show it. None when
    // the drop would change nothing.
    std::optional<std::pair<tree::Placement, DropIndicator>> drop_target_at(
        const tree::Node& node, std::span<const std::int64_t> feed_ids, float y) const;

    // The pointer moved during a drag: `y` below the list's top while over the list, none
    // outside it. Redraws only when the pending drop changes.
    void drag_moved(const SidebarDrag& drag, std::optional<float> y);

    // The drag was released over the list: performs the pending drop, as it was last shown.
    void drop(const SidebarDrag& drag);

    // The drag ended anywhere else: nothing is pending any more.
    void end_drag();

    // Move and store the layout; a move into a closed folder opens it.
    void move_node(const tree::Node& node, const tree::Placement& placement);
    void move_feeds(const std::vector<std::int64_t>& feed_ids, const tree::Placement& placement);

    // ---- OPML

    // ImportOpml: asks for one file, then imports it.
    void import_opml();

    // Reads the file on a background task (regular files of at most 16 MiB), then files its
    // subscriptions that are new in batches between which the window paints, shows a summary
    // (followed by any notice raised meanwhile) and refreshes the new ones. `importing` tells of
    // it until the summary; while it runs, another import does not start. While the database is
    // busy, filing waits and tries again. When the window closes first, the application files
    // the rest (import_carrier.h), and the next window says how it ended.
    void import_opml_file(const std::string& path);

    // ExportOpml: asks where to save, then writes the sidebar's subscriptions on a background
    // task and shows how many were written.
    void export_opml();

    // ---- Refreshing

    // Queues the subscriptions that are not queued or being fetched yet, in the order given.
    void refresh(const std::vector<std::int64_t>& feed_ids);

    // Every subscription in sidebar order.
    std::vector<std::int64_t> all_feed_ids() const;

    // ---- Observers

    // The application-wide preferences were replaced: stores the keys that changed and chooses
    // the palette again.
    void preferences_replaced();

    // The desktop switched between light and dark: chooses the palette again.
    void appearance_changed();

    // The system could not open an allowed address (no browser or mail program could be
    // started): the error notice names it.
    void open_failed(const QString& address);

    // Starts queued fetches while fewer than six run, oldest first. A pending subscription that
    // is gone leaves the queue; one whose earlier fetch still runs waits in it for that fetch.
    void start_fetches();

    // Applies one fetch result: its error, or its title, site and items, to the subscription it
    // was fetched for (dropped when that subscription is gone or has another address or kind
    // now); reloads, asks for the icon after a good fetch, then starts the next fetches.
    void finish_refresh(const FeedJob& job, Result<fetch::Parsed> result);

    // Takes deleted subscriptions out of the queue: a pending one is not fetched; one being
    // fetched stays queued until its result comes back, so it is not started twice.
    void unqueue(const std::vector<std::int64_t>& feed_ids);

    // ---- Icons and images

    // Downloads the subscription's site icon, unless it has one, one was tried in the last seven
    // days or one is being downloaded; the attempt is stored whatever its outcome. A site is
    // looked up once per refresh, for all its subscriptions that ask.
    void fetch_icon(std::int64_t feed_id);
    // Stores the outcome of fetch_icon's download for the subscription the job was for.
    void store_icon(const FeedJob& job, const Result<std::string>& result);

    // Downloads and decodes the image at `address` into a cache, unless the cache has it already
    // (in any state). The thumbnail cache keeps the most recently asked for; a result whose
    // entry was released meanwhile is dropped.
    void load_image(const std::string& address, ImageCache cache);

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

    // Focuses the edit field; its blurs speak for the field open now.
    void focus_edit();
    // The open edit field when it is the one that started the discovery.
    InputState* edit_of(const Discovery& discovery);
    // Takes the request out of the live ones; false when it was cancelled.
    bool end_discovery(const Discovery& discovery);
    void confirm_add_feed();
    void confirm_edit_url(std::int64_t feed_id);
    // The window of the widget the Reader belongs to, for prompts and dialogs; none without one.
    QWidget* dialog_parent() const;
    // A window-modal warning with the buttons "Unsubscribe" and "Cancel", answered later;
    // `confirmed` runs for "Unsubscribe" only, and not when the Reader is gone by then.
    void ask_unsubscribe(const std::string& message, const std::string& detail,
                         std::function<void()> confirmed);
    // Sets an item's read flag through the database and in the list, keeping it listed when it
    // has just been read.
    void set_item_read(std::int64_t item_id, std::size_t index, bool read);

    // A selection menu whose subscriptions are all gone closes (after every reload).
    void settle_menu();
    // The subscriptions of `feed_ids` that are listed, in sidebar order.
    std::vector<std::int64_t> listed_feeds(const std::vector<std::int64_t>& feed_ids) const;
    // A move of a copy of the tree, stored; `moved` applies it to the copy.
    void store_move(const tree::Placement& placement,
                    const std::function<bool(std::vector<tree::Entry>&)>& moved);

    // The update timer and the self-update's settings (reader_update.cpp).
    void start_updates();

    // The item list actions of select_first ... select_previous.
    void select_item_at(std::optional<std::size_t> index);

    // reload() up to the item list: counts, folders, icons, tree, rows, and what a change of
    // them leaves of the scope and the multi-selection.
    void reload_lists();
    // The same after a change of one subscription's row or items.
    void reload_lists(std::int64_t feed_id);
    // Decodes the stored icons of these subscriptions into `icons`.
    void read_icons(const std::vector<std::int64_t>& feed_ids);
    // The tree and rows from the lists read, and what they leave of the scope and multi-selection.
    void settle_lists();
    // The search's hits of the current scope into `items`, with the counts of all of them.
    void list_search_hits();
    // The search (reader_search.cpp). find_hits: scans for `query`, here without a worker, else
    // on the worker (once the scan under way ends, when there is one). finish_scan: applies a
    // scan's result, when it is still wanted, and starts the next. drop_scans: no scan is wanted
    // but one for `query` that read the store as it is; end_scans: none at all, nor any hit.
    void find_hits();
    void start_scan(std::string scanned);
    void finish_scan(std::uint64_t generation, Result<std::vector<ItemKey>> found);
    void drop_scans();
    void end_scans();
    // A query typed in a scope where it finds nothing shows its hits in All, once they are found.
    void show_typed_hits();
    // An item's read flag changed here: so does its hit's, now and in the scan under way.
    void note_read(std::int64_t item_id, bool read);
    // Everything in `scope` was marked read: so are the hits inside it, now and in the scan under
    // way, until the next scan reads the store again.
    void note_all_read(const ListFilter& scope);
    // The end of every item list reload: the rows, and the selection and article it leaves.
    void settle_items();
    // Under unread-only: a read item neither kept nor selected.
    bool hidden_as_read(const ItemKey& key) const;
    void move_row(std::size_t target);
    std::optional<std::size_t> first_feed_row(std::int64_t feed_id) const;

    // ---- Private state, by concern

    // Reading the lists: a reload asked for this turn, and what `items` was read for.
    bool reload_pending_ = false;

    // What `items` was read for, when it was read whole.
    struct ListedFor {
        ListFilter filter;
        bool unread_only = false;
        std::string query;
    };

    std::optional<ListedFor> listed_for_;

    // The search: its hits and the scans that find them.
    // Every hit of the search, whatever the scope, found for `hits_query_` (empty: none). While a
    // scan for a new query runs, these are the hits of the query before.
    std::vector<ItemKey> search_hits_;
    std::string hits_query_;
    // A change may have made the hits out of date: the next item list reload scans again.
    bool hits_stale_ = false;

    // A scan on the worker: its number, its query, and whether a change came after it began
    // to read (its result is then out of date too).
    struct Scan {
        std::uint64_t generation = 0;
        std::string query;
        bool stale = false;
    };

    // The scans of the worker. Scans are numbered as they start; a result is applied only when
    // its scan is the newest, not dropped, and its query is still `query`. One runs at a time;
    // the query wanted next waits here, the latest replacing any earlier one.
    struct Scans {
        std::uint64_t started = 0;
        std::uint64_t dropped_below = 0;
        std::optional<Scan> running;
        std::optional<std::string> next;
        // What this thread changed while the running scan read: subscriptions whose hits were
        // read again, and read flags. Its result gets them too.
        std::unordered_set<std::int64_t> feeds_reread;
        std::unordered_map<std::int64_t, bool> read_flags;
        // The scope a query was typed in, until its hits are shown.
        std::optional<ListFilter> typed_in;
        // Enter in the search field before the query's hits came: the first of them is selected
        // when they come, if the item list still has the focus then.
        bool select_first = false;
    };

    Scans scans_;

public:
    // ---- State, by concern

    // The database, the preferences and the observers of the application's appearance,
    // preferences and player.
    Db db;
    Preferences prefs;  // as last applied: only changed keys are saved
    std::vector<QMetaObject::Connection> subscriptions;

    // Focus: the window's focus group and the handles of its areas.
    FocusGroup* focus_group;
    FocusHandle* root_focus;
    FocusHandle* feeds_focus;
    FocusHandle* items_focus;
    FocusHandle* edit_focus;

    // The search: its field and focus, the query in force, and its hits' counts.
    InputState search;
    FocusHandle* search_focus;
    std::string query;  // the trimmed search text in force; empty: no search
    SearchCounts search_counts;
    std::int64_t search_today = 0;
    bool scanning = false;  // a scan for the search is under way or wanted

    // The sidebar: the lists read, their tree and rows, the scope shown and the multi-selection.
    std::vector<Feed> feeds;  // in sidebar order
    std::vector<Folder> folders;
    std::vector<tree::Entry> entries;
    std::vector<SidebarRow> rows;
    std::int64_t today_unread = 0;
    ListFilter filter;
    std::vector<std::int64_t> multi;  // two or more subscriptions, or empty
    std::optional<std::int64_t> anchor;
    bool sidebar_visible = true;
    float sidebar_width = 220;

    // The item list.
    ItemList items;
    std::optional<std::int64_t> selected;
    std::unordered_set<std::int64_t> kept;  // read while this scope is shown
    bool unread_only = false;
    ListView view = ListView::List;
    float list_width = 320;

    // The open article and the episode loaded in the player.
    std::optional<Article> article;
    ArticleLayouts article_layouts;
    bool article_dragging = false;
    std::optional<audio::NowPlaying> now_playing;  // a copy of what the player has loaded

    // Images and icons.
    std::unordered_map<std::string, ImageState> article_images;
    std::unordered_map<std::string, ImageState> thumbnails;
    std::unordered_map<std::int64_t, QImage> icons;
    std::unordered_set<std::int64_t> icon_fetches;

    // The edit field: adding, renaming and re-addressing.
    std::optional<InputState> edit;

    // The notice.
    std::optional<Notice> notice;

    // The OPML import under way, from the command until its summary: the file (empty while an
    // earlier import left unfinished is read again), and once it has been read, how many of its
    // subscriptions have been looked at out of how many, and whether the last batch found the
    // database busy (another program writing), so that filing waits.
    struct ImportProgress {
        std::string path;
        std::size_t done = 0;
        std::size_t total = 0;  // 0 while the file is read
        bool waiting = false;
    };

    std::optional<ImportProgress> importing;

    // The refresh queue.
    std::unordered_set<std::int64_t> queued;  // pending or being fetched
    std::deque<std::int64_t> pending;         // waiting to be fetched, oldest first
    unsigned in_flight = 0;

    // The self-update.
    UpdateState update;
    // What the self-update works with, set at start: the running application folder, the
    // built-in key (trimmed), the manifest address (VANTREL_UPDATE_URL or the built-in one), and
    // the relaunch after a successful install. Tests replace them.
    std::optional<std::filesystem::path> update_bundle;
    std::string update_key;
    std::string update_endpoint;
    std::function<void()> relaunch;

    // The context menu.
    std::optional<std::pair<MenuTarget, QPointF>> menu;

    // Drag and drop: the drop a sidebar drag would make, and the text field a drag selects in.
    std::optional<std::pair<tree::Placement, DropIndicator>> drop_target;
    std::optional<bool> field_drag;  // true: the search field; false: the edit field

    // Scroll states.
    ScrollState sidebar_scroll;
    ScrollState list_scroll;
    ScrollState article_scroll;

    // Timers.
    QTimer* update_timer = nullptr;  // 10 s after start, then daily
    QTimer* refresh_timer = nullptr;
    QTimer* poll_timer = nullptr;  // the player's, every half second

private:
    // The edit field: the one last focused and the discoveries it started.
    // The generation of the edit field when the Reader last focused it: the field a blur of the
    // edit focus speaks for while no widget is bound to it.
    std::uint64_t edit_generation_ = 0;
    std::uint64_t next_request_ = 0;
    // Discoveries not yet applied nor cancelled: request number to the field's generation.
    std::unordered_map<std::uint64_t, std::uint64_t> discoveries_;

    // The open article.
    std::uint64_t openings_ = 0;  // items opened so far

    // The player: starts `poll_timer`.
    void start_player_poll();

    // The sidebar's counts: Today's unread count per subscription that has any, as last read.
    std::unordered_map<std::int64_t, std::int64_t> today_by_feed_;

    // The refresh's results, waiting to be stored.
    // The results of fetches and site icons are stored one per turn of the event loop, so input
    // and painting run between two of them however many come at once; none while a checkpoint
    // holds (see WalCheckpoint). apply_later queues one; apply_next_turn asks for a turn while
    // any waits; apply_finished stores the oldest.
    void apply_later(std::function<void()> apply);
    void apply_next_turn();
    void apply_finished();
    std::deque<std::function<void()>> finished_;
    unsigned fetched_waiting_ = 0;  // fetch results among them
    bool applying_ = false;

    // The import under way (reader_opml.cpp): its walk once the import has one (a walk whose file
    // is still being read has not read it yet); filed in batches of one transaction each, one
    // batch per turn of the event loop so that the window paints and answers between them.
    std::optional<ImportWalk> import_walk_;
    // Reads what the walk still has to read on the file pool (the pending file when there is no
    // walk, then the imported file), then starts filing it.
    void load_import_walk(std::optional<ImportWalk> walk);
    void start_import(ImportWalk walk);
    // Files the next batch, then asks for a turn for the one after (a little later when the
    // database was busy), or ends the import.
    void import_batch();
    // At start: goes on with an import of this database that a closed window left, carried on
    // in this process or kept in the pending file.
    void resume_import();
    // As the window closes: hands the import under way, with the connection, to the
    // application, which carries it on (import_carrier.h).
    void carry_import();

    // ---- The workers

    // Declared last, so that they are destroyed first, waiting for their jobs while everything
    // else still stands.
    std::unique_ptr<QThreadPool> file_pool_ = make_pool(1);  // OPML files
    BackgroundSearch background_search_{db.file()};          // the search's worker

    // Checkpoints of the database's write-ahead log on a worker thread, after refresh results.
    WalCheckpoint wal_checkpoint_{db.file()};

    // The self-update's check and install, stopped when the Reader goes.
    UpdateJobs update_jobs_;

    // Declared last of all: destroyed first, stopping every download before the pools wait.
    Downloads downloads_;
};

}  // namespace vantrel
