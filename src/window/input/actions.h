// Every command of the program is one of 58 named actions: keys, menu items and code all name
// them the same way. This file holds the actions with their qualified names, the four key
// contexts, the 84 key bindings in their fixed order, the keystroke syntax the bindings are
// written in, and the pure matching rule of the keymap (the event plumbing is in keymap.h).
//
// Keystroke syntax: modifier words joined to a key by "-", e.g. "cmd-shift-n", "alt-shift-left".
//   modifiers: "cmd" = Ctrl, "ctrl" = Meta, "alt" = Alt, "shift" = Shift
//   keys: "up" "down" "left" "right" "home" "end" "enter" "tab" "space" "escape" "backspace"
//         "delete" "f2", a letter "a"-"z", or ","
//   "enter" is Return, and the keypad's Enter matches it too.
//
// Matching: a keystroke is looked up in the contexts of the focused widget's chain, innermost
// first, then among the bindings without a context; the first context with a binding for it
// wins. A binding whose action is empty is a no-op: it claims the key for its context, so an
// outer binding of the same key does not fire, and the key reaches the widget as typed text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <QKeySequence>
#include <Qt>

class QKeyEvent;

namespace vantrel {

// The 58 actions, by namespace: feed_reader (22), lists (17), input (19).
enum class Action : std::uint8_t {
    // feed_reader::
    About,
    AddFeed,
    CheckForUpdates,
    Copy,
    Cut,
    Dismiss,
    ExportOpml,
    FocusSearch,
    ImportOpml,
    MarkAllRead,
    NewFolder,
    OpenSettings,
    Paste,
    Quit,
    Redo,
    RefreshAll,
    RefreshShown,
    SelectAll,
    TogglePlayback,
    ToggleSidebar,
    ToggleUnreadOnly,
    Undo,
    // lists::
    CloseItem,
    CollapseOrParent,
    ExpandOrFocusItems,
    ExtendDown,
    ExtendUp,
    FocusFeeds,
    FocusItems,
    OpenInBrowser,
    Rename,
    SelectFirst,
    SelectLast,
    SelectNext,
    SelectPrevious,
    ShowItem,
    ToggleFolder,
    ToggleRead,
    Unsubscribe,
    // input::
    Backspace,
    CancelInput,
    ConfirmInput,
    Delete,
    DeleteToLineStart,
    DeleteWordLeft,
    DeleteWordRight,
    MoveLeft,
    MoveLineEnd,
    MoveLineStart,
    MoveRight,
    MoveWordLeft,
    MoveWordRight,
    SelectLeft,
    SelectLineEnd,
    SelectLineStart,
    SelectRight,
    SelectWordLeft,
    SelectWordRight,
};

inline constexpr int kActionCount = 58;

// Every action, in declaration order.
std::span<const Action> all_actions();

// The qualified name, e.g. "feed_reader::AddFeed", "lists::SelectNext", "input::MoveWordLeft".
// The view is static.
std::string_view qualified_name(Action action);

// The action with this qualified name, or nothing for an unknown name. Anything after the name
// (parameters, as in "lists::SelectNext {...}") is ignored: actions carry no data.
std::optional<Action> action_named(std::string_view name);

// True for the 19 actions of the input namespace (they edit the focused text field).
bool is_input_action(Action action);

// The key contexts a widget can name (keymap.h: set_key_context).
enum class KeyContext : std::uint8_t {
    FeedReader,  // the main window's root view; contains the other three
    Feeds,       // the sidebar's list of feeds and folders
    Items,       // the item list
    Input,       // a single-line text field
};

// "FeedReader", "Feeds", "Items" or "Input".
std::string_view context_name(KeyContext context);

// A key with its modifiers, normalised: only Shift, Control, Alt and Meta count; Qt::Key_Enter
// (keypad) reads as Qt::Key_Return and Qt::Key_Backtab as Shift+Tab.
struct Keystroke {
    Qt::KeyboardModifiers modifiers;
    int key = 0;  // a Qt::Key

    // The same keystroke as a one-key QKeySequence, for showing in menus ("Ctrl+R").
    QKeySequence sequence() const;

    friend bool operator==(const Keystroke& a, const Keystroke& b) {
        return a.modifiers == b.modifiers && a.key == b.key;
    }
};

// Reads a keystroke text such as "alt-shift-left" or "cmd-,"; nothing when a word is unknown,
// the key is missing or a part is empty.
std::optional<Keystroke> parse_keystroke(std::string_view text);

// The keystroke of a key event (normalised as above).
Keystroke keystroke_of(const QKeyEvent& event);

struct KeyBinding {
    std::string_view keystroke;         // as written, e.g. "cmd-shift-n"
    Keystroke keys;                     // parsed
    std::optional<Action> action;       // nothing: the no-op action (the key stays text)
    std::optional<KeyContext> context;  // nothing: applies everywhere
};

// The program's 84 bindings in their fixed order. Built once; valid for the program's life.
const std::vector<KeyBinding>& key_bindings();

// The binding a keystroke means for a widget whose chain of contexts, innermost first, is
// `chain` (a context may appear more than once; widgets without a context are simply left
// out), or nullptr when none applies. Within one context a later binding overrides an earlier
// one; bindings without a context come last.
const KeyBinding* match_binding(std::span<const KeyBinding> bindings, const Keystroke& keys,
                                std::span<const KeyContext> chain);

}  // namespace vantrel
