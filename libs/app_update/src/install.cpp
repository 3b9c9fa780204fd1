#include "vantrel/app_update/install.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::app_update {
namespace fs = std::filesystem;

namespace {

struct ReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};

struct WriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

// The links a path may pass through before a chain of them counts as a loop (Linux's own limit).
constexpr int kMaxLinkHops = 40;

std::string errno_text() {
    return std::strerror(errno);
}

void remove_folder_at(int parent, const char* name);

// Removes everything in the folder open at `folder` (which it closes), never following a link:
// a link is removed itself. The folders are ours, yet an archive may have made them read-only,
// so each is made writable before it is emptied.
void empty_folder(int folder) {
    fchmod(folder, S_IRWXU);
    DIR* dir = fdopendir(folder);
    if (!dir) {
        close(folder);
        return;
    }
    // Read in full first: what readdir gives while the folder changes is unspecified.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    for (const auto& name : names) {
        struct stat st {};

        if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            remove_folder_at(dirfd(dir), name.c_str());
        else
            unlinkat(dirfd(dir), name.c_str(), 0);
    }
    closedir(dir);
}

// Removes the folder `name` in `parent` with everything in it. A link at `name` is left alone.
void remove_folder_at(int parent, const char* name) {
    int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    empty_folder(folder);
    unlinkat(parent, name, AT_REMOVEDIR);
}

// True for a name mkdtemp makes from kStagingPrefix and "XXXXXX".
bool is_staging_name(std::string_view name) {
    if (!name.starts_with(kStagingPrefix) || name.size() != kStagingPrefix.size() + 6)
        return false;
    for (char c : name.substr(kStagingPrefix.size()))
        if (!(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z'))
            return false;
    return true;
}

// Removes the staging folders in `parent` that installs killed before they could clean up left
// behind: folders (not links) with a staging name that no running install holds locked.
void remove_stale_staging(const fs::path& parent) {
    int folder = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    DIR* dir = fdopendir(folder);
    if (!dir) {
        close(folder);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(dir))
        if (is_staging_name(entry->d_name))
            stale.emplace_back(entry->d_name);
    for (const auto& name : stale) {
        int held =
            openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (held < 0)
            continue;
        if (flock(held, LOCK_EX | LOCK_NB) == 0)
            remove_folder_at(dirfd(dir), name.c_str());
        close(held);
    }
    closedir(dir);
}

// The staging folder of this install, locked while the install runs and removed with whatever
// is in it when the install ends, however it ends.
class Staging {
public:
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    // A fresh folder in `parent` (a path without links).
    static Result<std::unique_ptr<Staging>> make(const fs::path& parent) {
        std::string pattern = (parent / kStagingPrefix).string() + "XXXXXX";
        if (!mkdtemp(pattern.data()))
            return fail(errno_text());
        std::unique_ptr<Staging> staging(new Staging(fs::path(pattern)));
        staging->parent_ = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        staging->lock_ =
            open(staging->path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Without the lock (a file system without flock) a second install at the same moment
        // could take this folder for a stale one; nothing else depends on it.
        if (staging->lock_ >= 0)
            flock(staging->lock_, LOCK_EX);
        return staging;
    }

    ~Staging() {
        if (parent_ >= 0) {
            remove_folder_at(parent_, path_.filename().c_str());
            close(parent_);
        } else {
            remove_folder_at(AT_FDCWD, path_.c_str());
        }
        if (lock_ >= 0)
            close(lock_);
    }

    const fs::path& path() const { return path_; }

private:
    explicit Staging(fs::path path) : path_(std::move(path)) {}

    fs::path path_;
    int parent_ = -1;
    int lock_ = -1;
};

// "1 GiB", "64 KiB", or a count of bytes.
std::string size_text(std::uint64_t bytes) {
    constexpr std::pair<std::uint64_t, const char*> kUnits[] = {
        {std::uint64_t{1} << 30, " GiB"}, {std::uint64_t{1} << 20, " MiB"}, {1024, " KiB"}};
    for (const auto& [unit, name] : kUnits)
        if (bytes >= unit && bytes % unit == 0)
            return std::to_string(bytes / unit) + name;
    return std::to_string(bytes) + " bytes";
}

// The components of an entry's name, or an empty list when the name may not be extracted: it
// must be relative, hold no "." or ".." (a leading "./" aside), and start with the bundle.
std::vector<std::string> entry_components(std::string_view name) {
    std::vector<std::string> parts;
    if (name.starts_with("./"))
        name.remove_prefix(2);
    if (name.empty() || name.front() == '/')
        return {};
    while (!name.empty()) {
        auto slash = name.find('/');
        std::string_view part = name.substr(0, slash);
        if (part.empty() || part == "." || part == "..")
            return {};
        parts.emplace_back(part);
        if (slash == std::string_view::npos)
            break;
        name.remove_prefix(slash + 1);  // a trailing slash (a folder) ends the loop
    }
    if (parts.empty() || parts.front() != kBundleName)
        return {};
    return parts;
}

// True when a symbolic link at `parts` pointing to `target` resolves inside the bundle taken as
// text alone, without following other links: a first check as the entry arrives.
bool link_stays_inside(const std::vector<std::string>& parts, std::string_view target) {
    if (target.empty() || target.front() == '/')
        return false;
    std::size_t depth = parts.size() - 1;  // the link's folder, the bundle itself being depth 1
    while (!target.empty()) {
        auto slash = target.find('/');
        std::string_view part = target.substr(0, slash);
        if (part == "..") {
            if (depth <= 1)
                return false;
            --depth;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        if (slash == std::string_view::npos)
            break;
        target.remove_prefix(slash + 1);
    }
    return true;
}

// The archive's links by their path below the bundle ("Contents/F"), with their targets.
using Links = std::map<std::string, std::string, std::less<>>;

std::string joined(const std::vector<std::string>& parts, std::size_t from = 0) {
    std::string path;
    for (std::size_t i = from; i < parts.size(); ++i) {
        if (i > from)
            path += '/';
        path += parts[i];
    }
    return path;
}

// Follows `target` from the folder `at` (the components below the bundle) through the archive's
// links the way the system does, leaving in `at` where it leads: a link met on the way is
// replaced by where it points before the next component, so a ".." after it climbs out of the
// link's destination, not back to the link's folder. False when the walk climbs above the
// bundle, meets an absolute target, or passes more than kMaxLinkHops links (a loop).
bool resolve(const Links& links, std::vector<std::string>& at, std::string_view target, int& hops) {
    if (target.empty() || target.front() == '/')
        return false;
    while (!target.empty()) {
        auto slash = target.find('/');
        std::string_view part = target.substr(0, slash);
        target = slash == std::string_view::npos ? std::string_view() : target.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (at.empty())
                return false;
            at.pop_back();
            continue;
        }
        at.emplace_back(part);
        auto link = links.find(joined(at));
        if (link != links.end()) {
            if (++hops > kMaxLinkHops)
                return false;
            at.pop_back();
            if (!resolve(links, at, link->second, hops))
                return false;
        }
    }
    return true;
}

Result<void> extract(std::string_view data, const fs::path& staging, const ArchiveLimits& limits,
                     const Cancel* cancel) {
    std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
    std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
    if (!in || !out)
        return fail("out of memory");
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
    if (archive_read_open_memory(in.get(), data.data(), data.size()) != ARCHIVE_OK)
        return fail(std::string("the archive can't be read: ") + archive_error_string(in.get()));
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                  ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME);

    // The links as the archive leaves them (a later entry at the same path replaces an earlier
    // one), and each link entry in the archive's order.
    struct LinkEntry {
        std::string path;                 // below the bundle
        std::vector<std::string> folder;  // the components of the folder it is in
        std::string name;                 // as the archive gives it
    };

    Links links;
    std::vector<LinkEntry> link_entries;
    std::size_t entries = 0;
    std::uint64_t bytes = 0;
    while (true) {
        if (cancel && cancel->cancelled())
            return fail(std::string(kCancelled));
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(in.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            return fail(std::string("the archive is damaged: ") + archive_error_string(in.get()));
        const char* raw_name = archive_entry_pathname(entry);
        std::string name = raw_name ? raw_name : "";
        auto parts = entry_components(name);
        if (parts.empty())
            return fail("the archive holds a file outside " + std::string(kBundleName) + ": " +
                        name);
        if (archive_entry_hardlink(entry))
            return fail("the archive holds a hard link: " + name);
        auto type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            return fail("the archive holds a special file: " + name);
        if (parts.size() == 1 && type != AE_IFDIR)
            return fail(std::string(kBundleName) + " in the archive is not a folder");
        if (archive_entry_perm(entry) & (S_ISUID | S_ISGID))
            return fail("the archive holds a setuid or setgid file: " + name);
        if (++entries > limits.max_entries)
            return fail("the archive holds more than " + std::to_string(limits.max_entries) +
                        " entries");
        la_int64_t size = type == AE_IFREG ? archive_entry_size(entry) : 0;
        if (size < 0 || static_cast<std::uint64_t>(size) > limits.max_bytes - bytes)
            return fail("the archive unpacks to more than " + size_text(limits.max_bytes));
        bytes += static_cast<std::uint64_t>(size);
        std::string path = joined(parts, 1);
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !link_stays_inside(parts, target))
                return fail("the archive holds a link out of " + std::string(kBundleName) + ": " +
                            name);
            links[path] = target;
            link_entries.push_back({path, {parts.begin() + 1, parts.end() - 1}, name});
        } else {
            links.erase(path);
        }
        fs::path target = staging;
        for (const auto& part : parts)
            target /= part;
        archive_entry_set_pathname(entry, target.c_str());
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return fail(name + ": " + archive_error_string(out.get()));
        if (size > 0) {
            const void* block = nullptr;
            std::size_t length = 0;
            la_int64_t offset = 0;
            while ((status = archive_read_data_block(in.get(), &block, &length, &offset)) ==
                   ARCHIVE_OK) {
                if (cancel && cancel->cancelled())
                    return fail(std::string(kCancelled));
                // Nothing is written past the size counted above.
                if (offset < 0 || offset > size ||
                    length > static_cast<std::uint64_t>(size - offset))
                    return fail("the archive is damaged: " + name + " is longer than it says");
                if (archive_write_data_block(out.get(), block, length, offset) != ARCHIVE_OK)
                    return fail(name + ": " + archive_error_string(out.get()));
            }
            if (status != ARCHIVE_EOF)
                return fail(std::string("the archive is damaged: ") +
                            archive_error_string(in.get()));
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return fail(name + ": " + archive_error_string(out.get()));
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return fail(archive_error_string(out.get()));
    if (entries == 0)
        return fail("the archive is empty");
    // Each link followed through all the others, as they stand now that every entry is out: a
    // link that comes later can change where an earlier one leads.
    for (const auto& entry : link_entries) {
        auto link = links.find(entry.path);
        if (link == links.end())
            continue;  // replaced by a file or folder
        std::vector<std::string> at = entry.folder;
        int hops = 0;
        if (!resolve(links, at, link->second, hops))
            return fail("the archive holds a link out of " + std::string(kBundleName) + ": " +
                        entry.name);
    }
    return {};
}

// The program must be a regular, executable ELF file (not a link).
Result<void> check_program(const fs::path& bundle) {
    fs::path program = bundle / kExecutable;

    struct stat st {};

    if (lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR))
        return fail("the new version has no program " + std::string(kExecutable));
    std::ifstream file(program, std::ios::binary);
    char magic[4] = {};
    if (!file.read(magic, 4) || std::memcmp(magic,
                                            "\x7f"
                                            "ELF",
                                            4) != 0)
        return fail("the new version's " + std::string(kExecutable) + " is not a program");
    return {};
}

}  // namespace

Result<void> install_archive(std::string_view archive_bytes, const fs::path& bundle,
                             const ArchiveLimits& limits, const Cancel* cancel) {
    if (cancel && cancel->cancelled())
        return fail(std::string(kCancelled));
    std::error_code ec;
    fs::path target = fs::canonical(bundle, ec);
    if (ec || !fs::is_directory(target, ec))
        return fail("the application folder " + bundle.string() + " is missing");
    remove_stale_staging(target.parent_path());
    // Beside the bundle, so that the swap stays on one file system; its path holds no links
    // (canonical), as the secure extraction requires.
    auto staging = Staging::make(target.parent_path());
    if (!staging)
        return fail("can't make a folder beside " + target.string() + ": " +
                    staging.error().message);

    if (auto extracted = extract(archive_bytes, (*staging)->path(), limits, cancel); !extracted)
        return extracted;
    fs::path fresh = (*staging)->path() / kBundleName;
    if (auto checked = check_program(fresh); !checked)
        return checked;
    // The last point at which the install can stop: the exchange below is one step.
    if (cancel && cancel->cancelled())
        return fail(std::string(kCancelled));

    if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0)
        return fail("can't replace " + target.string() + ": " + errno_text());
    // The old folder now sits in the staging folder. Should the new one not be in place as
    // checked, the exchange is undone.
    if (auto checked = check_program(target); !checked) {
        if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0)
            return fail(checked.error().message +
                        "; putting the old version back failed: " + errno_text());
        return checked;
    }
    return {};
}

}  // namespace vantrel::app_update
