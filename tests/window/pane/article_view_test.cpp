// The reading pane's rules as plain functions: widths, spacing, sizes, the image rule, episode
// hosts and the loaded address, run styles with the selection laid over them; and the post
// card's counters and letter tiles.
#include "window/pane/article_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "window/pane/article_text.h"
#include "window/pane/post_card.h"

namespace vantrel {
namespace {

using article_view::RunStyle;
using article_view::StyledRange;
using ::testing::ElementsAre;

text::Block paragraph(std::string text) {
    return text::Block::Text{std::move(text), {}, text::Kind::Paragraph{}, false};
}

text::Block list_item(std::size_t depth) {
    return text::Block::Text{"item", {}, text::Kind::ListItem{"•", depth}, false};
}

// The column is the pane's width up to 760, and a block is 64 narrower than its column but at
// least 40 wide. A pane of 104 gives exactly 104 - 64 = 40, and at 60 the difference would be
// negative, so the lower limit takes over.
TEST(ArticleView, ColumnAndBlockWidths) {
    struct Case {
        float pane;
        float column;
        float block;
    };

    for (const Case& c : {Case{1000, 760, 696}, Case{760, 760, 696}, Case{320, 320, 256},
                          Case{104, 104, 40}, Case{60, 60, 40}}) {
        SCOPED_TRACE(c.pane);
        const auto widths = article_view::column_widths(c.pane);
        EXPECT_EQ(widths.column, c.column);
        EXPECT_EQ(widths.block, c.block);
    }
}

TEST(ArticleView, ListBlocksSitCloserThanEverythingElse) {
    const std::vector<text::Block> blocks = {
        paragraph("a"),
        paragraph("b"),
        list_item(1),
        list_item(2),
        text::Block::Text{"more", {}, text::Kind::ListContinuation{2}, false},
        paragraph("after"),
        text::Block::Rule{},
        list_item(1),
    };
    std::vector<int> gaps;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        gaps.push_back(article_view::block_gap(blocks, i));
    // Each number is the gap above the block at that index, so the first is 0. The 4s belong to
    // indices 3 and 4, where both the block and the one before it are part of a list. The first
    // item after a paragraph or a rule still gets 16.
    EXPECT_THAT(gaps, ElementsAre(0, 16, 16, 4, 4, 16, 16, 16));
}

TEST(ArticleView, HeadingSizesFollowTheArticleTextSize) {
    using article_view::TextMetrics;

    struct Case {
        std::uint8_t level;
        std::uint8_t text_size;
        TextMetrics metrics;
    };

    // The sizes are set for a text size of 15 and scaled by size / 15, then rounded. Level 2 at 18
    // is 19 × 1.2 = 22.8, so 23, and 27 × 1.2 = 32.4, so 32. Level 1 at 12 is 22 × 0.8 = 17.6, so
    // 18. Levels 4 to 6 share one size.
    for (const Case& c : {Case{1, 15, {22, 30}}, Case{2, 15, {19, 27}}, Case{3, 15, {17, 24}},
                          Case{4, 15, {15, 24}}, Case{5, 15, {15, 24}}, Case{6, 15, {15, 24}},
                          Case{2, 18, {23, 32}}, Case{1, 12, {18, 24}}}) {
        SCOPED_TRACE(::testing::Message() << int(c.level) << " at " << int(c.text_size));
        EXPECT_EQ(article_view::heading_metrics(c.level, c.text_size), c.metrics);
    }
    // Body lines scale the same way: 24 × 18 / 15 = 28.8, which rounds up to 29.
    EXPECT_EQ(article_view::body_metrics(18), (TextMetrics{18, 29}));
}

// An image takes its own width, capped at the maximum, and is not enlarged: 200 stays 200 where
// 696 is free. One side of 2 or less is enough to drop it, however long the other side is, while 3
// x 3 is kept.
TEST(ArticleView, ImageWidthRule) {
    struct Case {
        float iw;
        float ih;
        float max;
        std::optional<float> width;
    };

    for (const Case& c : {
             Case{1200, 800, 696, 696},
             Case{1200, 800, 300, 300},
             Case{200, 100, 696, 200},
             Case{1, 1, 696, std::nullopt},
             Case{2, 300, 696, std::nullopt},
             Case{300, 2, 696, std::nullopt},
             Case{3, 3, 696, 3},
             // A size-less SVG is drawn at the full width, not dropped as a spacer.
             Case{0, 0, 696, 696},
         }) {
        SCOPED_TRACE(::testing::Message() << c.iw << " x " << c.ih);
        EXPECT_EQ(article_view::image_width(c.iw, c.ih, c.max), c.width);
    }
    // A width asked for by the page can only lower the limit: 300 wins over 696, but 1000 does not
    // widen it, and no request leaves the available width.
    EXPECT_EQ(article_view::image_max_width(696, 300), 300);
    EXPECT_EQ(article_view::image_max_width(696, 1000), 696);
    EXPECT_EQ(article_view::image_max_width(696, std::nullopt), 696);
}

TEST(ArticleView, EpisodeHostsLoseEveryLeadingWww) {
    struct Case {
        const char* address;
        std::optional<std::string> host;
    };

    for (const Case& c : {
             Case{"https://www.example.com/ep.mp3", "example.com"},
             Case{"https://www.www.a.example/ep.mp3", "a.example"},
             Case{"https://cdn.www.example/ep.mp3", "cdn.www.example"},
             Case{"HTTPS://WWW.Example.COM/x", "example.com"},
             Case{"not an address", std::nullopt},
             Case{"mailto:someone@example.com", std::nullopt},
             Case{"file:///home/me/ep.mp3", std::nullopt},
         }) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(article_view::display_host(c.address), c.host);
    }
}

TEST(ArticleView, CardsSpeakOnlyForTheirOwnAddress) {
    audio::NowPlaying now;
    now.url = "https://a.example/ep.mp3";
    const std::optional loaded = now;
    // The addresses are compared as whole strings, so a query on the end already makes it another
    // episode. With nothing loaded no card matches.
    EXPECT_TRUE(article_view::loaded_episode(loaded, "https://a.example/ep.mp3"));
    EXPECT_FALSE(article_view::loaded_episode(loaded, "https://a.example/ep.mp3?x"));
    EXPECT_FALSE(article_view::loaded_episode(std::nullopt, "https://a.example/ep.mp3"));
}

TEST(ArticleView, RunHighlights) {
    const Theme& palette = theme::light();
    const auto run = [](bool link, bool bold, bool italic, bool code) {
        text::Run made;
        if (link)
            made.link = "https://a.example/";
        made.bold = bold;
        made.italic = italic;
        made.code = code;
        return made;
    };
    const article_view::Underline underline{1, palette.link};

    // A run without link, bold, italic or code gets a default RunStyle, the same value segments
    // puts in the gaps between styled ranges.
    EXPECT_EQ(article_view::highlight(run(false, false, false, false), palette), RunStyle{});
    RunStyle link;
    link.colour = palette.link;
    link.underline = underline;
    EXPECT_EQ(article_view::highlight(run(true, false, false, false), palette), link);
    RunStyle code;
    code.colour = palette.code;
    code.background = palette.surface;
    EXPECT_EQ(article_view::highlight(run(false, false, false, true), palette), code);
    // A link in code: the link's colour and underline on the code's background.
    RunStyle both = link;
    both.background = palette.surface;
    EXPECT_EQ(article_view::highlight(run(true, false, false, true), palette), both);
    RunStyle bold_italic;
    // Bold text is expected in DemiBold, so a change to QFont::Bold would fail here.
    bold_italic.weight = QFont::DemiBold;
    bold_italic.italic = true;
    EXPECT_EQ(article_view::highlight(run(false, true, true, false), palette), bold_italic);
}

TEST(ArticleView, SegmentsSplitAtTheSelectionEdges) {
    const QColor selection(0xB3D4FC);
    RunStyle bold_link;
    bold_link.weight = QFont::DemiBold;
    bold_link.colour = QColor(0x0B62D6);
    bold_link.underline = article_view::Underline{1, QColor(0x0B62D6)};
    RunStyle code;
    code.background = QColor(0xF3F3F5);
    // Ranges are half-open byte ranges in ascending order. They cover 2 to 6 and 8 to 10 of 12
    // bytes, which leaves gaps at 0 to 2, 6 to 8 and 10 to 12.
    const std::vector<StyledRange> pairs = {{{2, 6}, bold_link}, {{8, 10}, code}};
    RunStyle selected;
    selected.background = selection;

    // No selection: the pairs, with plain text in the gaps.
    EXPECT_THAT(article_view::segments(12, pairs, std::nullopt, selection),
                ElementsAre(StyledRange{{0, 2}, {}}, StyledRange{{2, 6}, bold_link},
                            StyledRange{{6, 8}, {}}, StyledRange{{8, 10}, code},
                            StyledRange{{10, 12}, {}}));

    // Half of the bold link selected: both halves keep weight, colour and underline; the
    // selected half and the code under the selection change only their background.
    RunStyle link_selected = bold_link;
    link_selected.background = selection;
    RunStyle code_selected = code;
    code_selected.background = selection;
    // The selection from 4 to 9 cuts the link at 4 and the code at 9, so five segments become
    // seven. Together they still cover 0 to 12 without a hole or an overlap, and the plain gap
    // from 6 to 8 gets a background and nothing else.
    EXPECT_THAT(article_view::segments(12, pairs, text::ByteRange{4, 9}, selection),
                ElementsAre(StyledRange{{0, 2}, {}}, StyledRange{{2, 4}, bold_link},
                            StyledRange{{4, 6}, link_selected}, StyledRange{{6, 8}, selected},
                            StyledRange{{8, 9}, code_selected}, StyledRange{{9, 10}, code},
                            StyledRange{{10, 12}, {}}));

    // Everything selected, and a text without runs.
    EXPECT_THAT(article_view::segments(5, {}, text::ByteRange{0, 5}, selection),
                ElementsAre(StyledRange{{0, 5}, selected}));
    // An empty text gives no segments at all, not one segment of zero length.
    EXPECT_THAT(article_view::segments(0, {}, std::nullopt, selection), ElementsAre());
}

Article article_with(std::string title, std::vector<text::Block> blocks) {
    Article article;
    article.title = std::move(title);
    article.blocks = std::move(blocks);
    return article;
}

TEST(ArticleView, SelectedRangeOfEachPiece) {
    Article article = article_with("Title", {paragraph("first"), paragraph("second")});
    // Anchor and head are each a pair of points, and a point is a piece number and a byte offset.
    // Piece 0 is the title and block i is piece i + 1, so this runs from byte 2 of "Title" to byte
    // 3 of "second".
    article.selection = {{{0, 2}, {0, 2}}, {{2, 3}, {2, 3}}};
    EXPECT_EQ(article_view::selected_range(article, 0, 5), std::nullopt) << "no unit, no selection";

    article.drag_unit = selection::SelectUnit::Char;
    // The last argument is the piece's length, which closes the range when the selection goes on
    // into the next piece: 2 to 5 in the title, all of "first", then 0 to 3 in "second". Piece 3
    // lies past the end of the selection and gets nullopt.
    EXPECT_EQ(article_view::selected_range(article, 0, 5), (text::ByteRange{2, 5}));
    EXPECT_EQ(article_view::selected_range(article, 1, 5), (text::ByteRange{0, 5}));
    EXPECT_EQ(article_view::selected_range(article, 2, 6), (text::ByteRange{0, 3}));
    EXPECT_EQ(article_view::selected_range(article, 3, 6), std::nullopt);
    // Dragged backwards, the same range.
    std::swap(article.selection.anchor, article.selection.head);
    EXPECT_EQ(article_view::selected_range(article, 0, 5), (text::ByteRange{2, 5}));
    // A caret selects nothing.
    article.selection = {{{1, 2}, {1, 2}}, {{1, 2}, {1, 2}}};
    EXPECT_EQ(article_view::selected_range(article, 1, 5), std::nullopt);
}

// The literal is cut in two after \x80 because a hex escape takes in every hex digit that follows
// it, and the letter b would count as one.
TEST(ArticleView, BytesAndUtf16PositionsMapBothWays) {
    // a é 😀 b and a line feed: bytes 0, 1-2, 3-6, 7, 8; UTF-16 units 0, 1, 2-3 (a surrogate
    // pair), 4, 5; both end at 9 and 6.
    const Utf16Map map(
        "a\xC3\xA9\xF0\x9F\x98\x80"
        "b\n");
    EXPECT_EQ(map.utf16_length(), 6);

    struct ToUtf16 {
        std::size_t byte;
        int utf16;
    };

    // A byte inside a character maps to that character's start: byte 2 is the second half of é and
    // gives 1, byte 5 is inside the emoji and gives 2. A byte past the end is held at the length,
    // so 50 gives 6.
    for (const ToUtf16& c :
         {ToUtf16{0, 0}, ToUtf16{1, 1}, ToUtf16{2, 1}, ToUtf16{3, 2}, ToUtf16{5, 2}, ToUtf16{7, 4},
          ToUtf16{8, 5}, ToUtf16{9, 6}, ToUtf16{50, 6}}) {
        SCOPED_TRACE(c.byte);
        EXPECT_EQ(map.to_utf16(c.byte), c.utf16);
    }

    struct ToByte {
        int utf16;
        std::size_t byte;
    };

    // Unit 3 is the second half of the surrogate pair and goes back to byte 3, where the emoji
    // starts, so no result splits a character. Positions of -1 and 99 are held at 0 and 9.
    for (const ToByte& c : {ToByte{-1, 0}, ToByte{0, 0}, ToByte{2, 3}, ToByte{3, 3}, ToByte{4, 7},
                            ToByte{6, 9}, ToByte{99, 9}}) {
        SCOPED_TRACE(c.utf16);
        EXPECT_EQ(map.to_byte(c.utf16), c.byte);
    }
    // An ill-formed byte stands for one unit of its own.
    const Utf16Map broken("a\xFFz");
    EXPECT_EQ(broken.utf16_length(), 3);
    // The bad byte takes up unit 1, so z is unit 2 and still maps to byte 2. Skipping the bad byte
    // would shift everything after it.
    EXPECT_EQ(broken.to_byte(2), 2u);
}

TEST(PostCard, CountTexts) {
    struct Case {
        std::uint64_t count;
        const char* text;
    };

    // Counts are cut, not rounded: 1250 is 1.2K and 999999 is 999K rather than 1M. One decimal
    // shows below ten of a unit and is left out when it is zero, so 1049 is 1K and 10500 is 10K. B
    // is the largest unit, which is why the maximum value keeps eleven digits before it.
    for (const Case& c : {
             Case{0, "0"},
             Case{999, "999"},
             Case{1000, "1K"},
             Case{1049, "1K"},
             Case{1250, "1.2K"},
             Case{9999, "9.9K"},
             Case{10000, "10K"},
             Case{10500, "10K"},
             Case{999999, "999K"},
             Case{1000000, "1M"},
             Case{1500000, "1.5M"},
             Case{1000000000, "1B"},
             Case{2000000000, "2B"},
             Case{UINT64_MAX, "18446744073B"},
         }) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(post_card::count_text(c.count), c.text);
    }
}

TEST(PostCard, LetterTiles) {
    // h = h × 31 + byte over the name's bytes, modulo 6.
    EXPECT_EQ(post_card::tile_colour(""), QColor(0x5B6EE1));
    EXPECT_EQ(post_card::tile_colour("A"), QColor(0x2B8FB3));   // 65 % 6 = 5
    // 97 × 31 + 98 = 3105, and 3105 - 517 × 6 = 3.
    EXPECT_EQ(post_card::tile_colour("ab"), QColor(0xC9822B));  // 3105 % 6 = 3
    EXPECT_EQ(post_card::tile_colour("Ann Lee"), post_card::tile_colour("Ann Lee"));

    struct Case {
        const char* name;
        const char* letter;
    };

    // The tile shows the first character in upper case, and upper case can be longer than what it
    // came from: ß becomes SS and ŉ becomes two characters. The emoji is two UTF-16 units and has
    // to stay whole. An empty name falls back to a question mark.
    for (const Case& c :
         {Case{"", "?"}, Case{"ann", "A"}, Case{"Zoë", "Z"}, Case{"élan", "É"}, Case{"ßeta", "SS"},
          Case{"ŉ", "ʼN"}, Case{"日本", "日"}, Case{"😀 smile", "😀"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(post_card::tile_letter(c.name), c.letter);
    }
}

}  // namespace
}  // namespace vantrel
