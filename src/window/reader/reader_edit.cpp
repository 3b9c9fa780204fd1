// The edit field: adding a subscription from a typed address, renaming a folder or a
// subscription, and changing a subscription's address; with the search field's share of Enter
// and Escape.
//
// The field goes: none → open (idle) by an opener → busy while a discovery it started runs →
// closed by a stored result, Escape, a blur (as input_blurred says) or another opener. A failed
// discovery returns it to idle with its text kept. A busy add field takes no second address:
// asking for the field again, typing or pasting into it says that one is still being added.
//
// Discoveries run on the discovery pool of the Reader's downloads, under their cancel flag, so
// closing the window or quitting never waits on an address that does not answer (a discovery
// that scrapes a page carries the flag on to its threads). Each one is a request tied to the
// generation of the field that started it: its result closes, files into the folder of, or
// un-busies that field only, never a field opened since. Escape on a busy field cancels its
// request, so its result is dropped unseen; any other way the field goes (replaced by another
// opener) lets the result be stored, at the top level for an add.
#include <algorithm>

#include "retrieval/discover.h"
#include "retrieval/http.h"
#include "vantrel/base/utf8.h"
#include "window/reader/reader.h"

namespace vantrel {

namespace {

const Notice& still_adding_notice() {
    static const Notice notice =
        Notice::info("A feed is still being added. Add the next one when it's done.");
    return notice;
}

// Once the add it spoke of has ended, the notice that it was still running goes.
void drop_still_adding(std::optional<Notice>& notice) {
    if (notice == still_adding_notice())
        notice.reset();
}

}  // namespace

void Reader::focus_edit() {
    if (edit)
        edit_generation_ = edit->generation;
    edit_focus->focus();
}

InputState* Reader::edit_of(const Discovery& discovery) {
    return edit && edit->generation == discovery.generation ? &*edit : nullptr;
}

bool Reader::end_discovery(const Discovery& discovery) {
    return discoveries_.erase(discovery.request) > 0;
}

void Reader::open_add_feed(std::optional<std::int64_t> folder_id) {
    sidebar_visible = true;
    auto* adding = edit ? std::get_if<input_kind::AddFeed>(&edit->kind) : nullptr;
    if (!adding) {
        edit = InputState::make(input_kind::AddFeed{folder_id}, "");
    } else if (!edit->busy) {
        // The kept text (an address that failed, say) comes back all selected: typing replaces
        // it, an arrow key keeps it for mending.
        adding->folder_id = folder_id;
        edit->buffer.select_all();
    } else {
        still_adding();
    }
    focus_edit();
    Q_EMIT changed();
}

void Reader::still_adding() {
    // One field adds one address at a time: its text shows what is being added until the
    // result comes, and stays for mending when it fails.
    if (!edit || !edit->busy || !std::holds_alternative<input_kind::AddFeed>(edit->kind))
        return;
    notice = still_adding_notice();
    Q_EMIT changed();
}

void Reader::start_rename(const ListFilter& target) {
    if (target.kind != ListFilter::Kind::Folder && target.kind != ListFilter::Kind::Feed)
        return;
    const std::string name = feed_title(target);
    if (target.kind == ListFilter::Kind::Folder)
        edit = InputState::make(input_kind::RenameFolder{target.id}, name);
    else
        edit = InputState::make(input_kind::RenameFeed{target.id}, name);
    multi.clear();
    if (target.kind == ListFilter::Kind::Feed)
        anchor = target.id;
    show_feed(target);
    focus_edit();
    Q_EMIT changed();
}

void Reader::edit_feed_url(std::int64_t feed_id) {
    const auto feed = std::find_if(feeds.begin(), feeds.end(),
                                   [&](const Feed& listed) { return listed.id == feed_id; });
    if (feed == feeds.end())
        return;
    edit = InputState::make(input_kind::EditFeedUrl{feed_id}, feed->url);
    multi.clear();
    anchor = feed_id;
    show_feed(ListFilter::feed(feed_id));
    focus_edit();
    Q_EMIT changed();
}

void Reader::confirm_input() {
    if (search_focus->is_focused()) {
        if (query.empty())
            return;
        items_focus->focus();
        if (!selected && !items.empty() && !scanning)
            select_item(0);
        else if (scanning)
            scans_.select_first = true;
        Q_EMIT changed();
        return;
    }
    if (!edit)
        return;
    if (std::holds_alternative<input_kind::RenameFolder>(edit->kind) ||
        std::holds_alternative<input_kind::RenameFeed>(edit->kind)) {
        finish_rename();
        feeds_focus->focus();
        Q_EMIT changed();
    } else if (std::holds_alternative<input_kind::AddFeed>(edit->kind)) {
        confirm_add_feed();
    } else if (const auto* editing = std::get_if<input_kind::EditFeedUrl>(&edit->kind)) {
        confirm_edit_url(editing->feed_id);
    }
}

void Reader::confirm_add_feed() {
    if (edit->busy)
        return;
    auto address = fetch::normalize(edit->text());
    if (!address) {
        notice = Notice::error("Couldn't add feed: " + address.error().message);
        Q_EMIT changed();
        return;
    }
    const auto existing = check(db.feed_id_by_url(*address));
    if (existing && *existing) {
        // Already subscribed: show that subscription; nothing is fetched.
        edit.reset();
        multi.clear();
        anchor = **existing;
        show_feed(ListFilter::feed(**existing));
        Q_EMIT changed();
        return;
    }
    // A failed lookup goes on to the discovery, which stores through add_feed whatever it
    // finds; its error stays on show until then.
    edit->busy = true;
    if (existing)
        notice.reset();
    Q_EMIT changed();
    // As typed: the discovery says more when an address typed without a scheme fails over https.
    submit_feed_url(edit->text());
}

void Reader::confirm_edit_url(std::int64_t feed_id) {
    if (edit->busy)
        return;
    auto address = fetch::normalize(edit->text());
    if (!address) {
        notice = Notice::error("Couldn't change the feed URL: " + address.error().message);
        Q_EMIT changed();
        return;
    }
    const auto feed = std::find_if(feeds.begin(), feeds.end(),
                                   [&](const Feed& listed) { return listed.id == feed_id; });
    if (feed != feeds.end() && feed->url == *address) {
        edit.reset();
        Q_EMIT changed();
        return;
    }
    edit->busy = true;
    notice.reset();
    Q_EMIT changed();
    submit_edited_url(edit->text(), feed_id);
}

void Reader::cancel_input() {
    if (!search_focus->is_focused()) {
        if (edit && edit->busy) {
            std::erase_if(discoveries_,
                          [&](const auto& live) { return live.second == edit->generation; });
            drop_still_adding(notice);
        }
        edit.reset();
        feeds_focus->focus();
        Q_EMIT changed();
        return;
    }
    if (search.text().empty()) {
        feeds_focus->focus();
        Q_EMIT changed();
        return;
    }
    clear_search();
}

void Reader::input_blurred(std::uint64_t generation) {
    if (!edit || edit->generation != generation)
        return;
    if (std::holds_alternative<input_kind::AddFeed>(edit->kind)) {
        if (edit->busy || !utf8::trim(edit->text()).empty())
            return;
        edit.reset();
        Q_EMIT changed();
    } else if (std::holds_alternative<input_kind::RenameFolder>(edit->kind) ||
               std::holds_alternative<input_kind::RenameFeed>(edit->kind)) {
        finish_rename();
    } else if (std::holds_alternative<input_kind::EditFeedUrl>(edit->kind)) {
        if (edit->busy)
            return;
        edit.reset();
        Q_EMIT changed();
    }
}

void Reader::finish_rename() {
    if (!edit)
        return;
    const InputState field = std::move(*edit);
    edit.reset();
    Q_EMIT changed();

    std::optional<ListFilter> target;
    if (const auto* folder = std::get_if<input_kind::RenameFolder>(&field.kind))
        target = ListFilter::folder(folder->folder_id);
    else if (const auto* feed = std::get_if<input_kind::RenameFeed>(&field.kind))
        target = ListFilter::feed(feed->feed_id);
    if (!target)
        return;
    const std::string text = field.text();
    const std::string_view name = utf8::trim(text);
    if (name == feed_title(*target))
        return;
    const bool renamed = target->kind == ListFilter::Kind::Folder
                             ? check(db.rename_folder(target->id, name))
                             : check(db.rename_feed(target->id, name));
    if (renamed)
        reload();
    Q_EMIT changed();
}

void Reader::submit_feed_url(std::string address) {
    const Discovery discovery{++next_request_, edit ? edit->generation : 0};
    discoveries_.emplace(discovery.request, discovery.generation);
    downloads_.run<fetch::Parsed>(
        downloads_.discoveries(), this,
        [address = std::move(address)] { return fetch::discover(address); },
        [this, discovery](Result<fetch::Parsed> result) {
            finish_add_feed(discovery, std::move(result));
        });
}

void Reader::submit_edited_url(std::string address, std::int64_t feed_id) {
    const Discovery discovery{++next_request_, edit ? edit->generation : 0};
    discoveries_.emplace(discovery.request, discovery.generation);
    downloads_.run<fetch::Parsed>(
        downloads_.discoveries(), this,
        [address = std::move(address)] { return fetch::discover(address); },
        [this, discovery, feed_id](Result<fetch::Parsed> result) {
            finish_edit_url(discovery, feed_id, std::move(result));
        });
}

void Reader::finish_add_feed(const Discovery& discovery, Result<fetch::Parsed> result) {
    if (!end_discovery(discovery))
        return;
    InputState* field = edit_of(discovery);
    if (field || !edit || !edit->busy)
        drop_still_adding(notice);
    if (!result) {
        if (field)
            field->busy = false;
        notice = Notice::error("Couldn't add feed: " + result.error().message);
        Q_EMIT changed();
        return;
    }
    const fetch::Parsed& parsed = *result;

    // The folder of the field that asked, if it still exists.
    std::optional<std::int64_t> folder;
    if (field) {
        if (const auto* adding = std::get_if<input_kind::AddFeed>(&field->kind))
            folder = adding->folder_id;
    }
    if (folder && std::none_of(folders.begin(), folders.end(),
                               [&](const Folder& listed) { return listed.id == *folder; }))
        folder.reset();

    // The field closes only once the subscription is stored, so a failure keeps the address. It
    // is stored with its kind at once, so that a page whose posts fail to be stored below is
    // still fetched as a page.
    const FeedKind kind = parsed.page ? FeedKind::Page : FeedKind::Feed;
    const auto added = check(db.add_feed(parsed.url, parsed.title, parsed.site_url, folder, kind));
    if (!added) {
        if (field)
            field->busy = false;
        Q_EMIT changed();
        return;
    }
    if (field)
        edit.reset();
    const std::int64_t id = added->id;

    Result<void> stored = db.store_fetch(id, kind, parsed.title, parsed.site_url, parsed.items);
    if (parsed.page) {
        notice = Notice::info(
            "That site has no feed, so its new posts will be found by checking the page.");
    }
    if (stored && folder)
        stored = db.set_folder_expanded(*folder, true);
    check(std::move(stored));

    reload();
    multi.clear();
    anchor = id;
    show_feed(ListFilter::feed(id));
    Q_EMIT changed();
}

void Reader::finish_edit_url(const Discovery& discovery, std::int64_t feed_id,
                             Result<fetch::Parsed> result) {
    if (!end_discovery(discovery))
        return;
    InputState* field = edit_of(discovery);
    const auto fail = [&](const std::string& text) {
        if (field)
            field->busy = false;
        notice = Notice::error("Couldn't change the feed URL: " + text);
        Q_EMIT changed();
    };
    if (!result) {
        fail(result.error().message);
        return;
    }
    const fetch::Parsed& parsed = *result;

    const auto owner = check(db.feed_id_by_url(parsed.url));
    if (!owner) {
        if (field)
            field->busy = false;
        Q_EMIT changed();
        return;
    }
    if (*owner && **owner != feed_id) {
        fail("you're already subscribed to that feed");
        return;
    }
    // A subscription deleted meanwhile is left alone.
    if (std::none_of(feeds.begin(), feeds.end(),
                     [&](const Feed& listed) { return listed.id == feed_id; })) {
        if (field)
            edit.reset();
        Q_EMIT changed();
        return;
    }
    // The field closes only once the address is stored, so a failure keeps what was typed.
    if (!check(db.set_feed_url(feed_id, parsed.url))) {
        if (field)
            field->busy = false;
        Q_EMIT changed();
        return;
    }
    if (field)
        edit.reset();
    check(db.store_fetch(feed_id, parsed.page ? FeedKind::Page : FeedKind::Feed, parsed.title,
                         parsed.site_url, parsed.items));
    reload();
    Q_EMIT changed();
}

}  // namespace vantrel
