// The self-update client: where the program runs from, whether a newer release exists, and
// installing it.
//
// The release manifest is JSON:
//     {"version": "0.1.5", "notes": "…",
//      "platforms": {"linux-x86_64": {"url": "https://…/Vantrel-0.1.5-linux-x86_64.tar.gz",
//                                     "signature": "<the minisign signature file>",
//                                     "format": "tar.gz"}}}
// The signature's trusted comment carries "version:<version>" and "file:<file name>", which must
// match the manifest's version and the last segment of the archive's address: the manifest
// itself is not signed, so a server cannot pass an older signed archive off as a newer one.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vantrel/app_update/cancel.h"
#include "vantrel/app_update/download.h"
#include "vantrel/app_update/install.h"
#include "vantrel/app_update/minisign.h"
#include "vantrel/app_update/semver.h"
#include "vantrel/base/result.h"

namespace vantrel::app_update {

// The archive's size cap: 256 MiB.
inline constexpr std::size_t kMaxArchiveBytes = std::size_t{256} << 20;
inline constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;

// The archive's download fails when it averages less than 1 KiB a second over 30 seconds (a
// server that trickles a byte now and then would otherwise hold it open for days), and when it
// takes longer than an hour in all (the largest archive at about 75 KB a second).
inline constexpr DownloadLimits kArchiveDownload{.max_bytes = kMaxArchiveBytes,
                                                 .total = std::chrono::hours(1),
                                                 .stalled = std::chrono::seconds(30),
                                                 .min_speed = 1024};

// How an update is downloaded and installed; tests shorten the limits.
struct InstallOptions {
    // Stops the download and the extraction from another thread (not the swap itself, which is
    // one step). Must outlive the install.
    Cancel* cancel = nullptr;
    DownloadLimits download = kArchiveDownload;
    ArchiveLimits archive;
};

// This machine's key in the manifest's "platforms", e.g. "linux-x86_64".
std::string_view platform();

// The update handle: what the download and install need.
struct Update {
    std::string url;        // the archive's address (http or https)
    std::string file_name;  // its last path segment, as the trusted comment names it
    std::string format;     // "tar.gz"
    Signature signature;
    PublicKey key;
    Version current;  // the running version
};

struct Available {
    Update update;
    std::string version;               // as the manifest gives it
    std::optional<std::string> notes;  // only when not blank

    // Downloads, verifies and installs over the running bundle. Errors begin with
    // "couldn't download the update: " or "couldn't install the update: ".
    [[nodiscard]] Result<void> install() const;
    // The same over the given application folder.
    [[nodiscard]] Result<void> install_to(const std::filesystem::path& bundle,
                                          const InstallOptions& options = {}) const;
};

// The bundle an executable at this path belongs to: its folder ends in "Contents/MacOS" and the
// folder three levels up exists and has the extension "app" exactly.
std::optional<std::filesystem::path> bundle_of(const std::filesystem::path& executable);

// The bundle of the running executable, or none.
std::optional<std::filesystem::path> running_bundle();

// Reads the manifest at the endpoint (30 s timeout, at most 1 MiB). None when its version is not
// strictly newer than `current`. Errors: "bad version {}: {}", "bad update URL: {}", the
// client's own text, or kCancelled once `cancel` (if any) is set.
[[nodiscard]] Result<std::optional<Available>> check(std::string_view endpoint,
                                                     std::string_view public_key,
                                                     std::string_view current,
                                                     Cancel* cancel = nullptr);

}  // namespace vantrel::app_update
