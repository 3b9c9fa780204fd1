// Installing a verified archive over an application folder.
//
// The archive is a gzip-compressed tar holding one top-level folder "Vantrel.app/" with only
// regular files, folders and symbolic links that stay inside it (no hard links, devices, pipes,
// setuid or setgid bits, absolute names or ".."). It is extracted into a fresh staging folder
// beside the application folder (so both sit on one file system), the new program
// Contents/MacOS/vantrel is checked, and the two folders change places in one atomic step
// (renameat2 with RENAME_EXCHANGE). Any failure leaves the old folder as it was.
#pragma once

#include <filesystem>
#include <string_view>

#include "vantrel/base/result.h"

namespace vantrel::app_update {

// The folder name every archive holds at its top, and the program inside it.
inline constexpr std::string_view kBundleName = "Vantrel.app";
inline constexpr std::string_view kExecutable = "Contents/MacOS/vantrel";

[[nodiscard]] Result<void> install_archive(std::string_view archive,
                                           const std::filesystem::path& bundle);

}  // namespace vantrel::app_update
