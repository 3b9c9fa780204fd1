// The window's commands that are not tied to one row: new folders, refreshing, the sidebar and
// search field, marking read, the stored list settings (unread-only and the view), the search,
// unsubscribing with its prompt, and the item commands of the selected item.
//
// Prompts are window-modal and answered later: the answer comes back through the Reader's own
// connection, so a prompt whose window (or Reader) has gone answers nothing, and a prompt closed
// without choosing counts as Cancel.
#include <algorithm>

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "vantrel/base/utf8.h"
#include "window/look/theme.h"
#include "window/reader/open_address.h"
#include "window/reader/reader.h"

namespace vantrel {

namespace {

// Gives the text under which set_list_view stores the view. List breaks out of the switch to the
// last return, so a value matching no case is also stored as "list".
std::string_view view_text(ListView view) {
    switch (view) {
        case ListView::Titles:
            return "titles";
        case ListView::Magazine:
            return "magazine";
        case ListView::List:
            break;
    }
    return "list";
}

}  // namespace

// The folder is stored under a placeholder name and its row is opened for renaming at once. When
// storing fails there is nothing to rename, and only the redraw is asked for.
void Reader::new_folder() {
    sidebar_visible = true;
    const auto id = check(db.add_folder("New Folder"));
    if (!id) {
        Q_EMIT changed();
        return;
    }
    // The reload has to come before start_rename, which looks up the folder's title to fill the
    // field and then shows the folder. start_rename also emits changed(), so this path needs no
    // signal of its own.
    reload();
    start_rename(ListFilter::folder(*id));
}

void Reader::refresh_all() {
    refresh(all_feed_ids());
}

// A multiple selection wins over the filter. Without one, the subscriptions are picked by what the
// list shows: with folder 3 open, those whose folder_id is 3.
void Reader::refresh_shown() {
    if (!multi.empty()) {
        refresh(selected_feeds());
        return;
    }
    std::vector<std::int64_t> ids;
    for (const Feed& feed : feeds) {
        // Today takes every subscription, as All does, since a new item of today can come from any
        // of them.
        const bool shown =
            filter.kind == ListFilter::Kind::All || filter.kind == ListFilter::Kind::Today ||
            (filter.kind == ListFilter::Kind::Folder && feed.folder_id == filter.id) ||
            (filter.kind == ListFilter::Kind::Feed && feed.id == filter.id);
        if (shown)
            ids.push_back(feed.id);
    }
    refresh(ids);
}

void Reader::focus_search() {
    sidebar_visible = true;
    // With the old text selected, typing replaces the previous search.
    search.buffer.select_all();
    search_focus->focus();
    Q_EMIT changed();
}

void Reader::toggle_sidebar() {
    sidebar_visible = !sidebar_visible;
    // Focus inside the sidebar would end up on something no longer shown, so it moves to the item
    // list. Focus that is elsewhere stays where it is.
    if (!sidebar_visible && (feeds_focus->contains_focused() || search_focus->contains_focused() ||
                             edit_focus->contains_focused()))
        items_focus->focus();
    Q_EMIT changed();
}

void Reader::resize_sidebar(float width) {
    // An unchanged width asks for no redraw.
    if (width == sidebar_width)
        return;
    sidebar_width = width;
    Q_EMIT changed();
}

void Reader::resize_list(float width) {
    if (width == list_width)
        return;
    list_width = width;
    Q_EMIT changed();
}

// Without a multiple selection this is mark_all_read on the current filter. With one, each
// selected subscription is marked in its own database call.
void Reader::mark_selected_read() {
    if (multi.empty()) {
        mark_all_read(filter);
        return;
    }
    // Stops at the first failure. If the second of three fails, the first stays marked and the
    // third is not tried; the reload below then shows what was really stored.
    for (const std::int64_t id : selected_feeds()) {
        if (!check(db.mark_all_read(ListFilter::feed(id))))
            break;
    }
    reload();
    Q_EMIT changed();
}

// Nothing in memory changes unless the store succeeded, so the list doesn't claim items are read
// when the database says otherwise.
void Reader::mark_all_read(const ListFilter& scope) {
    if (check(db.mark_all_read(scope))) {
        // Holds ids of items marked read one at a time; it is emptied before the reload, so the
        // list is rebuilt without them.
        kept.clear();
        // The hits shown until the search's next scan has read the store again.
        if (!query.empty())
            note_all_read(scope);
        reload();
    }
    Q_EMIT changed();
}

void Reader::toggle_unread_only() {
    unread_only = !unread_only;
    // A failure to store it leaves the new mode in force for this window.
    check(db.set_setting("unread_only", unread_only ? "1" : "0"));
    // Emptied before the items are reloaded, because what was kept under the old mode has no place
    // in the new list.
    kept.clear();
    reload_items();
    if (const auto index = selected ? items.index_of(*selected) : std::nullopt)
        list_scroll.center(*index);
    else
        list_scroll.scroll_to_top();
    Q_EMIT changed();
}

void Reader::set_list_view(ListView shown) {
    view = shown;
    check(db.set_setting("view", view_text(shown)));
    // The rows change height with the view.
    if (const auto index = selected ? items.index_of(*selected) : std::nullopt)
        list_scroll.center(*index);
    Q_EMIT changed();
}

// Takes the trimmed text of the field as the new query. Text that differs only in outer spaces is
// the same query, so "cat " after "cat" starts nothing.
void Reader::run_search() {
    std::string next(utf8::trim(search.text()));
    if (next == query)
        return;
    // A search starts over everything.
    if (query.empty())
        filter = ListFilter::all();
    // The filter reset above happens only when a search begins: going from nothing to "cat"
    // switches to All, while "cat" to "cats" leaves the filter as it is. typed_in then records the
    // filter this query was typed under, and stays empty when the query was cleared.
    query = std::move(next);
    scans_.typed_in.reset();
    if (!query.empty())
        scans_.typed_in = filter;
    reload_items();
    // Matches only elsewhere: All shows them, now when the hits are known, else once found.
    show_typed_hits();
    list_scroll.scroll_to_top();
    Q_EMIT changed();
}

// Emptying the field makes run_search see an empty query. If the query was already empty,
// run_search returns without a signal, so the cleared field is announced here.
void Reader::clear_search() {
    search.buffer = buffer::Buffer();
    run_search();
    Q_EMIT changed();
}

// A multiple selection comes first, then the filter. Subscriptions are deleted only after a
// prompt; a folder goes without one, because its subscriptions are kept. All and Today do nothing.
void Reader::unsubscribe() {
    if (!multi.empty()) {
        confirm_unsubscribe_all(selected_feeds());
        return;
    }
    if (filter.kind == ListFilter::Kind::Folder)
        delete_folder(filter.id);
    else if (filter.kind == ListFilter::Kind::Feed)
        confirm_unsubscribe(filter.id);
}

// Climbs the QObject owners to the nearest widget and returns its top-level window. With no widget
// among them the result is null, and the prompt opens without a parent.
QWidget* Reader::dialog_parent() const {
    for (QObject* owner = parent(); owner; owner = owner->parent()) {
        if (auto* widget = qobject_cast<QWidget*>(owner))
            return widget->window();
    }
    return nullptr;
}

// Returns before the question is answered, so confirmed must hold copies of what it needs and not
// refer to the caller's locals.
void Reader::ask_unsubscribe(const std::string& message, const std::string& detail,
                             std::function<void()> confirmed) {
    auto* prompt = new QMessageBox(dialog_parent());
    prompt->setObjectName(QStringLiteral("unsubscribe-prompt"));
    theme::dress_dialog(prompt);
    // Nothing keeps the pointer, so the box deletes itself once closed.
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->setWindowModality(Qt::WindowModal);
    prompt->setIcon(QMessageBox::Warning);
    prompt->setText(QString::fromStdString(message));
    prompt->setInformativeText(QString::fromStdString(detail));
    // One role for both keeps them in this order on every desktop's button layout.
    QPushButton* yes = prompt->addButton(QStringLiteral("Unsubscribe"), QMessageBox::ActionRole);
    QPushButton* no = prompt->addButton(QStringLiteral("Cancel"), QMessageBox::ActionRole);
    prompt->setDefaultButton(yes);
    // Neither button has a reject role from which Qt could pick one for Escape, so Cancel is named
    // explicitly.
    prompt->setEscapeButton(no);
    connect(prompt, &QMessageBox::finished, this, [prompt, yes, confirmed = std::move(confirmed)] {
        if (prompt->clickedButton() == yes)
            confirmed();
    });
    prompt->open();
}

// The callback carries the id and not the iterator, since a reload may replace the list while the
// prompt is open.
void Reader::confirm_unsubscribe(std::int64_t feed_id) {
    const auto feed = std::find_if(feeds.begin(), feeds.end(),
                                   [&](const Feed& listed) { return listed.id == feed_id; });
    if (feed == feeds.end())
        return;
    ask_unsubscribe("Unsubscribe from " + feed->title + "?", "Its items will be deleted.",
                    [this, feed_id] {
                        if (check(db.delete_feed(feed_id))) {
                            unqueue({feed_id});
                            reload();
                        }
                        Q_EMIT changed();
                    });
}

void Reader::confirm_unsubscribe_all(std::vector<std::int64_t> feed_ids) {
    if (feed_ids.empty())
        return;
    // A single subscription gets the prompt that names it instead of a count.
    if (feed_ids.size() == 1) {
        confirm_unsubscribe(feed_ids.front());
        return;
    }
    ask_unsubscribe("Unsubscribe from " + std::to_string(feed_ids.size()) + " feeds?",
                    "Their items will be deleted.", [this, feed_ids] {
                        std::vector<std::int64_t> deleted;
                        // Stops at the first failure, and only what was deleted leaves the queue.
                        // For 4, 7 and 9 with 7 failing, 4 is unqueued while 7 and 9 stay
                        // subscribed.
                        for (const std::int64_t id : feed_ids) {
                            if (!check(db.delete_feed(id)))
                                break;
                            deleted.push_back(id);
                        }
                        unqueue(deleted);
                        multi.clear();
                        reload();
                        Q_EMIT changed();
                    });
}

void Reader::delete_folder(std::int64_t folder_id) {
    // Saving the layout without the folder first renumbers its subscriptions at the top level,
    // so after the deletion they stand where it stood.
    std::vector<tree::Entry> without = entries;
    tree::remove_folder(without, folder_id);
    // The folder is deleted only once the layout without it is stored. The reload runs either way
    // and brings back whatever the database holds.
    if (check(db.save_layout(without)))
        check(db.delete_folder(folder_id));
    reload();
    Q_EMIT changed();
}

void Reader::close_article() {
    selected.reset();
    article.reset();
    Q_EMIT changed();
}

void Reader::close_menu() {
    menu.reset();
    Q_EMIT changed();
}

// The index must be the item's current position in the list. The database comes first, and a
// failure there leaves list and counts alone. If the count of the one subscription can't be
// refreshed, all counts are reloaded. The caller emits changed().
void Reader::set_item_read(std::int64_t item_id, std::size_t index, bool read) {
    if (!check(db.set_read(item_id, read)))
        return;
    const std::int64_t feed_id = items.keys()[index].feed_id;
    items.set_read(index, read);
    note_read(item_id, read);
    if (read)
        kept.insert(item_id);
    if (!reload_counts(feed_id))
        reload_counts();
}

void Reader::run_item_menu_item(std::int64_t item_id, ItemCommand command) {
    // Looked up by id, because the list may have changed since the menu was opened. An item no
    // longer listed gets no command.
    const auto index = items.index_of(item_id);
    if (!index) {
        Q_EMIT changed();
        return;
    }
    const bool read = items[*index].read;
    const std::optional<std::string> link = item(*index).link;
    switch (command) {
        case ItemCommand::ToggleRead:
            set_item_read(item_id, *index, !read);
            break;
        case ItemCommand::OpenInBrowser:
            // Without a link nothing opens, and the item keeps its unread state.
            if (!link)
                break;
            open_address(*link);
            if (!read)
                set_item_read(item_id, *index, true);
            break;
        case ItemCommand::CopyLink:
            if (link)
                QGuiApplication::clipboard()->setText(QString::fromStdString(*link));
            break;
    }
    Q_EMIT changed();
}

// Goes through the menu's command, so both routes update the list, the counts and the kept items
// alike.
void Reader::toggle_read() {
    if (selected)
        run_item_menu_item(*selected, ItemCommand::ToggleRead);
}

void Reader::open_in_browser() {
    if (selected)
        run_item_menu_item(*selected, ItemCommand::OpenInBrowser);
}

}  // namespace vantrel
