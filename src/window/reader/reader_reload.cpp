// Reading what the sidebar and the item list show from the database. A step that fails shows
// the notice and keeps the value it would have replaced; the steps after it still run.
//
// The item list is read in two parts: the keys of every row (from indexes, a few megabytes for
// the largest store) at each reload, and the texts of the rows the views ask for, a page at a
// time, through item().
#include <algorithm>
#include <cassert>

#include <QTimer>

#include "window/reader/reader.h"

namespace vantrel {

namespace {

constexpr std::int64_t kDay = 86'400;

// Rows whose texts are read together when a view asks for one of them.
constexpr std::size_t kPage = 64;

// Texts kept at most; past it they are dropped and read again when shown.
constexpr std::size_t kMaxTexts = 2'048;

}  // namespace

void Reader::reload() {
    reload_lists();
    // Whatever changed may change what matches.
    hits_stale_ = true;
    if (scans_.running)
        scans_.running->stale = true;
    reload_items();
}

void Reader::reload_feed(std::int64_t feed_id) {
    reload_lists(feed_id);
    if (!query.empty()) {
        // The hits, found for whichever query, with this subscription's read again through its
        // index; a scan under way gets the same when it ends. The whole store is not scanned.
        if (!hits_query_.empty()) {
            if (auto fresh = check(db.search_keys(hits_query_, feed_id)))
                search_hits_ = rows::replace_feed(search_hits_, feed_id, *fresh);
            else
                hits_stale_ = true;
        }
        if (scans_.running)
            scans_.feeds_reread.insert(feed_id);
        list_search_hits();
        settle_items();
        return;
    }
    // Only a list read for the same scope and setting can be patched; and only All is worth it
    // (the other scopes read a few thousand index rows at most).
    const bool same = listed_for_ && listed_for_->filter == filter &&
                      listed_for_->unread_only == unread_only && listed_for_->query.empty();
    if (!same || filter.kind != ListFilter::Kind::All) {
        reload_items();
        return;
    }
    // The other subscriptions' rows as they were, with this one's read again, in list order.
    if (auto fresh = check(db.item_keys(ListFilter::feed(feed_id)))) {
        if (unread_only)
            items.replace_feed(feed_id, *fresh,
                               [&](const ItemKey& key) { return hidden_as_read(key); });
        else
            items.replace_feed(feed_id, *fresh, nullptr);
    }
    settle_items();
}

void Reader::reload_sidebar(std::optional<std::int64_t> feed_id) {
    const ListFilter before = filter;
    if (feed_id)
        reload_lists(*feed_id);
    else
        reload_lists();
    if (filter != before || !listed_for_) {
        reload_items();
        return;
    }
    // The rows read last are still the database's; only what unread-only hides of them may
    // have changed with the selection.
    if (unread_only && query.empty()) {
        std::vector<ItemKey> shown = items.keys();
        const auto size = shown.size();
        std::erase_if(shown, [&](const ItemKey& key) { return hidden_as_read(key); });
        if (shown.size() != size)
            items.assign(std::move(shown));
    }
    settle_items();
}

void Reader::reload_lists() {
    reload_counts();
    if (auto read = check(db.folders()))
        folders = std::move(*read);

    // Icons of subscriptions that are gone or have none are dropped: a new subscription that
    // gets the id of a deleted one must not show its icon. Icons already decoded are not read
    // again.
    std::unordered_set<std::int64_t> with_icon;
    std::vector<std::int64_t> missing;
    for (const Feed& feed : feeds) {
        if (!feed.has_icon)
            continue;
        with_icon.insert(feed.id);
        if (!icons.contains(feed.id))
            missing.push_back(feed.id);
    }
    std::erase_if(icons, [&](const auto& icon) { return !with_icon.contains(icon.first); });
    read_icons(missing);
    settle_lists();
}

void Reader::reload_lists(std::int64_t feed_id) {
    if (!reload_counts(feed_id)) {
        reload_lists();
        return;
    }
    const auto feed = std::find_if(feeds.begin(), feeds.end(),
                                   [feed_id](const Feed& listed) { return listed.id == feed_id; });
    if (feed != feeds.end() && !feed->has_icon)
        icons.erase(feed_id);
    else if (feed != feeds.end() && !icons.contains(feed_id))
        read_icons({feed_id});
    settle_lists();
}

void Reader::read_icons(const std::vector<std::int64_t>& feed_ids) {
    if (feed_ids.empty())
        return;
    if (auto stored = check(db.icons(feed_ids))) {
        for (const Db::Icon& icon : *stored) {
            QImage image;
            if (image.loadFromData(icon.png.data(), static_cast<int>(icon.png.size()), "PNG"))
                icons.insert_or_assign(icon.feed_id, std::move(image));
        }
    }
}

void Reader::settle_lists() {
    entries = tree::build(folders, feeds);
    rebuild_rows();

    // A scope whose folder or subscription is gone falls back to All.
    if (filter.kind == ListFilter::Kind::Folder &&
        std::none_of(folders.begin(), folders.end(),
                     [&](const Folder& folder) { return folder.id == filter.id; })) {
        filter = ListFilter::all();
    }
    const auto listed = [&](std::int64_t id) {
        return std::any_of(feeds.begin(), feeds.end(),
                           [id](const Feed& feed) { return feed.id == id; });
    };
    if (filter.kind == ListFilter::Kind::Feed && !listed(filter.id))
        filter = ListFilter::all();
    std::erase_if(multi, [&](std::int64_t id) { return !listed(id); });
    if (multi.size() < 2)
        multi.clear();
    settle_menu();
}

void Reader::reload_counts() {
    if (auto read = check(db.feeds()))
        feeds = std::move(*read);
    recount_today();
}

void Reader::recount_today() {
    if (auto counts = check(db.unread_since_by_feed(now_seconds() - kDay))) {
        today_by_feed_ = std::move(*counts);
        today_unread = 0;
        for (const auto& [feed_id, count] : today_by_feed_)
            today_unread += count;
    }
}

bool Reader::reload_counts(std::int64_t feed_id) {
    const auto listed = std::find_if(feeds.begin(), feeds.end(),
                                     [feed_id](const Feed& feed) { return feed.id == feed_id; });
    if (listed == feeds.end())
        return false;
    auto fresh = check(db.feed(feed_id));
    if (!fresh)
        return true;  // kept as it was, like a failed reload of them all
    // Gone or moved: the order of the others may have changed with it.
    if (!*fresh || (*fresh)->folder_id != listed->folder_id ||
        (*fresh)->position != listed->position) {
        return false;
    }
    *listed = std::move(**fresh);
    // Only this subscription's part of Today's count changed.
    if (auto count = check(db.unread_since(now_seconds() - kDay, feed_id))) {
        std::int64_t& known = today_by_feed_[feed_id];
        today_unread += *count - known;
        known = *count;
    }
    return true;
}

bool Reader::hidden_as_read(const ItemKey& key) const {
    return key.read && !kept.contains(key.id) && key.id != selected;
}

void Reader::reload_items() {
    listed_for_.reset();
    if (!query.empty()) {
        // A new scope alone narrows the hits found before.
        if (query != hits_query_ || hits_stale_)
            find_hits();
        else
            drop_scans();
        list_search_hits();
        if (hits_query_ == query)
            listed_for_ = ListedFor{filter, unread_only, query};
    } else {
        end_scans();
        search_counts.clear();
        if (auto listed = check(db.item_keys(filter))) {
            if (unread_only)
                std::erase_if(*listed, [&](const ItemKey& key) { return hidden_as_read(key); });
            items.assign(std::move(*listed));
            listed_for_ = ListedFor{filter, unread_only, query};
        }
    }
    settle_items();
}

void Reader::settle_items() {
    rebuild_rows();
    if (selected) {
        if (!items.contains(*selected)) {
            selected.reset();
            article.reset();
        } else if (article && article->item_id != *selected) {
            article.reset();
        }
    } else {
        article.reset();
    }
}

void Reader::schedule_reload() {
    if (reload_pending_)
        return;
    reload_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        reload_pending_ = false;
        reload();
        Q_EMIT changed();
    });
}

const ItemSummary& Reader::item(std::size_t index) {
    assert(index < items.size());
    if (const ItemSummary* summary = items.summary(index))
        return *summary;
    const std::size_t first = index / kPage * kPage;
    const std::size_t last = std::min(first + kPage, items.size());
    if (items.kept_summaries() + (last - first) > kMaxTexts)
        items.drop_summaries();
    std::vector<ItemSummary> read;
    if (auto summaries = check(db.item_summaries(items.missing(first, last))))
        read = std::move(*summaries);
    items.keep(first, last, std::move(read));
    return *items.summary(index);
}

}  // namespace vantrel
