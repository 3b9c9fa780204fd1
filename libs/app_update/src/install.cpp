#include "vantrel/app_update/install.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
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

// Removes the staging folder with whatever is in it when the install ends, however it ends.
struct Staging {
    fs::path path;

    ~Staging() {
        if (!path.empty()) {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    }
};

std::string errno_text() {
    return std::strerror(errno);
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

// True when a symbolic link at `parts` pointing to `target` resolves inside the bundle
// (without following other links: those are checked on their own).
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

Result<void> extract(std::string_view data, const fs::path& staging) {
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
    bool any = false;
    while (true) {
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
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !link_stays_inside(parts, target))
                return fail("the archive holds a link out of " + std::string(kBundleName) + ": " +
                            name);
        }
        fs::path target = staging;
        for (const auto& part : parts)
            target /= part;
        archive_entry_set_pathname(entry, target.c_str());
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return fail(name + ": " + archive_error_string(out.get()));
        if (type == AE_IFREG && archive_entry_size(entry) > 0) {
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            while ((status = archive_read_data_block(in.get(), &block, &size, &offset)) ==
                   ARCHIVE_OK) {
                if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                    return fail(name + ": " + archive_error_string(out.get()));
            }
            if (status != ARCHIVE_EOF)
                return fail(std::string("the archive is damaged: ") +
                            archive_error_string(in.get()));
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return fail(name + ": " + archive_error_string(out.get()));
        any = true;
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return fail(archive_error_string(out.get()));
    if (!any)
        return fail("the archive is empty");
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

Result<void> install_archive(std::string_view archive_bytes, const fs::path& bundle) {
    std::error_code ec;
    fs::path target = fs::canonical(bundle, ec);
    if (ec || !fs::is_directory(target, ec))
        return fail("the application folder " + bundle.string() + " is missing");
    // Beside the bundle, so that the swap stays on one file system; its path holds no links
    // (canonical), as the secure extraction requires.
    std::string pattern = (target.parent_path() / ".vantrel-update-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return fail("can't make a folder beside " + target.string() + ": " + errno_text());
    Staging staging{fs::path(pattern)};

    if (auto extracted = extract(archive_bytes, staging.path); !extracted)
        return extracted;
    fs::path fresh = staging.path / kBundleName;
    if (auto checked = check_program(fresh); !checked)
        return checked;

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
