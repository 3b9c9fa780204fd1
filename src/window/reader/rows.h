// The rows of the main window's two lists.
//
// The sidebar is one flat list: Today and All Items, then the sidebar tree with the subscriptions
// of open folders (while searching, only what has hits). Each row stands for one list scope.
//
// The item list holds a key for every row (id, date, subscription, read flag), in list order,
// and the texts of a row (title, snippet, link, ...) only once they were read for showing it:
// a list of 200,000 items is a few megabytes of keys, not a hundred of texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "store/records.h"
#include "store/tree.h"

namespace vantrel {

// Hits of a search per subscription id.
using SearchCounts = std::unordered_map<std::int64_t, std::int64_t>;

struct SidebarRow {
    enum class Kind { Feed, All, Today, Folder };

    Kind kind = Kind::All;
    std::int64_t id = 0;                    // the subscription (Feed) or the folder (Folder)
    std::optional<std::int64_t> folder_id;  // Feed: the open folder it is shown in

    static constexpr SidebarRow feed(std::int64_t id,
                                     std::optional<std::int64_t> folder_id = std::nullopt) {
        return {Kind::Feed, id, folder_id};
    }

    static constexpr SidebarRow all() { return {Kind::All, 0, std::nullopt}; }

    static constexpr SidebarRow today() { return {Kind::Today, 0, std::nullopt}; }

    static constexpr SidebarRow folder(std::int64_t id) { return {Kind::Folder, id, std::nullopt}; }

    // The scope the row stands for.
    ListFilter filter() const;

    friend bool operator==(const SidebarRow&, const SidebarRow&) = default;
};

namespace rows {

// The sidebar rows of a tree: Today, All, then each entry in order. Without a search (`hits`
// null) a folder row is followed by its subscriptions when the folder is expanded (a folder
// missing from `folders` counts as closed). While searching only subscriptions with hits are
// rows, and a folder is a row, followed by its subscriptions with hits, only when it has some.
std::vector<SidebarRow> build(std::span<const tree::Entry> entries, std::span<const Folder> folders,
                              const SearchCounts* hits);

// Item keys in list order (newest first: by date, then id) with one subscription's keys replaced
// by `fresh`, read again in the same order; the result is in list order too.
std::vector<ItemKey> replace_feed(std::span<const ItemKey> keys, std::int64_t feed_id,
                                  std::span<const ItemKey> fresh);

// The same, written over `into` (which must not be `keys`): its memory is reused, which on a
// list of 200,000 rows saves the page faults of a fresh buffer of several megabytes at each
// refreshed subscription.
void replace_feed(std::span<const ItemKey> keys, std::int64_t feed_id,
                  std::span<const ItemKey> fresh, std::vector<ItemKey>& into);

}  // namespace rows

// The item list's rows (see the file comment). Indexes are row numbers in list order.
class ItemList {
public:
    std::size_t size() const { return keys_.size(); }

    bool empty() const { return keys_.empty(); }

    const ItemKey& operator[](std::size_t index) const { return keys_[index]; }

    const std::vector<ItemKey>& keys() const { return keys_; }

    // The first row of the item, if it is listed.
    std::optional<std::size_t> index_of(std::int64_t id) const;

    bool contains(std::int64_t id) const { return index_of(id).has_value(); }

    // Replaces the rows. Texts read before are dropped: they may have changed since.
    void assign(std::vector<ItemKey> keys);

    // Replaces the rows of subscription `feed_id` with `fresh` (in list order), leaving out the
    // rows `hidden` names, as assign(rows::replace_feed(...)) would, but in memory kept from the
    // rows replaced before.
    void replace_feed(std::int64_t feed_id, std::span<const ItemKey> fresh,
                      const std::function<bool(const ItemKey&)>& hidden);

    // The texts of a row when they have been read; null otherwise. Valid until the next call of
    // a non-const method.
    const ItemSummary* summary(std::size_t index) const;

    // The ids of the rows in [first, last) whose texts have not been read.
    std::vector<std::int64_t> missing(std::size_t first, std::size_t last) const;

    // Keeps the texts read for the rows in [first, last). A row of the range whose texts are not
    // among them (the read failed) gets a summary made of its key alone, so that it is not read
    // again until the next assign().
    void keep(std::size_t first, std::size_t last, std::vector<ItemSummary> summaries);

    std::size_t kept_summaries() const { return summaries_.size(); }

    void drop_summaries() { summaries_.clear(); }

    // Sets a row's read flag, in its key and in its texts when read.
    void set_read(std::size_t index, bool read);

private:
    std::vector<ItemKey> keys_;
    std::vector<ItemKey> spare_;  // the rows before the last replace_feed, as room for the next
    std::unordered_map<std::int64_t, ItemSummary> summaries_;  // by item id
};

}  // namespace vantrel
