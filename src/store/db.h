// The feed store: one SQLite database holding the subscriptions, the sidebar folders and their
// order, the fetched items with their read flags, the site icons and the settings.
//
// `Db` wraps exactly one connection, used by one thread. Every method runs one query (or one
// transaction) synchronously, prepares its statements afresh and binds every value as a
// parameter. Failures are the engine's error, passed on unchanged. Nothing is cached: each write
// is stored when its method returns, so there is no work at shutdown.
//
// Opening brings the schema up to version 8 (PRAGMA user_version), one transaction per step;
// a database older than version 6 also gets its items' plain-text bodies (and, before version 5,
// their lead images) recomputed once from their HTML. That refill is marked pending in the
// settings table by the step that adds the body and done in batches; a failure does not fail the
// opening (the one that migrated keeps it for the caller to show), and later openings take it up
// again where it stopped until it is done. Opening also makes sure of three indexes that serve
// only speed (the unread counts and the item list's order); they change no table and no version,
// and a file that cannot take them works as before, only slower.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "store/records.h"
#include "store/sqlite.h"
#include "store/tree.h"
#include "vantrel/base/result.h"

namespace vantrel {

// The schema version a fully migrated database carries.
inline constexpr std::int64_t kSchemaVersion = 8;

class Db {
public:
    // The result of Db::add_feed: the subscription's id, and whether it was added now (false
    // when the URL was already subscribed).
    struct AddedFeed {
        std::int64_t id = 0;
        bool added = false;

        friend bool operator==(const AddedFeed&, const AddedFeed&) = default;
    };

    // A stored icon: the subscription id and the PNG bytes.
    struct Icon {
        std::int64_t feed_id = 0;
        std::vector<std::uint8_t> png;

        friend bool operator==(const Icon&, const Icon&) = default;
    };

    // Opens (creating when missing) the database at `path`: a file path, "" for a private
    // temporary database, or a "file:" URI. Creates the missing folders above the file first,
    // turns on the write-ahead log, then migrates. Fails with the engine's error, or with the
    // I/O error of creating the folders.
    [[nodiscard]] static Result<Db> open(const std::string& path);

    // A private database in memory (no write-ahead log), migrated like a file.
    [[nodiscard]] static Result<Db> open_in_memory();

    // The error that stopped the refill of derived text at this opening, when this opening
    // migrated the file; absent otherwise. The file is migrated and usable all the same, and the
    // refill, still pending, goes on at the next opening (which tells of no failure of its own).
    const std::optional<Error>& refill_failure() const { return refill_failure_; }

    // The absolute path of the database file; empty for a database in memory or a private
    // temporary one, which no other connection can open.
    std::string file() const;

    // How long a call waits for a lock that another connection holds before it fails as busy,
    // unless set_busy_wait changed it.
    static constexpr std::chrono::milliseconds kBusyWait{5000};

    // From now on a call waits at most `wait` for a lock that another connection holds.
    void set_busy_wait(std::chrono::milliseconds wait);

    // Whether the last call that failed failed only because another connection held a lock
    // it needed (the engine's SQLITE_BUSY, "database is locked"): the same call may succeed
    // once that connection lets go. Ask right after the failure, before any other call.
    bool busy() const;

    // From now on a running statement asks `stop` every few thousand steps and fails with the
    // engine's "interrupted" once it answers true; an empty function asks nothing. `stop` runs on
    // the thread that runs the statement.
    void set_interrupt(std::function<bool()> stop);

    // The size in pages past which a commit copies the write-ahead log back into the file
    // itself (SQLite's automatic checkpoint; 1000 unless set).
    [[nodiscard]] Result<void> set_checkpoint_pages(int pages);

    // From now on runs `hook` each time a write of this connection has been committed to a
    // database file, once the write lock is released and before the call that wrote returns; an
    // empty function runs nothing. It takes the place of the automatic checkpoint while it is
    // set. For tests that need another connection to commit at that moment.
    void set_after_commit(std::function<void()> hook);

    // ---- Subscriptions, folders, layout, settings

    // Every subscription, ordered by position then id, with its display title and unread count.
    [[nodiscard]] Result<std::vector<Feed>> feeds();

    // One subscription as feeds() lists it; absent when there is none with that id.
    [[nodiscard]] Result<std::optional<Feed>> feed(std::int64_t id);

    // Every folder, ordered by position then id.
    [[nodiscard]] Result<std::vector<Folder>> folders();

    // The stored icons of the given subscriptions, in the order given; ids without an icon (or
    // unknown) are skipped.
    [[nodiscard]] Result<std::vector<Icon>> icons(std::span<const std::int64_t> feed_ids);

    // The subscription with exactly this URL (byte-wise), if any.
    [[nodiscard]] Result<std::optional<std::int64_t>> feed_id_by_url(std::string_view url);

    // The first folder in sidebar order whose name equals the trimmed name, ignoring the case of
    // ASCII letters.
    [[nodiscard]] Result<std::optional<std::int64_t>> folder_id_by_name(std::string_view name);

    // The stored value of a setting; absent when the key was never set.
    [[nodiscard]] Result<std::optional<std::string>> setting(std::string_view key);

    // Subscribes to `url` at the end of the folder (or of the top level), as a subscription of
    // that kind, with the feed's title and the user's own name for it (the custom title, stored
    // as rename_feed stores it) where given. When the URL is already subscribed, returns its id
    // with added = false and changes nothing.
    [[nodiscard]] Result<AddedFeed> add_feed(
        std::string_view url, std::optional<std::string_view> title,
        std::optional<std::string_view> site_url, std::optional<std::int64_t> folder_id,
        FeedKind kind = FeedKind::Feed,
        std::optional<std::string_view> custom_title = std::nullopt);

    // Adds an expanded folder, named by the trimmed name, at the end of the top level.
    [[nodiscard]] Result<std::int64_t> add_folder(std::string_view name);

    // One past the highest position inside the folder, or at the top level (folders and unfiled
    // subscriptions together); 0 when the level is empty. Read from the tables once, then counted
    // on by add_feed and add_folder for as long as nothing else is written through this
    // connection, so that many additions in a row do not each read a whole level.
    [[nodiscard]] Result<std::int64_t> next_position(std::optional<std::int64_t> folder_id);

    // Begins a transaction for a run of the writes above that belong together only for speed
    // (an import, in batches); the guard rolls it back unless it is committed. It takes the
    // write lock at once, since the additions read before they write.
    [[nodiscard]] Result<db::Transaction> begin();

    // Deletes a subscription with its items.
    [[nodiscard]] Result<void> delete_feed(std::int64_t id);

    // Deletes a folder; its subscriptions move to the top level, keeping their positions.
    [[nodiscard]] Result<void> delete_folder(std::int64_t id);

    // Sets the custom title to the trimmed name; a blank name removes it.
    [[nodiscard]] Result<void> rename_feed(std::int64_t id, std::string_view name);

    // Renames a folder to the trimmed name; a blank name changes nothing.
    [[nodiscard]] Result<void> rename_folder(std::int64_t id, std::string_view name);

    [[nodiscard]] Result<void> set_folder_expanded(std::int64_t id, bool expanded);

    // Stores the whole sidebar order from the tree in one transaction, numbering positions from
    // 0 at each level. On failure nothing of the call stays.
    [[nodiscard]] Result<void> save_layout(std::span<const tree::Entry> entries);

    // Adds a folder as add_folder does and moves into it, in the order given, those of the
    // subscriptions that exist (a repeated id counts once), all in one transaction. Returns the
    // new folder's id; absent, with nothing written, when none of them exists. On failure
    // nothing of the call stays.
    [[nodiscard]] Result<std::optional<std::int64_t>> add_folder_with_feeds(
        std::string_view name, std::span<const std::int64_t> feed_ids);

    // Records a failed fetch: its time and message.
    [[nodiscard]] Result<void> record_error(std::int64_t id, std::string_view message);

    // Records a good fetch: its time, the title and site URL where given (the stored ones stay
    // where absent), and no error.
    [[nodiscard]] Result<void> record_success(std::int64_t id,
                                              std::optional<std::string_view> title,
                                              std::optional<std::string_view> site_url);

    // Changes the fetched address and clears the error. Fails when another subscription has it.
    [[nodiscard]] Result<void> set_feed_url(std::int64_t id, std::string_view url);

    [[nodiscard]] Result<void> set_feed_kind(std::int64_t id, FeedKind kind);

    // Records an icon attempt now: stores the PNG of a good one; after a failed one (absent) the
    // stored icon stays.
    [[nodiscard]] Result<void> set_icon(std::int64_t id,
                                        std::optional<std::span<const std::uint8_t>> png);

    [[nodiscard]] Result<void> set_setting(std::string_view key, std::string_view value);

    // ---- Items

    // Stores one subscription's fetch result in one transaction: new items are inserted, known
    // ones (same guid) updated without losing what the fetch did not bring, their read flag and
    // first-stored time. On failure nothing of the call stays.
    [[nodiscard]] Result<void> upsert_items(std::int64_t feed_id, std::span<const NewItem> items);

    // Stores a good fetch in one transaction: the kind when given, what record_success records,
    // and the items as upsert_items stores them. On failure nothing of the call stays, so a
    // subscription is never left marked fetched, with no error, without the items it fetched.
    [[nodiscard]] Result<void> store_fetch(std::int64_t id, std::optional<FeedKind> kind,
                                           std::optional<std::string_view> title,
                                           std::optional<std::string_view> site_url,
                                           std::span<const NewItem> items);

    // The items of a scope, newest first (by date, then id).
    [[nodiscard]] Result<std::vector<ItemSummary>> items(const ListFilter& filter);

    // The rows of Db::items(filter), in the same order, without their texts: about 30 bytes a
    // row instead of several hundred, and read from indexes alone.
    [[nodiscard]] Result<std::vector<ItemKey>> item_keys(const ListFilter& filter);

    // The rows of Db::search(query), in the same order, without their texts; only those of one
    // subscription when `feed_id` is given.
    [[nodiscard]] Result<std::vector<ItemKey>> search_keys(
        std::string_view query, std::optional<std::int64_t> feed_id = std::nullopt);

    // The list rows of these items, in the order given; unknown ids are skipped.
    [[nodiscard]] Result<std::vector<ItemSummary>> item_summaries(
        std::span<const std::int64_t> ids);

    // The items where every white-space separated word of the query occurs in the title,
    // author, plain-text body or subscription's display title (ASCII letters match in any case).
    // No word gives an empty list.
    [[nodiscard]] Result<std::vector<ItemSummary>> search(std::string_view query);

    // One item in full; absent when there is no such item.
    [[nodiscard]] Result<std::optional<ItemDetail>> item(std::int64_t id);

    [[nodiscard]] Result<void> set_read(std::int64_t id, bool read);

    // Marks every unread item of the scope as read.
    [[nodiscard]] Result<void> mark_all_read(const ListFilter& filter);

    // The number of unread items dated at or after `time`.
    [[nodiscard]] Result<std::int64_t> unread_since(std::int64_t time);
    // The same for one subscription's items.
    [[nodiscard]] Result<std::int64_t> unread_since(std::int64_t time, std::int64_t feed_id);
    // The same per subscription, for those that have any.
    [[nodiscard]] Result<std::unordered_map<std::int64_t, std::int64_t>> unread_since_by_feed(
        std::int64_t time);

    // The guids of a subscription's items whose content is stored and not empty.
    [[nodiscard]] Result<std::unordered_set<std::string>> fetched_guids(std::int64_t feed_id);

    // The guids of a page subscription's posts waiting for another download, with the number
    // of attempts that failed (store/post_retry.h). A page refresh hands these to
    // fetch::fetch_page beside fetched_guids, so that such posts are tried again.
    [[nodiscard]] Result<std::unordered_map<std::string, int>> post_retries(std::int64_t feed_id);

private:
    explicit Db(db::Connection connection);

    // Turns on foreign keys, migrates and refills (a failed refill does not fail it); the
    // connection closes on failure.
    [[nodiscard]] static Result<Db> init(db::Connection connection);

    // Goes on with the refill the settings table marks pending, if any; nothing when there is
    // none. Fails with the error that stopped it, which leaves it pending.
    [[nodiscard]] static Result<void> resume_refill(db::Connection& connection);

    // The statements of upsert_items, inside the caller's transaction: the first failing one
    // ends the call with its error, and the caller's rollback undoes what went before.
    [[nodiscard]] Result<void> write_items(std::int64_t feed_id, std::span<const NewItem> items);

    // Recomputes the plain-text body from the HTML, and the lead image too when `images` is set,
    // of every item after the id `after` whose body is empty, in batches of one transaction each.
    // The last transaction removes the pending mark; the others move it past their items.
    [[nodiscard]] static Result<void> refill(db::Connection& connection, bool images,
                                             std::int64_t after);

    // The next position of each level as add_feed and add_folder left it, valid while the
    // connection's count of changed rows and the data version that other connections' commits
    // move are still `written` (nothing else written since), and forgotten at every rollback.
    struct NextPositions {
        std::pair<std::int64_t, std::int64_t> written{-1, -1};
        std::optional<std::int64_t> top;
        std::unordered_map<std::int64_t, std::int64_t> folders;
    };

    // The rows this connection has changed so far, and PRAGMA data_version (-1 when it cannot
    // be read, which no other reading equals).
    std::pair<std::int64_t, std::int64_t> written();
    // After an addition at `position` of the level: the next one goes after it.
    void added_at(std::optional<std::int64_t> folder_id, std::int64_t position);

    // Behind a pointer, which the connection's rollback hook holds, so that it keeps its address
    // when the Db moves.
    std::unique_ptr<NextPositions> next_positions_ = std::make_unique<NextPositions>();

    // Declared before the connection, which refers to them until it closes. Behind pointers so
    // that they keep their addresses when the Db moves.
    std::unique_ptr<std::function<bool()>> interrupt_;
    std::unique_ptr<std::function<void()>> after_commit_;
    db::Connection connection_;
    std::optional<Error> refill_failure_;
};

// The clock's whole seconds since 1970; 0 when the clock reads before 1970.
std::int64_t now_seconds();

}  // namespace vantrel
