// An import's walk: reading the file, filing it in batches, its summary and its pending file.
// See opml_import.h.
#include "window/reader/opml_import.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>
#include <utility>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSaveFile>

#include "retrieval/http.h"
#include "vantrel/base/utf8.h"

namespace vantrel {

namespace {

constexpr std::size_t kMaxImportSize = 16 * 1024 * 1024;
// A pending file is written by us from at most kMaxImportSize of OPML; anything much larger is
// not one of ours.
constexpr qint64 kMaxPendingSize = 256 * 1024 * 1024;
constexpr int kPendingVersion = 1;

// Subscriptions filed between two looks at the clock.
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

std::string system_text(int error) {
    return after_colon(std::strerror(error));
}

// Why a file could not be opened for reading, in plain words.
std::string open_fault(const std::string& path, int error) {
    if (error == ENOENT || error == ENOTDIR) {
        if (auto fault = folder_fault(path))
            return *fault;
        if (error == ENOENT)
            return "there is no such file";
    }
    if (error == EISDIR)
        return "that is a folder, not a file";
    if (error == EACCES || error == EPERM)
        return "you aren't allowed to read it";
    return system_text(error);
}

enum class Step { Filed, Done, Failed, Busy };

// Files the walk's next subscription (or the next entry's empty folder). A database failure is
// counted and kept for the summary; `trial` (inside a batch's transaction) gives Failed instead
// at once, counting and keeping nothing. A call that found the database busy gives Busy, with
// the walk back where the step began and nothing counted.
Step import_step(Db& db, ImportWalk& walk, bool trial) {
    bool failed = false;
    bool busy = false;
    // Every database call of the step. A failure is kept as "Database error: {}" for the
    // summary, unless it is the database being busy, which only ends the step; in a trial any
    // failure only ends the step.
    const auto call = [&](auto result) {
        using Value = typename decltype(result)::value_type;
        if (result)
            return std::optional<Value>(std::move(*result));
        failed = true;
        if (db.busy()) {
            busy = true;
        } else if (!trial) {
            walk.database_failed = true;
            walk.error = "Database error: " + result.error().message;
        }
        return std::optional<Value>();
    };
    const std::size_t entry_was = walk.entry;
    const std::size_t index_was = walk.index;
    const std::optional<std::int64_t> folder_was = walk.folder_id;
    const auto give_way = [&] {
        walk.entry = entry_was;
        walk.index = index_was;
        walk.folder_id = folder_was;
        return Step::Busy;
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
            if (busy)
                return give_way();
            if (failed && trial)
                return Step::Failed;
            next_entry();
            return Step::Filed;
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
            return Step::Filed;
        }
        const auto existing = call(db.feed_id_by_url(*address));
        if (!existing) {
            if (busy)
                return give_way();
            if (trial)
                return Step::Failed;
            // The rest of this entry is left; none of it is imported.
            walk.failed += list.size() - walk.index;
            walk.index = list.size();
            return Step::Filed;
        }
        ++walk.index;
        if (*existing) {
            ++walk.skipped;
            return Step::Filed;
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
            if (busy)
                return give_way();
            if (failed && trial)
                return Step::Failed;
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
            if (busy)
                return give_way();
            if (trial)
                return Step::Failed;
            ++walk.failed;
        } else if (stored->added) {
            walk.added.push_back(stored->id);
        } else {
            ++walk.skipped;
        }
        return Step::Filed;
    }
    return Step::Done;
}

// ---- The pending file

QJsonObject subscription_json(const opml::Subscription& subscription) {
    QJsonObject object{{QStringLiteral("url"), QString::fromStdString(subscription.url)}};
    if (subscription.title)
        object.insert(QStringLiteral("title"), QString::fromStdString(*subscription.title));
    if (subscription.html_url)
        object.insert(QStringLiteral("site"), QString::fromStdString(*subscription.html_url));
    if (subscription.kind == FeedKind::Page)
        object.insert(QStringLiteral("page"), true);
    if (subscription.has_custom_title)
        object.insert(QStringLiteral("custom"), true);
    return object;
}

std::optional<opml::Subscription> subscription_of(const QJsonValue& value) {
    const QJsonObject object = value.toObject();
    const QJsonValue url = object.value(QStringLiteral("url"));
    if (!url.isString() || url.toString().isEmpty())
        return std::nullopt;
    opml::Subscription subscription;
    subscription.url = url.toString().toStdString();
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const QJsonValue field = object.value(QLatin1String(key));
        if (field.isString())
            return field.toString().toStdString();
        return std::nullopt;
    };
    subscription.title = text("title");
    subscription.html_url = text("site");
    if (object.value(QStringLiteral("page")).toBool())
        subscription.kind = FeedKind::Page;
    subscription.has_custom_title =
        subscription.title && object.value(QStringLiteral("custom")).toBool();
    return subscription;
}

// A count of the pending file: a whole number, not negative.
std::optional<std::size_t> count_of(const QJsonObject& root, const char* key) {
    const QJsonValue value = root.value(QLatin1String(key));
    const double number = value.toDouble(-1);
    if (!value.isDouble() || number < 0 || number != static_cast<double>(value.toInteger()))
        return std::nullopt;
    return static_cast<std::size_t>(value.toInteger());
}

}  // namespace

std::string after_colon(std::string text) {
    if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'a' && text[1] <= 'z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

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

ImportWalk walk_of(std::string path, std::vector<opml::Entry> entries) {
    ImportWalk walk;
    walk.path = std::move(path);
    walk.read = true;
    walk.entries = std::move(entries);
    for (const opml::Entry& entry : walk.entries)
        walk.total += subscriptions_of(entry).size();
    return walk;
}

Result<std::vector<opml::Entry>> read_opml(const std::string& path) {
    const QByteArray name = QFile::encodeName(QString::fromStdString(path));
    // Non-blocking, so that opening a FIFO without a writer returns at once (and is refused
    // below) instead of waiting.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return fail(open_fault(path, errno));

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

Result<ImportWalk> load_import(std::optional<ImportWalk> walk, const std::string& pending) {
    if (!walk) {
        auto held = read_pending_import(pending);
        if (!held)
            return fail("Couldn't finish an earlier import: " + held.error().message);
        walk = std::move(*held);
    }
    if (walk->read)
        return std::move(*walk);
    auto entries = read_opml(walk->path);
    if (!entries)
        return fail("Couldn't import " + walk->path + ": " + entries.error().message);
    ImportWalk read = walk_of(walk->path, std::move(*entries));
    read.carried = walk->carried;
    return read;
}

ImportBatch file_import_batch(Db& db, ImportWalk& walk,
                              std::chrono::steady_clock::time_point deadline, bool& committed) {
    committed = false;

    // Each call waits only a moment for another connection's lock; the connection's own wait
    // comes back for the window's other writes.
    struct Restore {
        Db& db;

        ~Restore() { db.set_busy_wait(Db::kBusyWait); }
    } restore{db};

    db.set_busy_wait(kImportBusyWait);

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
    bool busy = false;
    bool done = false;
    if (auto transaction = db.begin()) {
        for (;;) {
            const Step step = import_step(db, walk, true);
            if (step == Step::Failed || step == Step::Busy) {
                undone = true;
                busy = step == Step::Busy;
                break;
            }
            if (step == Step::Done) {
                done = true;
                break;
            }
            ++steps;
            if (steps % kClockEvery == 0 && std::chrono::steady_clock::now() >= deadline)
                break;
        }
        if (!undone && !transaction->commit()) {
            undone = true;
            busy = db.busy();
        }
    } else {
        undone = true;
        busy = db.busy();
    }
    if (!undone) {
        committed = steps > 0;
        return done ? ImportBatch::Done : ImportBatch::More;
    }

    // The transaction is rolled back.
    walk.entry = entry;
    walk.index = index;
    walk.added.resize(added);
    walk.skipped = skipped;
    walk.failed = failed;
    walk.folder_id.reset();
    if (busy)
        return ImportBatch::Busy;
    // The same subscriptions are filed again, each call on its own as an import without batches
    // would make it, so that a failure is counted and shown as ever and what was filed before it
    // stays.
    for (std::size_t n = 0; n <= steps; ++n) {
        const Step step = import_step(db, walk, false);
        if (step == Step::Busy)
            return ImportBatch::Busy;
        if (step == Step::Done)
            return ImportBatch::Done;
        committed = true;
    }
    return ImportBatch::More;
}

std::string import_summary(const ImportWalk& walk, bool& is_error) {
    std::string summary = "Imported " + feeds_text(walk.added.size() + walk.added_before);
    if (walk.skipped > 0)
        summary += "; skipped " + feeds_text(walk.skipped) + " already subscribed or invalid";
    is_error = false;
    if (walk.database_failed) {
        if (walk.failed > 0)
            summary += "; " + feeds_text(walk.failed) + " failed";
        summary += "; " + walk.error;
        is_error = true;
    }
    if (walk.carried)
        summary = "Finished importing " + walk.path + ": " + summary;
    return summary;
}

std::string pending_import_file(const std::string& database) {
    return database.empty() ? std::string() : database + ".import";
}

Result<void> write_pending_import(const std::string& pending, const ImportWalk& walk) {
    QJsonObject root{
        {QStringLiteral("version"), kPendingVersion},
        {QStringLiteral("path"), QString::fromStdString(walk.path)},
        {QStringLiteral("read"), walk.read},
        {QStringLiteral("added"), static_cast<qint64>(walk.added.size() + walk.added_before)},
        {QStringLiteral("skipped"), static_cast<qint64>(walk.skipped)},
        {QStringLiteral("failed"), static_cast<qint64>(walk.failed)},
    };
    if (walk.database_failed)
        root.insert(QStringLiteral("error"), QString::fromStdString(walk.error));
    // What is left: the rest of the entry being filed (a folder keeps its name, which finds it
    // again), then the entries after it.
    QJsonArray entries;
    for (std::size_t at = walk.entry; walk.read && at < walk.entries.size(); ++at) {
        const opml::Entry& entry = walk.entries[at];
        const std::size_t from = at == walk.entry ? walk.index : 0;
        const std::span<const opml::Subscription> list = subscriptions_of(entry);
        if (from > 0 && from >= list.size())
            continue;
        if (const auto* folder = std::get_if<opml::Folder>(&entry)) {
            QJsonArray feeds;
            for (std::size_t i = from; i < list.size(); ++i)
                feeds.append(subscription_json(list[i]));
            entries.append(
                QJsonObject{{QStringLiteral("folder"), QString::fromStdString(folder->name)},
                            {QStringLiteral("feeds"), feeds}});
        } else {
            entries.append(QJsonObject{{QStringLiteral("feed"), subscription_json(list.front())}});
        }
    }
    root.insert(QStringLiteral("entries"), entries);
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Compact);

    QSaveFile file(QFile::decodeName(QByteArray::fromStdString(pending)));
    if (!file.open(QIODevice::WriteOnly))
        return fail(after_colon(file.errorString().toStdString()));
    // The temporary file that replaces the old one: its owner's alone, before anything is in it.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size()) {
        const std::string error = after_colon(file.errorString().toStdString());
        file.cancelWriting();
        return fail(error);
    }
    if (!file.commit())
        return fail(after_colon(file.errorString().toStdString()));
    return {};
}

Result<ImportWalk> read_pending_import(const std::string& pending) {
    QFile file(QFile::decodeName(QByteArray::fromStdString(pending)));
    if (!file.open(QIODevice::ReadOnly))
        return fail(pending + ": " + open_fault(pending, errno));
    const std::string damaged = pending + " is damaged";
    if (file.size() > kMaxPendingSize)
        return fail(damaged);
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonObject root = document.object();
    const QJsonValue path = root.value(QStringLiteral("path"));
    const QJsonValue read = root.value(QStringLiteral("read"));
    const QJsonValue entries = root.value(QStringLiteral("entries"));
    const auto added = count_of(root, "added");
    const auto skipped = count_of(root, "skipped");
    const auto failed = count_of(root, "failed");
    if (root.value(QStringLiteral("version")).toInt() != kPendingVersion || !path.isString() ||
        path.toString().isEmpty() || !read.isBool() || !entries.isArray() || !added || !skipped ||
        !failed)
        return fail(damaged);

    std::vector<opml::Entry> list;
    for (const QJsonValue& value : entries.toArray()) {
        const QJsonObject entry = value.toObject();
        if (const QJsonValue name = entry.value(QStringLiteral("folder")); name.isString()) {
            opml::Folder folder{name.toString().toStdString(), {}};
            const QJsonValue feeds = entry.value(QStringLiteral("feeds"));
            if (!feeds.isArray())
                return fail(damaged);
            for (const QJsonValue& feed : feeds.toArray()) {
                auto subscription = subscription_of(feed);
                if (!subscription)
                    return fail(damaged);
                folder.feeds.push_back(std::move(*subscription));
            }
            list.emplace_back(std::move(folder));
        } else if (auto subscription = subscription_of(entry.value(QStringLiteral("feed")))) {
            list.emplace_back(opml::Feed{std::move(*subscription)});
        } else {
            return fail(damaged);
        }
    }

    ImportWalk walk = walk_of(path.toString().toStdString(), std::move(list));
    walk.read = read.toBool();
    if (!walk.read)
        walk.entries.clear();
    walk.carried = true;
    walk.added_before = *added;
    walk.skipped = *skipped;
    walk.failed = *failed;
    if (const QJsonValue error = root.value(QStringLiteral("error")); error.isString()) {
        walk.database_failed = true;
        walk.error = error.toString().toStdString();
    }
    walk.total += walk.done();
    return walk;
}

}  // namespace vantrel
