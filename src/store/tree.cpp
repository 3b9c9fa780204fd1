// The sidebar tree's pure operations (see tree.h).
//
// Moves work in two halves: take the moved nodes out, then put them back at the placement,
// whose position is looked up on the list as it stands after the removal.
#include "store/tree.h"

#include <algorithm>
#include <cassert>
#include <unordered_map>

namespace vantrel::tree {

namespace {

// Where a node lies: its top-level index, and its index inside that folder's list when it is a
// subscription filed in a folder.
struct Location {
    std::size_t entry = 0;
    // Empty when the node is itself a top-level entry, which a folder always is; callers branch on
    // this to choose between the entry list and a folder's id list.
    std::optional<std::size_t> inner;
};

// A linear search that stops at the first match. The kind is compared along with the id because a
// folder and a subscription may carry the same number.
std::optional<Location> locate(std::span<const Entry> entries, const Node& node) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        if (entry.kind == node.kind && entry.id == node.id)
            return Location{i, std::nullopt};
        // Folder lists hold subscription ids only, so they are searched for a Feed node alone;
        // otherwise folder 3 could match subscription 3.
        if (node.kind == Kind::Feed && entry.kind == Kind::Folder) {
            const auto found = std::find(entry.feeds.begin(), entry.feeds.end(), node.id);
            if (found != entry.feeds.end())
                return Location{i, static_cast<std::size_t>(found - entry.feeds.begin())};
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> folder_index(std::span<const Entry> entries, std::int64_t folder_id) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].kind == Kind::Folder && entries[i].id == folder_id)
            return i;
    }
    return std::nullopt;
}

// Removes a node that exists and returns it as a top-level entry (a folder with its list).
Entry take_out(std::vector<Entry>& entries, const Node& node) {
    // The index holds only until the next change to the list, so it is looked up here rather than
    // passed in. Callers must have checked that the node exists.
    const auto location = locate(entries, node);
    assert(location.has_value());
    if (location->inner) {
        auto& feeds = entries[location->entry].feeds;
        feeds.erase(feeds.begin() + static_cast<std::ptrdiff_t>(*location->inner));
        // A filed subscription is a bare id in its folder's list, so an entry is made for it; the
        // folder stays even when its list becomes empty.
        return Entry::feed(node.id);
    }
    // Moved out before the erase, which shifts later entries over this slot.
    Entry taken = std::move(entries[location->entry]);
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(location->entry));
    return taken;
}

// Puts a run of entries back at a placement whose target exists. Only subscriptions ever land
// inside a folder.
void place(std::vector<Entry>& entries, std::vector<Entry> run, const Placement& placement) {
    // Turns the run into the bare ids a folder's list stores. It reads `run` by reference, so it
    // must be called before the entries are moved from.
    const auto feed_ids = [&run] {
        std::vector<std::int64_t> ids;
        for (const Entry& entry : run) {
            assert(entry.kind == Kind::Feed);
            ids.push_back(entry.id);
        }
        return ids;
    };
    switch (placement.kind) {
        case Placement::Kind::End:
            std::move(run.begin(), run.end(), std::back_inserter(entries));
            return;
        case Placement::Kind::Into: {
            const auto index = folder_index(entries, placement.folder_id);
            assert(index.has_value());
            const auto ids = feed_ids();
            auto& feeds = entries[*index].feeds;
            feeds.insert(feeds.end(), ids.begin(), ids.end());
            return;
        }
        case Placement::Kind::Before:
        case Placement::Kind::After: {
            // Looked up after the removal, since taking nodes out shifts indexes. Moving
            // subscription 1 after 3 in [1, 2, 3] arrives here with [2, 3]: 3 is at index 1, the
            // step adds 1, and inserting at 2 gives [2, 3, 1].
            const auto location = locate(entries, placement.node);
            assert(location.has_value());
            const std::size_t step = placement.kind == Placement::Kind::After ? 1 : 0;
            if (location->inner) {
                const auto ids = feed_ids();
                auto& feeds = entries[location->entry].feeds;
                feeds.insert(feeds.begin() + static_cast<std::ptrdiff_t>(*location->inner + step),
                             ids.begin(), ids.end());
            } else {
                entries.insert(
                    entries.begin() + static_cast<std::ptrdiff_t>(location->entry + step),
                    std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
            }
            return;
        }
    }
}

// Tells whether `placement.node` is meaningful; for the other kinds it is a default node that must
// not be compared.
bool beside(const Placement& placement) {
    return placement.kind == Placement::Kind::Before || placement.kind == Placement::Kind::After;
}

}  // namespace

std::vector<Entry> build(std::span<const Folder> folders, std::span<const Feed> feeds) {
    std::vector<std::pair<std::int64_t, Entry>> placed;
    // Holds indexes, not pointers, because `placed` may reallocate as it grows. They stay right
    // because entries are only appended until the sort below, after which the map is no longer
    // used.
    std::unordered_map<std::int64_t, std::size_t> folder_at;  // first entry of each folder id
    for (const Folder& folder : folders) {
        folder_at.try_emplace(folder.id, placed.size());
        placed.emplace_back(folder.position, Entry::folder(folder.id));
    }

    std::vector<const Feed*> sorted;
    sorted.reserve(feeds.size());
    for (const Feed& feed : feeds)
        sorted.push_back(&feed);
    // std::sort is not stable, so the id settles equal positions and keeps the order repeatable.
    std::sort(sorted.begin(), sorted.end(), [](const Feed* a, const Feed* b) {
        return a->position != b->position ? a->position < b->position : a->id < b->id;
    });
    for (const Feed* feed : sorted) {
        // A subscription with no folder and one naming an unknown folder both end up with end(),
        // and so at the top level.
        const auto folder = feed->folder_id ? folder_at.find(*feed->folder_id) : folder_at.end();
        if (folder != folder_at.end())
            placed[folder->second].second.feeds.push_back(feed->id);
        else
            placed.emplace_back(feed->position, Entry::feed(feed->id));
    }

    // Stability puts folders first at equal positions, as they were appended first. With folder 7
    // and subscription 4 at position 1 and subscription 5 at 0, the result is 5, folder 7, 4.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Entry> entries;
    entries.reserve(placed.size());
    for (auto& [position, entry] : placed)
        entries.push_back(std::move(entry));
    return entries;
}

std::vector<std::int64_t> feed_order(std::span<const Entry> entries) {
    std::vector<std::int64_t> ids;
    for (const Entry& entry : entries) {
        if (entry.kind == Kind::Feed)
            ids.push_back(entry.id);
        else
            ids.insert(ids.end(), entry.feeds.begin(), entry.feeds.end());
    }
    return ids;
}

std::optional<std::int64_t> parent(std::span<const Entry> entries, std::int64_t feed_id) {
    for (const Entry& entry : entries) {
        if (entry.kind == Kind::Folder &&
            std::find(entry.feeds.begin(), entry.feeds.end(), feed_id) != entry.feeds.end())
            return entry.id;
    }
    return std::nullopt;
}

bool target_exists(std::span<const Entry> entries, const Placement& placement) {
    switch (placement.kind) {
        case Placement::Kind::End:
            return true;
        case Placement::Kind::Into:
            return folder_index(entries, placement.folder_id).has_value();
        case Placement::Kind::Before:
        case Placement::Kind::After:
            return locate(entries, placement.node).has_value();
    }
    // Reached only by a value outside the enumerators, since each named kind returns above.
    return false;
}

std::optional<Placement> resolve(std::span<const Entry> entries, const Node& dragged,
                                 const Placement& placement) {
    if (dragged.kind == Kind::Feed) {
        if (beside(placement) && placement.node == dragged)
            return std::nullopt;
        return placement;
    }
    switch (placement.kind) {
        case Placement::Kind::End:
            return placement;
        case Placement::Kind::Into:
            if (placement.folder_id == dragged.id)
                return std::nullopt;
            // Folders never nest, so a drop into another folder becomes a place right after it.
            return Placement::after(Node::folder(placement.folder_id));
        case Placement::Kind::Before:
        case Placement::Kind::After:
            break;
    }
    if (placement.node.kind == Kind::Folder) {
        if (placement.node.id == dragged.id)
            return std::nullopt;
        return placement;
    }
    // With folder 1 holding 10 and 11, dropping folder 2 before 11 becomes before folder 1. An
    // unfiled target keeps the placement; so does an unknown one, which move_node then rejects
    // through target_exists.
    const auto folder = parent(entries, placement.node.id);
    if (!folder)
        return placement;
    // The target lies inside the dragged folder and would leave the tree with it.
    if (*folder == dragged.id)
        return std::nullopt;
    return Placement{placement.kind, Node::folder(*folder), 0};
}

bool move_node(std::vector<Entry>& entries, const Node& node, const Placement& placement) {
    const auto resolved = resolve(entries, node, placement);
    // Everything is checked before the first change, because take_out and place only assert.
    // Removing the node cannot remove the target: resolve has already refused the node itself and
    // a dragged folder's own subscriptions.
    if (!resolved || !locate(entries, node) || !target_exists(entries, *resolved))
        return false;
    Entry taken = take_out(entries, node);
    std::vector<Entry> run;
    run.push_back(std::move(taken));
    place(entries, std::move(run), *resolved);
    return true;
}

bool move_feeds(std::vector<Entry>& entries, std::span<const std::int64_t> ids,
                const Placement& placement) {
    if (ids.empty() || entries.empty())
        return false;
    for (const std::int64_t id : ids) {
        if (!locate(entries, Node::feed(id)))
            return false;
    }
    if (!target_exists(entries, placement))
        return false;
    // Such a target would be taken out with the run, leaving place nothing to find. A folder
    // target needs no such check, as only subscriptions are removed.
    if (beside(placement) && placement.node.kind == Kind::Feed &&
        std::find(ids.begin(), ids.end(), placement.node.id) != ids.end())
        return false;
    if (ids.size() == 1)
        return move_node(entries, Node::feed(ids.front()), placement);

    // The run follows `ids`, not the tree: moving [3, 1] after 4 in [1, 2, 3, 4] leaves [2, 4] and
    // gives [2, 4, 3, 1]. Taking a repeated id out twice would trip the assertion in take_out.
    std::vector<Entry> run;
    for (const std::int64_t id : ids) {
        // A repeated id moves once, at its first place in the run.
        if (std::none_of(run.begin(), run.end(), [id](const Entry& e) { return e.id == id; }))
            run.push_back(take_out(entries, Node::feed(id)));
    }
    place(entries, std::move(run), placement);
    return true;
}

void remove_folder(std::vector<Entry>& entries, std::int64_t folder_id) {
    const auto index = folder_index(entries, folder_id);
    if (!index)
        return;
    // Copied out first, because the erase destroys the folder's list.
    std::vector<Entry> unfiled;
    for (const std::int64_t id : entries[*index].feeds)
        unfiled.push_back(Entry::feed(id));
    // The erase returns the position after the removed folder, or the end if it was last, so
    // inserting there fills its old place. An empty folder simply disappears.
    const auto at = entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*index));
    entries.insert(at, std::make_move_iterator(unfiled.begin()),
                   std::make_move_iterator(unfiled.end()));
}

}  // namespace vantrel::tree
