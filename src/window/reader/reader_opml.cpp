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
// A batch that finds the database busy (another program writing) is undone and tried again a
// little later; the notice bar says that the import waits (opml_import.h).
// When the window closes during an import, the import is written to the pending file beside
// the database and carried on by the application (import_carrier.h); a window opened later
// takes it back, or reads the pending file the program left, and says how it ended.
// An export is written through QSaveFile: the old file is replaced only once the new one is
// complete, so a full disk never destroys the previous export. An export onto a file that is an
// SQLite database (another program's, say) is refused.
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
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileDialog>
#include <QSaveFile>
#include <QTimer>

#include "window/look/file_icons.h"
#include "window/look/theme.h"
#include "window/reader/import_carrier.h"
#include "window/reader/reader.h"

namespace vantrel {

namespace {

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

// Whether the file at `path` is an SQLite database, as the 16 bytes at its start tell. Opens only
// an ordinary file, without waiting; never the Reader's own database, which is refused by its
// identity before (closing a descriptor of it would drop the connection's locks). Another
// program's locks are its own: opening and closing here leaves them be.
bool is_sqlite_database(const std::string& path) {
    static constexpr char kHeader[16] = "SQLite format 3";  // with its terminating zero
    const QByteArray name = QFile::encodeName(QString::fromStdString(path));
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    char start[sizeof kHeader];

    struct stat status {};

    const bool database = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                          ::pread(fd, start, sizeof start, 0) == sizeof start &&
                          std::memcmp(start, kHeader, sizeof kHeader) == 0;
    ::close(fd);
    return database;
}

// Writes the OPML text of the entries to the path, replacing what is there only once it is
// complete; never over a database. Blocking; for the file pool. Fails with why, in plain words.
Result<void> write_opml(const std::string& path, const std::vector<opml::Entry>& entries) {
    if (is_sqlite_database(path))
        return fail("that is a database, not an OPML file");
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
    ImportWalk walk;
    walk.path = path;
    load_import_walk(std::move(walk));
    Q_EMIT changed();
}

void Reader::load_import_walk(std::optional<ImportWalk> walk) {
    // A walk carried over from a closed window, or none (the pending file, which is one too).
    const bool carried = !walk || walk->carried;
    importing = ImportProgress{walk ? walk->path : std::string()};
    import_walk_ = walk;
    run_in_background<ImportWalk>(
        *file_pool_, this,
        [walk = std::move(walk), pending = pending_import_file(db.file())] {
            return load_import(walk, pending);
        },
        [this, carried](Result<ImportWalk> loaded) {
            if (loaded) {
                start_import(std::move(*loaded));
                return;
            }
            importing.reset();
            import_walk_.reset();
            // Said once: a pending file that cannot be read is not tried again.
            if (carried) {
                std::error_code error;
                std::filesystem::remove(pending_import_file(db.file()), error);
            }
            notice = Notice::error(loaded.error().message);
            Q_EMIT changed();
        });
}

void Reader::start_import(ImportWalk walk) {
    importing = ImportProgress{walk.path, walk.done(), walk.total};
    import_walk_ = std::move(walk);
    import_batch();
}

void Reader::import_batch() {
    if (!import_walk_ || !import_walk_->read || !importing)
        return;
    ImportWalk& walk = *import_walk_;
    bool committed = false;
    const ImportBatch next =
        file_import_batch(db, walk, std::chrono::steady_clock::now() + kImportBatchTime, committed);
    if (committed)
        wal_checkpoint_.committed();
    importing->done = walk.done();
    importing->waiting = next == ImportBatch::Busy;
    if (next != ImportBatch::Done) {
        Q_EMIT changed();
        const auto wait =
            next == ImportBatch::Busy ? kImportBusyRetry : std::chrono::milliseconds(0);
        QTimer::singleShot(wait, this, [this] { import_batch(); });
        return;
    }

    // The summary replaces any database error of the walk, so it must say that one happened.
    bool is_error = false;
    std::string summary = import_summary(walk, is_error);
    // A notice raised while the import ran (a failed addition, an export's result, a database
    // error of a refresh) was hidden behind the import's progress: it follows the summary rather
    // than being lost under it.
    if (notice && notice->text != walk.error) {
        summary += "; " + notice->text;
        is_error = is_error || notice->is_error;
    }
    notice = is_error ? Notice::error(std::move(summary)) : Notice::info(std::move(summary));
    // An import carried over from a closed window has now been told.
    if (walk.carried) {
        std::error_code error;
        std::filesystem::remove(pending_import_file(db.file()), error);
    }
    const std::vector<std::int64_t> new_ids = std::move(walk.added);
    import_walk_.reset();
    importing.reset();

    reload();
    refresh(new_ids);
    Q_EMIT changed();
}

void Reader::resume_import() {
    const std::string database = db.file();
    if (database.empty())
        return;
    std::optional<ImportWalk> walk = ImportCarrier::take(database);
    if (walk && walk->read) {
        start_import(std::move(*walk));
        return;
    }
    std::error_code error;
    if (!walk && !std::filesystem::is_regular_file(pending_import_file(database), error))
        return;
    load_import_walk(std::move(walk));
}

void Reader::carry_import() {
    // An import into a private database ends with it.
    if (!importing || db.file().empty())
        return;
    std::optional<ImportWalk> walk = std::exchange(import_walk_, std::nullopt);
    if (walk) {
        // The new subscriptions are refreshed by the next window, with all the others.
        walk->carried = true;
        walk->added_before += walk->added.size();
        walk->added.clear();
    }
    importing.reset();
    ImportCarrier::carry(std::move(db), std::move(walk));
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
