// Reading what the sidebar and the item list show from the database. A step that fails shows
// the notice and keeps the value it would have replaced; the steps after it still run.
//
// The item list is read in two parts: the keys of every row (from indexes, a few megabytes for
// the largest store) at each reload, and the texts of the rows the views ask for, a page at a
// time, through item().
#include <algorithm>
#include <cassert>
#include <iterator>

#include <QTimer>

#include "window/reader.h"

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
    reload_items();
}

void Reader::reload_feed(std::int64_t feed_id) {
    reload_lists();
    // Only a list read for the same scope, search and setting can be patched; and only All and
    // the search are worth it (the other scopes read a few thousand index rows at most).
    const bool same = listed_for_ && listed_for_->filter == filter &&
                      listed_for_->unread_only == unread_only && listed_for_->query == query;
    if (!same || (query.empty() && filter.kind != ListFilter::Kind::All)) {
        reload_items();
        return;
    }
    const auto newest_first = [](const ItemKey& a, const ItemKey& b) {
        return a.date > b.date || (a.date == b.date && a.id > b.id);
    };
    // The other subscriptions' rows as they were, with this one's read again, in list order.
    const auto merge = [&](const std::vector<ItemKey>& old, std::vector<ItemKey> fresh) {
        std::vector<ItemKey> others;
        others.reserve(old.size());
        std::copy_if(old.begin(), old.end(), std::back_inserter(others),
                     [&](const ItemKey& key) { return key.feed_id != feed_id; });
        std::vector<ItemKey> merged;
        merged.reserve(others.size() + fresh.size());
        std::merge(others.begin(), others.end(), fresh.begin(), fresh.end(),
                   std::back_inserter(merged), newest_first);
        return merged;
    };
    if (!query.empty()) {
        if (auto fresh = check(db.search_keys(query, feed_id))) {
            search_hits_ = merge(search_hits_, std::move(*fresh));
            list_search_hits();
        }
    } else if (auto fresh = check(db.item_keys(ListFilter::feed(feed_id)))) {
        std::vector<ItemKey> merged = merge(items.keys(), std::move(*fresh));
        if (unread_only)
            std::erase_if(merged, [&](const ItemKey& key) { return hidden_as_read(key); });
        items.assign(std::move(merged));
    }
    settle_items();
}

void Reader::reload_sidebar() {
    const ListFilter before = filter;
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
    if (!missing.empty()) {
        if (auto stored = check(db.icons(missing))) {
            for (const Db::Icon& icon : *stored) {
                QImage image;
                if (image.loadFromData(icon.png.data(), static_cast<int>(icon.png.size()), "PNG"))
                    icons.insert_or_assign(icon.feed_id, std::move(image));
            }
        }
    }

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
    if (auto count = check(db.unread_since(now_seconds() - kDay)))
        today_unread = *count;
}

bool Reader::hidden_as_read(const ItemKey& key) const {
    return key.read && !kept.contains(key.id) && key.id != selected;
}

void Reader::list_search_hits() {
    const std::int64_t today = now_seconds() - kDay;
    search_counts.clear();
    search_today = 0;
    for (const ItemKey& key : search_hits_) {
        ++search_counts[key.feed_id];
        if (key.date >= today)
            ++search_today;
    }
    // The hits inside the current scope; every hit still counts in the sidebar.
    std::unordered_set<std::int64_t> scope;
    for (const Feed& feed : feeds) {
        const bool in_scope =
            filter.kind == ListFilter::Kind::All || filter.kind == ListFilter::Kind::Today ||
            (filter.kind == ListFilter::Kind::Folder && feed.folder_id == filter.id) ||
            (filter.kind == ListFilter::Kind::Feed && feed.id == filter.id);
        if (in_scope)
            scope.insert(feed.id);
    }
    std::vector<ItemKey> listed;
    for (const ItemKey& key : search_hits_) {
        if (scope.contains(key.feed_id) &&
            (filter.kind != ListFilter::Kind::Today || key.date >= today))
            listed.push_back(key);
    }
    items.assign(std::move(listed));
}

void Reader::reload_items() {
    listed_for_.reset();
    if (!query.empty()) {
        if (auto found = check(db.search_keys(query))) {
            search_hits_ = std::move(*found);
            list_search_hits();
            listed_for_ = ListedFor{filter, unread_only, query};
        }
    } else {
        search_counts.clear();
        search_hits_.clear();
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
