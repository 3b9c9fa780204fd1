// Fonts named by the family names that the preferences store.
//
// ".SystemUIFont" stands for the desktop's user-interface font and "Menlo" for its monospace
// font (a family of that name is rarely installed here, and fontconfig's stand-in for it is a
// proportional font); any other name is asked of fontconfig as it is, which substitutes a close
// family when the named one is not installed.
#pragma once

#include <string_view>

#include <QFont>

namespace vantrel {

// The font of `family` at `pixel_size` logical pixels.
QFont family_font(std::string_view family, int pixel_size);

}  // namespace vantrel
