/*
 * Checks the light and dark colour tables, the choice between them and the scaling of text sizes.
 * The theme in force is global to the process, and apply() changes it for the tests that follow.
 * DarkIsInForceUntilChosen therefore has to run before anything else applies a theme.
 */
#include "window/look/theme.h"

#include <gtest/gtest.h>

#include "settings/preferences.h"

namespace vantrel {
namespace {

QRgb rgb(const QColor& color) {
    // The value includes alpha in its top byte, so an opaque white compares as 0xFFFFFFFF.
    return color.rgba();
}

TEST(Theme, DarkIsInForceUntilChosen) {
    for (int i = 0; i < theme::kRoleCount; ++i) {
        EXPECT_EQ(rgb(theme::role(theme::current(), i)), rgb(theme::role(theme::dark(), i))) << i;
    }
    // The light preference wins although the window is dark, and light stays in force after this
    // test.
    theme::apply(Preferences::kLight, WindowAppearance::Dark);
    EXPECT_EQ(rgb(theme::current().background), 0xFFFFFFFFu);
    EXPECT_EQ(rgb(theme::current().card_text), 0xFF1D1D1Fu);
}

TEST(Theme, RolesKeepTheirOrderAndOpaqueValues) {
    struct Case {
        int index;
        // A pointer to member ties the index to a named field, so moving a field in the theme
        // without its index shows up.
        QColor Theme::*role;
        QRgb light;
        QRgb dark;
    };

    const Case cases[] = {
        {0, &Theme::background, 0xFFFFFF, 0x1E1F22},
        {2, &Theme::surface, 0xF3F3F5, 0x232427},
        {7, &Theme::accent, 0x3B82F6, 0x3B82F6},
        {9, &Theme::selection, 0x2F6FDE, 0x2B3A55},
        {15, &Theme::caret, 0x1D1D1F, 0xAEAFAD},
        {17, &Theme::heading, 0x000000, 0xFFFFFF},
        {23, &Theme::scrollbar_track, 0xECECEF, 0x26272B},
        {26, &Theme::scrollbar_thumb_active, 0x838389, 0x8B8E95},
        {31, &Theme::card_text, 0x1D1D1F, 0xD9DADC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // The table holds bare colours; the OR adds the opaque alpha, making 0x1E1F22 into
        // 0xFF1E1F22.
        EXPECT_EQ(rgb(theme::light().*c.role), 0xFF000000u | c.light);
        EXPECT_EQ(rgb(theme::dark().*c.role), 0xFF000000u | c.dark);
        // Addresses are compared because two roles can hold the same colour, as accent does in
        // both themes.
        EXPECT_EQ(&theme::role(theme::light(), c.index), &(theme::light().*c.role));
    }
    for (int i = 0; i < theme::kRoleCount; ++i) {
        EXPECT_EQ(theme::role(theme::light(), i).alpha(), 255) << i;
        EXPECT_EQ(theme::role(theme::dark(), i).alpha(), 255) << i;
    }
}

TEST(Theme, ChooserFollowsThePreferenceThenTheWindow) {
    struct Case {
        std::uint8_t appearance;
        WindowAppearance window;
        bool light;
    };

    // Under kSystem the window decides, and otherwise the preference does. Values outside the
    // known ones, here 3 and 255, give dark even in a light window.
    const Case cases[] = {
        {Preferences::kSystem, WindowAppearance::Light, true},
        {Preferences::kSystem, WindowAppearance::VibrantLight, true},
        {Preferences::kSystem, WindowAppearance::Dark, false},
        {Preferences::kSystem, WindowAppearance::VibrantDark, false},
        {Preferences::kLight, WindowAppearance::Dark, true},
        {Preferences::kLight, WindowAppearance::VibrantDark, true},
        {Preferences::kDark, WindowAppearance::Light, false},
        {Preferences::kDark, WindowAppearance::VibrantLight, false},
        {3, WindowAppearance::Light, false},
        {255, WindowAppearance::Light, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.appearance} << " / " << int(c.window));
        // choose() hands back the shared theme itself, not a copy, so the address tells which one
        // was taken.
        EXPECT_EQ(&theme::choose(c.appearance, c.window),
                  c.light ? &theme::light() : &theme::dark());
        theme::apply(c.appearance, c.window);
        EXPECT_EQ(rgb(theme::current().background), c.light ? 0xFFFFFFFFu : 0xFF1E1F22u);
    }
}

TEST(Theme, ScaledMultipliesThenDividesAndRoundsHalvesAway) {
    struct Case {
        bool list;
        std::uint8_t size;
        float base;
        int expected;
    };

    // List sizes scale by size / 13 and article sizes by size / 15. List 18 on base 26 gives 468 /
    // 13 = 36, and article 24 on base 13 gives 312 / 15 = 20.8, so 21. Halves round away from
    // zero: 7.5 becomes 8 and -7.5 becomes -8.
    const Case cases[] = {
        {true, 13, 26, 26},  {true, 13, 13, 13},     {true, 13, 7.5f, 8},  {true, 18, 26, 36},
        {true, 10, 11, 8},   {true, 11, 20, 17},     {true, 10, 13, 10},   {false, 15, 15, 15},
        {false, 12, 15, 12}, {false, 24, 13, 21},    {false, 12, 2.5f, 2}, {false, 18, 2.5f, 3},
        {true, 13, 0, 0},    {false, 15, -7.5f, -8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (c.list ? "list " : "article ") << int{c.size} << " base " << c.base);
        Preferences prefs;
        (c.list ? prefs.list_text : prefs.article_text) = c.size;
        EXPECT_EQ(c.list ? scaled_list(prefs, c.base) : scaled_article(prefs, c.base), c.expected);
    }
}

}  // namespace
}  // namespace vantrel
