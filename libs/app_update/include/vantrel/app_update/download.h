// One GET over libcurl for the update client: http and https only (also on redirects), a size
// cap, and a time limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "vantrel/base/result.h"

namespace vantrel::app_update {

struct DownloadLimits {
    std::size_t max_bytes = 0;
    // The whole request must finish within this time (zero: no overall limit).
    std::chrono::seconds total{0};
    // The request fails when less than one byte arrives within this time.
    std::chrono::seconds stalled{30};
};

// The body of a successful (2xx) response. Errors: libcurl's text, "the server answered {status}",
// or `too_large` when the body (announced or received) exceeds the cap.
[[nodiscard]] Result<std::string> download(const std::string& url, const DownloadLimits& limits,
                                           std::string_view too_large);

}  // namespace vantrel::app_update
