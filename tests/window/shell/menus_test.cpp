// The main window's menu bar: the four menus with their labels in order, no menu roles, the
// keystrokes shown, and items that dispatch their action from the focused widget as a key does.
#include "window/shell/menus.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

#include "window/input/keymap.h"

namespace vantrel {
namespace {

// Matches the menu title and then the item label exactly, and returns the first hit, or null when
// either is absent. The MenuDispatch tests trigger the result without checking it, so the names
// they pass must stay in step with the labels set_menus() gives.
QAction* menu_action(QMenuBar* bar, const QString& menu_title, const QString& label) {
    for (QAction* menu : bar->actions()) {
        // A bar entry without a menu is passed over, because its menu() is dereferenced just
        // below.
        if (menu->text() != menu_title || menu->menu() == nullptr) {
            continue;
        }
        for (QAction* item : menu->menu()->actions()) {
            if (item->text() == label) {
                return item;
            }
        }
    }
    return nullptr;
}

TEST(Menus, FourMenusWithTheirItemsInOrder) {
    QMenuBar bar;
    set_menus(&bar);
    // The whole bar is flattened into one list, a title marked by a colon and a separator written
    // as "-". The File menu becomes "File:", "Add Feed…", "New Folder", "-" and so on, so a single
    // comparison catches an item that is missing, extra, moved or in the wrong group.
    std::vector<std::string> shown;
    for (QAction* menu : bar.actions()) {
        ASSERT_NE(menu->menu(), nullptr);
        shown.push_back(menu->text().toStdString() + ":");
        for (const QAction* item : menu->menu()->actions()) {
            if (!item->isSeparator()) {
                // Qt's default role guesses from an item's text, and on macOS it moves items such
                // as About or Quit into the application menu. NoRole keeps each item in the menu
                // that lists it.
                EXPECT_EQ(item->menuRole(), QAction::NoRole);
            }
            shown.push_back(item->isSeparator() ? "-" : item->text().toStdString());
        }
    }
    const std::vector<std::string> expected{"Vantrel:",
                                            "About Vantrel",
                                            "-",
                                            "Settings\u2026",
                                            "Check for Updates\u2026",
                                            "-",
                                            "Quit Vantrel",
                                            "File:",
                                            "Add Feed\u2026",
                                            "New Folder",
                                            "-",
                                            "Import OPML\u2026",
                                            "Export OPML\u2026",
                                            "Edit:",
                                            "Undo",
                                            "Redo",
                                            "-",
                                            "Cut",
                                            "Copy",
                                            "Paste",
                                            "Select All",
                                            "-",
                                            "Search",
                                            "View:",
                                            "Toggle Sidebar",
                                            "Toggle Unread Only",
                                            "-",
                                            "Refresh All",
                                            "Refresh Selected Feed",
                                            "Mark All as Read",
                                            "-",
                                            "Play/Pause"};
    EXPECT_EQ(shown, expected);
}

TEST(Menus, ShowTheWinningKeystrokeOfTheirAction) {
    QMenuBar bar;
    set_menus(&bar);

    // Empty keys mean that the item must show no shortcut, since an empty key sequence converts to
    // an empty string.
    const struct {
        const char* menu;
        const char* label;
        const char* keys;
    } cases[] = {
        {"Vantrel", "Settings\u2026", "Ctrl+,"},
        {"Vantrel", "Quit Vantrel", "Ctrl+Q"},
        {"Vantrel", "About Vantrel", ""},
        {"File", "Import OPML\u2026", ""},
        {"Edit", "Undo", "Ctrl+Z"},
        {"Edit", "Redo", "Ctrl+Shift+Z"},
        {"View", "Toggle Sidebar", "Ctrl+B"},
        {"View", "Refresh Selected Feed", "Ctrl+Alt+R"},
        {"View", "Play/Pause", "Ctrl+Shift+Space"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QAction* item =
            menu_action(&bar, QString::fromUtf8(c.menu), QString::fromUtf8(c.label));
        ASSERT_NE(item, nullptr);
        // PortableText spells the keys the same on every platform and in every language, so the
        // plain strings of the table can be compared.
        EXPECT_EQ(item->shortcut().toString(QKeySequence::PortableText), QString::fromUtf8(c.keys));
    }
}

// A window with the menu bar whose content is a root view (FeedReader) that records the actions
// reaching it, with a focused list inside.
class MenuDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        install_keymap();
        window = new QMainWindow;
        set_menus(window->menuBar());
        auto* root = new QWidget;
        auto* layout = new QVBoxLayout(root);
        list = new QWidget(root);
        list->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(list);
        // The window takes ownership of root, and root is the parent of list, so TearDown deletes
        // only the window.
        window->setCentralWidget(root);
        set_key_context(root, KeyContext::FeedReader);
        set_key_context(list, KeyContext::Feeds);
        set_action_handler(root, [this](Action action) {
            reached.push_back(action);
            return true;
        });
        window->show();
        window->activateWindow();
        // Activation is asynchronous, and QApplication::focusWidget() stays null until the window
        // is active. The focus is set and checked after this wait because the menu items start
        // from the focused widget.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        list->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), list);
    }

    void TearDown() override {
        delete window;
        // Application actions are not held by the window and would outlive the test. The About
        // handler below captures a local variable by reference, so leaving it registered would let
        // a later test call into a dead stack frame.
        for (Action action : all_actions()) {
            set_application_action(action, {});
        }
    }

    QAction* item(const char* menu, const char* label) const {
        return menu_action(window->menuBar(), QString::fromUtf8(menu), QString::fromUtf8(label));
    }

    QMainWindow* window = nullptr;
    QWidget* list = nullptr;
    // One entry for each call of root's handler, in order and with repeats kept.
    std::vector<Action> reached;
};

TEST_F(MenuDispatch, AnItemReachesTheListenerItsKeyReaches) {
    item("View", "Refresh All")->trigger();
    QTest::keyClick(list, Qt::Key_R, Qt::ControlModifier);
    // One entry comes from the menu item and one from the key. A single entry would mean that one
    // route missed root, and a third that an action was delivered twice.
    EXPECT_EQ(reached, (std::vector<Action>{Action::RefreshAll, Action::RefreshAll}));
}

TEST_F(MenuDispatch, AnItemWorksWhereItsKeyIsBoundOnlyInFields) {
    // Ctrl+Z is bound in text fields only, so outside one the key does nothing, while the Edit
    // menu's Undo still reaches the root.
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    // Checked before the menu item is used, so the one Undo found afterwards can only have come
    // from the menu.
    EXPECT_TRUE(reached.empty());
    item("Edit", "Undo")->trigger();
    EXPECT_EQ(reached, std::vector<Action>{Action::Undo});
}

TEST_F(MenuDispatch, AnItemNobodyOnTheChainHandlesGoesToTheApplication) {
    // An empty handler replaces the recording one, so neither list nor root takes the action.
    set_action_handler(window->centralWidget(), {});
    int about = 0;
    set_application_action(Action::About, [&about] { ++about; });
    item("Vantrel", "About Vantrel")->trigger();
    // No application action is set here for Add Feed, so triggering it must leave both results
    // alone: about stays at 1 from the item before, and reached stays empty.
    item("File", "Add Feed\u2026")->trigger();
    EXPECT_EQ(about, 1);
    EXPECT_TRUE(reached.empty());
}

}  // namespace
}  // namespace vantrel
