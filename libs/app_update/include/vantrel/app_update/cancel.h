// Stopping the update client's work from another thread: a download given a Cancel fails with
// "cancelled" once it is set, and the extraction checks it between pieces of the archive.
#pragma once

#include <string_view>

#include "vantrel/base/cancel.h"

namespace vantrel::app_update {

// The error text of work that a Cancel stopped.
inline constexpr std::string_view kCancelled = "cancelled";

using Cancel = vantrel::Cancel;

}  // namespace vantrel::app_update
