// Installing a verified archive over an application folder.
//
// The archive is a gzip-compressed tar holding one top-level folder "Vantrel.app/" with only
// regular files, folders and symbolic links that stay inside it (no hard links, devices, pipes,
// setuid or setgid bits, absolute names or ".."). A link stays inside when it does so followed
// the way the system follows it: through the archive's other links, each in turn, so a chain of
// links inside the folder (Versions/Current -> A, F -> Versions/Current/F) is fine and one whose
// ".." climbs out of where an earlier link leads is not. The files may add up to a capped size and
// the entries to a capped number, so a small archive cannot fill the disk.
//
// It is extracted into a fresh staging folder beside the application folder (so both sit on one
// file system), the new program Contents/MacOS/vantrel is checked, and the two folders change
// places in one atomic step (renameat2 with RENAME_EXCHANGE). Any failure leaves the old folder
// as it was and removes the staging folder. An install killed before it could do so leaves its
// staging folder behind: the next install removes it (a staging folder is locked while its
// install runs, and only unlocked folders named as ours are removed, without following links).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "vantrel/app_update/cancel.h"
#include "vantrel/base/result.h"

namespace vantrel::app_update {

// The folder name every archive holds at its top, and the program inside it.
inline constexpr std::string_view kBundleName = "Vantrel.app";
inline constexpr std::string_view kExecutable = "Contents/MacOS/vantrel";

// The staging folders' names beside the application folder: this and six letters or digits.
inline constexpr std::string_view kStagingPrefix = ".vantrel-update-";

struct ArchiveLimits {
    // What the regular files may add up to, by the sizes the archive gives them.
    std::uint64_t max_bytes = std::uint64_t{1} << 30;
    // How many entries (files, folders and links) the archive may hold.
    std::size_t max_entries = 100'000;
};

// Installs the archive over `bundle`. Errors name what was wrong with the archive or which step
// failed; kCancelled when `cancel` (if any) was set before the folders changed places.
[[nodiscard]] Result<void> install_archive(std::string_view archive,
                                           const std::filesystem::path& bundle,
                                           const ArchiveLimits& limits = {},
                                           const Cancel* cancel = nullptr);

}  // namespace vantrel::app_update
