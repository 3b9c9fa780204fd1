// Reading what the sidebar and the item list show from the database. A step that fails shows
// the notice and keeps the value it would have replaced; the steps after it still run.
//
// The item list is read in two parts: the keys of every row (from indexes, a few megabytes for
// the largest store) at each reload, and the texts of the rows the views ask for, a page at a
// time, through item().
#include <algorithm>
#include <cassert>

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

    reload_items();
}

void Reader::reload_counts() {
    if (auto read = check(db.feeds()))
        feeds = std::move(*read);
    if (auto count = check(db.unread_since(now_seconds() - kDay)))
        today_unread = *count;
}

void Reader::reload_items() {
    const std::int64_t today = now_seconds() - kDay;
    if (!query.empty()) {
        if (auto found = check(db.search_keys(query))) {
            search_counts.clear();
            search_today = 0;
            for (const ItemKey& key : *found) {
                ++search_counts[key.feed_id];
                if (key.date >= today)
                    ++search_today;
            }
            // The hits inside the current scope; every hit still counts in the sidebar.
            std::unordered_set<std::int64_t> scope;
            for (const Feed& feed : feeds) {
                const bool in_scope =
                    filter.kind == ListFilter::Kind::All ||
                    filter.kind == ListFilter::Kind::Today ||
                    (filter.kind == ListFilter::Kind::Folder && feed.folder_id == filter.id) ||
                    (filter.kind == ListFilter::Kind::Feed && feed.id == filter.id);
                if (in_scope)
                    scope.insert(feed.id);
            }
            std::erase_if(*found, [&](const ItemKey& key) {
                return !scope.contains(key.feed_id) ||
                       (filter.kind == ListFilter::Kind::Today && key.date < today);
            });
            items.assign(std::move(*found));
        }
    } else {
        search_counts.clear();
        if (auto listed = check(db.item_keys(filter))) {
            if (unread_only) {
                std::erase_if(*listed, [&](const ItemKey& key) {
                    return key.read && !kept.contains(key.id) && key.id != selected;
                });
            }
            items.assign(std::move(*listed));
        }
    }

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
