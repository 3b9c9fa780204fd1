// OPML import and export: the file dialogs, reading an imported file on the file pool, filing
// its subscriptions, and writing the sidebar's subscriptions out on the file pool.
//
// An import reads only regular files of at most 16 MiB (a FIFO, a device or a huge file would
// hold the reader forever or fill memory), and the reading and parsing run off the main thread.
// An export is written through QSaveFile: the old file is replaced only once the new one is
// complete, so a full disk never destroys the previous export.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileDialog>
#include <QSaveFile>

#include "retrieval/http.h"
#include "vantrel/base/utf8.h"
#include "window/reader/reader.h"

namespace vantrel {

namespace {

constexpr std::size_t kMaxImportSize = 16 * 1024 * 1024;

// "1 feed", "{} feeds" otherwise (zero included).
std::string feeds_text(std::size_t count) {
    return count == 1 ? "1 feed" : std::to_string(count) + " feeds";
}

// Reads an OPML file whole and parses it. Blocking; for the file pool.
Result<std::vector<opml::Entry>> read_opml(const std::string& path) {
    const QByteArray name = QFile::encodeName(QString::fromStdString(path));
    // Non-blocking, so that opening a FIFO without a writer returns at once (and is refused
    // below) instead of waiting.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return fail(std::strerror(errno));

    struct Closer {
        int fd;

        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat status {};

    if (::fstat(fd, &status) != 0)
        return fail(std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return fail("not a regular file");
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
            return fail(std::strerror(errno));
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > kMaxImportSize)
        return fail("the file is larger than 16 MiB");
    bytes.resize(filled);
    if (!utf8::is_valid(bytes))
        return fail("stream did not contain valid UTF-8");
    return opml::parse(bytes);
}

// Writes the OPML text of the entries to the path, replacing what is there only once it is
// complete. Blocking; for the file pool.
Result<void> write_opml(const std::string& path, const std::vector<opml::Entry>& entries) {
    const std::string text = opml::export_opml(entries);
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString().toStdString());
    if (file.write(text.data(), static_cast<qint64>(text.size())) !=
        static_cast<qint64>(text.size())) {
        const std::string error = file.errorString().toStdString();
        file.cancelWriting();
        return fail(error);
    }
    if (!file.commit())
        return fail(file.errorString().toStdString());
    return {};
}

}  // namespace

void Reader::import_opml() {
    auto* dialog = new QFileDialog(dialog_parent());
    dialog->setObjectName(QStringLiteral("import-opml-dialog"));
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
    Q_EMIT changed();
    run_in_background<std::vector<opml::Entry>>(
        *file_pool_, this, [path] { return read_opml(path); },
        [this, path](Result<std::vector<opml::Entry>> read) {
            import_entries(path, std::move(read));
        });
}

void Reader::import_entries(const std::string& path, Result<std::vector<opml::Entry>> read) {
    if (!read) {
        notice = Notice::error("Couldn't import " + path + ": " + read.error().message);
        Q_EMIT changed();
        return;
    }

    std::vector<std::int64_t> added;
    std::size_t skipped = 0;  // not acceptable, or already subscribed
    std::size_t failed = 0;   // not imported because the database failed
    bool database_failed = false;
    const auto checked = [&](auto result) {
        if (!result)
            database_failed = true;
        return check(std::move(result));
    };

    for (const opml::Entry& entry : *read) {
        const std::vector<opml::Subscription>* list = nullptr;
        const std::string* folder_name = nullptr;
        std::vector<opml::Subscription> single;
        if (const auto* feed = std::get_if<opml::Feed>(&entry)) {
            single.push_back(feed->subscription);
            list = &single;
        } else {
            const auto& folder = std::get<opml::Folder>(entry);
            list = &folder.feeds;
            folder_name = &folder.name;
        }
        std::optional<std::int64_t> folder_id;
        // A folder without subscriptions is made here, unless one of that name exists, so that
        // an exported empty folder comes back; a folder with subscriptions is made only when
        // the first new one of them needs it, below.
        if (folder_name && list->empty()) {
            const auto found = checked(db.folder_id_by_name(*folder_name));
            if (found && !*found)
                checked(db.add_folder(*folder_name));
            continue;
        }
        for (std::size_t index = 0; index < list->size(); ++index) {
            const opml::Subscription& subscription = (*list)[index];
            const auto address = fetch::normalize(subscription.url);
            if (!address) {
                ++skipped;
                continue;
            }
            const auto existing = checked(db.feed_id_by_url(*address));
            if (!existing) {
                // The rest of this entry is left; none of it is imported.
                failed += list->size() - index;
                break;
            }
            if (*existing) {
                ++skipped;
                continue;
            }
            // The folder is found or made when its first new subscription needs it; when that
            // fails, this subscription goes to the top level and the next one tries again.
            if (folder_name && !folder_id) {
                if (const auto found = checked(db.folder_id_by_name(*folder_name))) {
                    folder_id = *found;
                    if (!folder_id) {
                        if (const auto made = checked(db.add_folder(*folder_name)))
                            folder_id = *made;
                    }
                }
            }
            const auto stored = checked(
                db.add_feed(*address, subscription.title, subscription.html_url, folder_id));
            if (!stored)
                ++failed;
            else if (stored->added)
                added.push_back(stored->id);
            else
                ++skipped;
        }
    }

    // The summary replaces any database error of the walk, so it must say that one happened.
    std::string summary = "Imported " + feeds_text(added.size());
    if (skipped > 0)
        summary += "; skipped " + feeds_text(skipped) + " already subscribed or invalid";
    if (database_failed) {
        if (failed > 0)
            summary += "; " + feeds_text(failed) + " failed";
        summary += "; " + (notice ? notice->text : std::string("Database error"));
        notice = Notice::error(std::move(summary));
    } else {
        notice = Notice::info(std::move(summary));
    }

    reload();
    refresh(added);
    Q_EMIT changed();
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
        return opml::Subscription{feed->url, feed->title, feed->site_url};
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
                run_in_background<void>(
                    *file_pool_, this, [path, out] { return write_opml(path, out); },
                    [this, path, written](Result<void> done) {
                        if (done) {
                            notice = Notice::info("Exported " + std::to_string(written) +
                                                  " feeds to " + path);
                        } else {
                            notice = Notice::error("Couldn't export: " + done.error().message);
                        }
                        Q_EMIT changed();
                    });
            });
    dialog->open();
}

}  // namespace vantrel
