/*
 * Turns the preferences record into short texts in the settings table and back. Loading starts
 * from a default record and overwrites a field only when its key yields text, which the matching
 * reader turns into a value. Saving goes the other way, comparing two records and passing each
 * changed field through its writer. The key constants and the text pairs are shared by both
 * directions, so a change to one side must be matched on the other.
 */
#include "settings/preferences.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "store/db.h"

namespace vantrel {

namespace {

// These spellings are the stored row keys: after a rename, load finds no row under the new key and
// the field falls back to its default.
constexpr std::string_view kAppearanceKey = "appearance";
constexpr std::string_view kArticleFontKey = "article_font";
constexpr std::string_view kArticleTextKey = "article_text";
constexpr std::string_view kListFontKey = "list_font";
constexpr std::string_view kListTextKey = "list_text";
constexpr std::string_view kCheckUpdatesKey = "check_updates";

// The stored text of a key, or nothing when it is absent or cannot be read.
std::optional<std::string> stored(Db& db, std::string_view key) {
    // Two layers come back: a failed query stops below, while a key with no row passes through as
    // the empty inner optional, so callers see both alike.
    auto value = db.setting(key);
    if (!value) {
        return std::nullopt;
    }
    return std::move(*value);
}

}  // namespace

namespace settings {

std::string_view appearance_text(std::uint8_t appearance) {
    switch (appearance) {
        case Preferences::kLight:
            return "light";
        case Preferences::kDark:
            return "dark";
        default:
            return "system";
    }
}

std::uint8_t read_appearance(std::string_view text) {
    if (text == "light") {
        return Preferences::kLight;
    }
    if (text == "dark") {
        return Preferences::kDark;
    }
    return Preferences::kSystem;
}

std::string_view check_updates_text(bool check_updates) {
    return check_updates ? "automatic" : "manual";
}

bool read_check_updates(std::string_view text) {
    return text != "manual";
}

std::string size_text(std::uint8_t size) {
    return std::to_string(size);
}

std::uint8_t read_size(std::string_view text, std::uint8_t min, std::uint8_t max,
                       std::uint8_t fallback) {
    // Words written by earlier versions, taken without clamping.
    if (text == "small") {
        // This size and the two below lie within both the article range (12 to 24) and the list
        // range (10 to 18), so skipping the clamp cannot leave either.
        return 12;
    }
    if (text == "medium") {
        return 13;
    }
    if (text == "large") {
        return 15;
    }
    // Only one sign is dropped: "+14" reads as 14, "++14" fails in the digit loop, and a lone "+"
    // is caught by the empty check.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return fallback;
    }
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return fallback;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Testing after each digit keeps the next step at 2559 or less, so a long digit string
        // cannot overflow.
        if (value > 255) {
            return fallback;
        }
    }
    // With article bounds, "30" gives 24 and "9" gives 12, but "300" has already returned the
    // fallback, 15.
    return std::clamp(static_cast<std::uint8_t>(value), min, max);
}

}  // namespace settings

Preferences Preferences::load(Db& db) {
    Preferences prefs;
    if (auto text = stored(db, kAppearanceKey)) {
        prefs.appearance = settings::read_appearance(*text);
    }
    if (auto text = stored(db, kArticleFontKey)) {
        prefs.article_font = std::move(*text);
    }
    if (auto text = stored(db, kArticleTextKey)) {
        prefs.article_text =
            settings::read_size(*text, kArticleTextMin, kArticleTextMax, kArticleTextDefault);
    }
    if (auto text = stored(db, kListFontKey)) {
        prefs.list_font = std::move(*text);
    }
    if (auto text = stored(db, kListTextKey)) {
        prefs.list_text = settings::read_size(*text, kListTextMin, kListTextMax, kListTextDefault);
    }
    if (auto text = stored(db, kCheckUpdatesKey)) {
        prefs.check_updates = settings::read_check_updates(*text);
    }
    return prefs;
}

// No transaction is opened here, so unless the caller holds one, keys written before a failure
// keep their new values.
Result<void> Preferences::save(const Preferences& next, const Preferences& previous, Db& db) {
    if (next.appearance != previous.appearance) {
        if (auto done = db.set_setting(kAppearanceKey, settings::appearance_text(next.appearance));
            !done) {
            return done;
        }
    }
    if (next.article_font != previous.article_font) {
        if (auto done = db.set_setting(kArticleFontKey, next.article_font); !done) {
            return done;
        }
    }
    if (next.article_text != previous.article_text) {
        if (auto done = db.set_setting(kArticleTextKey, settings::size_text(next.article_text));
            !done) {
            return done;
        }
    }
    if (next.list_font != previous.list_font) {
        if (auto done = db.set_setting(kListFontKey, next.list_font); !done) {
            return done;
        }
    }
    if (next.list_text != previous.list_text) {
        if (auto done = db.set_setting(kListTextKey, settings::size_text(next.list_text)); !done) {
            return done;
        }
    }
    if (next.check_updates != previous.check_updates) {
        if (auto done =
                db.set_setting(kCheckUpdatesKey, settings::check_updates_text(next.check_updates));
            !done) {
            return done;
        }
    }
    return {};
}

}  // namespace vantrel
