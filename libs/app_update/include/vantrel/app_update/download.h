// One GET over libcurl for the update client: http and https only (also on redirects), a size
// cap, time limits, and a flag that stops it from another thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "vantrel/app_update/cancel.h"
#include "vantrel/base/result.h"

namespace vantrel::app_update {

struct DownloadLimits {
    std::size_t max_bytes = 0;
    // The whole request must finish within this time (zero: no overall limit).
    std::chrono::seconds total{0};
    // The request fails when fewer than `min_speed` bytes a second arrive, on average, for this
    // long; it is also the time a connection may take.
    std::chrono::seconds stalled{30};
    std::size_t min_speed = 1;
};

// The body of a successful (2xx) response. Errors: libcurl's text (also when a time limit ran
// out), "the server answered {status}", `too_large` when the body (announced or received) exceeds
// the cap, or kCancelled once `cancel` (if any) is set.
[[nodiscard]] Result<std::string> download(const std::string& url, const DownloadLimits& limits,
                                           std::string_view too_large, Cancel* cancel = nullptr);

}  // namespace vantrel::app_update
