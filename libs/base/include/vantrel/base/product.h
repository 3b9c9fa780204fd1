// The product's name and version: one pair, used by the window title, the menus, the About
// panel, the user agent and the OPML export.
#pragma once

#include <string_view>

namespace vantrel {

inline constexpr std::string_view kProductName = "Vantrel";
inline constexpr std::string_view kProductVersion = "0.1.4";

// "Vantrel/0.1.4": the User-Agent of every request.
inline constexpr std::string_view kUserAgent = "Vantrel/0.1.4";
static_assert(kUserAgent.substr(0, kProductName.size()) == kProductName &&
              kUserAgent.substr(kProductName.size() + 1) == kProductVersion);

}  // namespace vantrel
