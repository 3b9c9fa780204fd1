// The sidebar rows of a tree, and the item list's keys and texts (see rows.h).
#include "window/reader/rows.h"

#include <algorithm>
#include <iterator>

namespace vantrel {

// Flattens the store's tree into sidebar rows, merges one subscription's refreshed keys into a
// sorted key list, and pairs those keys with texts loaded on demand. ItemList joins the two by
// item id: missing() names the ids of a range still without texts, keep() stores what was read for
// that range, and summary() then finds it. Replacing the rows clears the texts, so that cycle
// starts over. The merge relies on both inputs already being newest first and does not check it.
ListFilter SidebarRow::filter() const {
    switch (kind) {
        case Kind::Feed:
            return ListFilter::feed(id);
        case Kind::All:
            return ListFilter::all();
        case Kind::Today:
            return ListFilter::today();
        case Kind::Folder:
            return ListFilter::folder(id);
    }
    return ListFilter::all();
}

namespace rows {

std::vector<SidebarRow> build(std::span<const tree::Entry> entries, std::span<const Folder> folders,
                              const SearchCounts* hits) {
    std::vector<SidebarRow> rows = {SidebarRow::today(), SidebarRow::all()};
    // Dereferences `hits`, so it may be called only while searching. Presence in the map decides,
    // not the count stored there.
    const auto has_hits = [hits](std::int64_t feed) {
        return hits->contains(feed);
    };
    for (const tree::Entry& entry : entries) {
        if (entry.kind == tree::Kind::Feed) {
            if (!hits || has_hits(entry.id))
                rows.push_back(SidebarRow::feed(entry.id));
            continue;
        }
        if (hits) {
            // An empty folder is dropped here too, since none_of is true for an empty range. The
            // expanded flag is not consulted while searching, so hits inside a closed folder still
            // show.
            if (std::none_of(entry.feeds.begin(), entry.feeds.end(), has_hits))
                continue;
            rows.push_back(SidebarRow::folder(entry.id));
            for (const std::int64_t feed : entry.feeds) {
                if (has_hits(feed))
                    rows.push_back(SidebarRow::feed(feed, entry.id));
            }
            continue;
        }
        rows.push_back(SidebarRow::folder(entry.id));
        const auto folder = std::find_if(folders.begin(), folders.end(),
                                         [&](const Folder& f) { return f.id == entry.id; });
        if (folder == folders.end() || !folder->expanded)
            continue;
        for (const std::int64_t feed : entry.feeds)
            rows.push_back(SidebarRow::feed(feed, entry.id));
    }
    return rows;
}

void replace_feed(std::span<const ItemKey> keys, std::int64_t feed_id,
                  std::span<const ItemKey> fresh, std::vector<ItemKey>& into) {
    // Strict order: two keys with equal date and id are not before each other, which lets the
    // merge settle ties.
    const auto before = [](const ItemKey& a, const ItemKey& b) {
        return a.date > b.date || (a.date == b.date && a.id > b.id);
    };
    // Clearing keeps the capacity but empties the buffer before `keys` is read, so `keys` and
    // `fresh` must not view `into`.
    into.clear();
    into.reserve(keys.size() + fresh.size());
    // A merge of the other subscriptions' keys and the fresh ones; of two in the same place, the
    // other subscription's comes first.
    auto next = fresh.begin();
    for (const ItemKey& key : keys) {
        if (key.feed_id == feed_id)
            continue;
        // With other keys dated 50 and 30 and fresh ones 40 and 20, this emits 50, 40, 30, and the
        // insert after the loop adds 20.
        while (next != fresh.end() && before(*next, key))
            into.push_back(*next++);
        into.push_back(key);
    }
    into.insert(into.end(), next, fresh.end());
}

std::vector<ItemKey> replace_feed(std::span<const ItemKey> keys, std::int64_t feed_id,
                                  std::span<const ItemKey> fresh) {
    std::vector<ItemKey> merged;
    replace_feed(keys, feed_id, fresh, merged);
    return merged;
}

}  // namespace rows

// A linear scan, because the rows are sorted by date first and an id alone cannot be searched for
// by halving.
std::optional<std::size_t> ItemList::index_of(std::int64_t id) const {
    const auto found =
        std::find_if(keys_.begin(), keys_.end(), [id](const ItemKey& key) { return key.id == id; });
    if (found == keys_.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - keys_.begin());
}

void ItemList::assign(std::vector<ItemKey> keys) {
    keys_ = std::move(keys);
    summaries_.clear();
}

void ItemList::replace_feed(std::int64_t feed_id, std::span<const ItemKey> fresh,
                            const std::function<bool(const ItemKey&)>& hidden) {
    rows::replace_feed(keys_, feed_id, fresh, spare_);
    // Calling an empty std::function would throw, hence the test. The filter sees the merged list,
    // so it can also remove other subscriptions' rows.
    if (hidden)
        std::erase_if(spare_, hidden);
    // Exchanges the buffers without copying; the old rows become the room for the next merge.
    keys_.swap(spare_);
    summaries_.clear();
}

const ItemSummary* ItemList::summary(std::size_t index) const {
    if (index >= keys_.size())
        return nullptr;
    const auto found = summaries_.find(keys_[index].id);
    return found == summaries_.end() ? nullptr : &found->second;
}

std::vector<std::int64_t> ItemList::missing(std::size_t first, std::size_t last) const {
    std::vector<std::int64_t> ids;
    // Clamping lets callers pass a range beyond the end; if `first` is also past it, the loop does
    // not run.
    last = std::min(last, keys_.size());
    for (std::size_t index = first; index < last; ++index) {
        if (!summaries_.contains(keys_[index].id))
            ids.push_back(keys_[index].id);
    }
    return ids;
}

void ItemList::keep(std::size_t first, std::size_t last, std::vector<ItemSummary> summaries) {
    for (ItemSummary& summary : summaries) {
        const std::int64_t id = summary.id;
        summaries_.insert_or_assign(id, std::move(summary));
    }
    last = std::min(last, keys_.size());
    for (std::size_t index = first; index < last; ++index) {
        const ItemKey& key = keys_[index];
        // If rows 10 to 12 were asked for and only 10 and 12 came back, row 11 alone goes on to
        // get a bare summary.
        if (summaries_.contains(key.id))
            continue;
        ItemSummary bare;
        bare.id = key.id;
        bare.date = key.date;
        bare.feed_id = key.feed_id;
        bare.read = key.read;
        summaries_.emplace(key.id, std::move(bare));
    }
}

void ItemList::set_read(std::size_t index, bool read) {
    if (index >= keys_.size())
        return;
    // The read flag lives in both the key and the loaded summary, so both change together; a row
    // without texts gets no map entry, and missing() still reports it.
    keys_[index].read = read;
    if (const auto found = summaries_.find(keys_[index].id); found != summaries_.end())
        found->second.read = read;
}

}  // namespace vantrel
