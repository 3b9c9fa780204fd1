// The tray menu: its items in order; they work without a main window through the
// application-wide handlers, and "Open Vantrel" opens the one main window.
#include "window/shell/tray.h"

#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>

#include "reader_testing.h"
#include "testing/temp_dir.h"
#include "window/input/keymap.h"
#include "window/look/theme.h"
#include "window/shell/main_window.h"

namespace vantrel {
namespace {

// Compares the exact label text and returns the first match, or null when no item has it, so a
// caller that clicks the result has to be sure the label exists.
QAction* find(const Tray& tray, const QString& label) {
    for (QAction* action : tray.menu()->actions()) {
        if (action->text() == label) {
            return action;
        }
    }
    return nullptr;
}

TEST(Tray, MenuItemsInOrder) {
    const Tray tray;
    QStringList labels;
    for (const QAction* action : tray.menu()->actions()) {
        // Separators are left out, so the test fixes the order of the items but not how they are
        // grouped.
        if (!action->isSeparator()) {
            labels << action->text();
        }
    }
    EXPECT_EQ(labels,
              (QStringList{QStringLiteral("Open Vantrel"), QStringLiteral("Play/Pause"),
                           QStringLiteral("Settings\u2026"), QStringLiteral("About Vantrel"),
                           QStringLiteral("Quit Vantrel")}));
}

TEST(Tray, MenuOpensInThePaletteInForce) {
    const Theme before = theme::current();
    const Tray tray;
    QMenu* menu = tray.menu();
    // The same menu is opened three times, and going back to dark shows that each opening takes
    // the colours then in force, not those of the first one.
    for (const Theme* palette : {&theme::dark(), &theme::light(), &theme::dark()}) {
        theme::set_current(*palette);
        menu->popup(QPoint(10, 10));
        const QPalette& worn = menu->palette();
        EXPECT_EQ(worn.color(QPalette::Window), palette->surface);
        EXPECT_EQ(worn.color(QPalette::Text), palette->text);
        EXPECT_EQ(worn.color(QPalette::Disabled, QPalette::Text), palette->text_faint);
        menu->hide();
    }
    // The current theme is shared by the whole process, so the copy taken at the start is put back
    // for later tests.
    theme::set_current(before);
}

TEST(Tray, ItemsActWithoutAMainWindow) {
    // A main window left by an earlier test would make the rest meaningless, so the test stops
    // here.
    ASSERT_EQ(main_window(), nullptr);
    std::vector<Action> handled;
    for (Action action :
         {Action::TogglePlayback, Action::OpenSettings, Action::About, Action::Quit}) {
        // The action is captured by value because the loop variable is gone when the item is
        // triggered; the vector is captured by reference.
        set_application_action(action, [&handled, action] { handled.push_back(action); });
    }
    const Tray tray;
    for (const char* label : {"Play/Pause", "Settings\u2026", "About Vantrel", "Quit Vantrel"}) {
        QAction* item = find(tray, QString::fromUtf8(label));
        ASSERT_NE(item, nullptr) << label;
        item->trigger();
    }
    EXPECT_EQ(handled, (std::vector<Action>{Action::TogglePlayback, Action::OpenSettings,
                                            Action::About, Action::Quit}));
    EXPECT_EQ(main_window(), nullptr);
    // The handlers still refer to the local vector, so they are emptied before it goes out of
    // scope.
    for (Action action : all_actions()) {
        set_application_action(action, {});
    }
}

TEST(Tray, OpenVantrelOpensTheOneMainWindow) {
    const testing::TempDir dir;
    // Declared after the folder and before any window opens: the window finds its database in the
    // folder, and the variable is restored before the folder object is destroyed.
    const testing::ScopedEnv db("VANTREL_DB", dir.file("feeds.sqlite").string());
    const Tray tray;
    find(tray, QStringLiteral("Open Vantrel"))->trigger();
    MainWindow* opened = main_window();
    ASSERT_NE(opened, nullptr);
    find(tray, QStringLiteral("Open Vantrel"))->trigger();
    EXPECT_EQ(main_window(), opened);
    opened->close();
    QApplication::processEvents();
}

}  // namespace
}  // namespace vantrel
