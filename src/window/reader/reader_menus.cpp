// The context menus: the rows each kind of menu shows, and what choosing a row does.
//
// Rows are built from the current lists each time the menu is drawn, so an open menu follows
// what changes under it. A selection menu is the exception: it keeps the subscriptions that were
// selected when it opened (a reload while it is open, say at the end of a refresh, may drop the
// multi-selection itself) and acts on those of them that are still listed; it closes once none
// is.
#include <algorithm>

#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>

#include "window/input/actions.h"
#include "window/reader/open_address.h"
#include "window/reader/reader.h"

namespace vantrel {

namespace {

// The text a menu shows for a keystroke of the keymap ("cmd-shift-a" shows "Ctrl+Shift+A").
std::string key_text(std::string_view keystroke) {
    // A keystroke the parser rejects gives an empty text, so its row is still shown and usable,
    // only without a shortcut beside it.
    const std::optional<Keystroke> keys = parse_keystroke(keystroke);
    if (!keys)
        return {};
    return keys->sequence().toString(QKeySequence::PortableText).toStdString();
}

// An empty keystroke skips the parser and leaves the shortcut text empty. The keystroke here is
// only displayed: nothing in a row binds the key, so the text has to be kept in step with the
// keymap by hand.
MenuRow row(std::string label, std::string_view keystroke, MenuAction action, bool enabled = true) {
    return {std::move(label), keystroke.empty() ? std::string() : key_text(keystroke), enabled,
            action};
}

MenuRow row(std::string label, MenuAction action, bool enabled = true) {
    return row(std::move(label), {}, action, enabled);
}

// MenuRows holds optional rows, and an empty one stands for the line between two groups. Code that
// walks the rows must test each before reading it.
const std::optional<MenuRow> kSeparator;

// Ends a scope's menu and makes up the whole of the sidebar's. The same Add Feed row acts
// differently in the two, because the target that choose_menu_row passes on decides the folder.
void add_and_new_folder(MenuRows& rows) {
    rows.push_back(row("Add Feed…", "cmd-n", MenuAction::of(FeedCommand::AddFeed)));
    rows.push_back(row("New Folder", "cmd-shift-n", MenuAction::of(FeedCommand::NewFolder)));
}

}  // namespace

// Walks the sidebar's order and keeps the ids that were asked for, so the result follows the tree
// rather than the argument, and ids no longer listed drop out. With the tree at 3, 5, 7, asking
// for 7, 9, 3 gives 3, 7. The selection menu's count, its commands and settle_menu all go through
// here, so they agree on what is left of a selection.
std::vector<std::int64_t> Reader::listed_feeds(const std::vector<std::int64_t>& feed_ids) const {
    std::vector<std::int64_t> listed;
    for (const std::int64_t id : tree::feed_order(entries)) {
        if (std::find(feed_ids.begin(), feed_ids.end(), id) != feed_ids.end())
            listed.push_back(id);
    }
    return listed;
}

// Changes nothing; each row carries the action that choose_menu_row gets back. The action's kind
// must fit the target's (feed commands for scopes, the sidebar and selections, item commands for
// items, a layout for the view menu), or choosing the row only closes the menu.
MenuRows Reader::menu_rows(const MenuTarget& target) {
    MenuRows shown;
    switch (target.kind) {
        case MenuTarget::Kind::Filter: {
            const ListFilter& scope = target.filter;
            // Refresh on All or Today covers every subscription, so both get the wider label and
            // the shortcut. A folder or a feed refreshes only itself and shows no shortcut.
            const bool everything =
                scope.kind == ListFilter::Kind::All || scope.kind == ListFilter::Kind::Today;
            shown.push_back(row(everything ? "Refresh All" : "Refresh", everything ? "cmd-r" : "",
                                MenuAction::of(FeedCommand::Refresh)));
            shown.push_back(
                row("Mark All as Read", "cmd-shift-a", MenuAction::of(FeedCommand::MarkAllRead)));
            shown.push_back(kSeparator);
            if (scope.kind == ListFilter::Kind::Folder) {
                shown.push_back(row("Rename…", "f2", MenuAction::of(FeedCommand::Rename)));
                shown.push_back(row("Delete Folder", "cmd-backspace",
                                    MenuAction::of(FeedCommand::DeleteFolder)));
                shown.push_back(kSeparator);
            } else if (scope.kind == ListFilter::Kind::Feed) {
                // The subscription may have gone while its menu is open. The lookup then finds
                // nothing and Open Website is disabled, while the other rows stay and do their own
                // lookup when chosen.
                const auto feed = std::find_if(feeds.begin(), feeds.end(),
                                               [&](const Feed& f) { return f.id == scope.id; });
                const bool has_site =
                    feed != feeds.end() && feed->site_url && !feed->site_url->empty();
                shown.push_back(row("Rename…", "f2", MenuAction::of(FeedCommand::Rename)));
                shown.push_back(row("Edit Feed URL…", MenuAction::of(FeedCommand::EditFeedUrl)));
                shown.push_back(
                    row("Open Website", MenuAction::of(FeedCommand::OpenWebsite), has_site));
                shown.push_back(row("Copy Feed URL", MenuAction::of(FeedCommand::CopyFeedUrl)));
                shown.push_back(
                    row("Unsubscribe", "cmd-backspace", MenuAction::of(FeedCommand::Unsubscribe)));
                shown.push_back(kSeparator);
            }
            add_and_new_folder(shown);
            break;
        }
        case MenuTarget::Kind::Sidebar:
            add_and_new_folder(shown);
            break;
        case MenuTarget::Kind::Selection: {
            // Counts what is still listed, not what was selected: if two of five subscriptions
            // have gone, the rows say 3 Feeds.
            const std::string n = std::to_string(listed_feeds(target.feed_ids).size());
            shown.push_back(row("Refresh " + n + " Feeds", MenuAction::of(FeedCommand::Refresh)));
            shown.push_back(row("Mark " + n + " Feeds as Read", "cmd-shift-a",
                                MenuAction::of(FeedCommand::MarkAllRead)));
            shown.push_back(kSeparator);
            shown.push_back(
                row("New Folder with " + n + " Feeds", MenuAction::of(FeedCommand::NewFolder)));
            shown.push_back(kSeparator);
            shown.push_back(row("Unsubscribe from " + n + " Feeds…", "cmd-backspace",
                                MenuAction::of(FeedCommand::Unsubscribe)));
            break;
        }
        case MenuTarget::Kind::Item: {
            bool read = false;
            bool has_link = false;
            // An item that has left the list has no index. Both flags then stay false, so the menu
            // offers Mark as Read and disables the two link rows.
            if (const auto index = items.index_of(target.item_id)) {
                read = items[*index].read;
                const std::optional<std::string>& link = item(*index).link;
                has_link = link && !link->empty();
            }
            shown.push_back(row(read ? "Mark as Unread" : "Mark as Read", "m",
                                MenuAction::of(ItemCommand::ToggleRead)));
            shown.push_back(row("Open in Browser", "cmd-enter",
                                MenuAction::of(ItemCommand::OpenInBrowser), has_link));
            shown.push_back(row("Copy Link", MenuAction::of(ItemCommand::CopyLink), has_link));
            break;
        }
        case MenuTarget::Kind::View:
            for (const auto& [label, layout] :
                 {std::pair{"Titles", ListView::Titles}, std::pair{"List", ListView::List},
                  std::pair{"Magazine", ListView::Magazine}}) {
                // The check mark takes the place of the shortcut text. The row is built directly
                // because row() would try to parse the mark as a keystroke.
                shown.push_back(
                    MenuRow{label, layout == view ? "✓" : "", true, MenuAction::of(layout)});
            }
            break;
    }
    return shown;
}

void Reader::choose_menu_row(const MenuTarget& chosen, const MenuAction& action) {
    // The target may be the open menu's own: copy it before the menu closes.
    const MenuTarget target = chosen;
    // Closed before the command runs, so whatever the command opens or reloads finds no menu, and
    // the menu also closes when the action does not fit the target and nothing is run.
    menu.reset();
    Q_EMIT changed();
    switch (target.kind) {
        case MenuTarget::Kind::Filter:
            if (action.kind == MenuAction::Kind::Feed)
                run_feed_menu_item(target.filter, action.feed);
            break;
        case MenuTarget::Kind::Sidebar:
            // The sidebar's own menu has no scope, so its commands run on All; a feed added from
            // it is given no folder.
            if (action.kind == MenuAction::Kind::Feed)
                run_feed_menu_item(ListFilter::all(), action.feed);
            break;
        case MenuTarget::Kind::Selection:
            if (action.kind == MenuAction::Kind::Feed)
                run_selection_menu_item(target.feed_ids, action.feed);
            break;
        case MenuTarget::Kind::Item:
            if (action.kind == MenuAction::Kind::Item)
                run_item_menu_item(target.item_id, action.item);
            break;
        case MenuTarget::Kind::View:
            if (action.kind == MenuAction::Kind::View)
                set_list_view(action.view);
            break;
    }
}

void Reader::run_feed_menu_item(const ListFilter& target, FeedCommand command) {
    Q_EMIT changed();
    // Stays null unless the target is a subscription that is still listed, and the commands that
    // need one then do nothing. It points into feeds, so it must not be used after a call that may
    // reload the list.
    const Feed* feed = nullptr;
    if (target.kind == ListFilter::Kind::Feed) {
        const auto found = std::find_if(feeds.begin(), feeds.end(),
                                        [&](const Feed& f) { return f.id == target.id; });
        if (found != feeds.end())
            feed = &*found;
    }
    switch (command) {
        case FeedCommand::Refresh: {
            // Collects ids rather than references, in the order of feeds. A folder takes the
            // subscriptions whose folder_id is its id; a target of a kind not tested here leaves
            // the list empty.
            std::vector<std::int64_t> ids;
            for (const Feed& listed : feeds) {
                const bool covered =
                    target.kind == ListFilter::Kind::All ||
                    target.kind == ListFilter::Kind::Today ||
                    (target.kind == ListFilter::Kind::Folder && listed.folder_id == target.id) ||
                    (target.kind == ListFilter::Kind::Feed && listed.id == target.id);
                if (covered)
                    ids.push_back(listed.id);
            }
            refresh(ids);
            break;
        }
        case FeedCommand::MarkAllRead:
            mark_all_read(target);
            break;
        case FeedCommand::Rename:
            start_rename(target);
            break;
        case FeedCommand::EditFeedUrl:
            if (feed)
                edit_feed_url(feed->id);
            break;
        case FeedCommand::OpenWebsite:
            if (feed && feed->site_url)
                open_address(*feed->site_url);
            break;
        case FeedCommand::CopyFeedUrl:
            if (feed)
                QGuiApplication::clipboard()->setText(QString::fromStdString(feed->url));
            break;
        case FeedCommand::Unsubscribe:
            if (feed)
                confirm_unsubscribe(feed->id);
            break;
        // A new feed goes where the menu was opened: into the folder itself, or into the folder
        // that holds the clicked subscription, so it lands beside it.
        case FeedCommand::AddFeed:
            if (target.kind == ListFilter::Kind::Folder)
                open_add_feed(target.id);
            else if (target.kind == ListFilter::Kind::Feed)
                open_add_feed(tree::parent(entries, target.id));
            else
                open_add_feed(std::nullopt);
            break;
        case FeedCommand::NewFolder:
            new_folder();
            break;
        case FeedCommand::DeleteFolder:
            // The id is a folder's only when the kind says so; without the test, a subscription's
            // id could delete the folder with the same number.
            if (target.kind == ListFilter::Kind::Folder)
                delete_folder(target.id);
            break;
    }
}

void Reader::run_selection_menu_item(const std::vector<std::int64_t>& feed_ids,
                                     FeedCommand command) {
    // Filtered again at the moment of choosing, since the lists may have changed after the rows
    // were drawn.
    const std::vector<std::int64_t> ids = listed_feeds(feed_ids);
    if (ids.empty()) {
        Q_EMIT changed();
        return;
    }
    switch (command) {
        case FeedCommand::Refresh:
            refresh(ids);
            break;
        case FeedCommand::MarkAllRead:
            // Unlike marking a whole scope, this keeps the items shown in an unread-only list.
            for (const std::int64_t id : ids) {
                // Each subscription is marked by its own call, and the first failure ends the
                // loop. If the second of three fails, the first stays marked and the third is not
                // tried; the reload below still runs and shows that state.
                if (!check(db.mark_all_read(ListFilter::feed(id))))
                    break;
            }
            reload();
            break;
        case FeedCommand::Unsubscribe:
            confirm_unsubscribe_all(ids);
            break;
        case FeedCommand::NewFolder: {
            // The store makes the folder and moves into it those of the subscriptions that still
            // exist (another window or process may have deleted some since the lists were read)
            // together; with none of them left it makes nothing.
            const auto folder = check(db.add_folder_with_feeds("New Folder", ids));
            // Two levels of empty: no outer value means the store failed and nothing is reloaded;
            // an outer value with nothing inside means no subscription was left and no folder was
            // made.
            if (!folder)
                break;
            // Reloads even when no folder was made, since the lists are then out of date. It comes
            // before the rename so that the new folder is already listed when its name is edited.
            reload();
            if (*folder)
                start_rename(ListFilter::folder(**folder));
            break;
        }
        // The selection menu has no rows for the remaining commands, so they are ignored here.
        default:
            break;
    }
    Q_EMIT changed();
}

// Closes a selection menu once none of its subscriptions is listed. Menus of other kinds stay
// open, as their rows cope with a missing target. It does not emit changed(), which is left to the
// caller.
void Reader::settle_menu() {
    if (menu && menu->first.kind == MenuTarget::Kind::Selection &&
        listed_feeds(menu->first.feed_ids).empty())
        menu.reset();
}

}  // namespace vantrel
