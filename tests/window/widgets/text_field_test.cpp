// The text field widget driven like a user drives it: real key events through the keymap, the
// clipboard, input-method events and mouse gestures delivered through the window.
#include "window/widgets/text_field.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QWindow>

#include "vantrel/base/utf8.h"
#include "window/look/theme.h"

namespace vantrel {
namespace {

using selection::Position;
using Cols = std::pair<std::size_t, std::size_t>;

Cols cols(std::size_t start, std::size_t end) {
    return {start, end};
}

// Mouse events delivered through the window system layer, as the platform delivers them (so the
// widget that took the press keeps the moves and the release), with timestamps of our own so
// that clicks count as double and triple clicks exactly when a test wants them to.
class Mouse {
public:
    // `window` must be an ancestor of each widget passed to the methods below, because their
    // points are mapped into its coordinates. It must also have been shown, or windowHandle()
    // would have nothing to deliver to.
    explicit Mouse(QWidget* window) : window_(window) {}

    void press(QWidget* on, QPointF at, Qt::KeyboardModifiers mods = {}) {
        send(on, at, Qt::LeftButton, QEvent::MouseButtonPress, mods);
    }

    void move(QWidget* on, QPointF at) { send(on, at, Qt::NoButton, QEvent::MouseMove, {}); }

    void release(QWidget* on, QPointF at) {
        send(on, at, Qt::LeftButton, QEvent::MouseButtonRelease, {});
    }

    void click(QWidget* on, QPointF at, Qt::KeyboardModifiers mods = {}) {
        press(on, at, mods);
        release(on, at);
    }

    // Long enough that the next press starts a new click count.
    void pause() { time_ += 10'000; }

private:
    void send(QWidget* on, QPointF at, Qt::MouseButton button, QEvent::Type type,
              Qt::KeyboardModifiers mods) {
        // Consecutive events are 20 ms apart, so the presses of two clicks in a row are 40 ms
        // apart and count as a double click when they land on the same spot.
        time_ += 20;
        // The button state sent with an event is the one after it: a press already includes its
        // button and a release no longer does. Moves in between carry the held button, which is
        // what makes them a drag.
        if (type == QEvent::MouseButtonPress)
            buttons_ |= button;
        if (type == QEvent::MouseButtonRelease)
            buttons_ &= ~button;
        QWindow* handle = window_->windowHandle();
        // `on` supplies the coordinates only. The window gets the event and chooses the receiver
        // itself, so a move with a point outside the field still reaches the field while it holds
        // the press.
        const QPointF local = on->mapTo(window_, at);
        qt_handleMouseEvent(handle, local, handle->mapToGlobal(local), buttons_, button, type, mods,
                            static_cast<int>(time_));
        QApplication::processEvents();
    }

    QWidget* window_;
    Qt::MouseButtons buttons_;
    // Shared by all Mouse objects, so time keeps rising from one test to the next instead of
    // jumping back.
    static inline unsigned long time_ = 1'000'000;
};

// A window shaped like the main window's root (context FeedReader, recording the actions that
// reach it) with one field and another focusable widget.
class TextFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        install_keymap();
        root = std::make_unique<QWidget>();
        root->resize(400, 120);
        set_key_context(root.get(), KeyContext::FeedReader);
        // Returning true marks the action as handled, so the root is the end of the line for
        // whatever the field lets through.
        set_action_handler(root.get(), [this](Action action) {
            at_root.push_back(action);
            return true;
        });
        other = new QLineEdit(root.get());
        other->setGeometry(10, 60, 100, 24);
        root->show();
        root->activateWindow();
        // A widget has keyboard focus only while its window is active, so without this wait the
        // focus checks would depend on timing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    }

    // Deletes `field` and `other` while `state`, `edits` and `blurs`, which the field's callbacks
    // use, still exist. Members are destroyed in reverse order, so left to the fixture's
    // destructor those would go before the widgets.
    void TearDown() override { root.reset(); }

    // Opens a field of that role showing a state of that kind and text, focused.
    void open(FieldRole role, const std::string& text, int width = 220) {
        state = InputState::make(role == FieldRole::Search ? InputKind{input_kind::Search{}}
                                                           : InputKind{input_kind::AddFeed{}},
                                 text);
        // The field owns no state: it asks this callback for it. A test can therefore assign a new
        // InputState to `state` and the field finds the replacement at the same address.
        field = new TextField(
            role, [this] { return state ? &*state : nullptr; }, root.get());
        field->setGeometry(10, 10, width, field->height());
        QObject::connect(field, &TextField::edited, field, [this] { ++edits; });
        QObject::connect(field, &TextField::blurred, field,
                         [this](std::uint64_t generation) { blurs.push_back(generation); });
        // A child created after its parent was shown stays hidden until it is shown itself.
        field->show();
        field->focus_field();
        paint();
    }

    void paint() {
        // repaint() paints immediately instead of at the next pass of the event loop, so that
        // x_of() measures the current text and not the line painted before.
        field->repaint();
        QApplication::processEvents();
    }

    std::string text() const { return state->text(); }

    // The selected range as columns, and the caret.
    Cols selected() const {
        // start() and end() are in text order whichever way the selection was made. The caret may
        // sit at either one, so tests that care about direction check caret() too.
        const selection::Selection& sel = state->buffer.selection();
        return {sel.start().column, sel.end().column};
    }

    std::size_t caret() const { return state->buffer.caret().column; }

    // The x (in field coordinates) of the boundary before a column of the painted line.
    qreal x_of(std::size_t column) const {
        const std::string& line = state->buffer.lines().front();
        // Columns, bytes and UTF-16 units differ outside ASCII. In "ab" followed by one three-byte
        // character, column 3 is byte 5 but UTF-16 offset 3, and the field's geometry is asked for
        // in UTF-16.
        const auto u16 = utf8::utf16_offset(line, utf8::byte_offset(line, column));
        return field->bounds_for_range({u16, u16})->x();
    }

    // The default `dx` puts the point one pixel to the right of the boundary, so that rounding
    // can't drop it into the character before the column.
    QPointF at_column(std::size_t column, qreal dx = 1) const {
        return {x_of(column) + dx, field->height() / 2.0};
    }

    QRectF caret_rect() const { return field->inputMethodQuery(Qt::ImCursorRectangle).toRectF(); }

    std::unique_ptr<QWidget> root;
    QLineEdit* other = nullptr;
    TextField* field = nullptr;
    std::optional<InputState> state;
    int edits = 0;
    std::vector<std::uint64_t> blurs;
    std::vector<Action> at_root;
};

// --- keys ---

TEST_F(TextFieldTest, TypingInsertsOnlyPlainText) {
    open(FieldRole::Search, "");

    struct Key {
        Qt::Key key;
        const char* text;
        Qt::KeyboardModifiers mods;
    };

    const Key keys[] = {
        {Qt::Key_A, "a", {}},
        {Qt::Key_B, "B", Qt::ShiftModifier},
        {Qt::Key_Space, " ", {}},                  // a no-op binding: the space is text
        {Qt::Key_K, "k", Qt::ControlModifier},     // no binding, but Ctrl is held
        {Qt::Key_K, "k", Qt::MetaModifier},        // nor Meta
        {Qt::Key_unknown, "\x01", {}},             // a control character
        {Qt::Key_Z, "\xC3\xA9", Qt::AltModifier},  // Alt composes text
        {Qt::Key_Return, "\r", {}},                // an action for the root
    };
    // The text is passed explicitly because the cases need combinations that a plain keyClick()
    // wouldn't produce, such as a control character on an unknown key.
    for (const Key& k : keys)
        QTest::sendKeyEvent(QTest::Click, field, k.key, QString::fromUtf8(k.text), k.mods);
    EXPECT_EQ(text(), "aB \xC3\xA9");
    // One edit each for "a", "B", the space and "é". Both K presses, the control character and
    // Return insert nothing and so report nothing.
    EXPECT_EQ(edits, 4);
    EXPECT_EQ(at_root, (std::vector{Action::ConfirmInput}));
}

TEST_F(TextFieldTest, WordAndLineMotionsMoveAndShiftSelects) {
    open(FieldRole::Edit, "foo.bar baz");

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        std::size_t start, end, caret;
    };

    // Each step starts where the one before it ended. Alt+Left from 11 stops at 8 and 4, the
    // starts of "baz" and "bar", and then at 3, because the dot counts as a stop of its own. With
    // Shift the anchor stays at 3 while the caret goes to 4 and 7.
    const Step steps[] = {
        {Qt::Key_End, {}, 11, 11, 11},
        {Qt::Key_Left, Qt::AltModifier, 8, 8, 8},
        {Qt::Key_Left, Qt::AltModifier, 4, 4, 4},
        {Qt::Key_Left, Qt::AltModifier, 3, 3, 3},
        {Qt::Key_Right, Qt::AltModifier | Qt::ShiftModifier, 3, 4, 4},
        {Qt::Key_Right, Qt::AltModifier | Qt::ShiftModifier, 3, 7, 7},
        {Qt::Key_Left, Qt::ShiftModifier, 3, 6, 6},
        {Qt::Key_Right, {}, 6, 6, 6},  // collapses to the end, no further
        {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, 0, 6, 0},
        {Qt::Key_E, Qt::MetaModifier, 11, 11, 11},
        {Qt::Key_A, Qt::MetaModifier, 0, 0, 0},
        {Qt::Key_End, Qt::ShiftModifier, 0, 11, 11},
        {Qt::Key_Home, {}, 0, 0, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(QKeySequence(s.key | s.mods).toString().toStdString());
        QTest::keyClick(field, s.key, s.mods);
        EXPECT_EQ(selected(), cols(s.start, s.end));
        EXPECT_EQ(caret(), s.caret);
    }
    EXPECT_EQ(text(), "foo.bar baz");
    EXPECT_TRUE(at_root.empty());
}

TEST_F(TextFieldTest, DeletionKeys) {
    open(FieldRole::Edit, "  one two three");
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClick(field, Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_EQ(text(), "  one two ");
    // The caret goes from 10 back to 6, the start of "two". Deleting that word forward leaves it
    // between two spaces, and the next two keys remove one space on each side.
    QTest::keyClick(field, Qt::Key_Left, Qt::AltModifier);
    QTest::keyClick(field, Qt::Key_Delete, Qt::AltModifier);
    EXPECT_EQ(text(), "  one  ");
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_EQ(text(), "  one");
    QTest::keyClick(field, Qt::Key_Backspace, Qt::ControlModifier);  // to the first non-blank
    EXPECT_EQ(text(), "  ");
    EXPECT_EQ(caret(), 2u);
}

TEST_F(TextFieldTest, QuickTypingUndoesAsOneStepAndRedoes) {
    open(FieldRole::Search, "");
    // The keys come without a pause, which is what lets the three insertions join into one undo
    // step.
    QTest::keyClicks(field, QStringLiteral("abc"));
    ASSERT_EQ(text(), "abc");
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text(), "");
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(text(), "abc");
    EXPECT_EQ(caret(), 3u);
}

TEST_F(TextFieldTest, BusyFieldIgnoresEditsButCopiesAndSelects) {
    open(FieldRole::Edit, "https://example.org");
    // Set after opening and without telling the field, which has to look at the flag when each key
    // arrives.
    state->busy = true;
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    QTest::keyClicks(field, QStringLiteral("xy"));
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);  // copies, deletes nothing
    EXPECT_EQ(text(), "https://example.org");
    // Nothing here selects any text: the address is already selected when the field opens, and the
    // ignored keys leave that selection for Ctrl+X to copy. Had the cut done nothing at all, the
    // clipboard would still hold "pasted".
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("https://example.org"));
    EXPECT_EQ(edits, 0);
    EXPECT_TRUE(at_root.empty()) << "a busy field keeps its actions from the article";

    Mouse mouse(root.get());
    mouse.click(field, at_column(2));
    EXPECT_EQ(selected(), cols(2, 2));
}

// --- the clipboard ---

TEST_F(TextFieldTest, PasteTrimsAndJoinsLinesAndEditsOnce) {
    open(FieldRole::Search, "");
    // The outer spaces go and the "\r\n" pair becomes a single space, not two. The whole paste is
    // one edit however many characters it brings.
    QApplication::clipboard()->setText(QStringLiteral("  a\r\nb  "));
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(text(), "a b");
    EXPECT_EQ(edits, 1);
}

TEST_F(TextFieldTest, CopyWithAnEmptySelectionCopiesNothingAndStaysInTheField) {
    open(FieldRole::Search, "hello");
    // Collapses whatever is selected to a bare caret, which is the case under test.
    QTest::keyClick(field, Qt::Key_End);
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(at_root.empty()) << "the article's selection must not be copied";

    // From the end, one word back with Shift covers all of "hello", so the same key now has
    // something to copy.
    QTest::keyClick(field, Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("hello"));

    QTest::keyClick(field, Qt::Key_Home);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selected(), cols(0, 5));
    QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(text(), "");
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("hello"));
    EXPECT_TRUE(at_root.empty());
}

TEST_F(TextFieldTest, ClipboardActionsGoOnWhenNoFieldIsFocused) {
    open(FieldRole::Search, "hello");
    // With the focus on the other widget the field is not on the path from the focused widget up
    // to the root, so both actions must arrive at the root.
    other->setFocus();
    for (Action action : {Action::Copy, Action::SelectAll})
        EXPECT_TRUE(dispatch_action(action));
    EXPECT_EQ(at_root, (std::vector{Action::Copy, Action::SelectAll}));
    // Returning false is how the field declines an action it has no use for, and what lets Return
    // reach the root in the typing test.
    EXPECT_FALSE(field->handle_action(Action::ConfirmInput));
}

// --- input methods ---

void send_input(QWidget* to, const QString& preedit, const QString& commit,
                std::optional<int> cursor = {}, int replace_from = 0, int replace_length = 0) {
    QList<QInputMethodEvent::Attribute> attributes;
    // Without a cursor attribute the event says nothing about where the caret belongs inside the
    // pre-edit. The 1 after the position makes the cursor visible; a length of 0 would hide it.
    if (cursor)
        attributes.append({QInputMethodEvent::Cursor, *cursor, 1, QVariant()});
    QInputMethodEvent event(preedit, attributes);
    // `replace_from` is relative to where the pre-edit starts, so a negative value reaches back
    // into the text before it.
    event.setCommitString(commit, replace_from, replace_length);
    QApplication::sendEvent(to, &event);
}

TEST_F(TextFieldTest, PreEditThenCommitLeavesTheCommittedTextOnce) {
    open(FieldRole::Search, "ab");
    QTest::keyClick(field, Qt::Key_End);
    send_input(field, QStringLiteral("ni"), {});
    // The pre-edit lives in the buffer itself as marked text, here units 2 to 4 of "abni". Code
    // that reads the text during a composition therefore sees it.
    EXPECT_EQ(text(), "abni");
    EXPECT_EQ(state->buffer.utf16_marked(), (buffer::Utf16Range{2, 4}));
    // The input method sees the text without its pre-edit, and the cursor where it starts.
    EXPECT_EQ(field->inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("ab"));
    EXPECT_EQ(field->inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
    // A new pre-edit replaces the marked "ni" instead of following it. Its cursor of 1 counts from
    // the start of the pre-edit, so the caret is at 2 + 1 = 3.
    send_input(field, QStringLiteral("nih"), {}, 1);
    EXPECT_EQ(text(), "abnih");
    EXPECT_EQ(caret(), 3u);
    send_input(field, {}, QString::fromUtf8("\xE4\xBD\xA0"));
    EXPECT_EQ(text(), "ab\xE4\xBD\xA0");
    EXPECT_FALSE(state->buffer.marked());
    // Two letters and one committed character: the caret counts characters, not the character's
    // three bytes.
    EXPECT_EQ(caret(), 3u);
}

TEST_F(TextFieldTest, CancelledPreEditLeavesNothing) {
    open(FieldRole::Search, "ab");
    QTest::keyClick(field, Qt::Key_End);
    send_input(field, QStringLiteral("x"), {});
    send_input(field, QStringLiteral("xy"), {});
    // An event with neither pre-edit nor commit text ends the composition, and the marked "xy" is
    // removed with it.
    send_input(field, {}, {});
    EXPECT_EQ(text(), "ab");
    EXPECT_FALSE(state->buffer.marked());
}

TEST_F(TextFieldTest, ReplacementRangesAreClampedToTheText) {
    struct Case {
        int from, length;
        const char* result;
    };

    // The caret is at 3. The start is clamped first and the length is counted from the clamped
    // start: {-10, 2} gives 3 - 10 = -7, clamped to 0, and then replaces "ab". {-2, 100} covers 1
    // to 3, and {5, 3} lands at 3 with nothing left to replace.
    const Case cases[] = {
        {-1, 1, "abZ"},    // the character before the caret
        {-10, 2, "Zc"},    // starts before the text
        {-2, 100, "aZ"},   // runs past its end
        {5, 3, "abcZ"},    // starts past its end
        {-1, -4, "abZc"},  // a negative length replaces nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        open(FieldRole::Search, "abc");
        QTest::keyClick(field, Qt::Key_End);
        send_input(field, {}, QStringLiteral("Z"), {}, c.from, c.length);
        EXPECT_EQ(text(), c.result);
        // open() adds a new field to the root on every call, so the old one is removed before the
        // next case puts another in the same place.
        delete field;
    }
}

TEST_F(TextFieldTest, PreEditThatReplacesMarkedTextAndSurroundingText) {
    open(FieldRole::Search, "abc");
    QTest::keyClick(field, Qt::Key_End);
    send_input(field, QStringLiteral("k"), {});
    // Commit replaces the character before the pre-edit; a new pre-edit follows.
    send_input(field, QStringLiteral("m"), QStringLiteral("X"), {}, -1, 1);
    EXPECT_EQ(text(), "abXm");
    EXPECT_EQ(state->buffer.utf16_marked(), (buffer::Utf16Range{3, 4}));
}

// --- mouse ---

TEST_F(TextFieldTest, ClicksSelectCharacterWordAndLine) {
    open(FieldRole::Edit, "hello big world");
    Mouse mouse(root.get());
    // Takes the focus away so that the click has to bring it back.
    other->setFocus();
    mouse.click(field, at_column(11));
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(selected(), cols(11, 11));
    // Same spot and 40 ms later, so this is the second click of a series: it selects "world",
    // columns 10 to 15, and the third selects the line.
    mouse.click(field, at_column(11));
    EXPECT_EQ(selected(), cols(10, 15));
    mouse.click(field, at_column(11));
    EXPECT_EQ(selected(), cols(0, 15));
    mouse.click(field, at_column(11));  // a fourth click still selects the line
    EXPECT_EQ(selected(), cols(0, 15));

    mouse.pause();
    mouse.click(field, at_column(7));
    EXPECT_EQ(selected(), cols(7, 7)) << "a slow click is single";
    mouse.pause();
    mouse.click(field, at_column(1));
    // This press is soon enough for a double click, but its distance from the last one starts a
    // new count.
    mouse.click(field, at_column(13), {});  // far from the first: not a double click
    EXPECT_EQ(selected(), cols(13, 13));
}

TEST_F(TextFieldTest, ShiftClickAndDragExtendByTheUnitOfTheClick) {
    open(FieldRole::Edit, "hello big world");
    Mouse mouse(root.get());
    mouse.click(field, at_column(7));
    // The button stays down, so the moves that follow extend by whole words. Column 12 is inside
    // "world" and takes the selection to 15; column 2 is inside "hello" and takes it back to 0,
    // with the end at 9 to keep "big".
    mouse.press(field, at_column(7));  // double click on "big"
    mouse.move(field, at_column(12));
    EXPECT_EQ(selected(), cols(6, 15));
    mouse.move(field, at_column(2));  // backwards: "big" stays selected
    EXPECT_EQ(selected(), cols(0, 9));
    mouse.release(field, at_column(2));

    mouse.pause();
    mouse.click(field, at_column(1));
    mouse.click(field, at_column(1));  // "hello"
    // Keeps the next press from counting as a third click. The word unit of the earlier double
    // click outlives the pause, so Shift+click inside "world" extends to that word's end.
    mouse.pause();
    mouse.click(field, at_column(11), Qt::ShiftModifier);
    EXPECT_EQ(selected(), cols(0, 15));
    EXPECT_EQ(state->buffer.selection().unit, selection::SelectUnit::Word);
}

TEST_F(TextFieldTest, DragOutsideTheFieldKeepsExtendingUntilTheRelease) {
    open(FieldRole::Edit, "hello big world");
    Mouse mouse(root.get());
    mouse.press(field, at_column(3));
    // Points beyond the field resolve to the ends of the line, whatever their height: far right
    // gives 15, and left of the field gives 0. The anchor stays at 3 both times.
    mouse.move(field, {field->width() + 100.0, field->height() + 40.0});
    EXPECT_EQ(selected(), cols(3, 15));
    mouse.move(field, {-8.0, -5.0});
    EXPECT_EQ(selected(), cols(0, 3));
    mouse.release(field, {-8.0, -5.0});
}

TEST_F(TextFieldTest, ClearButtonShowsWithTextAndTakesItsPress) {
    open(FieldRole::Search, "");
    auto* clear = field->findChild<QWidget*>(QStringLiteral("clear-search"));
    ASSERT_NE(clear, nullptr);
    EXPECT_FALSE(clear->isVisible());
    QTest::keyClicks(field, QStringLiteral("news"));
    ASSERT_TRUE(clear->isVisible());
    // The button sits inside the 1 px border at the right: in a field 220 wide and 20 high it is
    // at x 199, 20 wide and 18 high.
    EXPECT_EQ(clear->geometry(), QRect(field->width() - 21, 1, 20, field->height() - 2));

    int cleared = 0;
    QObject::connect(field, &TextField::clear_requested, field, [&] { ++cleared; });
    Mouse mouse(root.get());
    mouse.click(clear, QPointF(10, 9));
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(selected(), cols(4, 4)) << "the field saw the press";

    // The test acts as the owner here and replaces the state itself. sync() is what makes the
    // field look at the new text and hide the button.
    state = InputState::make(input_kind::Search{}, "");
    field->sync();
    EXPECT_FALSE(clear->isVisible());
}

// --- focus ---

TEST_F(TextFieldTest, BlurReportsTheFieldThatHadTheFocus) {
    open(FieldRole::Edit, "");
    // The generation tells one state from another. The field remembers it when focus_field() is
    // called and reports the remembered one, not that of the state in place when the focus leaves.
    const std::uint64_t first = state->generation;
    other->setFocus();
    EXPECT_EQ(blurs, (std::vector{first}));

    // Replaced while focused: a focus change before the owner focuses the new field speaks for
    // the old one.
    field->focus_field();
    state = InputState::make(input_kind::AddFeed{}, "");
    other->setFocus();
    EXPECT_EQ(blurs, (std::vector{first, first}));

    field->focus_field();
    state = InputState::make(input_kind::RenameFeed{3}, "x");
    field->focus_field();  // already focused: it now speaks for the new state
    other->setFocus();
    EXPECT_EQ(blurs.back(), state->generation);
}

TEST_F(TextFieldTest, LeavingTheWindowOrOpeningAPopupIsNoBlur) {
    open(FieldRole::Edit, "");
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    // The field did lose the focus, so the empty `blurs` at the end shows that the reason for the
    // loss is what counts.
    EXPECT_FALSE(field->hasFocus());
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));

    // Makes sure that the popup has a focus to take, now that the window is active again.
    field->focus_field();
    QMenu menu;
    menu.addAction(QStringLiteral("Rename"));
    menu.popup(root->mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    menu.close();
    QApplication::processEvents();
    EXPECT_TRUE(blurs.empty());
}

// --- geometry and painting ---

TEST_F(TextFieldTest, SizesFollowTheListTextSize) {
    open(FieldRole::Search, "");
    EXPECT_EQ(field->height(), 20);
    EXPECT_EQ(x_of(0), 21.0) << "border and the search icon's padding";
    field->set_list_text(18);
    EXPECT_EQ(field->height(), 28);

    open(FieldRole::Edit, "");
    // Without the search icon the text starts 16 px further left.
    EXPECT_EQ(x_of(0), 5.0);
}

TEST_F(TextFieldTest, SearchFieldDrawsItsIconAndClearButton) {
    const QColor background = theme::current().background;
    // Looks for one pixel that differs from the theme's background. Both bounds are inclusive
    // because QRect's right() and bottom() are the last column and row inside it.
    const auto drawn_in = [&](const QRect& box) {
        const QImage image = field->grab().toImage();
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (image.pixelColor(x, y) != background)
                    return true;
        return false;
    };
    open(FieldRole::Search, "news");
    field->clearFocus();
    const int w = field->width();
    EXPECT_TRUE(drawn_in(QRect(5, 4, 12, 12))) << "the search icon";
    EXPECT_TRUE(drawn_in(QRect(w - 16, 5, 10, 10))) << "the clear button's cross";
    EXPECT_FALSE(drawn_in(QRect(w - 20, 2, 3, 16))) << "the clear button has no background";

    open(FieldRole::Edit, "");
    // An empty field would draw its caret at x 5, inside the box checked next, so the focus has to
    // go first.
    field->clearFocus();
    EXPECT_FALSE(drawn_in(QRect(2, 2, 16, 16)));
}

TEST_F(TextFieldTest, LongAddressKeepsTheCaretInsideTheField) {
    open(FieldRole::Edit, "");
    // The text area: 5 px in from the left and right, 1 px from the top and bottom. The caret must
    // stay within it however far the text is scrolled.
    const QRectF inside = QRectF(field->rect()).adjusted(5, 1, -5, -1);
    QTest::keyClicks(field, QStringLiteral("https://www.example.org/a/rather/long/path/to/a/"
                                           "feed.xml?with=query&and=more"));
    paint();
    EXPECT_TRUE(inside.contains(caret_rect())) << caret_rect().x();
    QTest::keyClick(field, Qt::Key_Home);
    paint();
    EXPECT_TRUE(inside.contains(caret_rect())) << caret_rect().x();
    // Back at the start, the text is no longer scrolled, and the caret stands where an unscrolled
    // line begins.
    EXPECT_EQ(caret_rect().x(), 5.0);
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClick(field, Qt::Key_Left, Qt::AltModifier);
    paint();
    EXPECT_TRUE(inside.contains(caret_rect())) << caret_rect().x();
}

TEST_F(TextFieldTest, HugePasteFinishesWithTheFieldItsOwnSize) {
    open(FieldRole::Search, "");
    const QSize size = field->size();
    QString big;
    // Each round adds "word", five digits and a space, which is 10 characters; a thousand rounds
    // make 10,000.
    for (int i = 0; i < 1000; ++i)
        big += QStringLiteral("word%1 ").arg(i % 10, 5, 10, QLatin1Char('0'));
    ASSERT_EQ(big.size(), 10'000);
    QApplication::clipboard()->setText(big);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    paint();
    EXPECT_EQ(state->buffer.lines().front().size(), 9'999u);  // the trailing space is trimmed
    EXPECT_EQ(field->size(), size);
    EXPECT_TRUE(QRectF(field->rect()).contains(caret_rect()));
}

TEST_F(TextFieldTest, SelectionShowsWithoutFocusAndTheCaretOnlyWithIt) {
    const Theme& theme = theme::current();
    // The trailing space keeps glyph pixels away from column 3, where the caret's colour is
    // checked below.
    open(FieldRole::Edit, "mm ");
    // The whole text is selected: the highlight fills the text area's full height.
    const QImage focused = field->grab().toImage();
    // Row 1 is the first one below the border, and the row checked after it is the last one above
    // the bottom border.
    const QPoint in_selection(static_cast<int>(x_of(1)), 1);
    EXPECT_EQ(focused.pixelColor(in_selection), theme.text_selection);
    EXPECT_EQ(focused.pixelColor(in_selection.x(), field->height() - 2), theme.text_selection);
    other->setFocus();
    EXPECT_EQ(field->grab().toImage().pixelColor(in_selection), theme.text_selection);

    field->focus_field();
    // Collapses the selection, so that without the caret the pixel shows the background and not
    // the highlight.
    QTest::keyClick(field, Qt::Key_End);
    const QPoint on_caret(static_cast<int>(x_of(3)), field->height() / 2);
    EXPECT_EQ(field->grab().toImage().pixelColor(on_caret), theme.caret);
    EXPECT_EQ(field->grab().toImage().pixelColor(on_caret.x(), 2), theme.background)
        << "the caret stops 2 px short of the text area's top";
    other->setFocus();
    EXPECT_EQ(field->grab().toImage().pixelColor(on_caret), theme.background);
}

}  // namespace
}  // namespace vantrel
