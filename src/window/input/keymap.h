// The keymap: turns key presses into actions and routes actions to whoever listens.
//
// How a key press travels:
//  1. `install_keymap()` puts one event filter on the application. It looks at each key press
//     (and at the ShortcutOverride Qt sends before it) once, where it is first delivered: at
//     the focused widget, or at the window when nothing has the focus.
//  2. The chain is that widget and its parents up to its window. The contexts named on them
//     (`set_key_context`) are matched innermost first against `key_bindings()`; bindings
//     without a context apply everywhere (actions.h: match_binding).
//  3. No binding: the key goes on to the widget untouched (letters typed in a field, say).
//     A no-op binding: the key goes to the focused widget only, as text; no parent sees it.
//     An action: the key is consumed and the action is dispatched from that widget.
//  Keys reach the keymap only in windows that take part in it: a window with a key context on
//  the way from the focused widget to it, or one marked with `use_keymap`. Popups (menus) and
//  other dialogs keep their own keys. Because the keymap claims every bound key at
//  ShortcutOverride, a QAction shortcut never fires for a key that has a binding: menus may set
//  shortcuts to show them ("Ctrl+R") and dispatch from `triggered`.
//
// How an action travels (`dispatch_action`):
//  1. From the starting widget up its parent chain to its window, each widget may listen: a
//     widget that implements `ActionListener`, and/or a handler set with `set_action_handler`
//     (the interface is asked first). The first one that returns true ends the trip; returning
//     false lets the action go on (a root can do its part of Quit and let the application quit).
//  2. Then the application-wide handler of that action (`set_application_action`), if any.
//  3. Else the action is dropped.
//  Input actions (is_input_action) edit a focused text field: when the starting widget is not
//  inside a widget of context Input they are dropped at once.
//
// Handlers run inside the key event of the focused widget: one that removes a widget must use
// deleteLater(), never delete. Everything here is for the main thread.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "window/input/actions.h"

class QWidget;

namespace vantrel {

// A widget that handles actions; found on the chain by dynamic_cast.
class ActionListener {
public:
    // True when the action was handled (it then goes no further).
    virtual bool handle_action(Action action) = 0;

protected:
    ~ActionListener() = default;
};

// Installs the keymap's event filter on the application with `key_bindings()`. The QApplication
// must exist; calling it again does nothing.
void install_keymap();

// Names the key context of a widget (and so of everything inside it).
void set_key_context(QWidget* widget, KeyContext context);

// The context named on this very widget, if any.
std::optional<KeyContext> key_context(const QWidget* widget);

// The contexts on the widget's chain up to its window, innermost first.
std::vector<KeyContext> context_chain(const QWidget* widget);

// Makes a window (or any widget in it) take part in the keymap even where no context is named,
// so that the bindings without a context and the application handlers work there.
void use_keymap(QWidget* widget);

// Sets (or, with an empty function, removes) the action handler of a widget; it lives as long as
// the widget. Returns true when it handled the action.
void set_action_handler(QWidget* widget, std::function<bool(Action)> handler);

// Sets (or, with an empty function, removes) the application-wide handler of one action. These
// run after the window's chain and work without any window.
void set_application_action(Action action, std::function<void()> handler);

// Dispatches the action from a widget as a key would: up its chain, then the application
// handler. With no widget (nullptr), only the application handler is asked. Returns whether
// someone handled it.
bool dispatch_action(Action action, QWidget* from);

// Dispatches the action from the focused widget, as a menu item does: the application's focus
// widget, else the focus widget of the active window (or the active window itself); a popup's
// focus does not count.
bool dispatch_action(Action action);

}  // namespace vantrel
