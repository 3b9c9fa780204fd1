// The user's preferences: appearance, the fonts and text sizes of articles and lists, and
// whether updates are looked for automatically.
//
// Each field is stored as one key of the settings table, under the field's own name, as text.
// Loading never fails: an absent key, an unreadable value or a database error leaves the field
// at its default. Saving writes only the fields that differ from the previous record, in the
// fixed field order, and stops at the first failing write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vantrel/base/result.h"

namespace vantrel {

class Db;

struct Preferences {
    // Values of `appearance`.
    static constexpr std::uint8_t kSystem = 0;  // follow the window's own appearance
    static constexpr std::uint8_t kLight = 1;
    static constexpr std::uint8_t kDark = 2;

    // Bounds and defaults of the two text sizes, in pixels.
    static constexpr std::uint8_t kArticleTextMin = 12;
    static constexpr std::uint8_t kArticleTextMax = 24;
    static constexpr std::uint8_t kArticleTextDefault = 15;
    static constexpr std::uint8_t kListTextMin = 10;
    static constexpr std::uint8_t kListTextMax = 18;
    static constexpr std::uint8_t kListTextDefault = 13;

    // The family name that stands for the desktop's user-interface font.
    static constexpr std::string_view kSystemFont = ".SystemUIFont";

    std::uint8_t appearance = kSystem;
    std::string article_font{kSystemFont};
    std::uint8_t article_text = kArticleTextDefault;
    std::string list_font{kSystemFont};
    std::uint8_t list_text = kListTextDefault;
    bool check_updates = true;

    friend bool operator==(const Preferences&, const Preferences&) = default;

    // Reads the six keys in field order. Absent keys, unreadable values and read errors leave
    // their field at the default; errors are dropped.
    static Preferences load(Db& db);

    // Writes the stored text of every field of `next` that differs from `previous`, in field
    // order. Stops at the first failing write and returns its error; later keys stay unwritten.
    [[nodiscard]] static Result<void> save(const Preferences& next, const Preferences& previous,
                                           Db& db);
};

namespace settings {

// The stored texts of the settings table, and how they read back.

// "system", "light" or "dark"; any other value is written as "system".
std::string_view appearance_text(std::uint8_t appearance);

// Exactly "system" 0, "light" 1, "dark" 2; anything else 0.
std::uint8_t read_appearance(std::string_view text);

// "automatic" for true, "manual" for false.
std::string_view check_updates_text(bool check_updates);

// Exactly "manual" is false; any other text is true.
bool read_check_updates(std::string_view text);

// A text size as stored: decimal digits, no sign, no padding.
std::string size_text(std::uint8_t size);

// Reads a stored text size. The words "small" (12), "medium" (13) and "large" (15) are taken as
// they are. Otherwise the text must be an optional single "+" and one or more ASCII digits naming
// at most 255, else it gives `fallback`; a readable number is clamped to [min, max].
std::uint8_t read_size(std::string_view text, std::uint8_t min, std::uint8_t max,
                       std::uint8_t fallback);

}  // namespace settings
}  // namespace vantrel
