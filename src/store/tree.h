// The sidebar order as plain data: top-level entries (folders and unfiled subscriptions) in
// sidebar order, each folder holding the ordered ids of its subscriptions.
//
// Invariants: folders never nest; a subscription id occurs at most once in the whole tree and a
// folder id at most once. Every operation is a pure function over a list of entries: none
// touches the database or the window, and none fails with an error. The store writes a tree back
// with Db::save_layout, which numbers positions from the list order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "store/records.h"

namespace vantrel::tree {

enum class Kind { Folder, Feed };

// One top-level node: a folder with its subscriptions, or an unfiled subscription.
struct Entry {
    Kind kind = Kind::Feed;
    std::int64_t id = 0;
    std::vector<std::int64_t> feeds;  // a folder's subscriptions in order; empty for a Feed

    static Entry folder(std::int64_t id, std::vector<std::int64_t> feeds = {}) {
        return {Kind::Folder, id, std::move(feeds)};
    }

    static Entry feed(std::int64_t id) { return {Kind::Feed, id, {}}; }

    friend bool operator==(const Entry&, const Entry&) = default;
};

// A node a drag picks up or a drop aims at. A Feed node may lie at the top level or inside a
// folder; a Folder node is always a top-level entry.
struct Node {
    Kind kind = Kind::Feed;
    std::int64_t id = 0;

    static constexpr Node folder(std::int64_t id) { return {Kind::Folder, id}; }

    static constexpr Node feed(std::int64_t id) { return {Kind::Feed, id}; }

    friend bool operator==(const Node&, const Node&) = default;
};

// Where moved nodes go: before or after a node (inside its folder when the node lies in one),
// appended to a folder, or appended to the top level. `node` means something only for Before
// and After, `folder_id` only for Into; build placements with the named constructors.
struct Placement {
    enum class Kind { Before, After, Into, End };

    Kind kind = Kind::End;
    Node node;
    std::int64_t folder_id = 0;

    static constexpr Placement before(Node node) { return {Kind::Before, node, 0}; }

    static constexpr Placement after(Node node) { return {Kind::After, node, 0}; }

    static constexpr Placement into(std::int64_t folder_id) { return {Kind::Into, {}, folder_id}; }

    static constexpr Placement end() { return {Kind::End, {}, 0}; }

    friend bool operator==(const Placement&, const Placement&) = default;
};

// Builds the tree from the rows as read from the database. Subscriptions go into their folder
// ordered by (position, id); a subscription whose folder does not exist stands at the top level.
// At the top level entries are ordered by position, folders first at equal positions.
std::vector<Entry> build(std::span<const Folder> folders, std::span<const Feed> feeds);

// Every subscription id from the first entry to the last, a folder's in place.
std::vector<std::int64_t> feed_order(std::span<const Entry> entries);

// The folder holding the subscription; absent for a top-level or unknown subscription.
std::optional<std::int64_t> parent(std::span<const Entry> entries, std::int64_t feed_id);

// True when the placement's target exists: End always; Into(f) when folder f exists;
// Before/After when their node exists.
bool target_exists(std::span<const Entry> entries, const Placement& placement);

// The place a dragged node really goes, or absent when dropping it there does nothing: a
// subscription cannot go next to itself; a folder dropped into or beside a subscription of a
// folder goes beside that folder, and never next to or into itself.
std::optional<Placement> resolve(std::span<const Entry> entries, const Node& dragged,
                                 const Placement& placement);

// Moves one node to the resolved placement. False (and nothing changed) when the drop does
// nothing or the node or the target is missing. True does not promise a different order.
bool move_node(std::vector<Entry>& entries, const Node& node, const Placement& placement);

// Moves several subscriptions, as one run in the order of `ids`, to the placement (used as it
// is, without resolving). False (and nothing changed) when the list or the tree is empty, an id
// or the target is missing, or the target is one of the moved subscriptions.
bool move_feeds(std::vector<Entry>& entries, std::span<const std::int64_t> ids,
                const Placement& placement);

// Removes a folder entry, leaving its subscriptions, in order, at the top level where it stood.
// An unknown id changes nothing.
void remove_folder(std::vector<Entry>& entries, std::int64_t folder_id);

}  // namespace vantrel::tree
