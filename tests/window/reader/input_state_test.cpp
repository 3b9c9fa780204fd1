// Making a text field's state: line breaks, the initial selection, generations.
#include "window/reader/input_state.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using selection::Position;

TEST(InputState, MakeTurnsEachLineBreakIntoASpaceAndSelectsEverything) {
    struct Case {
        const char* text;
        const char* line;
        std::size_t columns;
    };

    const Case cases[] = {
        {"", "", 0},
        {"News", "News", 4},
        {"a\r\nb", "a  b", 4},  // a CR LF pair gives two spaces here
        {"a\nb\rc", "a b c", 5},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", 3},  // columns count characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const InputState state = InputState::make(input_kind::RenameFeed{7}, c.text);
        ASSERT_EQ(state.buffer.lines().size(), 1u);
        EXPECT_EQ(state.text(), c.line);
        const selection::Selection& sel = state.buffer.selection();
        // The anchor is at the start and the head at the end, so the caret stands behind the text
        // and the first key typed replaces all of it.
        EXPECT_EQ(sel.anchor.start, (Position{0, 0}));
        EXPECT_EQ(sel.anchor.end, (Position{0, 0}));
        EXPECT_EQ(sel.head.start, (Position{0, c.columns}));
        EXPECT_EQ(sel.head.end, (Position{0, c.columns}));
        EXPECT_EQ(sel.unit, selection::SelectUnit::Char);
        // The initial text is not an edit. If it were recorded as one, undo in a freshly opened
        // field would empty it.
        EXPECT_TRUE(state.buffer.undo_steps().empty());
        EXPECT_FALSE(state.buffer.marked());
        EXPECT_FALSE(state.cache);
        EXPECT_FALSE(state.busy);
        EXPECT_EQ(state.kind, InputKind{input_kind::RenameFeed{7}});
    }
}

TEST(InputState, TypingReplacesTheWholeTextAndUndoBringsItBack) {
    InputState state = InputState::make(input_kind::RenameFolder{1}, "Old name");
    // The whole text is selected after make, so this single insert both removes the old name and
    // adds the new letter, and one undo reverts both.
    state.buffer.insert("N");
    EXPECT_EQ(state.text(), "N");
    state.buffer.undo();
    EXPECT_EQ(state.text(), "Old name");
}

TEST(InputState, EveryStateHasItsOwnGeneration) {
    const InputState a = InputState::make(input_kind::AddFeed{}, "");
    const InputState b = InputState::make(input_kind::AddFeed{}, "");
    EXPECT_NE(a.generation, 0u);
    // Generations grow with each state made, so two fields of the same kind with the same text can
    // still be told apart. Zero is not given to a state here.
    EXPECT_LT(a.generation, b.generation);
}

TEST(InputState, NothingIsHitBeforeTheFirstPaint) {
    const InputState state = InputState::make(input_kind::Search{}, "text");
    EXPECT_TRUE(state.is_search());
    // A new state has no cache yet, and without a paint there is nothing to measure against. The
    // answer is no position, not column 0, so callers have to handle the empty case.
    EXPECT_FALSE(state.pos_at(10));
}

}  // namespace
}  // namespace vantrel
