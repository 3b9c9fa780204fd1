/*
 * Turns key events into named actions through two tables: action names indexed by enumerator
 * value, and bindings whose keystroke texts are parsed once, on first use. A key event is reduced
 * by keystroke_of to the same normal form that parse_keystroke gives the binding texts, so
 * match_binding can compare the two with plain equality. The order of the binding rows carries
 * meaning, because within one context the last row for a key wins. Nothing here runs an action:
 * callers get a binding or an action value and dispatch it themselves.
 */
#include "window/input/actions.h"

#include <array>
#include <cassert>
#include <utility>

#include <QKeyEvent>

namespace vantrel {

namespace {

struct ActionName {
    Action action;
    std::string_view name;
};

// The fixed size guards the row count. One row too many does not compile, and one too few leaves a
// zero-filled last element whose action reads as About (value 0), which names_follow_enum rejects
// at index 57.
constexpr std::array<ActionName, kActionCount> kActionNames{{
    {Action::About, "feed_reader::About"},
    {Action::AddFeed, "feed_reader::AddFeed"},
    {Action::CheckForUpdates, "feed_reader::CheckForUpdates"},
    {Action::Copy, "feed_reader::Copy"},
    {Action::Cut, "feed_reader::Cut"},
    {Action::Dismiss, "feed_reader::Dismiss"},
    {Action::ExportOpml, "feed_reader::ExportOpml"},
    {Action::FocusSearch, "feed_reader::FocusSearch"},
    {Action::ImportOpml, "feed_reader::ImportOpml"},
    {Action::MarkAllRead, "feed_reader::MarkAllRead"},
    {Action::NewFolder, "feed_reader::NewFolder"},
    {Action::OpenSettings, "feed_reader::OpenSettings"},
    {Action::Paste, "feed_reader::Paste"},
    {Action::Quit, "feed_reader::Quit"},
    {Action::Redo, "feed_reader::Redo"},
    {Action::RefreshAll, "feed_reader::RefreshAll"},
    {Action::RefreshShown, "feed_reader::RefreshShown"},
    {Action::SelectAll, "feed_reader::SelectAll"},
    {Action::TogglePlayback, "feed_reader::TogglePlayback"},
    {Action::ToggleSidebar, "feed_reader::ToggleSidebar"},
    {Action::ToggleUnreadOnly, "feed_reader::ToggleUnreadOnly"},
    {Action::Undo, "feed_reader::Undo"},
    {Action::CloseItem, "lists::CloseItem"},
    {Action::CollapseOrParent, "lists::CollapseOrParent"},
    {Action::ExpandOrFocusItems, "lists::ExpandOrFocusItems"},
    {Action::ExtendDown, "lists::ExtendDown"},
    {Action::ExtendUp, "lists::ExtendUp"},
    {Action::FocusFeeds, "lists::FocusFeeds"},
    {Action::FocusItems, "lists::FocusItems"},
    {Action::OpenInBrowser, "lists::OpenInBrowser"},
    {Action::Rename, "lists::Rename"},
    {Action::SelectFirst, "lists::SelectFirst"},
    {Action::SelectLast, "lists::SelectLast"},
    {Action::SelectNext, "lists::SelectNext"},
    {Action::SelectPrevious, "lists::SelectPrevious"},
    {Action::ShowItem, "lists::ShowItem"},
    {Action::ToggleFolder, "lists::ToggleFolder"},
    {Action::ToggleRead, "lists::ToggleRead"},
    {Action::Unsubscribe, "lists::Unsubscribe"},
    {Action::Backspace, "input::Backspace"},
    {Action::CancelInput, "input::CancelInput"},
    {Action::ConfirmInput, "input::ConfirmInput"},
    {Action::Delete, "input::Delete"},
    {Action::DeleteToLineStart, "input::DeleteToLineStart"},
    {Action::DeleteWordLeft, "input::DeleteWordLeft"},
    {Action::DeleteWordRight, "input::DeleteWordRight"},
    {Action::MoveLeft, "input::MoveLeft"},
    {Action::MoveLineEnd, "input::MoveLineEnd"},
    {Action::MoveLineStart, "input::MoveLineStart"},
    {Action::MoveRight, "input::MoveRight"},
    {Action::MoveWordLeft, "input::MoveWordLeft"},
    {Action::MoveWordRight, "input::MoveWordRight"},
    {Action::SelectLeft, "input::SelectLeft"},
    {Action::SelectLineEnd, "input::SelectLineEnd"},
    {Action::SelectLineStart, "input::SelectLineStart"},
    {Action::SelectRight, "input::SelectRight"},
    {Action::SelectWordLeft, "input::SelectWordLeft"},
    {Action::SelectWordRight, "input::SelectWordRight"},
}};

// Built at compile time from the name table, so all_actions can return a span over static storage.
// The order is the enum's own because the static_assert below ties the table to it.
constexpr std::array<Action, kActionCount> kAllActions = [] {
    std::array<Action, kActionCount> actions{};
    for (std::size_t i = 0; i < kActionNames.size(); ++i)
        actions[i] = kActionNames[i].action;
    return actions;
}();

// The table is indexed by the enumerator's value: keep both in the same order.
constexpr bool names_follow_enum() {
    for (std::size_t i = 0; i < kActionNames.size(); ++i)
        if (static_cast<std::size_t>(kActionNames[i].action) != i)
            return false;
    return true;
}

// qualified_name indexes the table without a search and relies on this check. It compares only the
// enumerators, so a misspelt name string still compiles.
static_assert(names_follow_enum());

struct KeyName {
    std::string_view name;
    int key;
};

// Punctuation and named keys need a row here, while letters are computed in key_named. "-" cannot
// be added as a key, since parse_keystroke splits on it.
constexpr std::array<KeyName, 14> kKeyNames{{
    {"up", Qt::Key_Up},
    {"down", Qt::Key_Down},
    {"left", Qt::Key_Left},
    {"right", Qt::Key_Right},
    {"home", Qt::Key_Home},
    {"end", Qt::Key_End},
    {"enter", Qt::Key_Return},
    {"tab", Qt::Key_Tab},
    {"space", Qt::Key_Space},
    {"escape", Qt::Key_Escape},
    {"backspace", Qt::Key_Backspace},
    {"delete", Qt::Key_Delete},
    {"f2", Qt::Key_F2},
    {",", Qt::Key_Comma},
}};

std::optional<int> key_named(std::string_view name) {
    for (const KeyName& entry : kKeyNames)
        if (entry.name == name)
            return entry.key;
    // Letters are consecutive in Qt::Key, so "c" gives Qt::Key_A + 2, which is Qt::Key_C. Capitals
    // are refused: a shifted letter is written with the word "shift", as in "cmd-shift-n".
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z')
        return Qt::Key_A + (name[0] - 'a');
    return std::nullopt;
}

// The words follow the Mac keyboard, where Qt by default reports Command as ControlModifier and
// Control as MetaModifier. On other platforms "cmd" is therefore the Ctrl key, and "ctrl" is the
// Meta key.
std::optional<Qt::KeyboardModifier> modifier_named(std::string_view name) {
    if (name == "cmd")
        return Qt::ControlModifier;
    if (name == "ctrl")
        return Qt::MetaModifier;
    if (name == "alt")
        return Qt::AltModifier;
    if (name == "shift")
        return Qt::ShiftModifier;
    return std::nullopt;
}

// Qt also sets flags such as KeypadModifier on events. Keystrokes compare by exact equality, so a
// flag left in would keep keypad Enter from matching "enter".
constexpr Qt::KeyboardModifiers kCountedModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Lists all rows as text first, then parses them in one pass. The finished bindings keep string
// views of the keystrokes, which stay valid after the rows are gone because they point at string
// literals.
std::vector<KeyBinding> build_bindings() {
    using enum Action;
    using C = KeyContext;

    struct Row {
        std::string_view keystroke;
        std::optional<Action> action;
        std::optional<KeyContext> context;
    };

    // An empty context makes a row the fallback, tried after each context of the chain wherever it
    // stands in the list. So "escape" means CloseItem in the item list, CancelInput in a text
    // field and Dismiss where neither context applies.
    std::vector<Row> rows = {
        {"cmd-n", AddFeed, {}},
        {"cmd-shift-n", NewFolder, {}},
        {"cmd-r", RefreshAll, {}},
        {"cmd-,", OpenSettings, {}},
        {"cmd-f", FocusSearch, {}},
        {"alt-cmd-r", RefreshShown, {}},
        {"cmd-shift-a", MarkAllRead, {}},
        {"ctrl-cmd-s", ToggleSidebar, {}},
        {"cmd-b", ToggleSidebar, {}},
        {"cmd-shift-u", ToggleUnreadOnly, {}},
        {"cmd-c", Copy, {}},
        {"cmd-a", SelectAll, {}},
        {"cmd-q", Quit, {}},
        {"alt-space", TogglePlayback, {}},
        {"escape", Dismiss, {}},
    };
    // One list of moves, for the sidebar and then the item list.
    const std::pair<std::string_view, Action> list_moves[] = {
        {"up", SelectPrevious}, {"down", SelectNext},    {"home", SelectFirst},
        {"end", SelectLast},    {"cmd-up", SelectFirst}, {"cmd-down", SelectLast},
    };
    // Gives 2 contexts x 6 moves = 12 rows, so the sidebar and the item list answer to the same
    // movement keys.
    for (C context : {C::Feeds, C::Items})
        for (const auto& [keystroke, action] : list_moves)
            rows.push_back({keystroke, action, context});
    const Row rest[] = {
        {"right", ExpandOrFocusItems, C::Feeds},
        {"left", CollapseOrParent, C::Feeds},
        {"tab", FocusItems, C::Feeds},
        {"enter", FocusItems, C::Feeds},
        {"f2", Rename, C::Feeds},
        {"space", ToggleFolder, C::Feeds},
        {"shift-up", ExtendUp, C::Feeds},
        {"shift-down", ExtendDown, C::Feeds},
        {"cmd-backspace", Unsubscribe, C::Feeds},
        {"left", FocusFeeds, C::Items},
        {"escape", CloseItem, C::Items},
        {"shift-tab", FocusFeeds, C::Items},
        {"enter", ShowItem, C::Items},
        {"space", ShowItem, C::Items},
        {"m", ToggleRead, C::Items},
        {"o", OpenInBrowser, C::Items},
        {"cmd-enter", OpenInBrowser, C::Items},
        {"left", MoveLeft, C::Input},
        {"right", MoveRight, C::Input},
        {"alt-left", MoveWordLeft, C::Input},
        {"alt-right", MoveWordRight, C::Input},
        {"cmd-left", MoveLineStart, C::Input},
        {"cmd-right", MoveLineEnd, C::Input},
        {"home", MoveLineStart, C::Input},
        {"end", MoveLineEnd, C::Input},
        {"ctrl-a", MoveLineStart, C::Input},
        {"ctrl-e", MoveLineEnd, C::Input},
        {"shift-left", SelectLeft, C::Input},
        {"shift-right", SelectRight, C::Input},
        {"alt-shift-left", SelectWordLeft, C::Input},
        {"alt-shift-right", SelectWordRight, C::Input},
        {"cmd-shift-left", SelectLineStart, C::Input},
        {"cmd-shift-right", SelectLineEnd, C::Input},
        {"shift-home", SelectLineStart, C::Input},
        {"shift-end", SelectLineEnd, C::Input},
        {"backspace", Backspace, C::Input},
        {"shift-backspace", Backspace, C::Input},
        {"delete", Delete, C::Input},
        {"alt-backspace", DeleteWordLeft, C::Input},
        {"alt-delete", DeleteWordRight, C::Input},
        {"cmd-backspace", DeleteToLineStart, C::Input},
        {"cmd-x", Cut, C::Input},
        {"cmd-v", Paste, C::Input},
        {"cmd-z", Undo, C::Input},
        {"cmd-shift-z", Redo, C::Input},
        {"enter", ConfirmInput, C::Input},
        {"tab", ConfirmInput, C::Input},
        {"escape", CancelInput, C::Input},
    };
    // The list now has 15 + 12 + 48 = 75 rows. The 8 no-op rows and the final one below bring it
    // to the 84 that the header states.
    rows.insert(rows.end(), std::begin(rest), std::end(rest));
    // In a text field these list keys are text or nothing, never the list's moves.
    for (std::string_view keystroke :
         {"space", "up", "down", "shift-up", "shift-down", "cmd-up", "cmd-down", "f2"})
        rows.push_back({keystroke, std::nullopt, C::Input});
    // Alt+Space opens the window menu on most Linux desktops, so it rarely arrives: play and
    // pause also have a key that the desktops and the input methods leave to applications, and
    // that a text field does not take as text. Last, so that menus show it.
    rows.push_back({"cmd-shift-space", TogglePlayback, {}});

    std::vector<KeyBinding> bindings;
    bindings.reserve(rows.size());
    for (const Row& row : rows) {
        std::optional<Keystroke> keys = parse_keystroke(row.keystroke);
        // A keystroke text that does not parse is a mistake in the rows above. With asserts
        // compiled out, the row stays in the list with key 0 and no modifiers instead of being
        // dropped.
        assert(keys);
        bindings.push_back({row.keystroke, keys.value_or(Keystroke{}), row.action, row.context});
    }
    return bindings;
}

}  // namespace

std::span<const Action> all_actions() {
    return kAllActions;
}

// There is no range check: the argument must be one of the declared enumerators, not an arbitrary
// number cast to Action.
std::string_view qualified_name(Action action) {
    return kActionNames[static_cast<std::size_t>(action)].name;
}

std::optional<Action> action_named(std::string_view name) {
    // A name ends at the first character that cannot be part of "namespace::Name".
    std::size_t end = 0;
    while (end < name.size() &&
           (name[end] == ':' || name[end] == '_' || (name[end] >= 'a' && name[end] <= 'z') ||
            (name[end] >= 'A' && name[end] <= 'Z')))
        ++end;
    // "lists::SelectNext {...}" is cut at the space. A digit ends the name too, so
    // "lists::Rename2" finds Rename, and an action name containing a digit could not be found.
    // Text that starts with any other character leaves an empty name, which matches no row.
    name = name.substr(0, end);
    for (const ActionName& entry : kActionNames)
        if (entry.name == name)
            return entry.action;
    return std::nullopt;
}

bool is_input_action(Action action) {
    // Holds only while the input actions stay together at the end of the enum with Backspace as
    // their first. An action of another namespace added after them would count as a text field
    // action, which dispatch_action refuses outside an Input context.
    return action >= Action::Backspace;
}

std::string_view context_name(KeyContext context) {
    switch (context) {
        case KeyContext::FeedReader:
            return "FeedReader";
        case KeyContext::Feeds:
            return "Feeds";
        case KeyContext::Items:
            return "Items";
        case KeyContext::Input:
            return "Input";
    }
    // Reached only by a value outside the enum, for instance one cast from an integer. The switch
    // has no default, so compilers can warn when a new context lacks a case.
    return {};
}

QKeySequence Keystroke::sequence() const {
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
}

// Consumes one word per turn: each word before a dash must be a modifier, and the last must be a
// key. "alt-shift-left" adds Alt, then Shift, then ends with Qt::Key_Left. The order of modifiers
// does not matter, and a repeated one changes nothing.
std::optional<Keystroke> parse_keystroke(std::string_view text) {
    Keystroke keys;
    while (true) {
        const std::size_t dash = text.find('-');
        const std::string_view word = text.substr(0, dash);
        // Catches empty text, a leading or doubled dash, and a trailing one: "cmd-" leaves nothing
        // to read after "cmd" is removed.
        if (word.empty())
            return std::nullopt;
        if (dash == std::string_view::npos) {
            const std::optional<int> key = key_named(word);
            if (!key)
                return std::nullopt;
            keys.key = *key;
            return keys;
        }
        const std::optional<Qt::KeyboardModifier> modifier = modifier_named(word);
        if (!modifier)
            return std::nullopt;
        keys.modifiers |= *modifier;
        text.remove_prefix(dash + 1);
    }
}

Keystroke keystroke_of(const QKeyEvent& event) {
    Keystroke keys{event.modifiers() & kCountedModifiers, event.key()};
    if (keys.key == Qt::Key_Enter) {
        keys.key = Qt::Key_Return;
    } else if (keys.key == Qt::Key_Backtab) {
        // Qt reports Shift+Tab as Key_Backtab, while "shift-tab" parses to Key_Tab with Shift.
        // Shift is set here explicitly, so the result does not depend on the event carrying it.
        keys.key = Qt::Key_Tab;
        keys.modifiers |= Qt::ShiftModifier;
    }
    return keys;
}

// The vector is never changed after it is built, so pointers that match_binding returns into it
// stay valid.
const std::vector<KeyBinding>& key_bindings() {
    static const std::vector<KeyBinding> bindings = build_bindings();
    return bindings;
}

// The result points into the caller's span and lives only as long as that storage. A non-null
// result may still have an empty action, so callers must test the action before dispatching it.
const KeyBinding* match_binding(std::span<const KeyBinding> bindings, const Keystroke& keys,
                                std::span<const KeyContext> chain) {
    auto last_match = [&](std::optional<KeyContext> context) -> const KeyBinding* {
        // Searching backwards makes the later row win. For TogglePlayback both keys work, since
        // they differ; only rows with the same key and context override each other.
        for (auto it = bindings.rbegin(); it != bindings.rend(); ++it)
            if (it->context == context && it->keys == keys)
                return &*it;
        return nullptr;
    };
    // Nesting outranks position in the list. For "up" with the chain Input, Feeds, the no-op row
    // of Input is returned and SelectPrevious of Feeds is never considered.
    for (KeyContext context : chain)
        if (const KeyBinding* binding = last_match(context))
            return binding;
    // An empty optional equals only another empty one, so this finds just the rows without a
    // context. With an empty chain it is the only lookup made.
    return last_match(std::nullopt);
}

}  // namespace vantrel
