/*
 * Sends key events to a small window and checks who receives them: an action handler, the focused
 * widget, or nobody. A bound key becomes an action that climbs from the focused widget through its
 * parents' handlers to the application-wide one, stopping at the first that returns true. The
 * fixture's root handler records and accepts what reaches it. Application actions outlive a
 * window, so they have to be cleared when a test ends.
 */
#include "window/input/keymap.h"

#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace vantrel {
namespace {

// A focusable widget that records the keys its own keyPressEvent sees, apart from modifier
// presses (and ignores them, so they would travel on to its parent).
class KeyProbe : public QWidget {
public:
    explicit KeyProbe(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        // QTest::keyClick with a modifier also presses the modifier key itself, which would
        // otherwise be recorded.
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt &&
            key != Qt::Key_Meta)
            keys.push_back(key);
        event->ignore();
    }
};

// A window shaped like the main window: a root (FeedReader) holding the sidebar (Feeds) with a
// rename field (Input) inside it, the item list (Items), and a search field (Input).
class KeymapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Called again for each test, so it has to tolerate repeated installation.
        install_keymap();
        root = new QWidget;
        auto* layout = new QVBoxLayout(root);
        sidebar = new KeyProbe(root);
        // The parent decides the chain: from this field it runs Input, Feeds, FeedReader.
        rename = new QLineEdit(sidebar);
        items = new KeyProbe(root);
        search = new QLineEdit(root);
        layout->addWidget(search);
        layout->addWidget(sidebar);
        layout->addWidget(items);
        set_key_context(root, KeyContext::FeedReader);
        set_key_context(sidebar, KeyContext::Feeds);
        set_key_context(items, KeyContext::Items);
        set_key_context(rename, KeyContext::Input);
        set_key_context(search, KeyContext::Input);
        set_action_handler(root, [this](Action action) {
            handled.push_back(action);
            return true;
        });
        root->show();
        root->activateWindow();
        // A widget gets keyboard focus only in an active window, so the later focus checks depend
        // on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(root));
    }

    void TearDown() override {
        delete root;
        // Application handlers are global and may capture a test's locals, as the Quit one does,
        // so they must not survive the test.
        for (Action action : all_actions())
            set_application_action(action, {});
    }

    void focus(QWidget* widget) {
        widget->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), widget);
    }

    QWidget* root = nullptr;
    KeyProbe* sidebar = nullptr;
    QLineEdit* rename = nullptr;
    KeyProbe* items = nullptr;
    QLineEdit* search = nullptr;
    std::vector<Action> handled;
};

TEST_F(KeymapTest, RenameFieldInsideTheSidebarTakesTextAndKeepsListKeysFromTheList) {
    focus(rename);
    // Space is bound to a no-op in Input, yet it still types: the no-op only keeps the key from
    // becoming ToggleFolder in the sidebar.
    QTest::keyClicks(rename, QStringLiteral("a b"));
    EXPECT_EQ(rename->text(), QStringLiteral("a b"));
    QTest::keyClick(rename, Qt::Key_Up);
    QTest::keyClick(rename, Qt::Key_Down);
    QTest::keyClick(rename, Qt::Key_F2);
    QTest::keyClick(rename, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_TRUE(handled.empty());
    EXPECT_TRUE(sidebar->keys.empty()) << "a no-op key travelled on to the list";
    QTest::keyClick(rename, Qt::Key_Backspace, Qt::ControlModifier);
    QTest::keyClick(rename, Qt::Key_Escape);
    QTest::keyClick(rename, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(handled,
              (std::vector{Action::DeleteToLineStart, Action::CancelInput, Action::ConfirmInput}));
    EXPECT_EQ(rename->text(), QStringLiteral("a b")) << "bound keys must not reach the field";
}

// Both panes report to the root's handler, which keeps the actions in the order of the keys.
// Return and Tab both give FocusItems in the sidebar, hence the pair.
TEST_F(KeymapTest, EachPaneGetsItsOwnMeaningOfAKey) {
    focus(sidebar);
    QTest::keyClick(sidebar, Qt::Key_Up);
    QTest::keyClick(sidebar, Qt::Key_Space);
    QTest::keyClick(sidebar, Qt::Key_Return);
    QTest::keyClick(sidebar, Qt::Key_Tab);
    QTest::keyClick(sidebar, Qt::Key_Backspace, Qt::ControlModifier);
    QTest::keyClick(sidebar, Qt::Key_Escape);
    EXPECT_EQ(handled,
              (std::vector{Action::SelectPrevious, Action::ToggleFolder, Action::FocusItems,
                           Action::FocusItems, Action::Unsubscribe, Action::Dismiss}));
    EXPECT_EQ(QApplication::focusWidget(), sidebar) << "tab is an action here, not a focus move";
    EXPECT_TRUE(sidebar->keys.empty());

    handled.clear();
    focus(items);
    QTest::keyClick(items, Qt::Key_Escape);
    QTest::keyClick(items, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(items, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(items, Qt::Key_M);
    QTest::keyClick(items, Qt::Key_X);
    EXPECT_EQ(handled, (std::vector{Action::CloseItem, Action::Copy, Action::FocusFeeds,
                                    Action::ToggleRead}));
    EXPECT_EQ(items->keys, (std::vector<int>{Qt::Key_X})) << "an unbound key reaches the widget";
}

TEST_F(KeymapTest, TheInnermostListenerHandlesAndMayPassItOn) {
    std::vector<Action> in_sidebar;
    // Accepts only SelectNext. Escape in the rename field thus passes the sidebar and ends at the
    // root, Down stops here, and Quit is seen by both, so the application handler stays unused
    // until the root's handler is replaced by one that refuses.
    set_action_handler(sidebar, [&](Action action) {
        in_sidebar.push_back(action);
        return action == Action::SelectNext;
    });
    bool quit = false;
    set_application_action(Action::Quit, [&] { quit = true; });
    focus(rename);
    QTest::keyClick(rename, Qt::Key_Escape);
    focus(sidebar);
    QTest::keyClick(sidebar, Qt::Key_Down);
    QTest::keyClick(sidebar, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(in_sidebar, (std::vector{Action::CancelInput, Action::SelectNext, Action::Quit}));
    EXPECT_EQ(handled, (std::vector{Action::CancelInput, Action::Quit}));
    EXPECT_FALSE(quit) << "the root handled Quit";

    set_action_handler(root, [](Action) { return false; });
    QTest::keyClick(sidebar, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(quit) << "after the window, the application handler";
    EXPECT_FALSE(dispatch_action(Action::RefreshAll)) << "nobody listens: dropped";
}

TEST_F(KeymapTest, MenusDispatchFromTheFocusAndInputActionsNeedAField) {
    focus(items);
    EXPECT_TRUE(dispatch_action(Action::RefreshShown));
    // The root's handler would accept any action, so false here, with nothing added to the record,
    // shows that input actions are refused before they reach it when no field has the focus.
    EXPECT_FALSE(dispatch_action(Action::MoveWordLeft));
    EXPECT_FALSE(dispatch_action(Action::Backspace));
    focus(search);
    EXPECT_TRUE(dispatch_action(Action::MoveWordLeft));
    EXPECT_EQ(handled, (std::vector{Action::RefreshShown, Action::MoveWordLeft}));
}

// Qt normally tries shortcuts before it delivers a key press, so the zero count shows that the
// keymap claims Ctrl+R first.
TEST_F(KeymapTest, BoundKeysWinOverQActionShortcuts) {
    int shortcut_fired = 0;
    auto* refresh = new QAction(root);
    refresh->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    root->addAction(refresh);
    QObject::connect(refresh, &QAction::triggered, root, [&] { ++shortcut_fired; });
    focus(items);
    QTest::keyClick(items, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(shortcut_fired, 0);
    EXPECT_EQ(handled, (std::vector{Action::RefreshAll}));
}

TEST(Keymap, WindowsOutsideTheKeymapKeepTheirKeys) {
    install_keymap();
    QLineEdit field;
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    field.setFocus();
    bool dismissed = false;
    set_application_action(Action::Dismiss, [&] { dismissed = true; });
    field.setText(QStringLiteral("ab"));
    // Without a key context or use_keymap the field edits as usual: Backspace turns "ab" into "a",
    // and Escape runs no action.
    QTest::keyClick(&field, Qt::Key_Escape);
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_FALSE(dismissed);
    EXPECT_EQ(field.text(), QStringLiteral("a"));

    // Once opted in, Escape matches the context-free Dismiss binding although the field has no key
    // context, and with no handler set in the window it reaches the application's.
    use_keymap(&field);
    QTest::keyClick(&field, Qt::Key_Escape);
    EXPECT_TRUE(dismissed);
    // No fixture clears this one, and the lambda refers to a local.
    set_application_action(Action::Dismiss, {});
}

}  // namespace
}  // namespace vantrel
