// The open article's rules the Reader's commands follow: the hit test and what Copy and Select
// All take.
#include "window/reader/open_article.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantrel {
namespace {

using article_selection::Position;
using ::testing::Optional;

text::Block paragraph(std::string text) {
    return text::Block::Text{std::move(text), {}, text::Kind::Paragraph{}, false};
}

Article article_with(std::string title, std::vector<text::Block> blocks) {
    Article article;
    article.title = std::move(title);
    article.blocks = std::move(blocks);
    return article;
}

TEST(OpenArticle, PositionAtWalksTheTextsByHeight) {
    using open_article::LaidOutPiece;
    const std::vector<LaidOutPiece> texts = {
        {0, 0, 30, 10},
        {2, 40, 90, 50},
        {3, 100, 120, 7},
    };
    // The hit test of entry i answers 100 + i, so its use shows.
    const auto hit = [](std::size_t i) {
        return 100 + i;
    };

    struct Case {
        float y;
        Position position;
    };

    for (const Case& c : {
             Case{-5, {0, 0}},     // above everything: the start of the title
             Case{0, {0, 100}},    // the top edge belongs to the text
             Case{30, {0, 100}},   // and so does the bottom edge
             Case{35, {2, 0}},     // in a gap: the start of the text below
             Case{60, {2, 101}},   //
             Case{110, {3, 102}},  //
             Case{500, {3, 7}},    // below the article: the end of its last text
         }) {
        SCOPED_TRACE(c.y);
        EXPECT_THAT(open_article::position_at(texts, c.y, hit), Optional(c.position));
    }
    EXPECT_EQ(open_article::position_at({}, 10, hit), std::nullopt);
}

TEST(OpenArticle, CopyTexts) {
    Article article =
        article_with("Title", {paragraph("First paragraph."),
                               text::Block::Image{"https://a.example/a.png", "A", {}, {}},
                               paragraph("Second one."), text::Block::Rule{}});
    EXPECT_EQ(open_article::copy_text(article), std::nullopt) << "no selection";

    // A triple click selects a whole paragraph: its text, no line feed after it.
    const auto pieces = article_selection::pieces(article.title, article.blocks);
    const auto line = article_selection::unit_at(pieces, 3, 4, selection::SelectUnit::Line);
    article.selection = {line, line};
    article.drag_unit = selection::SelectUnit::Line;
    EXPECT_THAT(open_article::copy_text(article), Optional(std::string("Second one.")));

    // Select All: the title, then the texts, joined with line feeds; the image is skipped.
    article.selection = open_article::select_all(article);
    article.drag_unit = selection::SelectUnit::Char;
    EXPECT_THAT(open_article::copy_text(article),
                Optional(std::string("Title\nFirst paragraph.\nSecond one.")));

    // An empty selection copies nothing.
    const article_selection::Span caret{{1, 3}, {1, 3}};
    article.selection = {caret, caret};
    EXPECT_EQ(open_article::copy_text(article), std::nullopt);
}

}  // namespace
}  // namespace vantrel
