// Sidebar drag and drop: what a row drag carries, where a drop would land, and the moves.
//
// While the pointer moves, the pending drop is computed by a dry run on a copy of the tree: a
// drop that would leave the tree as it is shows no indicator and does nothing. The drop uses the
// placement shown last. Every move works on a copy of the tree, is stored as a whole layout and
// comes back through a reload; the tree shown is never edited in place.
#include <algorithm>
#include <cmath>
#include <utility>

#include "window/look/theme.h"
#include "window/reader/reader.h"

namespace vantrel {

namespace {

bool in(const std::vector<std::int64_t>& ids, std::int64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// Returns nothing for rows that can't be dragged: while a search is active, for an index past the
// end, for rows that are neither folder nor subscription, and for a row whose name or address is
// being edited. The id list is filled only when a multiple selection is dragged; otherwise the
// node alone says what moves.
std::optional<SidebarDrag> Reader::drag_payload(std::size_t index) const {
    if (!query.empty() || index >= rows.size())
        return std::nullopt;
    const SidebarRow& row = rows[index];
    if (row.kind == SidebarRow::Kind::Folder) {
        if (edit) {
            const auto* renamed = std::get_if<input_kind::RenameFolder>(&edit->kind);
            if (renamed && renamed->folder_id == row.id)
                return std::nullopt;
        }
        return SidebarDrag{tree::Node::folder(row.id), {}, feed_title(row.filter())};
    }
    if (row.kind != SidebarRow::Kind::Feed)
        return std::nullopt;
    if (edit) {
        const auto* renamed = std::get_if<input_kind::RenameFeed>(&edit->kind);
        const auto* readdressed = std::get_if<input_kind::EditFeedUrl>(&edit->kind);
        if ((renamed && renamed->feed_id == row.id) ||
            (readdressed && readdressed->feed_id == row.id))
            return std::nullopt;
    }
    // Dragging a selected row takes the whole selection along, labelled for example "3 feeds". A
    // row outside the selection is dragged alone, and the selection stays as it was.
    if (in(multi, row.id)) {
        std::vector<std::int64_t> ids = selected_feeds();
        std::string label = std::to_string(ids.size()) + " feeds";
        return SidebarDrag{tree::Node::feed(row.id), std::move(ids), std::move(label)};
    }
    return SidebarDrag{tree::Node::feed(row.id), {}, feed_title(row.filter())};
}

// Works in steps: the height gives a row, the row a raw placement, tree::resolve the permitted
// one, a dry run tells whether anything would change, and the result is turned into the row where
// the indicator is drawn. Any step can end with no target.
std::optional<std::pair<tree::Placement, DropIndicator>> Reader::drop_target_at(
    const tree::Node& node, std::span<const std::int64_t> feed_ids, float y) const {
    using tree::Placement;
    // The scroll offset is negative when scrolled down. At an offset of -52 and a row height of
    // 26, a pointer at 40 lies at 92 in the list: 92 / 26 is about 3.54, so row 3, a little past
    // its middle.
    const double scrolled = -static_cast<double>(sidebar_scroll.handle->offset);
    double at = static_cast<double>(y) + scrolled;
    // Written as a negation so that NaN is caught along with negative values; a pointer above the
    // list counts as being on its first row.
    if (!(at > 0))
        at = 0;
    const double height = scaled_list(prefs, 26);
    // Keeps the division below from a zero, negative or NaN height.
    if (!(height > 0))
        return std::nullopt;
    const double position = at / height;
    const double index = std::floor(position);
    const double fraction = position - index;

    // Where the pointer aims, before the tree's rules have their say.
    Placement raw = Placement::end();
    // Compared as a double before the cast, so a position far below the list is never converted to
    // an index. Below the last row the placement stays End.
    if (index < static_cast<double>(rows.size())) {
        const SidebarRow& row = rows[static_cast<std::size_t>(index)];
        switch (row.kind) {
            case SidebarRow::Kind::Today:
            case SidebarRow::Kind::All:
                // These rows are not part of the tree, so aiming at them means the very top:
                // before the first entry. An empty tree leaves End.
                if (!entries.empty()) {
                    const tree::Entry& first = entries.front();
                    raw = Placement::before(first.kind == tree::Kind::Folder
                                                ? tree::Node::folder(first.id)
                                                : tree::Node::feed(first.id));
                }
                break;
            case SidebarRow::Kind::Folder:
                // A dragged folder is only offered the places before and after another folder,
                // split at the middle of the row. A subscription can also go inside, so just the
                // top quarter means before (6.5 of 26) and the rest means into.
                if (node.kind == tree::Kind::Folder) {
                    raw = fraction < 0.5 ? Placement::before(tree::Node::folder(row.id))
                                         : Placement::after(tree::Node::folder(row.id));
                } else {
                    raw = fraction < 0.25 ? Placement::before(tree::Node::folder(row.id))
                                          : Placement::into(row.id);
                }
                break;
            case SidebarRow::Kind::Feed:
                raw = fraction < 0.5 ? Placement::before(tree::Node::feed(row.id))
                                     : Placement::after(tree::Node::feed(row.id));
                break;
        }
    }

    // Applies the tree's own rules to the aim; without a permitted placement there is no target.
    const auto placement = tree::resolve(entries, node, raw);
    if (!placement)
        return std::nullopt;
    std::vector<tree::Entry> copy = entries;
    // Fewer than two ids means the node itself moves. drop() splits the same way, so the move
    // tried here is the one carried out later.
    const bool moved = feed_ids.size() < 2 ? tree::move_node(copy, node, *placement)
                                           : tree::move_feeds(copy, feed_ids, *placement);
    if (!moved || copy == entries)
        return std::nullopt;

    // Finds the sidebar row of a folder, or nothing if it isn't listed.
    const auto folder_row = [&](std::int64_t folder_id) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i] == SidebarRow::folder(folder_id))
                return i;
        }
        return std::nullopt;
    };
    DropIndicator indicator;
    switch (placement->kind) {
        case Placement::Kind::End:
            // Without this check, the subtraction below would wrap around on an empty list.
            if (rows.empty())
                return std::nullopt;
            indicator.row = rows.size() - 1;
            indicator.after = true;
            break;
        case Placement::Kind::Into: {
            const auto row = folder_row(placement->folder_id);
            if (!row)
                return std::nullopt;
            indicator.row = *row;
            indicator.into = true;
            break;
        }
        case Placement::Kind::Before:
        case Placement::Kind::After: {
            const bool after = placement->kind == Placement::Kind::After;
            const tree::Node& at_node = placement->node;
            std::optional<std::size_t> row;
            if (at_node.kind == tree::Kind::Folder) {
                // With the folder on row 4 and its subscriptions on rows 5 and 6, the loop ends on
                // 6 and the line is drawn under it. If none of its subscriptions are listed below
                // it, the folder's own row is used.
                row = folder_row(at_node.id);
                // After a folder: below the last subscription shown inside it.
                while (row && after && *row + 1 < rows.size() &&
                       rows[*row + 1].kind == SidebarRow::Kind::Feed &&
                       rows[*row + 1].folder_id == at_node.id)
                    ++*row;
            } else {
                row = first_feed_row(at_node.id);
                // Marks the line as lying inside a folder when the subscription aimed at has a
                // parent in the tree.
                indicator.nested = tree::parent(entries, at_node.id).has_value();
            }
            if (!row)
                return std::nullopt;
            indicator.row = *row;
            indicator.after = after;
            break;
        }
    }
    return std::pair{*placement, indicator};
}

// No height means no target, which clears the indicator. A redraw is asked for only when the
// target differs from the last one, not on every pointer move.
void Reader::drag_moved(const SidebarDrag& drag, std::optional<float> y) {
    auto target = y ? drop_target_at(drag.node, drag.feed_ids, *y) : std::nullopt;
    if (target == drop_target)
        return;
    drop_target = std::move(target);
    Q_EMIT changed();
}

void Reader::drop(const SidebarDrag& drag) {
    // Takes the target and clears it in one step, so the redraws caused by the move no longer show
    // an indicator.
    const auto target = std::exchange(drop_target, std::nullopt);
    if (!target) {
        Q_EMIT changed();
        return;
    }
    if (drag.feed_ids.size() < 2)
        move_node(drag.node, target->first);
    else
        move_feeds(drag.feed_ids, target->first);
    Q_EMIT changed();
}

// After a drop the target is already gone and this does nothing; it matters when a drag ends
// without one.
void Reader::end_drag() {
    if (!drop_target)
        return;
    drop_target.reset();
    Q_EMIT changed();
}

// The lambda may capture by reference because store_move calls it before returning and doesn't
// keep it.
void Reader::move_node(const tree::Node& node, const tree::Placement& placement) {
    store_move(placement, [&](std::vector<tree::Entry>& copy) {
        return tree::move_node(copy, node, placement);
    });
}

void Reader::move_feeds(const std::vector<std::int64_t>& feed_ids,
                        const tree::Placement& placement) {
    store_move(placement, [&](std::vector<tree::Entry>& copy) {
        return tree::move_feeds(copy, feed_ids, placement);
    });
}

// Shared by both kinds of move. When the tree refuses the move, nothing is stored, reloaded or
// signalled here.
void Reader::store_move(const tree::Placement& placement,
                        const std::function<bool(std::vector<tree::Entry>&)>& moved) {
    std::vector<tree::Entry> copy = entries;
    if (!moved(copy))
        return;
    // The folder is opened only if the layout was stored and it isn't open already.
    if (check(db.save_layout(copy)) && placement.kind == tree::Placement::Kind::Into) {
        // The folder opens to show what was dropped into it.
        const auto folder = std::find_if(folders.begin(), folders.end(), [&](const Folder& f) {
            return f.id == placement.folder_id;
        });
        if (folder != folders.end() && !folder->expanded)
            check(db.set_folder_expanded(placement.folder_id, true));
    }
    // Also runs when storing failed, so the sidebar shows what the database holds.
    reload();
    Q_EMIT changed();
}

}  // namespace vantrel
