// Sidebar rows, the current scope and the selections of both lists: the commands and events
// that move them.
#include <algorithm>

#include "window/reader/open_address.h"
#include "window/reader/reader.h"

namespace vantrel {

// Turns keyboard commands and mouse events into a new scope, a new item selection or a menu.
// Sidebar moves work on indices into `rows`, which this method derives from the tree and, during a
// search, from the hit counts; an index or reference is good only until the next rebuild, so
// `filter`, `anchor` and `multi` hold ids instead. Every scope change here goes through show_feed,
// which reloads the items. `multi` is either empty or holds at least two subscriptions, and
// show_feed leaves it alone, so callers settle it first.
void Reader::rebuild_rows() {
    rows = rows::build(entries, folders, query.empty() ? nullptr : &search_counts);
}

// Nothing is returned for a subscription without a row, such as one in a closed folder; callers
// use that to tell hidden from visible.
std::optional<std::size_t> Reader::first_feed_row(std::int64_t feed_id) const {
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (rows[index].kind == SidebarRow::Kind::Feed && rows[index].id == feed_id)
            return index;
    }
    return std::nullopt;
}

// Finds the row that stands for the current scope. There may be none, and each caller then picks
// its own fallback.
std::optional<std::size_t> Reader::feed_row() const {
    if (filter.kind == ListFilter::Kind::Feed) {
        if (const auto row = first_feed_row(filter.id))
            return row;
        // A subscription inside a closed folder is represented by the folder's row.
        const auto parent = tree::parent(entries, filter.id);
        if (!parent)
            return std::nullopt;
        for (std::size_t index = 0; index < rows.size(); ++index) {
            if (rows[index] == SidebarRow::folder(*parent))
                return index;
        }
        return std::nullopt;
    }
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (rows[index].filter() == filter)
            return index;
    }
    return std::nullopt;
}

std::string Reader::feed_title(const ListFilter& of) const {
    switch (of.kind) {
        case ListFilter::Kind::All:
            return "All Items";
        case ListFilter::Kind::Today:
            return "Today";
        case ListFilter::Kind::Folder:
            for (const Folder& folder : folders) {
                if (folder.id == of.id)
                    return folder.name;
            }
            return {};
        case ListFilter::Kind::Feed:
            for (const Feed& feed : feeds) {
                if (feed.id == of.id)
                    return feed.title;
            }
            return {};
    }
    return {};
}

// Showing the scope already in force keeps the selected item and the open article; it only scrolls
// the sidebar to the row.
void Reader::show_feed(const ListFilter& shown) {
    if (shown != filter) {
        filter = shown;
        // Cleared before the reload, because hidden_as_read spares the selected and kept items:
        // left in place, they could hold read items in the new scope's unread-only list.
        selected.reset();
        article.reset();
        kept.clear();
        thumbnails.clear();
        reload_items();
        list_scroll.scroll_to_top();
    }
    // Looked up after the reload, which rebuilds the rows.
    if (const auto row = feed_row())
        sidebar_scroll.reveal(*row);
    Q_EMIT changed();
}

// A target past the end stops at the last row: with 5 rows, target 5 gives row 4. This lets
// select_next add one without checking.
void Reader::move_row(std::size_t target) {
    multi.clear();
    if (rows.empty()) {
        show_feed(ListFilter::all());
        return;
    }
    // This refers into `rows`, which show_feed may rebuild, so nothing may read it after that
    // call.
    const SidebarRow& row = rows[std::min(target, rows.size() - 1)];
    if (row.kind == SidebarRow::Kind::Feed)
        anchor = row.id;
    show_feed(row.filter());
}

// No index means the first item, and one past the end means the last.
void Reader::select_item_at(std::optional<std::size_t> index) {
    if (items.empty())
        return;
    select_item(std::min(index.value_or(0), items.size() - 1));
}

void Reader::select_first() {
    if (feeds_focus->is_focused())
        move_row(0);
    else
        select_item_at(0);
}

void Reader::select_last() {
    if (feeds_focus->is_focused())
        move_row(rows.empty() ? 0 : rows.size() - 1);
    else
        select_item_at(items.empty() ? 0 : items.size() - 1);
}

void Reader::select_next() {
    if (feeds_focus->is_focused()) {
        // Without a current row the move starts from the first row.
        const auto row = feed_row();
        move_row(row ? *row + 1 : 0);
        return;
    }
    const auto index = selected ? items.index_of(*selected) : std::nullopt;
    select_item_at(index ? std::optional(*index + 1) : std::nullopt);
}

void Reader::select_previous() {
    if (feeds_focus->is_focused()) {
        const auto row = feed_row();
        move_row(row && *row > 0 ? *row - 1 : 0);
        return;
    }
    const auto index = selected ? items.index_of(*selected) : std::nullopt;
    select_item_at(index && *index > 0 ? std::optional(*index - 1) : std::nullopt);
}

// The ids come in sidebar order, not in the order they were clicked. A single shown subscription
// counts as a selection of one; any other scope gives an empty list.
std::vector<std::int64_t> Reader::selected_feeds() const {
    if (!multi.empty()) {
        std::vector<std::int64_t> ordered;
        for (const std::int64_t id : tree::feed_order(entries)) {
            if (std::find(multi.begin(), multi.end(), id) != multi.end())
                ordered.push_back(id);
        }
        return ordered;
    }
    if (filter.kind == ListFilter::Kind::Feed)
        return {filter.id};
    return {};
}

// With `range`, the selection becomes the subscription rows between the anchor and this one, and
// the anchor stays put so that a later range turns on the same point. Without it, this
// subscription is added or removed and becomes the anchor.
void Reader::extend_selection(std::int64_t feed_id, bool range) {
    std::vector<std::int64_t> chosen = selected_feeds();
    if (range) {
        const auto to = first_feed_row(feed_id);
        if (!to)
            return;
        const auto from = first_feed_row(anchor.value_or(feed_id));
        chosen.clear();
        // The anchor has no visible row to measure from, so the range shrinks to the clicked
        // subscription.
        if (!from) {
            chosen.push_back(feed_id);
        } else {
            for (std::size_t index = std::min(*from, *to); index <= std::max(*from, *to); ++index) {
                if (rows[index].kind == SidebarRow::Kind::Feed)
                    chosen.push_back(rows[index].id);
            }
        }
    } else {
        const auto found = std::find(chosen.begin(), chosen.end(), feed_id);
        if (found == chosen.end())
            chosen.push_back(feed_id);
        else
            chosen.erase(found);
        anchor = feed_id;
    }
    // Removing the last one selected leaves it shown: the scope has to be something.
    if (chosen.empty()) {
        multi.clear();
        anchor = feed_id;
        show_feed(ListFilter::feed(feed_id));
        return;
    }
    // After a removal the first one left is shown: taking 7 out of 3, 7, 9 shows 3. It is picked
    // before a lone id is cleared below, since the scope alone expresses a selection of one.
    const bool holds = std::find(chosen.begin(), chosen.end(), feed_id) != chosen.end();
    const std::int64_t shown = holds ? feed_id : chosen.front();
    if (chosen.size() < 2)
        chosen.clear();
    multi = std::move(chosen);
    show_feed(ListFilter::feed(shown));
}

void Reader::extend_selection_by(int step) {
    // The nearest subscription row from the current row in the direction of the step; without
    // a current row the walk starts before the first row.
    const auto current = feed_row();
    std::optional<std::size_t> found;
    if (step > 0) {
        for (std::size_t index = current ? *current + 1 : 0; index < rows.size(); ++index) {
            if (rows[index].kind == SidebarRow::Kind::Feed) {
                found = index;
                break;
            }
        }
    } else if (current) {
        // The index is lowered in the condition, so from row 3 the walk tests 2, 1, 0 and ends
        // without wrapping below zero.
        for (std::size_t index = *current; index-- > 0;) {
            if (rows[index].kind == SidebarRow::Kind::Feed) {
                found = index;
                break;
            }
        }
    }
    if (!found) {
        Q_EMIT changed();
        return;
    }
    const std::int64_t reached = rows[*found].id;
    // From a folder, All Items or Today there is no subscription to extend from, so the first step
    // just selects one.
    if (filter.kind != ListFilter::Kind::Feed) {
        multi.clear();
        anchor = reached;
        show_feed(ListFilter::feed(reached));
        return;
    }
    // A range needs an anchor with a visible row; otherwise it restarts from the shown
    // subscription, or from the one reached if that is hidden too.
    if (!anchor || !first_feed_row(*anchor))
        anchor = first_feed_row(filter.id) ? filter.id : reached;
    // The reached subscription becomes the scope, so the next step starts there and stepping back
    // shrinks the range: anchor at row 2, current row 4, one step up leaves rows 2 to 3.
    extend_selection(reached, true);
}

void Reader::toggle_folder(std::int64_t folder_id) {
    const auto folder = std::find_if(folders.begin(), folders.end(),
                                     [&](const Folder& f) { return f.id == folder_id; });
    if (folder == folders.end())
        return;
    const bool was_open = folder->expanded;
    // Stored first: if the write fails, the folder and the scope stay as they were.
    if (!check(db.set_folder_expanded(folder_id, !was_open))) {
        Q_EMIT changed();
        return;
    }
    // Closing the folder of the shown subscription moves the selection up to the folder.
    if (was_open && filter.kind == ListFilter::Kind::Feed &&
        tree::parent(entries, filter.id) == folder_id) {
        multi.clear();
        show_feed(ListFilter::folder(folder_id));
    }
    // Reads the folders back with the new state and rebuilds the rows; the items are read again
    // only if needed.
    reload_sidebar();
    Q_EMIT changed();
}

void Reader::click_row(std::size_t index, RowClick click) {
    feeds_focus->focus();
    if (index >= rows.size()) {
        Q_EMIT changed();
        return;
    }
    // A copy, because show_feed may rebuild `rows` and the row is still needed for the rename.
    const SidebarRow row = rows[index];
    if (click.mouse && row.kind == SidebarRow::Kind::Feed && (click.shift || click.command)) {
        extend_selection(row.id, click.shift);
        return;
    }
    multi.clear();
    if (row.kind == SidebarRow::Kind::Feed)
        anchor = row.id;
    show_feed(row.filter());
    if (click.mouse && click.count == 2)
        start_rename(row.filter());
}

// A press inside a multiple selection keeps it and opens a menu for all of it; a press on another
// row selects that row first.
void Reader::right_press_row(std::size_t index, QPointF point) {
    feeds_focus->focus();
    if (index >= rows.size()) {
        Q_EMIT changed();
        return;
    }
    const SidebarRow row = rows[index];
    if (row.kind == SidebarRow::Kind::Feed &&
        std::find(multi.begin(), multi.end(), row.id) != multi.end()) {
        menu = {MenuTarget::selection(selected_feeds()), point};
        Q_EMIT changed();
        return;
    }
    multi.clear();
    if (row.kind == SidebarRow::Kind::Feed)
        anchor = row.id;
    show_feed(row.filter());
    menu = {MenuTarget::of_filter(row.filter()), point};
    Q_EMIT changed();
}

void Reader::right_press_sidebar(QPointF point) {
    feeds_focus->focus();
    menu = {MenuTarget::sidebar(), point};
    Q_EMIT changed();
}

void Reader::click_item(std::size_t index, int click_count) {
    items_focus->focus();
    select_item(index);
    // Exactly two, so a third click does not open the link again. The bound is checked because
    // item() requires a valid index.
    if (click_count == 2 && index < items.size()) {
        if (const auto& link = item(index).link)
            open_address(*link);
    }
    Q_EMIT changed();
}

void Reader::right_press_item(std::size_t index, QPointF point) {
    items_focus->focus();
    if (index < items.size())
        menu = {MenuTarget::item(items[index].id), point};
    Q_EMIT changed();
}

void Reader::press_view_button(QPointF point) {
    menu = {MenuTarget::view(), point};
    Q_EMIT changed();
}

void Reader::press_outside_menu() {
    menu.reset();
    Q_EMIT changed();
}

void Reader::show_item() {
    if (items.empty())
        return;
    select_item_at(selected ? items.index_of(*selected) : std::nullopt);
}

void Reader::focus_feeds() {
    menu.reset();
    sidebar_visible = true;
    feeds_focus->focus();
    Q_EMIT changed();
}

void Reader::focus_items() {
    items_focus->focus();
    if (!selected && !items.empty())
        select_item(0);
    Q_EMIT changed();
}

// A closed folder is opened first; focus moves to the items only when there is nothing to open.
void Reader::expand_or_focus_items() {
    if (filter.kind == ListFilter::Kind::Folder) {
        const auto folder = std::find_if(folders.begin(), folders.end(),
                                         [&](const Folder& f) { return f.id == filter.id; });
        if (folder != folders.end() && !folder->expanded) {
            toggle_folder(filter.id);
            return;
        }
    }
    focus_items();
}

// Goes up one level at a time: from a subscription to its folder, then the next call closes that
// folder. A subscription outside any folder stays where it is.
void Reader::collapse_or_parent() {
    if (filter.kind == ListFilter::Kind::Feed) {
        if (const auto parent = tree::parent(entries, filter.id)) {
            multi.clear();
            show_feed(ListFilter::folder(*parent));
        }
        return;
    }
    if (filter.kind == ListFilter::Kind::Folder) {
        const auto folder = std::find_if(folders.begin(), folders.end(),
                                         [&](const Folder& f) { return f.id == filter.id; });
        if (folder != folders.end() && folder->expanded)
            toggle_folder(filter.id);
    }
}

void Reader::toggle_current_folder() {
    if (filter.kind == ListFilter::Kind::Folder)
        toggle_folder(filter.id);
}

// Works in two stages: the first call closes the open item, and the next, with nothing selected,
// returns to the sidebar.
void Reader::close_item() {
    if (selected) {
        selected.reset();
        article.reset();
    } else {
        menu.reset();
        sidebar_visible = true;
        feeds_focus->focus();
    }
    Q_EMIT changed();
}

}  // namespace vantrel
