// Fonts named by the family names that the preferences store.
//
// ".SystemUIFont" stands for the desktop's user-interface font and "Menlo" for its monospace
// font (a family of that name is rarely installed here, and fontconfig's stand-in for it is a
// proportional font). The families the font menus offer are macOS families, seldom installed
// here either, and fontconfig's stand-in for a name it does not know is the default sans: each
// of them is drawn in the family itself when it is installed, else in the first installed of a
// short list of faces of the same kind that Debian packages carry (scripts/deps.sh installs
// them). Whether a family is installed is read from the font database's own list, never from
// what fontconfig substitutes for a name it lacks. Any other name, and a menu family none of
// whose faces is installed, is asked of fontconfig as it is, which substitutes a close family
// when the named one is not installed. Main thread only.
#pragma once

#include <optional>
#include <string_view>

#include <QFont>
#include <QString>
#include <QStringList>

namespace vantrel {

// The font of `family` at `pixel_size` logical pixels.
QFont family_font(std::string_view family, int pixel_size);

// The font of `family` at the default size.
QFont family_font(std::string_view family);

// The installed family that `family` draws in: the desktop's font for ".SystemUIFont" and
// "Menlo"; for a family of the font menus, the family itself when installed, else the first
// installed face of its list; for any other name, the name itself when installed (in the
// database's spelling). Empty when none is installed.
std::optional<QString> installed_face(std::string_view family);

// Puts `families` in place of the font database's list of installed families, as the list
// installed_face() and family_font() consult, so that a test can take fonts away; nullopt puts
// the font database's list back. Names may carry the database's " [Foundry]" suffix.
void take_installed_families(std::optional<QStringList> families);

}  // namespace vantrel
