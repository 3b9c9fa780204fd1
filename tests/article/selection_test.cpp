// Selection units of text fields and of the article.
#include "article/selection.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "article/article_selection.h"
#include "article/text.h"

namespace vantrel {
namespace {

using selection::CharClass;
using selection::SelectUnit;

// Letters and digits of different scripts, number forms such as a fraction or a Roman numeral, and
// the underscore all count as word characters. No-break and ideographic spaces are spaces like the
// ASCII ones, while punctuation, currency signs and emoji fall into the remaining class.
TEST(CharClass, FollowsUnicodeProperties) {
    struct Case {
        char32_t c;
        CharClass expected;
    };

    const Case cases[] = {
        {U'a', CharClass::Word},           {U'Z', CharClass::Word},
        {U'7', CharClass::Word},           {U'_', CharClass::Word},
        {U'\u00e9', CharClass::Word},      {U'\u0416', CharClass::Word},
        {U'\u4e2d', CharClass::Word},      {U'\u0663', CharClass::Word},
        {U'\u00bd', CharClass::Word},      {U'\u2163', CharClass::Word},
        {U' ', CharClass::Space},          {U'\t', CharClass::Space},
        {U'\u00a0', CharClass::Space},     {U'\u3000', CharClass::Space},
        {U',', CharClass::Other},          {U'.', CharClass::Other},
        {U'-', CharClass::Other},          {U'$', CharClass::Other},
        {U'\U0001F600', CharClass::Other},
    };
    for (const Case& c : cases) {
        // The cast prints the code point as a number; since C++20, a char32_t cannot be written to
        // a narrow stream directly.
        SCOPED_TRACE(static_cast<unsigned>(c.c));
        EXPECT_EQ(selection::char_class(c.c), c.expected);
    }
}

// Counts below two select by character, and counts above three stay at the line instead of
// starting over.
TEST(SelectUnit, FromClickCount) {
    EXPECT_EQ(selection::unit_for_clicks(0), SelectUnit::Char);
    EXPECT_EQ(selection::unit_for_clicks(1), SelectUnit::Char);
    EXPECT_EQ(selection::unit_for_clicks(2), SelectUnit::Word);
    EXPECT_EQ(selection::unit_for_clicks(3), SelectUnit::Line);
    EXPECT_EQ(selection::unit_for_clicks(7), SelectUnit::Line);
}

// The range is counted in characters and its end is exclusive: 1 to 3 takes the second and third
// characters, which are bytes 1 to 5. An end past the text is cut back to it, and a start at the
// end or after the range's own end gives an empty string.
TEST(SliceChars, CutsAtCharacterBoundaries) {
    const std::string text = "a\u00e9\u4e2d\U0001F600z";  // 5 characters, 11 bytes
    EXPECT_EQ(selection::slice_chars(text, 1, 3), "\u00e9\u4e2d");
    EXPECT_EQ(selection::slice_chars(text, 3, 4), "\U0001F600");
    EXPECT_EQ(selection::slice_chars(text, 3, 99), "\U0001F600z");
    EXPECT_EQ(selection::slice_chars(text, 0, 5), text);
    EXPECT_EQ(selection::slice_chars(text, 5, 9), "");
    EXPECT_EQ(selection::slice_chars(text, 3, 2), "");
    EXPECT_EQ(selection::slice_chars("", 0, 3), "");
}

using selection::Position;
using FieldSpan = selection::Span<Position>;

// Columns count characters and the end of a span is exclusive. A word is the run of characters of
// one kind around the column: column 10 is the "t" of the accented word, which gives 9 to 12. A
// line runs to the start of the next one and so takes in its line feed, except for the last, which
// has none. A line number that does not exist comes back unchanged as an empty span.
TEST(FieldUnitAt, CharWordAndLine) {
    const std::vector<std::string> lines = {"foo_b4r, \u00e9t\u00e9  end", "next", ""};

    struct Case {
        std::size_t line;
        std::size_t column;
        SelectUnit unit;
        FieldSpan expected;
    };

    const Case cases[] = {
        {0, 3, SelectUnit::Char, {{0, 3}, {0, 3}}},
        {0, 2, SelectUnit::Word, {{0, 0}, {0, 7}}},  // letters, underscore and digits
        {0, 7, SelectUnit::Word, {{0, 7}, {0, 8}}},  // the comma alone
        {0, 8, SelectUnit::Word, {{0, 8}, {0, 9}}},  // the space after it
        {0, 10, SelectUnit::Word, {{0, 9}, {0, 12}}},
        {0, 13, SelectUnit::Word, {{0, 12}, {0, 14}}},  // a run of spaces
        {0, 99, SelectUnit::Word, {{0, 14}, {0, 17}}},  // past the end: the last word
        {0, 5, SelectUnit::Line, {{0, 0}, {1, 0}}},
        {1, 2, SelectUnit::Line, {{1, 0}, {2, 0}}},
        {2, 0, SelectUnit::Line, {{2, 0}, {2, 0}}},
        {2, 4, SelectUnit::Word, {{2, 0}, {2, 0}}},  // empty line
        {5, 3, SelectUnit::Word, {{5, 3}, {5, 3}}},  // no such line
        {5, 3, SelectUnit::Line, {{5, 3}, {5, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.line << ':' << c.column << " unit " << static_cast<int>(c.unit));
        EXPECT_EQ(selection::unit_at(lines, c.line, c.column, c.unit), c.expected);
    }
}

TEST(FieldUnitAt, TripleClickOnTheOnlyLineStopsAtItsEnd) {
    const std::vector<std::string> lines = {"h\u00e9llo"};
    // With no next line to run to, the span ends at column 5: five characters, though the text has
    // six bytes.
    EXPECT_EQ(selection::unit_at(lines, 0, 2, SelectUnit::Line), (FieldSpan{{0, 0}, {0, 5}}));
}

// A selection holds two spans, the anchor and the head, and its text runs from the earlier start
// to the later end. Their order therefore does not matter.
TEST(FieldSelectionText, SameTextInEitherDirection) {
    const std::vector<std::string> lines = {"first \u00e9 line", "second"};
    const FieldSpan a = {{0, 6}, {0, 6}};
    const FieldSpan b = {{1, 3}, {1, 3}};
    const selection::Selection forwards{a, b, SelectUnit::Char};
    const selection::Selection backwards{b, a, SelectUnit::Char};
    EXPECT_EQ(forwards.text(lines), "\u00e9 line\nsec");
    EXPECT_EQ(backwards.text(lines), "\u00e9 line\nsec");

    // A word anchor stays selected while the head moves before it.
    const selection::Selection word{{{0, 6}, {0, 7}}, {{0, 0}, {0, 5}}, SelectUnit::Word};
    EXPECT_EQ(word.text(lines), "first \u00e9");

    // An end past the last line adds one line feed.
    const selection::Selection all{{{1, 0}, {2, 0}}, {{1, 0}, {2, 0}}, SelectUnit::Line};
    EXPECT_EQ(all.text(lines), "second\n");

    // Both ends are the same empty span, so nothing lies between them.
    const selection::Selection caret{a, a, SelectUnit::Char};
    EXPECT_TRUE(caret.empty());
    EXPECT_EQ(caret.text(lines), "");
}

using article_selection::Piece;
using ArticleSpan = article_selection::Span;

// The title has id 0 and the block at index i has id i + 1. The rule at index 1 yields no piece
// but still uses up id 2, so the third block keeps id 3 and an id can be traced back to its block.
TEST(ArticlePieces, TitleThenTextBlocksByIndex) {
    std::vector<text::Block> blocks;
    blocks.emplace_back(text::Block::Text{"first", {}, {}, false});
    blocks.emplace_back(text::Block::Rule{});
    blocks.emplace_back(text::Block::Text{"third", {}, {}, false});
    const auto pieces = article_selection::pieces("Title", blocks);
    // The checks below index up to the third piece, so a shorter list has to stop the test here.
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].id, 0u);
    EXPECT_EQ(pieces[0].text, "Title");
    EXPECT_EQ(pieces[1].id, 1u);
    EXPECT_EQ(pieces[1].text, "first");
    EXPECT_EQ(pieces[2].id, 3u);
    EXPECT_EQ(pieces[2].text, "third");
}

TEST(ArticleUnitAt, WordsLinesAndCarets) {
    // "été, x" in bytes: é(0-1) t(2) é(3-4) ,(5) space(6) x(7)
    const std::vector<Piece> pieces = {{0, "\u00e9t\u00e9, x"}, {2, ""}, {3, "one two"}};

    struct Case {
        std::size_t piece;
        std::size_t offset;
        SelectUnit unit;
        ArticleSpan expected;
    };

    // Offsets count bytes here, unlike the columns of a text field. A line is the whole piece with
    // no line feed, so the first piece gives 0 to 8. Offset 4 lies inside the second accented
    // letter and goes back to 3 before the word around it is taken, which gives 0 to 5.
    const Case cases[] = {
        {0, 2, SelectUnit::Word, {{0, 0}, {0, 5}}},
        {0, 5, SelectUnit::Word, {{0, 5}, {0, 6}}},
        {0, 8, SelectUnit::Word, {{0, 7}, {0, 8}}},   // at the end: the last word
        {0, 50, SelectUnit::Word, {{0, 7}, {0, 8}}},  // past the end
        {3, 7, SelectUnit::Word, {{3, 4}, {3, 7}}},
        {0, 3, SelectUnit::Line, {{0, 0}, {0, 8}}},
        {0, 3, SelectUnit::Char, {{0, 3}, {0, 3}}},
        {2, 0, SelectUnit::Word, {{2, 0}, {2, 0}}},  // empty piece
        {1, 4, SelectUnit::Word, {{1, 4}, {1, 4}}},  // no such piece, whatever the unit
        {1, 4, SelectUnit::Line, {{1, 4}, {1, 4}}},
        {9, 0, SelectUnit::Char, {{9, 0}, {9, 0}}},
        // Offsets inside a character snap back to its start.
        {0, 1, SelectUnit::Char, {{0, 0}, {0, 0}}},
        {0, 4, SelectUnit::Char, {{0, 3}, {0, 3}}},
        {0, 4, SelectUnit::Word, {{0, 0}, {0, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.piece << ':' << c.offset << " unit " << static_cast<int>(c.unit));
        EXPECT_EQ(article_selection::unit_at(pieces, c.piece, c.offset, c.unit), c.expected);
    }
}

// The first piece is cut from its start offset, the last up to its end offset, and pieces between
// them come whole. "The title" from byte 4 leaves "title", and the first 6 bytes of the last piece
// are "Second". Id 2 does not exist and adds nothing.
TEST(ArticleSlices, FromTitleTailToParagraphHead) {
    const std::vector<Piece> pieces = {
        {0, "The title"}, {1, "First paragraph."}, {3, "Second one."}};
    const ArticleSpan anchor = {{0, 4}, {0, 4}};
    const ArticleSpan head = {{3, 6}, {3, 6}};
    const std::vector<std::string_view> expected = {"title", "First paragraph.", "Second"};
    EXPECT_EQ(article_selection::slices(pieces, {anchor, head}), expected);
    // Swapping anchor and head gives the same slices in document order.
    EXPECT_EQ(article_selection::slices(pieces, {head, anchor}), expected);

    // A caret gives no slices at all, not one empty slice.
    EXPECT_TRUE(article_selection::slices(pieces, {anchor, anchor}).empty());
    // An end offset past the text is clamped.
    EXPECT_EQ(article_selection::slices(pieces, {{{1, 6}, {1, 6}}, {{1, 99}, {1, 99}}}),
              (std::vector<std::string_view>{"paragraph."}));
}

TEST(ArticleSlices, NeverCutInsideACharacter) {
    // "aé€b": a(0) é(1-2) €(3-5) b(6)
    const std::vector<Piece> pieces = {{1, "a\u00e9\u20acb"}};
    // Returns the first slice as a string, or an empty string when there is none, so the checks
    // below accept either form of an empty result.
    const auto cut = [&](std::size_t from, std::size_t to) {
        const auto got =
            article_selection::slices(pieces, {{{1, from}, {1, from}}, {{1, to}, {1, to}}});
        return got.empty() ? std::string() : std::string(got.front());
    };
    // Both ends go back to the start of the character they fall in: 2 becomes 1 and 5 becomes 3,
    // which leaves bytes 1 and 2.
    EXPECT_EQ(cut(2, 5), "\u00e9");
    EXPECT_EQ(cut(1, 4), "\u00e9");
    // The start goes back from 4 to 3, so the whole euro sign is included; 7 is the end of the
    // text and stays.
    EXPECT_EQ(cut(4, 7), "\u20acb");
    EXPECT_EQ(cut(2, 2), "");
    // Both offsets lie inside the euro sign and go back to 3, so the range becomes empty.
    EXPECT_EQ(cut(4, 5), "");
}

}  // namespace
}  // namespace vantrel
