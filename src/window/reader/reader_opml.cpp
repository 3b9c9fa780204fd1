// OPML import and export: the file dialogs, reading an imported file on the file pool, filing
// its subscriptions, and writing the sidebar's subscriptions out on the file pool.
//
// An import reads only regular files of at most 16 MiB (a FIFO, a device or a huge file would
// hold the reader forever or fill memory), and the reading and parsing run off the main thread.
// The filing stays on the main thread with the store, in batches of one transaction each, one
// batch per turn of the event loop (some 30 ms), so that the window paints and answers during a
// large import; the notice bar shows its progress. One import runs at a time. A batch whose
// transaction fails is undone and filed again call by call, as an import without batches would
// be: a database failure part-way is counted and shown as ever, and what went before it stays.
// When the window closes during an import, the rest of the file is filed before the Reader goes
// (some 30 µs a subscription), so that nothing the file holds is lost; the next window
// refreshes the new subscriptions with all the others.
// An export is written through QSaveFile: the old file is replaced only once the new one is
// complete, so a full disk never destroys the previous export.
//
// Neither reads nor writes the open database's files: closing a file the process opened drops
// every POSIX lock it holds on that file, SQLite's included, and writing one destroys the data.
// The file dialogs never open a file to show it (NameFileIcons).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileDialog>
#include <QSaveFile>
#include <QTimer>

#include "retrieval/http.h"
#include "vantrel/base/utf8.h"
#include "window/look/file_icons.h"
#include "window/look/theme.h"
#include "window/reader/reader.h"

namespace vantrel {

namespace {

constexpr std::size_t kMaxImportSize = 16 * 1024 * 1024;

// How long one batch of an import may hold the main thread, and how many subscriptions it
// files between two looks at the clock.
constexpr auto kImportBatchTime = std::chrono::milliseconds(30);
constexpr std::size_t kClockEvery = 16;

// The subscriptions of an entry: a top-level one alone, or a folder's.
std::span<const opml::Subscription> subscriptions_of(const opml::Entry& entry) {
    if (const auto* folder = std::get_if<opml::Folder>(&entry))
        return folder->feeds;
    return {&std::get<opml::Feed>(entry).subscription, 1};
}

// "1 feed", "{} feeds" otherwise (zero included).
std::string feeds_text(std::size_t count) {
    return count == 1 ? "1 feed" : std::to_string(count) + " feeds";
}

// A sentence of the system's begun in lower case, to stand after a colon ("permission denied");
// a word in capitals stays.
std::string after_colon(std::string text) {
    if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'a' && text[1] <= 'z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

std::string system_text(int error) {
    return after_colon(std::strerror(error));
}

// What in the folders above `path` keeps it from being opened: "the folder {} doesn't exist"
// (the folder it would be in) or "{} is a file, not a folder" (the nearest thing above it that
// exists). Nothing when its folder is there.
std::optional<std::string> folder_fault(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(path).parent_path();
    for (fs::path above = folder; !above.empty(); above = above.parent_path()) {
        std::error_code error;
        const fs::file_status status = fs::status(above, error);
        if (fs::exists(status)) {
            if (!fs::is_directory(status))
                return above.string() + " is a file, not a folder";
            if (above == folder)
                return std::nullopt;
            return "the folder " + folder.string() + " doesn't exist";
        }
        if (above == above.parent_path())
            break;
    }
    return std::nullopt;
}

// Why a file could not be opened, in plain words.
std::string open_fault(const std::string& path, int error, bool writing) {
    if (error == ENOENT || error == ENOTDIR) {
        if (auto fault = folder_fault(path))
            return *fault;
        if (error == ENOENT && !writing)
            return "there is no such file";
    }
    if (error == EISDIR)
        return "that is a folder, not a file";
    if (error == EACCES || error == EPERM)
        return writing ? "you aren't allowed to write there" : "you aren't allowed to read it";
    if (error == EROFS)
        return "the disk it is on can't be written to";
    if (error == ENOSPC)
        return "the disk is full";
    return system_text(error);
}

// A file's device and inode, following symlinks; none when it is not there. Only stats.
std::optional<std::pair<dev_t, ino_t>> identity_of(const std::filesystem::path& file) {
    const QByteArray name = QFile::encodeName(QString::fromStdString(file.string()));
    struct stat status;
    if (::stat(name.constData(), &status) != 0)
        return std::nullopt;
    return std::pair{status.st_dev, status.st_ino};
}

// Whether `path` is the database file `database` or one of SQLite's files beside it (its
// write-ahead log, shared memory or journal): the same file by device and inode, however it is
// named (a symlink, a hard link), or one not there yet under such a name in the same folder.
// Never opens a file. False for a database in memory ("").
bool names_database(const std::string& database, const std::string& path) {
    if (database.empty())
        return false;
    namespace fs = std::filesystem;
    const auto folder_of = [](const fs::path& file) {
        return file.has_parent_path() ? file.parent_path() : fs::path(".");
    };
    const fs::path target(path);
    const auto target_identity = identity_of(target);
    const auto target_folder = identity_of(folder_of(target));
    const bool same_folder = target_folder && target_folder == identity_of(folder_of(database));
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const fs::path file = database + suffix;
        if (target_identity && target_identity == identity_of(file))
            return true;
        if (same_folder && target.filename() == file.filename())
            return true;
    }
    return false;
}

// Reads an OPML file whole and parses it. Blocking; for the file pool.
Result<std::vector<opml::Entry>> read_opml(const std::string& path) {
    const QByteArray name = QFile::encodeName(QString::fromStdString(path));
    // Non-blocking, so that opening a FIFO without a writer returns at once (and is refused
    // below) instead of waiting.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return fail(open_fault(path, errno, false));

    struct Closer {
        int fd;

        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat status {};

    if (::fstat(fd, &status) != 0)
        return fail(system_text(errno));
    if (S_ISDIR(status.st_mode))
        return fail("that is a folder, not a file");
    if (!S_ISREG(status.st_mode))
        return fail("that is not an ordinary file");
    if (static_cast<std::uintmax_t>(status.st_size) > kMaxImportSize)
        return fail("the file is larger than 16 MiB");

    // The size may have changed since: read at most one byte past the limit to see.
    std::string bytes;
    bytes.resize(kMaxImportSize + 1);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(system_text(errno));
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > kMaxImportSize)
        return fail("the file is larger than 16 MiB");
    bytes.resize(filled);
    if (!utf8::is_valid(bytes))
        return fail("the file is not UTF-8 text");
    return opml::parse(bytes);
}

// Why the file could not be written, in plain words: what stands in the way when the path
// shows it, else the write error's text.
std::string write_fault(const std::string& path, const QSaveFile& file) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return "that is a folder, not a file";
    if (auto fault = folder_fault(path))
        return *fault;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const QByteArray name = QFile::encodeName(QString::fromStdString(folder));
    if (!folder.empty() && ::access(name.constData(), W_OK) != 0) {
        if (errno == EACCES || errno == EPERM)
            return "you aren't allowed to write in the folder " + folder;
        if (errno == EROFS)
            return "the disk of the folder " + folder + " can't be written to";
    }
    return after_colon(file.errorString().toStdString());
}

// Writes the OPML text of the entries to the path, replacing what is there only once it is
// complete. Blocking; for the file pool. Fails with why, in plain words.
Result<void> write_opml(const std::string& path, const std::vector<opml::Entry>& entries) {
    const std::string text = opml::export_opml(entries);
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return fail(write_fault(path, file));
    if (file.write(text.data(), static_cast<qint64>(text.size())) !=
        static_cast<qint64>(text.size())) {
        const std::string error = write_fault(path, file);
        file.cancelWriting();
        return fail(error);
    }
    if (!file.commit())
        return fail(write_fault(path, file));
    return {};
}

}  // namespace

void Reader::import_opml() {
    // One import at a time: while one runs, the notice bar says so.
    if (importing)
        return;
    auto* dialog = new QFileDialog(dialog_parent());
    dialog->setObjectName(QStringLiteral("import-opml-dialog"));
    theme::dress_dialog(dialog);
    dialog->setIconProvider(NameFileIcons::shared());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Import"));
    connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
        if (!files.isEmpty())
            import_opml_file(files.front().toStdString());
    });
    dialog->open();
}

void Reader::import_opml_file(const std::string& path) {
    if (importing)
        return;
    // Reading the database's files would drop the connection's locks on them.
    if (names_database(db.file(), path)) {
        notice = Notice::error("Couldn't import " + path +
                               ": that is Vantrel's own database, not an OPML file");
        Q_EMIT changed();
        return;
    }
    // The import takes the notice bar until its summary: a notice raised meanwhile is added to
    // the summary, and one shown before is replaced as by any new message.
    notice.reset();
    importing = ImportProgress{path};
    Q_EMIT changed();
    run_in_background<std::vector<opml::Entry>>(
        *file_pool_, this, [path] { return read_opml(path); },
        [this, path](Result<std::vector<opml::Entry>> read) {
            import_entries(path, std::move(read));
        });
}

void Reader::import_entries(const std::string& path, Result<std::vector<opml::Entry>> read) {
    if (!read) {
        importing.reset();
        notice = Notice::error("Couldn't import " + path + ": " + read.error().message);
        Q_EMIT changed();
        return;
    }
    ImportWalk walk;
    walk.entries = std::move(*read);
    std::size_t total = 0;
    for (const opml::Entry& entry : walk.entries)
        total += subscriptions_of(entry).size();
    importing = ImportProgress{path, 0, total};
    import_walk_ = std::move(walk);
    import_batch();
}

Reader::ImportStep Reader::import_step(ImportWalk& walk, bool trial) {
    bool failed = false;
    // Every database call of the step. A failure is kept as "Database error: {}" for the
    // summary, which shows it when the import ends (the notice bar shows the import until then);
    // in a trial it only ends the step.
    const auto call = [&](auto result) {
        using Value = typename decltype(result)::value_type;
        if (result)
            return std::optional<Value>(std::move(*result));
        failed = true;
        if (!trial) {
            walk.database_failed = true;
            walk.error = "Database error: " + result.error().message;
        }
        return std::optional<Value>();
    };
    const auto next_entry = [&] {
        ++walk.entry;
        walk.index = 0;
        walk.folder_id.reset();
    };

    while (walk.entry < walk.entries.size()) {
        const opml::Entry& entry = walk.entries[walk.entry];
        const auto* folder = std::get_if<opml::Folder>(&entry);
        const std::span<const opml::Subscription> list = subscriptions_of(entry);
        // A folder without subscriptions is made here, unless one of that name exists, so that
        // an exported empty folder comes back; a folder with subscriptions is made only when
        // the first new one of them needs it, below.
        if (folder && list.empty()) {
            const auto found = call(db.folder_id_by_name(folder->name));
            if (found && !*found)
                call(db.add_folder(folder->name));
            if (failed && trial)
                return ImportStep::Failed;
            next_entry();
            return ImportStep::Filed;
        }
        if (walk.index >= list.size()) {
            next_entry();
            continue;
        }

        const opml::Subscription& subscription = list[walk.index];
        const auto address = fetch::normalize(subscription.url);
        if (!address) {
            ++walk.skipped;
            ++walk.index;
            return ImportStep::Filed;
        }
        const auto existing = call(db.feed_id_by_url(*address));
        if (!existing) {
            if (trial)
                return ImportStep::Failed;
            // The rest of this entry is left; none of it is imported.
            walk.failed += list.size() - walk.index;
            walk.index = list.size();
            return ImportStep::Filed;
        }
        ++walk.index;
        if (*existing) {
            ++walk.skipped;
            return ImportStep::Filed;
        }
        // The folder is found or made when its first new subscription needs it; when that
        // fails, this subscription goes to the top level and the next one tries again.
        if (folder && !walk.folder_id) {
            if (const auto found = call(db.folder_id_by_name(folder->name))) {
                walk.folder_id = *found;
                if (!walk.folder_id) {
                    if (const auto made = call(db.add_folder(folder->name)))
                        walk.folder_id = *made;
                }
            }
            if (failed && trial)
                return ImportStep::Failed;
        }
        // A name the user gave is stored as theirs, which a refresh keeps; any other name is
        // the feed's title until a refresh brings the feed's own.
        const std::optional<std::string> none;
        const std::optional<std::string>& custom =
            subscription.has_custom_title ? subscription.title : none;
        const std::optional<std::string>& title =
            subscription.has_custom_title ? none : subscription.title;
        const auto stored = call(db.add_feed(*address, title, subscription.html_url, walk.folder_id,
                                             subscription.kind, custom));
        if (!stored) {
            if (trial)
                return ImportStep::Failed;
            ++walk.failed;
        } else if (stored->added) {
            walk.added.push_back(stored->id);
        } else {
            ++walk.skipped;
        }
        return ImportStep::Filed;
    }
    return ImportStep::Done;
}

bool Reader::file_import_batch(std::optional<std::chrono::steady_clock::time_point> deadline) {
    ImportWalk& walk = *import_walk_;
    // Where the batch begins, to come back to when its transaction is undone.
    const std::size_t entry = walk.entry;
    const std::size_t index = walk.index;
    const std::size_t added = walk.added.size();
    const std::size_t skipped = walk.skipped;
    const std::size_t failed = walk.failed;
    // The entry's folder is looked up again: between two batches the window may have deleted
    // or renamed it.
    walk.folder_id.reset();

    // The subscriptions of one batch go in one transaction, which spares the store a commit for
    // each of them.
    std::size_t steps = 0;
    bool undone = false;
    bool done = false;
    if (auto transaction = db.begin()) {
        for (;;) {
            const ImportStep step = import_step(walk, true);
            if (step == ImportStep::Failed) {
                undone = true;
                break;
            }
            if (step == ImportStep::Done) {
                done = true;
                break;
            }
            ++steps;
            if (deadline && steps % kClockEvery == 0 &&
                std::chrono::steady_clock::now() >= *deadline)
                break;
        }
        if (!undone && !transaction->commit())
            undone = true;
    } else {
        undone = true;
    }
    if (undone) {
        // The transaction is rolled back. The same subscriptions are filed again, each call on
        // its own as an import without batches would make it, so that a failure is counted and
        // shown as ever and what was filed before it stays.
        walk.entry = entry;
        walk.index = index;
        walk.added.resize(added);
        walk.skipped = skipped;
        walk.failed = failed;
        walk.folder_id.reset();
        done = false;
        for (std::size_t n = 0; n <= steps && !done; ++n)
            done = import_step(walk, false) == ImportStep::Done;
    } else if (steps > 0 && deadline) {
        // (Not while the window closes: the checkpoint would only hold it up.)
        wal_checkpoint_.committed();
    }
    importing->done = walk.added.size() + walk.skipped + walk.failed;
    return done;
}

void Reader::import_batch() {
    if (!import_walk_ || !importing)
        return;
    if (!file_import_batch(std::chrono::steady_clock::now() + kImportBatchTime)) {
        Q_EMIT changed();
        QTimer::singleShot(0, this, [this] { import_batch(); });
        return;
    }

    // The summary replaces any database error of the walk, so it must say that one happened.
    ImportWalk& walk = *import_walk_;
    std::string summary = "Imported " + feeds_text(walk.added.size());
    if (walk.skipped > 0)
        summary += "; skipped " + feeds_text(walk.skipped) + " already subscribed or invalid";
    bool is_error = false;
    if (walk.database_failed) {
        if (walk.failed > 0)
            summary += "; " + feeds_text(walk.failed) + " failed";
        summary += "; " + walk.error;
        is_error = true;
    }
    // A notice raised while the import ran (a failed addition, an export's result, a database
    // error of a refresh) was hidden behind the import's progress: it follows the summary rather
    // than being lost under it.
    if (notice && notice->text != walk.error) {
        summary += "; " + notice->text;
        is_error = is_error || notice->is_error;
    }
    notice = is_error ? Notice::error(std::move(summary)) : Notice::info(std::move(summary));
    const std::vector<std::int64_t> new_ids = std::move(walk.added);
    import_walk_.reset();
    importing.reset();

    reload();
    refresh(new_ids);
    Q_EMIT changed();
}

void Reader::finish_import() {
    if (!importing)
        return;
    if (!import_walk_) {
        // The file is still being read on the file pool, whose result is dropped with the
        // window: it is read here once more.
        auto read = read_opml(importing->path);
        if (!read)
            return;
        import_walk_.emplace();
        import_walk_->entries = std::move(*read);
    }
    while (!file_import_batch(std::nullopt)) {
    }
    import_walk_.reset();
    importing.reset();
}

void Reader::export_opml() {
    // The sidebar's order; tree nodes that are not listed are left out.
    std::vector<opml::Entry> out;
    std::size_t written = 0;
    const auto subscription = [&](std::int64_t id) -> std::optional<opml::Subscription> {
        const auto feed = std::find_if(feeds.begin(), feeds.end(),
                                       [&](const Feed& listed) { return listed.id == id; });
        if (feed == feeds.end())
            return std::nullopt;
        ++written;
        return opml::Subscription{feed->url, feed->title, feed->site_url, feed->kind,
                                  feed->has_custom_title};
    };
    for (const tree::Entry& entry : entries) {
        if (entry.kind == tree::Kind::Feed) {
            if (auto one = subscription(entry.id))
                out.emplace_back(opml::Feed{std::move(*one)});
            continue;
        }
        const auto folder = std::find_if(folders.begin(), folders.end(), [&](const Folder& listed) {
            return listed.id == entry.id;
        });
        if (folder == folders.end())
            continue;
        opml::Folder written_folder{folder->name, {}};
        for (const std::int64_t id : entry.feeds) {
            if (auto one = subscription(id))
                written_folder.feeds.push_back(std::move(*one));
        }
        out.emplace_back(std::move(written_folder));
    }

    auto* dialog = new QFileDialog(dialog_parent());
    dialog->setObjectName(QStringLiteral("export-opml-dialog"));
    theme::dress_dialog(dialog);
    dialog->setIconProvider(NameFileIcons::shared());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    const char* home = std::getenv("HOME");
    dialog->setDirectory(QFile::decodeName(home ? home : ""));
    dialog->selectFile(QStringLiteral("Subscriptions.opml"));
    connect(dialog, &QFileDialog::fileSelected, this,
            [this, out = std::move(out), written](const QString& chosen) {
                const std::string path = chosen.toStdString();
                // The file would be replaced under the open connection.
                if (names_database(db.file(), path)) {
                    notice = Notice::error("Couldn't export to " + path +
                                           ": that is Vantrel's own database");
                    Q_EMIT changed();
                    return;
                }
                run_in_background<void>(
                    *file_pool_, this, [path, out] { return write_opml(path, out); },
                    [this, path, written](Result<void> done) {
                        if (done) {
                            notice = Notice::info("Exported " + std::to_string(written) +
                                                  " feeds to " + path);
                        } else {
                            notice = Notice::error("Couldn't export to " + path + ": " +
                                                   done.error().message);
                        }
                        Q_EMIT changed();
                    });
            });
    dialog->open();
}

}  // namespace vantrel
