// The search's hits: found by a scan of every stored item, narrowed to the scope shown.
//
// A scan reads every item's texts (seconds on a large store), so when the database is a file it
// runs on a worker with a connection of its own while the window goes on answering; a database in
// memory is searched here. The list meanwhile shows the hits found before, narrowed to the scope,
// and a new scope narrows them again at once without a scan.
//
// The scans, one at a time (scans_):
//   idle     no scan; `scanning` is false.
//   running  find_hits → start_scan: the worker scans for the query of that moment. A scan is
//            asked for when the hits in hand are of another query or out of date (reload marks
//            them, and the running scan, stale: the store changed). A new scope asks for none.
//   waiting  find_hits while a scan runs: a live scan of the query that read the store as it is
//            is all that is wanted; a stale one of the query is still applied and the query
//            waits in `next`; one of another query is dropped (it stops at its next check) and
//            the query waits in `next`, replacing any query that waited before, so that fast
//            typing never queues scans.
//   ending   finish_scan: the result is applied when its scan is the newest started, was not
//            dropped, and its query is still the one in force; then `next` starts, if any.
//   dropped  drop_scans (the hits in hand are wanted after all) and end_scans (the search
//            ends): whatever else is under way is dropped and nothing waits.
// What this thread changes while a scan reads (a subscription's hits read again after its
// refresh, a read flag) is applied to the shown hits at once and to the scan's result when it
// comes, so a result never takes back a newer change.
#include <algorithm>
#include <unordered_set>
#include <utility>

#include "window/reader/reader.h"

namespace vantrel {

namespace {

constexpr std::int64_t kDay = 86'400;

}  // namespace

void Reader::list_search_hits() {
    const std::int64_t today = now_seconds() - kDay;
    // Hits of a subscription deleted since they were found are gone from the store: they are
    // neither counted nor listed.
    std::unordered_set<std::int64_t> listed_feeds;
    std::unordered_set<std::int64_t> scope;
    for (const Feed& feed : feeds) {
        listed_feeds.insert(feed.id);
        const bool in_scope =
            filter.kind == ListFilter::Kind::All || filter.kind == ListFilter::Kind::Today ||
            (filter.kind == ListFilter::Kind::Folder && feed.folder_id == filter.id) ||
            (filter.kind == ListFilter::Kind::Feed && feed.id == filter.id);
        if (in_scope)
            scope.insert(feed.id);
    }
    search_counts.clear();
    search_today = 0;
    std::vector<ItemKey> listed;
    for (const ItemKey& key : search_hits_) {
        if (!listed_feeds.contains(key.feed_id))
            continue;
        // Every hit counts in the sidebar; the list shows those inside the scope.
        ++search_counts[key.feed_id];
        if (key.date >= today)
            ++search_today;
        if (scope.contains(key.feed_id) &&
            (filter.kind != ListFilter::Kind::Today || key.date >= today))
            listed.push_back(key);
    }
    items.assign(std::move(listed));
}

void Reader::find_hits() {
    if (!background_search_.available()) {
        if (auto found = check(db.search_keys(query))) {
            search_hits_ = std::move(*found);
            hits_query_ = query;
            hits_stale_ = false;
        }
        return;
    }
    scanning = true;
    if (!scans_.running) {
        start_scan(query);
        return;
    }
    const Scan& running = *scans_.running;
    const bool live = running.generation >= scans_.dropped_below && running.query == query;
    // The scan under way brings what is wanted.
    if (live && !running.stale)
        return;
    // One of this query still brings newer hits than those shown: it is applied, and the next
    // scan catches what changed since it began. One of another query is useless.
    if (!live) {
        scans_.dropped_below = scans_.started + 1;
        background_search_.drop_below(scans_.dropped_below);
    }
    scans_.next = query;
}

void Reader::start_scan(std::string scanned) {
    const std::uint64_t generation = ++scans_.started;
    scans_.running = Scan{generation, scanned, false};
    scans_.feeds_reread.clear();
    scans_.read_flags.clear();
    background_search_.start(this, generation, std::move(scanned),
                             [this, generation](Result<std::vector<ItemKey>> found) {
                                 finish_scan(generation, std::move(found));
                             });
}

void Reader::finish_scan(std::uint64_t generation, Result<std::vector<ItemKey>> found) {
    Scan scan = scans_.running ? std::move(*scans_.running) : Scan{};
    scans_.running.reset();
    const bool wanted = scan.generation == generation && generation == scans_.started &&
                        generation >= scans_.dropped_below && !query.empty() && scan.query == query;
    if (wanted) {
        if (auto hits = check(std::move(found))) {
            for (const std::int64_t feed_id : scans_.feeds_reread) {
                if (auto fresh = check(db.search_keys(query, feed_id)))
                    *hits = rows::replace_feed(*hits, feed_id, *fresh);
            }
            if (!scans_.read_flags.empty()) {
                for (ItemKey& key : *hits) {
                    if (const auto flag = scans_.read_flags.find(key.id);
                        flag != scans_.read_flags.end())
                        key.read = flag->second;
                }
            }
            search_hits_ = std::move(*hits);
            hits_query_ = query;
            hits_stale_ = scan.stale;
        } else {
            hits_stale_ = true;
        }
        list_search_hits();
        if (hits_query_ == query)
            listed_for_ = ListedFor{filter, unread_only, query};
        if (scans_.typed_in) {
            show_typed_hits();
            list_scroll.scroll_to_top();
        }
        settle_items();
        if (std::exchange(scans_.select_first, false) && hits_query_ == query &&
            items_focus->is_focused() && !selected && !items.empty())
            select_item(0);
    }
    scans_.feeds_reread.clear();
    scans_.read_flags.clear();
    if (scans_.next) {
        std::string next = std::move(*scans_.next);
        scans_.next.reset();
        if (next == query)
            start_scan(std::move(next));
    }
    scanning = scans_.running.has_value();
    Q_EMIT changed();
}

void Reader::drop_scans() {
    scans_.next.reset();
    if (scans_.running) {
        const Scan& running = *scans_.running;
        if (running.generation >= scans_.dropped_below && running.query == query && !running.stale)
            return;
        scans_.dropped_below = scans_.started + 1;
        background_search_.drop_below(scans_.dropped_below);
    }
    scanning = false;
}

void Reader::end_scans() {
    drop_scans();
    scans_.select_first = false;
    scans_.typed_in.reset();
    search_hits_.clear();
    hits_query_.clear();
    hits_stale_ = false;
}

void Reader::show_typed_hits() {
    if (!scans_.typed_in || hits_query_ != query)
        return;
    // Matches only elsewhere: show them rather than an empty list, unless another scope was
    // chosen while they were being found.
    if (items.empty() && filter.kind != ListFilter::Kind::All && filter == *scans_.typed_in) {
        filter = ListFilter::all();
        list_search_hits();
        listed_for_ = ListedFor{filter, unread_only, query};
    }
    scans_.typed_in.reset();
}

void Reader::note_read(std::int64_t item_id, bool read) {
    for (ItemKey& key : search_hits_) {
        if (key.id == item_id)
            key.read = read;
    }
    if (scans_.running)
        scans_.read_flags.insert_or_assign(item_id, read);
}

void Reader::note_all_read(const ListFilter& scope) {
    const std::int64_t today = now_seconds() - kDay;
    std::unordered_set<std::int64_t> in_folder;
    if (scope.kind == ListFilter::Kind::Folder) {
        for (const Feed& feed : feeds) {
            if (feed.folder_id == scope.id)
                in_folder.insert(feed.id);
        }
    }
    for (ItemKey& key : search_hits_) {
        const bool inside =
            scope.kind == ListFilter::Kind::All ||
            (scope.kind == ListFilter::Kind::Today && key.date >= today) ||
            (scope.kind == ListFilter::Kind::Folder && in_folder.contains(key.feed_id)) ||
            (scope.kind == ListFilter::Kind::Feed && key.feed_id == scope.id);
        if (!inside || key.read)
            continue;
        key.read = true;
        if (scans_.running)
            scans_.read_flags.insert_or_assign(key.id, true);
    }
}

}  // namespace vantrel
