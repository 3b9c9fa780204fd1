// The product's name and version: one pair, used by the window title, the menus, the About
// panel, the user agent and the OPML export.
#pragma once

#include <string_view>

namespace vantrel {

inline constexpr std::string_view kProductName = "Vantrel";
inline constexpr std::string_view kProductVersion = "0.1.4";

}  // namespace vantrel
