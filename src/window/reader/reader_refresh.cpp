// The refresh queue: which subscriptions wait to be fetched, the fetches in flight (six at most),
// applying their results, and the player's poll timer.
//
// A subscription id goes: not queued → pending (in `pending` and `queued`) → in flight (in
// `queued` and `downloads_.running`, counted in `in_flight`) → fetched (its result waiting in
// `finished_`, no longer counted) → applied (in neither):
// - refresh() queues it (skipped while pending, or while a fetch of its current address runs);
// - start_fetches() takes it from the front of `pending` and starts its job;
// - the job's end frees its place among the six and queues the result to be stored;
// - finish_refresh() applies the result and takes it out of `queued`, unless it was queued again
//   meanwhile (then it is pending again and starts once this result has been applied).
// Ids are reused by the store after a delete and addresses change with "Edit Feed URL", so a job
// carries the subscription as it was (FeedJob) and its result only touches a subscription that
// still matches it.
#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

#include <QTimer>

#include "audio/audio.h"
#include "retrieval/page.h"
#include "window/reader/reader.h"

namespace vantrel {

namespace {

constexpr unsigned kMaxFetches = 6;
// Fetched results waiting to be stored past which no fetch starts: when storing falls behind
// (a large store, a checkpoint holding), downloads do not pile up in memory.
constexpr unsigned kMaxWaiting = 6;
constexpr int kPlayerPollMs = 500;

const Feed* find_feed(const std::vector<Feed>& feeds, std::int64_t id) {
    const auto found =
        std::find_if(feeds.begin(), feeds.end(), [id](const Feed& feed) { return feed.id == id; });
    return found == feeds.end() ? nullptr : &*found;
}

bool is_pending(const std::deque<std::int64_t>& pending, std::int64_t id) {
    return std::find(pending.begin(), pending.end(), id) != pending.end();
}

}  // namespace

void Reader::refresh(const std::vector<std::int64_t>& feed_ids) {
    // A refresh that begins now looks for site icons afresh.
    if (queued.empty())
        downloads_.forget_found_icons();
    // The pending ones in a set: a long list (an import's) would search the queue for each id.
    std::unordered_set<std::int64_t> waiting(pending.begin(), pending.end());
    for (const std::int64_t id : feed_ids) {
        if (waiting.contains(id))
            continue;
        // A fetch already running serves when it fetches what the subscription is now; one for
        // an address it no longer has (or for a deleted subscription whose id it took over) does
        // not: the id queues again and waits for it to end.
        if (const auto running = downloads_.running.find(id); running != downloads_.running.end()) {
            const Feed* feed = find_feed(feeds, id);
            if (!feed || running->second.matches(*feed)) {
                queued.insert(id);
                continue;
            }
        } else if (queued.contains(id)) {
            continue;
        }
        queued.insert(id);
        pending.push_back(id);
        waiting.insert(id);
    }
    start_fetches();
    Q_EMIT changed();
}

void Reader::start_fetches() {
    auto next = pending.begin();
    while (in_flight < kMaxFetches && fetched_waiting_ < kMaxWaiting && next != pending.end()) {
        const std::int64_t id = *next;
        if (downloads_.running.contains(id)) {
            ++next;  // waits for its earlier fetch
            continue;
        }
        next = pending.erase(next);
        const Feed* feed = find_feed(feeds, id);
        if (!feed) {
            queued.erase(id);  // deleted after it was queued
            continue;
        }
        FeedJob job{id, feed->url, feed->kind};
        std::unordered_set<std::string> known;
        fetch::PostRetries retries;
        if (job.kind == FeedKind::Page) {
            if (auto stored = check(db.fetched_guids(id)))
                known = std::move(*stored);
            if (auto waiting = check(db.post_retries(id)))
                retries = std::move(*waiting);
        }
        ++in_flight;
        downloads_.running.emplace(id, job);
        // `next` stays valid: nothing below touches `pending` before the loop goes on.
        downloads_.run<fetch::Parsed>(
            downloads_.refreshes(), this,
            [address = job.address, page = job.kind == FeedKind::Page, known = std::move(known),
             retries = std::move(retries)]() -> Result<fetch::Parsed> {
                return page ? fetch::fetch_page(address, known, retries) : fetch::fetch(address);
            },
            [this, job](Result<fetch::Parsed> result) {
                // The download has ended: the next one starts while this result waits its turn
                // to be stored.
                if (in_flight > 0)
                    --in_flight;
                ++fetched_waiting_;
                start_fetches();
                apply_later([this, job, result = std::move(result)]() mutable {
                    --fetched_waiting_;
                    finish_refresh(job, std::move(result));
                });
            });
    }
}

void Reader::apply_later(std::function<void()> apply) {
    finished_.push_back(std::move(apply));
    apply_next_turn();
}

void Reader::apply_next_turn() {
    if (!finished_.empty() && !std::exchange(applying_, true))
        QTimer::singleShot(0, this, [this] { apply_finished(); });
}

void Reader::apply_finished() {
    applying_ = false;
    // A checkpoint that holds asks again when it ends.
    if (finished_.empty() || wal_checkpoint_.holding())
        return;
    std::function<void()> apply = std::move(finished_.front());
    finished_.pop_front();
    apply_next_turn();
    apply();
}

void Reader::finish_refresh(const FeedJob& job, Result<fetch::Parsed> result) {
    downloads_.running.erase(job.id);
    if (!is_pending(pending, job.id))
        queued.erase(job.id);

    const Feed* feed = find_feed(feeds, job.id);
    if (feed && job.matches(*feed)) {
        const bool fetched = result.has_value();
        if (!fetched) {
            // A failed fetch is the subscription's state, shown with its items, not a notice.
            check(db.record_error(job.id, result.error().message));
        } else {
            const auto title =
                result->title ? std::optional<std::string_view>(*result->title) : std::nullopt;
            const auto site = result->site_url ? std::optional<std::string_view>(*result->site_url)
                                               : std::nullopt;
            // A refresh keeps the kind; its success and its items are stored together.
            check(db.store_fetch(job.id, std::nullopt, title, site, result->items));
            wal_checkpoint_.committed();
        }
        // Only this subscription's rows changed.
        reload_feed(job.id);
        if (fetched)
            fetch_icon(job.id);
    }
    start_fetches();
    // The refresh has ended: what it wrote goes into the file now, Today's count lets go of what
    // has grown older than a day while it ran, and the site icons it found are forgotten.
    if (queued.empty()) {
        wal_checkpoint_.start();
        recount_today();
        downloads_.forget_found_icons();
    }
    Q_EMIT changed();
}

void Reader::unqueue(const std::vector<std::int64_t>& feed_ids) {
    for (const std::int64_t id : feed_ids) {
        std::erase(pending, id);
        if (!downloads_.running.contains(id))
            queued.erase(id);
    }
    if (queued.empty())
        downloads_.forget_found_icons();
}

void Reader::start_player_poll() {
    poll_timer = new QTimer(this);
    poll_timer->setInterval(kPlayerPollMs);
    connect(poll_timer, &QTimer::timeout, this, [] {
        // Only a loaded episode has a position to follow.
        if (audio::Player* player = audio::player(); player && player->now())
            player->poll();
    });
    poll_timer->start();
}

}  // namespace vantrel
