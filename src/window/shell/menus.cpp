/*
 * Turns fixed tables of labels and actions into the menus of a Qt menu bar. set_menus() walks the
 * tables that menus() exposes, makes one QAction per item and gives it the action's qualified
 * name, which menu_item() later uses to find it again. A triggered entry passes its action to
 * dispatch_action(); the keystroke beside it comes from the key table through menu_keystroke() and
 * is there for display.
 */
#include "window/shell/menus.h"

#include <array>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "window/input/keymap.h"

namespace vantrel {

namespace {

// The size is passed along because a string_view need not end in a NUL.
QString qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Default-made, so `action` is empty; that alone marks a separator, and the label is not looked
// at.
constexpr MenuItem kSeparator{};

// Linux has no system Services menu: the application menu keeps a single separator where it
// would sit between two.
constexpr std::array kApplicationItems{
    MenuItem{"About Vantrel", Action::About},
    kSeparator,
    MenuItem{"Settings\u2026", Action::OpenSettings},
    MenuItem{"Check for Updates\u2026", Action::CheckForUpdates},
    kSeparator,
    MenuItem{"Quit Vantrel", Action::Quit},
};

constexpr std::array kFileItems{
    MenuItem{"Add Feed\u2026", Action::AddFeed},
    MenuItem{"New Folder", Action::NewFolder},
    kSeparator,
    MenuItem{"Import OPML\u2026", Action::ImportOpml},
    MenuItem{"Export OPML\u2026", Action::ExportOpml},
};

constexpr std::array kEditItems{
    MenuItem{"Undo", Action::Undo},
    MenuItem{"Redo", Action::Redo},
    kSeparator,
    MenuItem{"Cut", Action::Cut},
    MenuItem{"Copy", Action::Copy},
    MenuItem{"Paste", Action::Paste},
    MenuItem{"Select All", Action::SelectAll},
    kSeparator,
    MenuItem{"Search", Action::FocusSearch},
};

constexpr std::array kViewItems{
    MenuItem{"Toggle Sidebar", Action::ToggleSidebar},
    MenuItem{"Toggle Unread Only", Action::ToggleUnreadOnly},
    kSeparator,
    MenuItem{"Refresh All", Action::RefreshAll},
    MenuItem{"Refresh Selected Feed", Action::RefreshShown},
    MenuItem{"Mark All as Read", Action::MarkAllRead},
    kSeparator,
    MenuItem{"Play/Pause", Action::TogglePlayback},
};

// Each Menu holds a span over an array above. Those arrays have static storage, so the spans from
// menus() stay valid for the whole run.
constexpr std::array kMenus{
    Menu{"Vantrel", kApplicationItems},
    Menu{"File", kFileItems},
    Menu{"Edit", kEditItems},
    Menu{"View", kViewItems},
};

}  // namespace

std::span<const Menu> menus() {
    return kMenus;
}

std::optional<Keystroke> menu_keystroke(Action action) {
    std::optional<Keystroke> keys;
    // No early exit: a later binding overwrites an earlier one, so with two bindings for an action
    // the second is returned.
    for (const KeyBinding& binding : key_bindings()) {
        if (binding.action == action) {
            keys = binding.keys;
        }
    }
    return keys;
}

void set_menus(QMenuBar* bar) {
    for (const Menu& spec : menus()) {
        QMenu* menu = bar->addMenu(qstring(spec.title));
        for (const MenuItem& item : spec.items) {
            if (!item.action) {
                menu->addSeparator();
                continue;
            }
            QAction* entry = menu->addAction(qstring(item.label));
            // menu_item() searches by this name, so both must build it from qualified_name().
            entry->setObjectName(qstring(qualified_name(*item.action)));
            entry->setMenuRole(QAction::NoRole);
            if (const std::optional<Keystroke> keys = menu_keystroke(*item.action)) {
                // Shown beside the label; live only while the menu itself is open, so a key
                // never reaches an action through the menu instead of the keymap.
                entry->setShortcut(keys->sequence());
                entry->setShortcutContext(Qt::WidgetShortcut);
            }
            // Copied so that the lambda holds the action itself and no reference into the loop.
            const Action action = *item.action;
            QObject::connect(entry, &QAction::triggered, entry,
                             [action] { dispatch_action(action); });
        }
    }
}

// findChild() searches recursively, which is needed as the entries are children of the menus, not
// of the bar. The result is null when no entry has the name.
QAction* menu_item(QMenuBar* bar, Action action) {
    return bar->findChild<QAction*>(qstring(qualified_name(action)));
}

}  // namespace vantrel
