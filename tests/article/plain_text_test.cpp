// Plain-text helpers: paragraphs, plain text, snippets, one-line titles, word collapsing, first
// images, image sources and audio addresses.
#include "article/plain_text.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "article/text.h"
#include "vantrel/base/utf8.h"
#include "vantrel/url/url.h"

namespace vantrel::text {
namespace {

// The largest size stands for no limit: no text can reach it, so cases that pass it test the
// joining of words without the cut.
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// Words are joined by single spaces until the next one would take the length over the limit; an
// ellipsis then marks the cut and is not counted itself. "a b c" with limit 4 keeps "a b" (3
// characters), because " c" would make 5. The first word stays whole even when it is longer than
// the limit, so "abcdef gh" with limit 3 gives "abcdef" and the ellipsis, while "abcdef" alone has
// nothing cut and gets none.
TEST(CollapseWhitespace, JoinsWordsAndCutsBeforeTheLimit) {
    struct Case {
        const char* text;
        std::size_t limit;
        const char* expected;
    };

    const Case cases[] = {
        {"a b c", 3, "a b\u2026"},
        {"a b c", 5, "a b c"},
        {"a b c", 4, "a b\u2026"},
        {"abcdef gh", 3, "abcdef\u2026"},
        {"abcdef", 3, "abcdef"},
        {"a b", 0, "a\u2026"},
        {"a", 0, "a"},
        {"", 10, ""},
        {" \t\n\u00a0\u3000 ", 10, ""},
        {"\t a\u00a0\u00a0b \n c\u2029", kNoLimit, "a b c"},
        {"  lead and trail  ", kNoLimit, "lead and trail"},
        // Lengths count characters: "ééé ééé" is 7 characters in 13 bytes.
        {"\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9", 7, "\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9"},
        {"\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9", 6, "\u00e9\u00e9\u00e9\u2026"},
        {"\U0001F600 \U0001F600", 3, "\U0001F600 \U0001F600"},
    };
    for (const Case& c : cases) {
        // Several cases share a text and differ only in the limit, so a failure message needs both
        // to point at one case.
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" limit " << c.limit);
        EXPECT_EQ(collapse_whitespace(c.text, c.limit), c.expected);
    }
}

// A new entry starts where blocks are set apart, as between a heading and a list. A line break or
// the border between two list items stays inside the entry as a line feed, hence "a\nb" for the
// list. Blocks that hold only white space give no entry, and however many breaks lie between two
// paragraphs, no empty one appears.
TEST(Paragraphs, SplitsAtBlankLinesOnly) {
    struct Case {
        const char* html;
        std::vector<std::string> expected;
    };

    const Case cases[] = {
        {"", {}},
        {"<p> </p><div>\n</div>", {}},
        {"<p>one</p><p>two</p>", {"one", "two"}},
        {"<p>one</p>\n\n\n<br><br><br><p>two</p>", {"one", "two"}},
        {"line<br>break", {"line\nbreak"}},
        {"<p>\u00a0 padded \u3000</p>", {"padded"}},
        {"<h1>Title</h1><ul><li>a</li><li>b</li></ul>", {"Title", "a\nb"}},
        {"<p>a <a href=\"https://e.com/\">link</a> and <em>em</em></p>", {"a link and em"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(paragraphs(c.html), c.expected);
    }
}

// However deep or misnested the markup, the text is the document's text: never its markup.
TEST(Paragraphs, DeepMarkupGivesItsTextWithoutTags) {
    // The first paragraph is closed, so it must stay an entry of its own however deep the nesting
    // after it goes.
    std::string deep = "<p>Intro</p>";
    for (int i = 0; i < 5000; ++i)
        deep += "<div>";
    // None of the 5000 div elements is closed: the end of the input has to end them, and the bold
    // tag must not split the words.
    deep += "Deep <b>text</b>";
    EXPECT_EQ(paragraphs(deep), (std::vector<std::string>{"Intro", "Deep text"}));
    // The two paragraphs make 15 characters, well under the snippet's limit, so no ellipsis
    // follows.
    EXPECT_EQ(snippet(deep), "Intro Deep text");

    std::string misnested;
    // Each round closes the link while the bold element opened inside it is still open. An HTML
    // parser repairs this by opening the bold again for the "c".
    for (int i = 0; i < 5000; ++i)
        misnested += "<a href=\"x\">a<b>b</a>c</b>";
    const std::string text = plain_text(misnested);
    // Each round holds three letters, so 5000 rounds give 15000 bytes: no letter is lost or
    // doubled, and no separator comes between them.
    EXPECT_EQ(text.size(), 15000u);
    EXPECT_EQ(text.find('<'), std::string::npos);
}

// Audio and video hold fallback text for players that cannot play them, which the article
// does not show either.
TEST(PlainText, LeavesOutMediaFallbackText) {
    const char* const html =
        "<p>Show notes</p><audio controls><source src=\"https://e.com/1.mp3\">Your browser does "
        "not support the audio element.</audio><video src=\"https://e.com/1.mp4\">Your browser "
        "does not support the video tag.</video>";
    EXPECT_EQ(plain_text(html), "Show notes");
    EXPECT_EQ(snippet(html), "Show notes");
}

TEST(PlainText, JoinsParagraphsWithLineFeeds) {
    // A paragraph border and a line break both come out as one line feed, so the result no longer
    // tells them apart.
    EXPECT_EQ(plain_text("<h1>T</h1><p>a<br>b</p><p>c</p>"), "T\na\nb\nc");
    // References are decoded and the image adds nothing, not even its alternative text. The space
    // before the image then ends the text and is trimmed.
    EXPECT_EQ(plain_text("<p>caf&eacute; &amp; <img alt=\"cake\" src=\"c.png\"></p>"),
              "caf\u00e9 & cake");
    EXPECT_EQ(plain_text("<script>x()</script>"), "");
    // The template's content is left out, and no empty line stays behind in its place.
    EXPECT_EQ(plain_text("<p>a</p><template><p>t</p></template><p>b</p>"), "a\nb");
}

TEST(Snippet, JoinsParagraphsWithSpacesAndLimitsCharacters) {
    // Paragraph borders and line breaks both turn into single spaces, which keeps a snippet on one
    // line.
    EXPECT_EQ(snippet("<p>one</p><p>two<br>three</p>"), "one two three");

    std::string html = "<p>";
    // A hundred words joined by spaces would be 499 characters, so the snippet has to cut.
    for (int i = 0; i < 100; ++i)
        html += "word ";
    html += "</p>";
    const std::string ascii = snippet(html);
    EXPECT_EQ(utf8::count(ascii), 200u);  // 40 words: 199 characters, then the ellipsis
    // The cut falls between words, and the ellipsis follows the last one without a space.
    EXPECT_TRUE(ascii.ends_with("word\u2026"));

    // Two-byte characters: a byte count would stop after 40 words instead of 67.
    std::string wide = "<p>";
    for (int i = 0; i < 100; ++i)
        wide += "\u00e9\u00e9 ";
    wide += "</p>";
    std::string expected;
    // 67 words of two characters and 66 spaces make exactly 200 characters, which still fits; a
    // 68th word would make 203.
    for (int i = 0; i < 67; ++i)
        expected += i == 0 ? "\u00e9\u00e9" : " \u00e9\u00e9";
    expected += "\u2026";
    const std::string got = snippet(wide);
    EXPECT_EQ(got, expected);
    // The ellipsis comes on top of the 200 characters, which gives the upper bound of 201 that the
    // corpus test also uses.
    EXPECT_EQ(utf8::count(got), 201u);
}

// Tags vanish, references are decoded and block borders become spaces. In "1 < 2" the sign is
// followed by a space, so by HTML's rules it opens no tag and stays as text.
TEST(InlineText, OneLineWithMarkupAndReferencesResolved) {
    struct Case {
        const char* text;
        const char* expected;
    };

    const Case cases[] = {
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"  Two  spaces \t here  ", "Two spaces here"},
        {"<b>Bold</b> and <i>slanted</i>", "Bold and slanted"},
        {"<p>two</p><p>paragraphs</p>", "two paragraphs"},
        {"1 < 2", "1 < 2"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(inline_text(c.text), c.expected);
    }
}

TEST(InlineText, PlainTitlesBypassTheRenderer) {
    // A NUL is dropped or replaced by the HTML parser; a plain title keeps it.
    const std::string title("a\0b  c", 6);
    // Both strings need an explicit length, because a literal converted without one would end at
    // the NUL. The two spaces still collapse into one, which turns 6 bytes into 5.
    EXPECT_EQ(inline_text(title), std::string("a\0b c", 5));
}

// Text that skips the renderer still comes out as valid UTF-8: each ill-formed sequence is one
// U+FFFD, counted as one character.
TEST(InlineText, IllFormedUtf8BecomesReplacementCharacters) {
    // E9 announces a three-byte sequence but a space follows, so the byte stands alone as
    // ill-formed. The spaces after it still collapse.
    EXPECT_EQ(inline_text("caf\xE9  au lait"), "caf\uFFFD au lait");
    // F0 9F 98 is the start of a four-byte character that breaks off, and counts as one sequence.
    // C0 can never begin a character, so C0 and AF are replaced separately.
    EXPECT_EQ(inline_text("\xF0\x9F\x98 x\xC0\xAF"), "\uFFFD x\uFFFD\uFFFD");
    // Two replacement characters, a space and "a" make exactly 4 characters, though they take 8
    // bytes; " b" would make 6.
    EXPECT_EQ(collapse_whitespace("\xFF\xFE a b", 4), "\uFFFD\uFFFD a\u2026");
    // These bytes would encode a surrogate, which UTF-8 forbids. A0 may not follow ED, so each of
    // the three bytes is replaced by itself.
    EXPECT_EQ(collapse_whitespace("ok\xED\xA0\x80", kNoLimit), "ok\uFFFD\uFFFD\uFFFD");
}

// Only the extension at the end of the path counts, in either letter case. A query or fragment
// after it does no harm, but a file name inside the query does not make an address audio, nor does
// an extension in an earlier path segment. Relative addresses are refused even when they end in a
// listed extension.
TEST(IsAudioUrl, LooksAtThePathExtension) {
    struct Case {
        const char* url;
        bool audio;
    };

    const Case cases[] = {
        {"https://e.com/show/ep1.MP3?token=1#t=10", true},
        {"https://e.com/a.m4a", true},
        {"http://e.com/a.aac", true},
        {"https://e.com/a.ogg", true},
        {"https://e.com/a.oga", true},
        {"https://e.com/a.wav", true},
        {"https://e.com/a.opus", true},
        {"https://e.com/a.FLAC", true},
        {"https://e.com/a.mp3/download", false},
        {"https://e.com/a.mp4", false},
        {"https://e.com/mp3", false},
        {"https://e.com/a?file=b.mp3", false},
        {"/relative/a.mp3", false},
        {"a.mp3", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_audio_url(c.url), c.audio);
    }
}

// A post embed with two pictures, an avatar and a photo. first_image must ignore both, while
// image_sources must collect both. The attribute is in single quotes because its JSON value
// contains double ones.
constexpr const char* kTweet =
    R"(<div class="twitter-embed" data-attrs='{"url":"https://x.com/a/status/1",)"
    R"("profile_image_url":"https://pbs.example/avatar.jpg",)"
    R"("photos":[{"img_url":"https://pbs.example/photo.jpg"}]}'></div>)";

TEST(FirstImage, FirstImageOrEmbedImageNeverAPost) {
    const auto base = url::parse("https://example.com/posts/1");
    // The base is dereferenced below, so the test has to stop here if it did not parse.
    ASSERT_TRUE(base.has_value());
    EXPECT_EQ(first_image("<p>text</p><img src=\"/a.png\"><img src=\"/b.png\">", &*base),
              "https://example.com/a.png");
    // An embed card without an image is passed over.
    EXPECT_EQ(first_image("<iframe src=\"https://frames.example/embed\"></iframe>"
                          "<img src=\"https://example.com/second.png\">",
                          nullptr),
              "https://example.com/second.png");
    // A video's poster counts as its picture. It is relative, so it replaces the last segment of
    // /posts/1, whereas "/a.png" above starts again from the root of the host.
    EXPECT_EQ(first_image("<video src=\"v.mp4\" poster=\"poster.jpg\"></video><img src=\"i.png\">",
                          &*base),
              "https://example.com/posts/poster.jpg");
    EXPECT_EQ(first_image(kTweet, nullptr), std::nullopt);
    // A post does not end the search: the image after it is still found.
    EXPECT_EQ(first_image(std::string(kTweet) + "<img src=\"https://e.com/after.png\">", nullptr),
              "https://e.com/after.png");
    // A video card gets its source later, never its picture; images in lists and quotations
    // count like any other.
    EXPECT_EQ(first_image("<video><source src=\"https://e.com/v.mp4\"></video>"
                          "<ul><li>one<li><img src=\"https://e.com/listed.png\"></ul>",
                          nullptr),
              "https://e.com/listed.png");
    // The image inside the quotation comes first in the document, so it wins over the one after
    // it.
    EXPECT_EQ(
        first_image("<blockquote><p>quoted <img src=\"q.png\"></blockquote><img src=\"x.png\">",
                    &*base),
        "https://example.com/posts/q.png");
    EXPECT_EQ(first_image("<p>no pictures</p>", nullptr), std::nullopt);
    EXPECT_EQ(first_image("", &*base), std::nullopt);
}

TEST(ImageSources, CollectsEveryImageInBlockOrder) {
    const std::string html = std::string("<img src=\"https://e.com/1.png\">") + kTweet +
                             "<video src=\"https://e.com/v.mp4\" poster=\"https://e.com/p.jpg\">"
                             "</video><p>text</p>";
    // Declared outside the inner block so that the blocks are already destroyed when the sources
    // are compared.
    std::vector<std::string> sources;
    {
        // The sources are copies: they outlive the blocks they came from.
        const std::vector<Block> built = blocks(html);
        sources = image_sources(built);
    }
    // A post gives its avatar before its photos, and a video gives its poster, not its media
    // address.
    const std::vector<std::string> expected = {
        "https://e.com/1.png", "https://pbs.example/avatar.jpg", "https://pbs.example/photo.jpg",
        "https://e.com/p.jpg"};
    EXPECT_EQ(sources, expected);

    // An embed's body is looked into after its own image; duplicates stay.
    Embed card = Embed::card("Embedded content", "Open in browser", std::nullopt);
    // The body repeats this address further down, so the expected list holds it twice, once from
    // the card and once from its body.
    card.image = "https://e.com/card.png";
    card.body.emplace_back(Block::Image{"https://e.com/inner.png", "", std::nullopt, std::nullopt});
    card.body.emplace_back(Block::Image{"https://e.com/card.png", "", std::nullopt, std::nullopt});
    const std::vector<Block> nested = {Block(std::move(card)), Block(Block::Rule{})};
    EXPECT_EQ(image_sources(nested),
              (std::vector<std::string>{"https://e.com/card.png", "https://e.com/inner.png",
                                        "https://e.com/card.png"}));
}

// Binary mode keeps the bytes as they are on disk, line ends included. A file that cannot be
// opened gives an empty string and no error.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every page of the corpus, under the sanitizers: plain text and snippets keep their promises.
TEST(PlainTextCorpus, EveryPage) {
    const std::filesystem::path dir = VANTREL_TESTDATA_DIR "/pages";
    // The two counters are checked after the loop, so that an empty folder or a corpus without
    // pictures cannot pass unnoticed.
    int pages = 0;
    int pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".html")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++pages;
        const std::string html = read_file(entry.path());
        // An exact-size copy lets the sanitizer see reads past the end.
        const std::vector<char> exact(html.begin(), html.end());
        const std::string_view input(exact.data(), exact.size());

        const std::string body = plain_text(input);
        EXPECT_TRUE(utf8::is_valid(body));
        // Paragraphs are joined by one line feed and empty ones are dropped, so two in a row must
        // not occur.
        EXPECT_EQ(body.find("\n\n"), std::string::npos);
        EXPECT_EQ(utf8::trim(body), body);

        const std::string line = snippet(input);
        EXPECT_TRUE(utf8::is_valid(line));
        EXPECT_LE(utf8::count(line), 201u);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        // The snippet is the start of the body with its white space collapsed.
        const std::string collapsed = collapse_whitespace(body, kNoLimit);
        // The ellipsis takes three bytes in UTF-8, hence the 3. A page whose own text ends in that
        // character loses it here too, but what remains is still a prefix. Both branches view the
        // same string, which outlives the view.
        const std::string_view head =
            line.ends_with("\u2026") ? std::string_view(line).substr(0, line.size() - 3) : line;
        EXPECT_TRUE(collapsed.starts_with(head));

        // The first picture, found without converting the rest of the page, is the one the
        // whole conversion shows first.
        const auto base = url::parse("https://pages.example/articles/page.html");
        ASSERT_TRUE(base.has_value());
        std::optional<std::string> shown;
        // Only images and embeds with an image of their own can set the expected picture; other
        // blocks are passed over, as first_image must do.
        for (const Block& block : blocks(input, base->href())) {
            if (const auto* image = block.get<Block::Image>())
                shown = image->url;
            else if (const auto* embed = block.get<Block::Embed>(); embed && embed->image)
                shown = embed->image;
            if (shown)
                break;
        }
        // Both sides are optional, so a page without a picture must give no value rather than an
        // empty address.
        EXPECT_EQ(first_image(input, &*base), shown);
        pictures += shown ? 1 : 0;
    }
    EXPECT_GT(pages, 0);
    EXPECT_GT(pictures, 0);
}

}  // namespace
}  // namespace vantrel::text
