/*
 * Checks action names, the built-in key table, the keystroke parser and the matching rule as plain
 * data, without a window or an event loop. Names must convert to actions and back, and each
 * binding's stored keys must equal its parsed text. Lookup takes a chain of contexts, innermost
 * first, and a binding without an action still ends the search. Counts and row numbers are written
 * out here, so a change to the table usually means updating them.
 */
#include "window/input/actions.h"

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <QKeyEvent>

namespace vantrel {
namespace {

using C = KeyContext;

// Each action is counted once under its namespace, 22 + 17 + 19 = 58, and the set also holds 58
// names, so no two actions share one. The set stores views, which relies on qualified_name
// returning text that outlives the call.
TEST(Actions, QualifiedNamesRoundTripAndCountPerNamespace) {
    std::map<std::string, int> per_namespace;
    std::set<std::string_view> names;
    for (Action action : all_actions()) {
        const std::string_view name = qualified_name(action);
        names.insert(name);
        per_namespace[std::string(name.substr(0, name.find("::")))]++;
        EXPECT_EQ(action_named(name), action) << name;
        EXPECT_EQ(is_input_action(action), name.starts_with("input::")) << name;
    }
    EXPECT_EQ(names.size(), 58u);
    EXPECT_EQ(per_namespace,
              (std::map<std::string, int>{{"feed_reader", 22}, {"lists", 17}, {"input", 19}}));
    EXPECT_EQ(qualified_name(Action::AddFeed), "feed_reader::AddFeed");
    EXPECT_EQ(qualified_name(Action::SelectNext), "lists::SelectNext");
    EXPECT_EQ(qualified_name(Action::MoveWordLeft), "input::MoveWordLeft");
    // Text after the name, here a JSON argument, is ignored, while a name without its namespace or
    // one letter short gives nothing.
    EXPECT_EQ(action_named("lists::SelectNext {\"x\": 1}"), Action::SelectNext);
    EXPECT_EQ(action_named("SelectNext"), std::nullopt);
    EXPECT_EQ(action_named("lists::SelectNex"), std::nullopt);
}

// The contexts add up to the table: 16 + 15 + 14 + 39 = 84. Of these, 8 have no action, and the
// other 76 share 54 distinct actions. With 58 actions in all, that leaves four without a key, the
// ones listed at the end.
TEST(KeyBindings, CountsPerContextAndWhichActionsHaveKeys) {
    const std::vector<KeyBinding>& bindings = key_bindings();
    ASSERT_EQ(bindings.size(), 84u);
    std::map<std::optional<KeyContext>, int> per_context;
    int no_ops = 0;
    std::set<Action> with_key;
    for (const KeyBinding& binding : bindings) {
        per_context[binding.context]++;
        if (binding.action) {
            with_key.insert(*binding.action);
        } else {
            ++no_ops;
        }
    }
    EXPECT_EQ(per_context[std::nullopt], 16);
    EXPECT_EQ(per_context[C::Feeds], 15);
    EXPECT_EQ(per_context[C::Items], 14);
    EXPECT_EQ(per_context[C::Input], 39);
    // Keys meant for the whole window carry no context instead of FeedReader. Using count avoids
    // the zero entry that [] would insert.
    EXPECT_EQ(per_context.count(C::FeedReader), 0u);
    EXPECT_EQ(no_ops, 8);
    EXPECT_EQ(with_key.size(), 54u);
    for (Action keyless :
         {Action::About, Action::CheckForUpdates, Action::ImportOpml, Action::ExportOpml})
        EXPECT_FALSE(with_key.contains(keyless)) << qualified_name(keyless);
}

// Position matters because a later binding beats an earlier one of the same context, so these rows
// pin sample positions, including the first and the last.
TEST(KeyBindings, OrderFollowsTheTable) {
    const std::vector<KeyBinding>& b = key_bindings();

    struct Row {
        std::size_t index;  // 1-based, as the table numbers them
        std::string_view keystroke;
        std::optional<Action> action;
        std::optional<KeyContext> context;
    };

    // An empty context means the binding applies under any focus. A nullopt action marks a no-op,
    // as in row 76, where space in a field triggers no action.
    const Row rows[] = {
        {1, "cmd-n", Action::AddFeed, {}},
        {8, "ctrl-cmd-s", Action::ToggleSidebar, {}},
        {15, "escape", Action::Dismiss, {}},
        {16, "up", Action::SelectPrevious, C::Feeds},
        {21, "cmd-down", Action::SelectLast, C::Feeds},
        {22, "up", Action::SelectPrevious, C::Items},
        {27, "cmd-down", Action::SelectLast, C::Items},
        {28, "right", Action::ExpandOrFocusItems, C::Feeds},
        {36, "cmd-backspace", Action::Unsubscribe, C::Feeds},
        {37, "left", Action::FocusFeeds, C::Items},
        {44, "cmd-enter", Action::OpenInBrowser, C::Items},
        {45, "left", Action::MoveLeft, C::Input},
        {53, "ctrl-a", Action::MoveLineStart, C::Input},
        {75, "escape", Action::CancelInput, C::Input},
        {76, "space", std::nullopt, C::Input},
        {83, "f2", std::nullopt, C::Input},
        {84, "cmd-shift-space", Action::TogglePlayback, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        ASSERT_LE(row.index, b.size());
        const KeyBinding& binding = b[row.index - 1];
        EXPECT_EQ(binding.keystroke, row.keystroke);
        EXPECT_EQ(binding.action, row.action);
        EXPECT_EQ(binding.context, row.context);
    }
}

TEST(Keystrokes, ParseTheBindingSyntax) {
    using M = Qt::KeyboardModifier;

    struct Case {
        std::string_view text;
        std::optional<Keystroke> keys;
    };

    // The modifiers follow Qt's macOS mapping, where cmd is ControlModifier and ctrl is
    // MetaModifier. The last part must be a key: "cmd-shift" fails because shift is only a
    // modifier, and "cmd--a" because of its empty middle part. Key names are case-sensitive, so
    // "f2" parses and "F2" does not.
    const Case cases[] = {
        {"m", Keystroke{{}, Qt::Key_M}},
        {"cmd-,", Keystroke{M::ControlModifier, Qt::Key_Comma}},
        {"alt-shift-left", Keystroke{M::AltModifier | M::ShiftModifier, Qt::Key_Left}},
        {"ctrl-cmd-s", Keystroke{M::MetaModifier | M::ControlModifier, Qt::Key_S}},
        {"alt-cmd-r", Keystroke{M::AltModifier | M::ControlModifier, Qt::Key_R}},
        {"cmd-enter", Keystroke{M::ControlModifier, Qt::Key_Return}},
        {"shift-tab", Keystroke{M::ShiftModifier, Qt::Key_Tab}},
        {"f2", Keystroke{{}, Qt::Key_F2}},
        {"", std::nullopt},
        {"cmd-", std::nullopt},
        {"-a", std::nullopt},
        {"cmd--a", std::nullopt},
        {"hyper-a", std::nullopt},
        {"cmd-shift", std::nullopt},
        {"F2", std::nullopt},
        {"cmd-ab", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_keystroke(c.text), c.keys) << c.text;
    // Keeps the stored keys from drifting away from their text; a text that does not parse gives
    // nullopt and fails too.
    for (const KeyBinding& binding : key_bindings())
        EXPECT_EQ(parse_keystroke(binding.keystroke), binding.keys) << binding.keystroke;
}

// Events are folded to one form before comparison: keypad Enter loses its keypad flag and becomes
// Return, and Backtab, which Qt sends for Shift+Tab, becomes Tab with Shift kept. The text an
// event carries, "e" here, plays no part.
TEST(Keystrokes, KeyEventsNormalise) {
    const QKeyEvent keypad_enter(QEvent::KeyPress, Qt::Key_Enter,
                                 Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(keystroke_of(keypad_enter), parse_keystroke("cmd-enter"));
    const QKeyEvent backtab(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(keystroke_of(backtab), parse_keystroke("shift-tab"));
    const QKeyEvent meta_e(QEvent::KeyPress, Qt::Key_E, Qt::MetaModifier, QStringLiteral("e"));
    EXPECT_EQ(keystroke_of(meta_e), parse_keystroke("ctrl-e"));
    EXPECT_EQ(parse_keystroke("alt-cmd-r")->sequence().toString(QKeySequence::PortableText),
              QStringLiteral("Ctrl+Alt+R"));
    EXPECT_EQ(parse_keystroke("cmd-shift-space")->sequence().toString(QKeySequence::PortableText),
              QStringLiteral("Ctrl+Shift+Space"));
}

// What a keystroke means with the focus at the innermost end of each chain.
TEST(KeyBindings, InnermostContextWins) {
    // Chains run from the focused widget outwards, so the Input of a rename field comes before the
    // Feeds around it.
    const std::vector<C> field_in_sidebar = {C::Input, C::Feeds, C::FeedReader};
    const std::vector<C> search_field = {C::Input, C::FeedReader};
    const std::vector<C> sidebar = {C::Feeds, C::FeedReader};
    const std::vector<C> item_list = {C::Items, C::FeedReader};
    const std::vector<C> reading_pane = {C::FeedReader};

    struct Case {
        std::string_view keystroke;
        const std::vector<C>& chain;
        bool bound;
        std::optional<Action> action;  // nothing with bound: the no-op
    };

    // With cmd-backspace in field_in_sidebar, Input's DeleteToLineStart is found before
    // Unsubscribe of Feeds. Up in the same chain stops at Input's no-op, so SelectPrevious of
    // Feeds is not reached. Escape in the sidebar ends at Dismiss, whose binding in row 15 of the
    // table has no context.
    const Case cases[] = {
        {"escape", search_field, true, Action::CancelInput},
        {"escape", item_list, true, Action::CloseItem},
        {"escape", sidebar, true, Action::Dismiss},
        {"escape", reading_pane, true, Action::Dismiss},
        {"cmd-backspace", search_field, true, Action::DeleteToLineStart},
        {"cmd-backspace", field_in_sidebar, true, Action::DeleteToLineStart},
        {"cmd-backspace", sidebar, true, Action::Unsubscribe},
        {"space", field_in_sidebar, true, std::nullopt},
        {"up", field_in_sidebar, true, std::nullopt},
        {"down", field_in_sidebar, true, std::nullopt},
        {"f2", field_in_sidebar, true, std::nullopt},
        {"space", sidebar, true, Action::ToggleFolder},
        {"f2", sidebar, true, Action::Rename},
        {"enter", sidebar, true, Action::FocusItems},
        {"enter", item_list, true, Action::ShowItem},
        {"enter", field_in_sidebar, true, Action::ConfirmInput},
        {"cmd-c", item_list, true, Action::Copy},
        {"cmd-c", search_field, true, Action::Copy},
        {"home", item_list, true, Action::SelectFirst},
        {"left", field_in_sidebar, true, Action::MoveLeft},
        {"left", sidebar, true, Action::CollapseOrParent},
        // Play/pause: Alt+Space where the desktop lets it through, and a key no desktop or
        // input method takes, in every pane and in the fields, where it is not text.
        {"alt-space", sidebar, true, Action::TogglePlayback},
        {"alt-space", field_in_sidebar, true, Action::TogglePlayback},
        {"cmd-shift-space", sidebar, true, Action::TogglePlayback},
        {"cmd-shift-space", item_list, true, Action::TogglePlayback},
        {"cmd-shift-space", reading_pane, true, Action::TogglePlayback},
        {"cmd-shift-space", search_field, true, Action::TogglePlayback},
        {"cmd-shift-space", field_in_sidebar, true, Action::TogglePlayback},
        {"m", item_list, true, Action::ToggleRead},
        {"m", sidebar, false, std::nullopt},
        {"up", reading_pane, false, std::nullopt},
        {"cmd-x", reading_pane, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keystroke) + " in a chain of " + std::to_string(c.chain.size()));
        const KeyBinding* binding =
            match_binding(key_bindings(), *parse_keystroke(c.keystroke), c.chain);
        // Null means that no binding matched; a no-op is a binding that was found but has an empty
        // action.
        ASSERT_EQ(binding != nullptr, c.bound);
        if (binding) {
            EXPECT_EQ(binding->action, c.action);
        }
    }
}

// Context outranks position: Dismiss comes last but has no context, so inside Items it loses to
// ShowItem, which in turn beats the earlier ToggleRead. With an empty chain only the context-free
// binding can match.
TEST(KeyBindings, LaterBindingOfOneContextOverridesEarlier) {
    const std::vector<KeyBinding> bindings = {
        {"m", *parse_keystroke("m"), Action::ToggleRead, C::Items},
        {"m", *parse_keystroke("m"), Action::ShowItem, C::Items},
        {"m", *parse_keystroke("m"), Action::Dismiss, std::nullopt},
    };
    const std::vector<C> items = {C::Items};
    EXPECT_EQ(match_binding(bindings, *parse_keystroke("m"), items)->action, Action::ShowItem);
    EXPECT_EQ(match_binding(bindings, *parse_keystroke("m"), {})->action, Action::Dismiss);
}

}  // namespace
}  // namespace vantrel
