// An OPML import's walk through its file: reading the file, filing its subscriptions into the
// store in batches of one transaction each, the summary at its end, and the pending-import file
// that keeps an unfinished import when its window closes (see import_carrier.h).
//
// A batch that finds the database busy (another program holds its write lock) fails nothing: it
// is undone, the walk stays where the batch began, and the caller tries again a little later.
// Each call waits only a moment for the lock, so that a batch never holds the main thread for
// long. A real failure is counted and kept for the summary.
//
// The pending file sits beside the database as "<database>.import" (never one of SQLite's own
// names, which end in -wal, -shm or -journal), readable by its owner alone. It holds the
// imported file's path, the counts so far and the entries not yet filed, so that the summary
// at the end counts the whole file; it is replaced whole (QSaveFile), never written in place.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "retrieval/opml.h"
#include "store/db.h"
#include "vantrel/base/result.h"

namespace vantrel {

// The import of one OPML file, from the command until its summary.
struct ImportWalk {
    std::string path;                       // the imported file, as chosen
    bool read = false;                      // the file has been read into `entries`
    std::vector<opml::Entry> entries;       // what is left to file, from `entry` on
    std::size_t entry = 0;                  // the entry being filed
    std::size_t index = 0;                  // the next subscription of its list
    std::optional<std::int64_t> folder_id;  // the entry's folder, once found or made
    std::vector<std::int64_t> added;        // added here, to be refreshed at the end
    std::size_t added_before = 0;           // added before the walk was carried over
    std::size_t skipped = 0;                // not acceptable, or already subscribed
    std::size_t failed = 0;                 // not imported because the database failed
    bool database_failed = false;
    std::string error;  // the last database failure, as its notice reads
    // Begun in a window that has closed since: the summary says which file it finishes.
    bool carried = false;
    std::size_t total = 0;  // the file's subscriptions, once read

    // The subscriptions looked at so far: added, skipped or failed.
    std::size_t done() const { return added.size() + added_before + skipped + failed; }
};

// The walk of a file that has been read: starts at its first entry with nothing counted.
ImportWalk walk_of(std::string path, std::vector<opml::Entry> entries);

// Reads an OPML file whole and parses it: regular files of at most 16 MiB only. Blocking; for
// a pool. Fails with why, in plain words ("there is no such file").
[[nodiscard]] Result<std::vector<opml::Entry>> read_opml(const std::string& path);

// What a walk still has to read, on a pool: the pending file `pending` when no walk is given
// (a walk carried over), then the imported file when the walk has not read it yet. Fails with
// the whole notice to show ("Couldn't import {path}: {why}").
[[nodiscard]] Result<ImportWalk> load_import(std::optional<ImportWalk> walk,
                                             const std::string& pending);

// How a batch ended.
enum class ImportBatch {
    More,  // the deadline came first: file the next batch at the next turn
    Done,  // the walk is at its end
    Busy,  // another connection held the database: nothing was lost; try again a little later
};

// How long one batch may hold the main thread (one batch per turn of the event loop, so that
// the window paints and answers during a large import); how long a call waits for another
// connection's lock before the batch gives way; and how long after a busy batch the next one
// tries.
inline constexpr std::chrono::milliseconds kImportBatchTime{30};
inline constexpr std::chrono::milliseconds kImportBusyWait{25};
inline constexpr std::chrono::milliseconds kImportBusyRetry{200};

// Files the walk's next batch in one transaction, until the deadline. A transaction that fails
// for another reason is undone and its subscriptions filed again call by call, so that a
// failure is counted and kept for the summary, and what went before it stays. `committed` is set
// when something was written.
ImportBatch file_import_batch(Db& db, ImportWalk& walk,
                              std::chrono::steady_clock::time_point deadline, bool& committed);

// The summary of a finished walk ("Imported 3 feeds; skipped 1 feed already subscribed or
// invalid"), with the database failure when there was one; "Finished importing {path}: " first
// for a carried walk. `is_error` is set when the database failed.
std::string import_summary(const ImportWalk& walk, bool& is_error);

// The pending-import file of a database file; empty for a database in memory.
std::string pending_import_file(const std::string& database);

// Writes what the walk has left, with its counts, to the pending file, replacing it only once
// it is complete; readable by its owner alone. A walk at its end keeps only its counts, for
// the summary.
[[nodiscard]] Result<void> write_pending_import(const std::string& pending, const ImportWalk& walk);

// The walk a pending file holds, carried, at its first entry. Fails when the file cannot be
// read or is not one.
[[nodiscard]] Result<ImportWalk> read_pending_import(const std::string& pending);

// A sentence of the system's begun in lower case, to stand after a colon; and what in the
// folders above `path` keeps it from being opened, when something does. For the export too.
std::string after_colon(std::string text);
std::optional<std::string> folder_fault(const std::string& path);

}  // namespace vantrel
