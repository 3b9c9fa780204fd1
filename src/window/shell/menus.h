// The menu bar: four menus ("Vantrel", "File", "Edit", "View"), each a fixed list of items. An
// item names an action and dispatches it from the focused widget exactly as its key would, so
// the same listeners handle it (keymap.h). The desktop gets no menu roles: Qt moves no item
// anywhere, "About" and "Quit" stay where the table puts them.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "window/input/actions.h"

class QAction;
class QMenuBar;

namespace vantrel {

// One entry of a menu: a separator when `action` is empty, else a label and its action.
struct MenuItem {
    std::string_view label;
    std::optional<Action> action;
};

struct Menu {
    std::string_view title;
    std::span<const MenuItem> items;
};

// The four menus in order, each with its items in order.
std::span<const Menu> menus();

// The keystroke a menu shows beside an action: the action's last binding in the key table (the
// one that wins where several exist), or nothing for an action without a key.
std::optional<Keystroke> menu_keystroke(Action action);

// Fills a (new, empty) menu bar with the four menus. The keystrokes are shown, not bound: keys
// reach their actions through the keymap alone. Each item is named by its action's qualified
// name ("feed_reader::ImportOpml").
void set_menus(QMenuBar* bar);

// The item of the menu bar that dispatches the action; none when no menu has it.
QAction* menu_item(QMenuBar* bar, Action action);

}  // namespace vantrel
