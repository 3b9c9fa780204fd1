// The text editing buffer: edits and their undo steps (merged by an injected clock), motions,
// deletion, and the UTF-16 view of input methods.
#include "window/reader/buffer.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantrel/base/utf8.h"

namespace vantrel::buffer {
namespace {

using namespace std::chrono_literals;
using selection::SelectUnit;

// A monotonic clock that moves only when told.
struct ManualClock {
    // Starts at the steady clock's zero point, and tests add to it directly to let time pass
    // between two edits.
    std::chrono::steady_clock::time_point now{};

    // The callable keeps a pointer to this object, so the ManualClock must outlive the buffer that
    // holds it and must not be moved meanwhile. Declaring it before the buffer gives the right
    // order of destruction.
    Clock clock() {
        return [this] {
            return now;
        };
    }
};

Selection caret(std::size_t column) {
    const Position p{0, column};
    return Selection{{p, p}, {p, p}, SelectUnit::Char};
}

// The argument order carries the direction: range(11, 6) starts at 11 and has its moving end at 6,
// so it is a backward selection over the same text as range(6, 11).
Selection range(std::size_t anchor, std::size_t head) {
    const Position a{0, anchor};
    const Position h{0, head};
    return Selection{{a, a}, {h, h}, SelectUnit::Char};
}

Buffer with_text(const std::string& text, Clock clock = {}) {
    Buffer buffer(std::vector<std::string>{text}, std::move(clock));
    return buffer;
}

// Inserts one character per call, as key presses would, because an insert of several characters at
// once is a step of its own. The clock moves before each insert, so the first character is also
// one gap away from whatever edit came before.
void type(Buffer& buffer, const std::string& text, ManualClock& clock,
          std::chrono::milliseconds gap = 100ms) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        // Moves pos past one whole character, so that the substr below never cuts a multi-byte
        // sequence.
        utf8::next(text, pos);
        clock.now += gap;
        buffer.insert(text.substr(start, pos - start));
    }
}

TEST(BufferUndo, QuickTypingIsOneStep) {
    ManualClock clock;
    Buffer buffer(clock.clock());
    // The inserts fall at 900, 1800 and 2700 ms. The first and last are 1800 ms apart and still
    // share a step, so the pause is measured from the previous edit and not from the start of the
    // step.
    type(buffer, "abc", clock, 900ms);
    EXPECT_EQ(buffer.lines().front(), "abc");
    EXPECT_EQ(buffer.undo_steps().size(), 1u);
    buffer.undo();
    EXPECT_EQ(buffer.lines().front(), "");
    EXPECT_EQ(buffer.selection(), caret(0));
}

TEST(BufferUndo, PauseOfASecondStartsANewStep) {
    ManualClock clock;
    Buffer buffer(clock.clock());
    type(buffer, "ab", clock);
    // Exactly 1000 ms after the "b" is already too late to merge, so the limit itself belongs to
    // the new step.
    clock.now += 1000ms;
    buffer.insert("c");
    EXPECT_EQ(buffer.undo_steps().size(), 2u);
    buffer.undo();
    EXPECT_EQ(buffer.lines().front(), "ab");
    buffer.undo();
    EXPECT_EQ(buffer.lines().front(), "");
}

TEST(BufferUndo, QuickBackspacesAreOneStepRestoredInOrder) {
    ManualClock clock;
    Buffer buffer = with_text("xabc", clock.clock());
    buffer.set_selection(caret(4));
    for (int i = 0; i < 3; ++i) {
        clock.now += 200ms;
        buffer.delete_text(Motion::Left);
    }
    EXPECT_EQ(buffer.lines().front(), "x");
    ASSERT_EQ(buffer.undo_steps().size(), 1u);
    // The characters go in the order c, b, a, so a merged backspace has to be put in front of the
    // text removed so far. Appending would give "cba" and undo would restore the text reversed.
    EXPECT_EQ(buffer.undo_steps().front().removed, "abc");
    buffer.undo();
    EXPECT_EQ(buffer.lines().front(), "xabc");
    EXPECT_EQ(buffer.selection(), caret(4));
    // Redo replays the merged step as a whole and leaves the caret where the text was taken out.
    buffer.redo();
    EXPECT_EQ(buffer.lines().front(), "x");
    EXPECT_EQ(buffer.selection(), caret(1));
}

TEST(BufferUndo, QuickForwardDeletesAreOneStep) {
    ManualClock clock;
    Buffer buffer = with_text("abcd", clock.clock());
    buffer.set_selection(caret(1));
    buffer.delete_text(Motion::Right);
    clock.now += 500ms;
    buffer.delete_text(Motion::Right);
    EXPECT_EQ(buffer.lines().front(), "ad");
    ASSERT_EQ(buffer.undo_steps().size(), 1u);
    // Forward deletes leave the caret at column 1 and take b, then c, so here the newer text goes
    // behind the older, the opposite of backspacing.
    EXPECT_EQ(buffer.undo_steps().front().removed, "bc");
    buffer.undo();
    EXPECT_EQ(buffer.lines().front(), "abcd");
}

TEST(BufferUndo, TypingElsewhereStartsANewStep) {
    ManualClock clock;
    Buffer buffer = with_text("----", clock.clock());
    buffer.set_selection(caret(1));
    type(buffer, "a", clock);
    // The text is "-a---" with the caret at 2, and this moves it to 5. The next insert comes only
    // 100 ms after the last one, so the change of place alone splits the steps.
    buffer.move_cursor(Motion::LineEnd, false);
    type(buffer, "b", clock);
    EXPECT_EQ(buffer.lines().front(), "-a---b");
    EXPECT_EQ(buffer.undo_steps().size(), 2u);
}

TEST(BufferUndo, PastesNeverMerge) {
    ManualClock clock;
    Buffer buffer(clock.clock());
    type(buffer, "a", clock);
    clock.now += 10ms;
    // Two characters in one insert count as a paste. It does not join the "a" typed 10 ms earlier,
    // and the "d" typed right behind it 100 ms later does not join the paste.
    buffer.insert("bc");
    type(buffer, "d", clock);
    EXPECT_EQ(buffer.lines().front(), "abcd");
    EXPECT_EQ(buffer.undo_steps().size(), 3u);
}

TEST(BufferUndo, UndoRestoresTheReplacedSelection) {
    Buffer buffer = with_text("hello world");
    buffer.set_selection(range(11, 6));  // "world", selected backwards
    buffer.insert("there");
    EXPECT_EQ(buffer.lines().front(), "hello there");
    EXPECT_EQ(buffer.selection(), caret(11));
    buffer.undo();
    EXPECT_EQ(buffer.lines().front(), "hello world");
    // The step remembers the selection with its direction, so the head is back at 6 and not at 11.
    EXPECT_EQ(buffer.selection(), range(11, 6));
    // A new edit empties the redo list.
    buffer.insert("!");
    EXPECT_TRUE(buffer.redo_steps().empty());
}

TEST(BufferEdit, LineBreaksBecomeSpaces) {
    struct Case {
        const char* pasted;
        const char* expected;
    };

    // A CR LF pair is one break and gives one space, while a CR or LF on its own gives one each.
    // "\r\n\r" is therefore a pair and a single CR, two spaces in all.
    const Case cases[] = {
        {"a\r\nb", "a b"},
        {"a\n\nb", "a  b"},
        {"a\rb\n", "a b "},
        {"\r\n\r", "  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted);
        Buffer buffer;
        buffer.insert(c.pasted);
        EXPECT_EQ(buffer.lines(), std::vector<std::string>{c.expected});
    }
}

TEST(BufferEdit, EmptyEditDoesNothing) {
    Buffer buffer = with_text("abc");
    buffer.set_selection(range(0, 3));
    // Nothing is removed and nothing is added, so no undo step appears, and the selection is not
    // pulled to the place of the edit.
    buffer.edit({0, 1}, {0, 1}, "", EditKind::Insertion);
    EXPECT_TRUE(buffer.undo_steps().empty());
    EXPECT_EQ(buffer.selection(), range(0, 3));
}

TEST(BufferSplice, ReplacesAcrossLines) {
    Buffer buffer(std::vector<std::string>{"ab", "cd", "ef"});
    // The cut runs from behind "a" to behind "e", so "a" and "f" remain around the new text.
    // Unlike insert, splice keeps a line feed as a line break. The result is the end of the
    // inserted text, behind the "Y".
    EXPECT_EQ(buffer.splice({0, 1}, {2, 1}, "X\nY"), (Position{1, 1}));
    EXPECT_EQ(buffer.lines(), (std::vector<std::string>{"aX", "Yf"}));
    // Without a line feed the column grows by the characters added, 2 + 2 = 4, although each of
    // them takes two bytes. With line feeds the line grows by their number, 3 + 2 = 5, and the
    // column counts only the text after the last one.
    EXPECT_EQ(end_of({3, 2}, "\u00e9\u00e9"), (Position{3, 4}));
    EXPECT_EQ(end_of({3, 2}, "a\nb\n\u00e9"), (Position{5, 1}));
}

TEST(BufferTarget, Motions) {
    struct Case {
        const char* text;
        std::size_t column;
        Motion motion;
        std::size_t expected;
    };

    // Punctuation is a word of its own: going left, "foo.bar" stops at 4, 3 and 0. Word motions
    // skip blanks first and then a word, so 3 in "one  two" leads to 8. LineStart goes to the
    // first non-blank, or to column 0 when already there; a line of blanks has its first non-blank
    // at its end, 3.
    const Case cases[] = {
        {"abc", 0, Motion::Left, 0},           {"abc", 2, Motion::Left, 1},
        {"abc", 3, Motion::Right, 3},          {"a\u00e9c", 1, Motion::Right, 2},
        {"foo.bar", 7, Motion::WordLeft, 4},   {"foo.bar", 4, Motion::WordLeft, 3},
        {"foo.bar", 3, Motion::WordLeft, 0},   {"  foo", 2, Motion::WordLeft, 0},
        {"one  two", 5, Motion::WordLeft, 0},  {"one  two", 0, Motion::WordRight, 3},
        {"one  two", 3, Motion::WordRight, 8}, {"a, b", 1, Motion::WordRight, 2},
        {"end  ", 3, Motion::WordRight, 5},    {"  abc", 4, Motion::LineStart, 2},
        {"  abc", 2, Motion::LineStart, 0},    {"  abc", 0, Motion::LineStart, 2},
        {"   ", 1, Motion::LineStart, 3},      {"abc", 1, Motion::LineEnd, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" at " << c.column << " motion "
                                        << static_cast<int>(c.motion));
        // The buffer is const: target only computes where a motion would lead from the given
        // position, and the selection plays no part.
        const Buffer buffer = with_text(c.text);
        EXPECT_EQ(buffer.target({0, c.column}, c.motion), (Position{0, c.expected}));
    }
}

TEST(BufferTarget, CrossesLines) {
    const Buffer buffer(std::vector<std::string>{"ab", "cd"});
    EXPECT_EQ(buffer.target({1, 0}, Motion::Left), (Position{0, 2}));
    EXPECT_EQ(buffer.target({0, 2}, Motion::Right), (Position{1, 0}));
    // At the end of a line a word motion stops at the start of the next line and does not run on
    // through "cd".
    EXPECT_EQ(buffer.target({0, 2}, Motion::WordRight), (Position{1, 0}));
    EXPECT_EQ(buffer.target({1, 2}, Motion::Right), (Position{1, 2}));
}

TEST(BufferDelete, LineStartNeverDeletesForwards) {
    struct Case {
        std::size_t caret;
        const char* expected;
    };

    // From column 0 the LineStart motion leads forwards to column 2. Deleting up to that target
    // would eat the blanks ahead of the caret, so delete_text has to leave the line alone in such
    // a case.
    const Case cases[] = {
        {1, "  abc"},  // inside the leading blanks: nothing
        {2, "abc"},    // at the first non-blank: back to the line start
        {4, "  c"},    // after text: back to the first non-blank
        {0, "  abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caret);
        Buffer buffer = with_text("  abc");
        buffer.set_selection(caret(c.caret));
        buffer.delete_text(Motion::LineStart);
        EXPECT_EQ(buffer.lines().front(), c.expected);
    }
}

TEST(BufferDelete, SelectionOrSpanToTheTarget) {
    ManualClock clock;
    Buffer buffer = with_text("one two three", clock.clock());
    buffer.set_selection(range(8, 3));
    // With a selection the motion is ignored: columns 3 to 8, " two ", go, and not one character
    // to the left.
    buffer.delete_text(Motion::Left);
    EXPECT_EQ(buffer.lines().front(), "onethree");
    EXPECT_EQ(buffer.selection(), caret(3));
    // The selection is now empty, so the span from the caret to the motion's target goes, here 3
    // to 8, "three".
    buffer.delete_text(Motion::WordRight);
    EXPECT_EQ(buffer.lines().front(), "one");
    buffer.delete_text(Motion::Right);  // at the end: nothing
    EXPECT_EQ(buffer.lines().front(), "one");
    // Both deletions happened at the same place within the second: one step.
    ASSERT_EQ(buffer.undo_steps().size(), 1u);
    EXPECT_EQ(buffer.undo_steps().front().removed, " two three");
    buffer.undo();
    EXPECT_EQ(buffer.lines().front(), "one two three");
    // A merged step keeps the selection from before its first deletion, not the caret between the
    // two.
    EXPECT_EQ(buffer.selection(), range(8, 3));
}

TEST(BufferMoveCursor, CollapsesOrExtends) {
    Buffer buffer = with_text("abcdef");
    buffer.set_selection(range(1, 4));
    // Without extending, a selection collapses to its edge in the direction of the motion, so the
    // result is 1 and not one step away from the head.
    EXPECT_EQ(buffer.move_cursor(Motion::Left, false), (Position{0, 1}));
    EXPECT_EQ(buffer.selection(), caret(1));

    buffer.set_selection(range(4, 1));
    // The edge is chosen by position and not by role: the head is at 1, yet Right ends at 4, where
    // the anchor is.
    EXPECT_EQ(buffer.move_cursor(Motion::Right, false), (Position{0, 4}));

    buffer.set_selection(caret(3));
    buffer.move_cursor(Motion::Left, true);
    buffer.move_cursor(Motion::Left, true);
    EXPECT_EQ(buffer.selection(), range(3, 1));
    EXPECT_EQ(buffer.caret(), (Position{0, 1}));
    // Extending moves the head alone. It passes the anchor at 3 here, which turns a backward
    // selection into a forward one.
    EXPECT_EQ(buffer.move_cursor(Motion::LineEnd, true), (Position{0, 6}));
    EXPECT_EQ(buffer.selection(), range(3, 6));

    // A word anchor (double click) keeps its far end when extended backwards.
    const Position w0{0, 2};
    const Position w1{0, 4};
    buffer.set_selection(Selection{{w0, w1}, {w0, w1}, SelectUnit::Word});
    buffer.move_cursor(Motion::LineStart, true);
    EXPECT_EQ(buffer.selection(), range(2, 0));
}

TEST(BufferUtf16, EmojiIsTwoUnitsAndOneColumn) {
    Buffer buffer;
    buffer.insert("\U0001F600");
    EXPECT_EQ(buffer.selection(), caret(1));
    EXPECT_EQ(buffer.utf16_selection(), (Buffer::Utf16Selection{{2, 2}, false}));

    buffer = with_text("a\U0001F600b");
    // In UTF-16 units "a" is 0 to 1, the emoji 1 to 3 and "b" 3 to 4, while in columns each takes
    // one.
    EXPECT_EQ(buffer.cols_of_utf16({1, 3}), (std::pair<std::size_t, std::size_t>{1, 2}));
    // An offset inside the surrogate pair takes in the whole character.
    EXPECT_EQ(buffer.cols_of_utf16({2, 99}), (std::pair<std::size_t, std::size_t>{2, 3}));
    const Buffer::Utf16Text covered = buffer.text_for_utf16({0, 2});
    EXPECT_EQ(covered.text, "a\U0001F600");
    // The asked range ended at 2, inside the pair. The returned range reports what the text really
    // covers, so a caller must use it in place of its own.
    EXPECT_EQ(covered.range, (Utf16Range{0, 3}));

    buffer.set_selection(range(3, 1));
    // The range runs from low to high in both directions, and the flag alone tells that the head
    // comes first.
    EXPECT_EQ(buffer.utf16_selection(), (Buffer::Utf16Selection{{1, 4}, true}));
    buffer.set_selection(range(1, 3));
    EXPECT_EQ(buffer.utf16_selection(), (Buffer::Utf16Selection{{1, 4}, false}));
}

TEST(BufferInput, CompositionMarksThenCommits) {
    Buffer buffer = with_text("ab");
    buffer.set_selection(caret(1));
    EXPECT_EQ(buffer.utf16_marked(), std::nullopt);

    // With no range given and nothing marked yet, the text goes in at the selection. An empty Mark
    // marks the new text without choosing a selection inside it.
    buffer.replace_input(std::nullopt, "k", Buffer::Mark{});
    EXPECT_EQ(buffer.lines().front(), "akb");
    EXPECT_EQ(buffer.utf16_marked(), (Utf16Range{1, 2}));

    // The marked text is replaced, and a selection inside it is kept.
    buffer.replace_input(std::nullopt, "\u304b\u306a", Buffer::Mark{Utf16Range{1, 2}});
    EXPECT_EQ(buffer.lines().front(), "a\u304b\u306ab");
    EXPECT_EQ(buffer.utf16_marked(), (Utf16Range{1, 3}));
    // The range inside the Mark counts from the start of the new text, which begins at column 1,
    // so 1 to 2 becomes 2 to 3.
    EXPECT_EQ(buffer.selection(), range(2, 3));

    // No Mark means commit: the marked columns 1 to 3 are replaced once more, the marking ends and
    // the caret stands behind the result.
    buffer.replace_input(std::nullopt, "\u91d1", std::nullopt);
    EXPECT_EQ(buffer.lines().front(), "a\u91d1b");
    EXPECT_EQ(buffer.marked(), std::nullopt);
    EXPECT_EQ(buffer.selection(), caret(2));

    // An explicit range wins over the selection (an accent menu replacing the last letter).
    buffer.replace_input(Utf16Range{2, 3}, "\u00e9", std::nullopt);
    // Units 2 to 3 held the "b" behind the caret, so that letter was replaced although nothing was
    // selected.
    EXPECT_EQ(buffer.lines().front(), "a\u91d1\u00e9");
}

TEST(BufferInput, MarkingNothingAwayFromTheCaretMarksNothing) {
    Buffer buffer = with_text("abcd");
    buffer.set_selection(caret(3));
    // The new text would be marked, but it is empty, so there is no span to mark and no edit to
    // record.
    buffer.replace_input(Utf16Range{1, 1}, "", Buffer::Mark{});
    EXPECT_EQ(buffer.lines().front(), "abcd");
    EXPECT_EQ(buffer.marked(), std::nullopt);
    EXPECT_TRUE(buffer.undo_steps().empty());
}

}  // namespace
}  // namespace vantrel::buffer
