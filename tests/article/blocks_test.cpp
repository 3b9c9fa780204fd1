// text::blocks: small HTML in, the exact blocks out (in the text form of block_dump.h).
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "article/builder.h"
#include "article/plain_text.h"
#include "article/text.h"
#include "block_dump.h"
#include "vantrel/base/utf8.h"

namespace vantrel::text {
namespace {

using testing::dump;
using testing::invariant_violations;

struct Case {
    const char* name;
    std::string html;
    std::optional<std::string> base;
    std::string expected;
};

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Block> blocks = text::blocks(c.html, c.base);
        EXPECT_EQ(dump(blocks), c.expected) << c.html;
        EXPECT_EQ(invariant_violations(blocks), std::vector<std::string>()) << c.html;
    }
}

TEST(Blocks, ParagraphsAndStyledRuns) {
    run_cases({
        {"bold word", "<p>one <b>two</b> three</p>", {}, R"(P "one two three" [4,7 b])"},
        {"plain text paragraphs",
         "first line\nsame paragraph\n\nsecond",
         {},
         "P \"first line same paragraph\"\nP \"second\""},
        {"plain text keeps character references", "fish &amp; chips", {}, R"(P "fish & chips")"},
        {"white space collapses across pieces",
         "<p>  a \t <b> b </b>\n c </p>",
         {},
         R"(P "a b c" [2,4 b])"},
        {"no-break space is white space", "<p>a\u00a0\u00a0b</p>", {}, R"(P "a b")"},
        {"adjacent runs of one style merge",
         "<p><i>a</i><em>b</em> <cite>c</cite></p>",
         {},
         R"(P "ab c" [0,2 i] [3,4 i])"},
        {"nested styles",
         "<p><b>x<i>y</i></b><code>z</code><kbd>w</kbd></p>",
         {},
         R"(P "xyzw" [0,1 b] [1,2 b i] [2,4 c])"},
        {"heading runs are bold, plain bold in a heading is no run",
         "<h2>Title <i>it</i> <b>b</b></h2><p>after</p>",
         {},
         "H2 \"Title it b\" [6,8 b i]\nP \"after\""},
        {"block tags close the paragraph",
         "a<div>b</div>c<section>d<table>e",
         {},
         "P \"a\"\nP \"b\"\nP \"c\"\nP \"d\"\nP \"e\""},
        {"quotation flag",
         "<blockquote><p>q</p><blockquote>qq</blockquote></blockquote><p>n</p>",
         {},
         "> P \"q\"\n> P \"qq\"\nP \"n\""},
        {"rule", "<p>a<hr>b</p>", {}, "P \"a\"\nHR\nP \"b\""},
        {"line break", "<p>one <br>two</p>", {}, R"(P "one\ntwo")"},
        {"line break at the start adds nothing", "<p><br>x<br/></p>", {}, R"(P "x")"},
        {"table cells", "<table><tr><td>a</td><td>b</td></tr></table>", {}, R"(P "a b")"},
        {"stray end tags change nothing",
         "<p>a</b> <i>b</i></strong></i> c</p>",
         {},
         R"(P "a b c" [2,3 i])"},
        {"stray list end tags", "</li></ul></ol><p>x</p>", {}, R"(P "x")"},
        {"byte-order mark before markup", "\xEF\xBB\xBF<p>x</p>", {}, R"(P "x")"},
        {"only white space gives nothing", "<p> \n </p><div>\u3000</div>", {}, ""},
    });
}

// White space collapsing, written the plain way: one character at a time.
std::string collapsed(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = utf8::next(text, pos);
        if (!utf8::is_white_space(c))
            out.append(text.substr(start, pos - start));
        else if (!out.empty() && out.back() != ' ')
            out.push_back(' ');
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

TEST(Blocks, WhiteSpaceCollapsesLikeTheCharacterRule) {
    // Random mixes of words and every kind of white space, long enough for the vectorised
    // scan, with characters that share lead bytes with white space ("“", "、").
    const char* pieces[] = {"a",  "word", " ",  "  ", "\t", "\n",  "\r\n", "\f", "\v",
                            " ",  "",   " ",  " ",  " ",  " ",   " ",    " ",  " ",
                            "　", "“",    "、", "é",  "ᚁ",  "⁠", "日本", "😀"};
    std::uint64_t state = 12345;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const std::size_t count = (state >> 33) % 40;
        for (std::size_t i = 0; i < count; ++i) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            text += pieces[(state >> 33) % std::size(pieces)];
        }
        SCOPED_TRACE(text);
        const std::vector<Block> blocks = text::blocks("<p>" + text + "</p>");
        const std::string expected = collapsed(text);
        if (expected.empty()) {
            EXPECT_TRUE(blocks.empty());
        } else {
            ASSERT_EQ(blocks.size(), 1u);
            EXPECT_EQ(blocks[0].get<Block::Text>()->text, expected);
        }
    }
}

TEST(Blocks, Lists) {
    run_cases({
        {"nested unordered list",
         "<ul><li><p>a</p><p>a2</p><ul><li>b</li></ul></li></ul><p>after</p>",
         {},
         "LI(\u2022,1) \"a\"\nLC(1) \"a2\"\nLI(\u2022,2) \"b\"\nP \"after\""},
        {"ordered list with start",
         "<ol start=\"3\"><li>x</li><li>y</li></ol>",
         {},
         "LI(3.,1) \"x\"\nLI(4.,1) \"y\""},
        {"ordered inside unordered",
         "<ul><li>a<ol><li>b</li><li>c</li></ol></li><li>d</li></ul>",
         {},
         "LI(\u2022,1) \"a\"\nLI(1.,2) \"b\"\nLI(2.,2) \"c\"\nLI(\u2022,1) \"d\""},
        {"marker waits for the first paragraph",
         "<ul><li><p></p><p>text</p></li></ul>",
         {},
         "LI(\u2022,1) \"text\""},
        {"start attribute forms",
         "<ol start=\"+5\"><li>a</ol><ol start=\"-2\"><li>b</ol>"
         "<ol start=\"0\"><li>c</ol><ol start=\"2x\"><li>d</ol>",
         {},
         "LI(5.,1) \"a\"\nLI(1.,1) \"b\"\nLI(0.,1) \"c\"\nLI(1.,1) \"d\""},
        {"item without a list", "<li>x</li>", {}, "LI(\u2022,1) \"x\""},
        {"heading inside an item", "<ul><li><h3>h</h3>t</li></ul>", {}, "H3 \"h\"\nLC(1) \"t\""},
    });
}

TEST(Blocks, Preformatted) {
    run_cases({
        {"leading and trailing line feeds go, indentation stays",
         "<pre>\n  line1\n\n    line2\n</pre>",
         {},
         R"(PRE "  line1\n\n    line2")"},
        {"no code run inside pre", "<pre><code>x = 1</code></pre>", {}, R"(PRE "x = 1")"},
        {"CR LF from a character reference", "<pre>a&#13;\nb</pre>", {}, R"(PRE "a\nb")"},
        {"CR LF at the start counts as a leading line feed",
         "<pre>&#13;\n&#13;\n x&#13;</pre>",
         {},
         "PRE \" x\r\""},
        {"only spaces", "<pre>   </pre>", {}, ""},
        {"text after pre is a paragraph", "<pre>a</pre>b", {}, "PRE \"a\"\nP \"b\""},
    });
}

TEST(Blocks, HiddenContent) {
    run_cases({
        {"script, style, title, textarea, noframes",
         "<p>a<script>if (a<b) document.write(\"<p>x</p>\")</script>b</p>"
         "<style>p { color: red }</style><title>T<b>t</b></title><textarea><b>x</b></textarea>"
         "<noframes><p>n</p></noframes>z",
         {},
         "P \"ab\"\nP \"z\""},
        {"iframe content hidden, iframe itself a card",
         "<iframe src=\"https://example.com/widget\">fallback <p>text</p></iframe><p>after</p>",
         {},
         "EMBED \"Embedded content\" \"Open in browser\" url=https://example.com/widget "
         "source=example.com\nP \"after\""},
        {"self-closing svg hides nothing", "<p>a<svg/>b</p>", {}, R"(P "ab")"},
        {"svg with content hides up to its end, nested svg included",
         "<p>a<svg><svg><text>x</text></svg>y</svg>b</p>",
         {},
         R"(P "ab")"},
        {"math", "<p>a<math><mi>x</mi></math>b</p>", {}, R"(P "ab")"},
        {"template content is inert, an unclosed template up to the end of the input",
         "<p>a</p><template><iframe src=\"https://www.youtube.com/embed/x\">",
         {},
         R"(P "a")"},
        {"template inside template: the inner end leaves the outer one hidden",
         "<p>a</p><template><template>x</template>y<p>z</p></template><p>b</p>",
         {},
         "P \"a\"\nP \"b\""},
        {"a template's end tag closes the svg inside it",
         "<p>a</p><template><svg><text>x</text></template><p>b</p>",
         {},
         "P \"a\"\nP \"b\""},
        {"a template end tag closes nothing but a template",
         "<p>a<svg><desc></template>x</desc>y</svg>b</p><p>c</p></template><p>d</p>",
         {},
         "P \"ab\"\nP \"c\"\nP \"d\""},
    });
}

// Attributes named data-0 to data-{count - 1}, each with a value of its own.
std::string many_attributes(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += " data-" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return out;
}

TEST(Blocks, Images) {
    run_cases({
        {"tracking pixel",
         "<p>a<img src=\"http://e.com/p.gif\" width=\"1\" height=\"1\">b</p>",
         {},
         R"(P "ab")"},
        {"small image becomes its alt text",
         "<p>hi <img src=\"http://e.com/s.png\" width=\"20\" alt=\" smile \"> there</p>",
         {},
         R"(P "hi smile there")"},
        {"px suffix",
         "<img src=\"http://e.com/a.png\" width=\"20px\" height=\"40\">",
         {},
         "IMG http://e.com/a.png alt=\"\" w=20"},
        {"no size, relative address", "<p>x</p><img src=\"a b.png\" alt=\"pic\"><p>y</p>",
         "https://e.com/dir/page", "P \"x\"\nIMG https://e.com/dir/a%20b.png alt=\"pic\"\nP \"y\""},
        {"same image twice",
         "<img src=\"http://e.com/a.png\"><img src=\"http://e.com/a.png\">",
         {},
         "IMG http://e.com/a.png alt=\"\""},
        {"image inside a link", "<a href=\"/post\"><img src=\"/a.png\" width=\"300.5\"></a>",
         "https://e.com/", "IMG https://e.com/a.png alt=\"\" ->https://e.com/post w=301"},
        {"data address skipped for data-src",
         "<img src=\"data:image/gif;base64,R0lGOD\" data-src=\"https://e.com/real.jpg\">",
         {},
         "IMG https://e.com/real.jpg alt=\"\""},
        {"srcset first token",
         "<img srcset=\" https://e.com/1x.jpg 1x, https://e.com/2x.jpg 2x\">",
         {},
         "IMG https://e.com/1x.jpg alt=\"\""},
        {"percentage width is unknown",
         "<img src=\"http://e.com/a.png\" width=\"50%\">",
         {},
         "IMG http://e.com/a.png alt=\"\""},
        {"height decides when width is unknown",
         "<img src=\"http://e.com/a.png\" width=\"auto\" height=\"2\">",
         {},
         ""},
        {"no usable address",
         "<p>a<img src=\"javascript:x\" alt=\"alt\" width=\"10\">b</p>",
         {},
         R"(P "ab")"},
        {"image closes the paragraph",
         "<p>a <img src=\"http://e.com/a.png\"> b</p>",
         {},
         "P \"a\"\nIMG http://e.com/a.png alt=\"\"\nP \"b\""},
        {"the first of each attribute among thousands",
         "<img" + many_attributes(3000) +
             " SRC=\"https://e.com/first.png\" width=\"400\" alt=\"first\"" +
             many_attributes(3000) +
             " src=\"https://e.com/second.png\" width=\"20\" alt=\"second\">",
         {},
         "IMG https://e.com/first.png alt=\"first\" w=400"},
    });
}

TEST(Blocks, Links) {
    run_cases({
        {"relative link with a base", "<p>see <a href=\"../x?q=1\">this</a></p>",
         "https://e.com/a/b/c", R"(P "see this" [4,8 ->https://e.com/a/x?q=1])"},
        {"javascript link is plain text",
         "<p><a href=\"javascript:alert(1)\">js</a></p>",
         {},
         R"(P "js")"},
        {"mailto link",
         "<p><a href=\" mailto:me@e.com \">mail</a></p>",
         {},
         R"(P "mail" [0,4 ->mailto:me@e.com])"},
        // A link inside a link ends the outer one, as the tree builder has it.
        {"a without href inside a link",
         "<p><a href=\"https://e.com/o\">out <a>in</a> tail</a></p>",
         {},
         R"(P "out in tail" [0,4 ->https://e.com/o])"},
        {"relative link without a base", "<p><a href=\"/x\">x</a></p>", {}, R"(P "x")"},
        {"unparsable base counts as none", "<p><a href=\"/x\">x</a></p>", "not a url", R"(P "x")"},
        {"bold link",
         "<p><a href=\"http://e.com/\"><b>x</b>y</a></p>",
         {},
         R"(P "xy" [0,1 b ->http://e.com/] [1,2 ->http://e.com/])"},
    });
}

TEST(Blocks, AudioAndVideo) {
    run_cases({
        {"audio with src hides its fallback",
         "<p>x</p><audio src=\"https://e.com/a.mp3\">Your browser <b>can't</b></audio><p>y</p>",
         {},
         "P \"x\"\nAUDIO https://e.com/a.mp3\nP \"y\""},
        {"first usable source",
         "<audio><source src=\"ftp://e.com/0.mp3\"><source src=\"/1.mp3\">"
         "<source src=\"/2.mp3\">fallback</audio>",
         "https://e.com/", "AUDIO https://e.com/1.mp3"},
        {"video source fills the card", "<video poster=\"/p.jpg\"><source src=\"/v.mp4\"></video>",
         "https://e.com/",
         "EMBED \"Video\" \"Play in browser\" url=https://e.com/v.mp4 image=https://e.com/p.jpg "
         "video"},
        {"video with src keeps it", "<video src=\"https://e.com/a.mp4\"><source src=\"/b.mp4\">",
         "https://e.com/", "EMBED \"Video\" \"Play in browser\" url=https://e.com/a.mp4 video"},
        {"self-closing audio hides nothing",
         "<audio src=\"https://e.com/a.mp3\"/>text",
         {},
         R"(P "text")"},
        {"video hides its fallback",
         "<video src=\"https://e.com/a.mp4\">Your browser does not support <b>video</b>."
         "</video><p>y</p>",
         {},
         "EMBED \"Video\" \"Play in browser\" url=https://e.com/a.mp4 video\nP \"y\""},
        {"self-closing video hides nothing",
         "<video src=\"https://e.com/a.mp4\"/><p>text</p>",
         {},
         "EMBED \"Video\" \"Play in browser\" url=https://e.com/a.mp4 video\nP \"text\""},
    });
}

// Elements end where the tree builder ends them, whether or not their end tag is written, and
// the content of scripts and the like is raw text wherever it is, inside pasted posts too.
TEST(Blocks, ImpliedEndsAndRawText) {
    run_cases({
        {"an omitted </li>",
         "<ul><li>a<li>b</ul><p>after</p>",
         {},
         "LI(\u2022,1) \"a\"\nLI(\u2022,1) \"b\"\nP \"after\""},
        {"omitted </li> in an ordered list",
         "<ol><li>a<li>b</ol>c",
         {},
         "LI(1.,1) \"a\"\nLI(2.,1) \"b\"\nP \"c\""},
        {"an end tag closes what is open inside it",
         "<div><blockquote><ul><li>x</div>y",
         {},
         "> LI(\u2022,1) \"x\"\nP \"y\""},
        {"an omitted </head>", "<head><title>T</title><p>body text", {}, R"(P "body text")"},
        {"a head start tag in the body is ignored",
         "<p>a</p><head><p>h</p>",
         {},
         "P \"a\"\nP \"h\""},
        {"self-closing svg inside svg", "<p>a<svg><svg/>x</svg>b</p>", {}, R"(P "ab")"},
        {"self-closing script", "<p>a<script/>x('<p>')</script>b</p>", {}, R"(P "ab")"},
        {"script inside a pasted post",
         "<blockquote class=\"twitter-tweet\"><p>hi</p><script>var s = \"</blockquote>\"; f();"
         "</script>\u2014 N (@n) <a href=\"https://x.com/n/1\">d</a></blockquote><p>after</p>",
         {},
         "POST name=N handle=n date=d url=https://x.com/n/1 X\n  | P \"hi\"\nP \"after\""},
        {"script inside a pasted post's paragraph",
         "<blockquote class=\"twitter-tweet\"><p>hi<script>if (a<b) x(\"</p>\")</script> there"
         "</p>\u2014 N</blockquote>",
         {},
         "POST name=N url= X\n  | P \"hi there\""},
        {"a post pasted after the text of a post",
         "<blockquote class=\"twitter-tweet\"><p>outer</p><blockquote class=\"twitter-tweet\">"
         "<p>inner</p>\u2014 I (@i) <a href=\"https://x.com/i/2\">d2</a></blockquote>\u2014 O (@o) "
         "<a href=\"https://x.com/o/1\">d1</a></blockquote><p>after</p>",
         {},
         "POST name=O handle=o date=d1 url=https://x.com/o/1 X\n  | P \"outer\"\n"
         "POST name=I handle=i date=d2 url=https://x.com/i/2 X\n  | P \"inner\"\nP \"after\""},
        {"a post pasted into the text of a post",
         "<blockquote class=\"bluesky-embed\"><p>outer <blockquote class=\"bluesky-embed\">"
         "<p>inner</p>\u2014 I <a href=\"https://bsky.app/i\">d2</a></blockquote></p>\u2014 O "
         "<a href=\"https://bsky.app/o\">d1</a></blockquote>",
         {},
         "POST name=O d1 url=https://bsky.app/o Bluesky\n  | P \"outer\"\n"
         "POST name=I d2 url=https://bsky.app/i Bluesky\n  | P \"inner\""},
    });
}

TEST(Blocks, EmbedCards) {
    run_cases({
        {"YouTube component and its iframe give one card",
         "<div data-component-name=\"Youtube2ToDOM\" data-attrs='{\"videoId\":\"abc\"}'>"
         "<iframe src=\"https://www.youtube.com/embed/abc\"></iframe></div>",
         {},
         "EMBED \"YouTube video\" \"Watch on YouTube\" url=https://www.youtube.com/watch?v=abc "
         "image=https://i.ytimg.com/vi/abc/hqdefault.jpg video"},
        {"YouTube class without usable JSON gives no card",
         "<div class=\"youtube-wrap\" data-attrs=\"{oops\">x</div>",
         {},
         R"(P "x")"},
        {"cookie-less YouTube embed",
         "<iframe src=\"https://www.youtube-nocookie.com/embed/xyz?start=3\"></iframe>",
         {},
         "EMBED \"YouTube video\" \"Watch on YouTube\" url=https://www.youtube.com/watch?v=xyz "
         "image=https://i.ytimg.com/vi/xyz/hqdefault.jpg video"},
        {"YouTube address that is not an embed",
         "<iframe src=\"https://www.youtube.com/watch?v=1\"></iframe>",
         {},
         "EMBED \"Embedded content\" \"Open in browser\" url=https://www.youtube.com/watch?v=1 "
         "source=youtube.com"},
        {"every leading www. goes from the caption",
         "<iframe data-src=\"//www.www.example.org/w\"></iframe>", "https://e.com/",
         "EMBED \"Embedded content\" \"Open in browser\" url=https://www.www.example.org/w "
         "source=example.org"},
        {"Vimeo player",
         "<iframe src=\"https://player.vimeo.com/video/123?h=9\"></iframe>",
         {},
         "EMBED \"Vimeo video\" \"Watch on Vimeo\" url=https://vimeo.com/123 video"},
        {"poll and video placeholders link to the article",
         "<div class=\"poll-embed\"></div><p>t</p><div data-component-name=\"VideoPlaceholder\">",
         "https://e.com/post",
         "EMBED \"Poll\" \"Vote on the website\" url=https://e.com/post\nP \"t\"\n"
         "EMBED \"Video\" \"Watch on the website\" url=https://e.com/post video"},
        {"a card with the same address right after the last is dropped",
         "<div class=\"poll-embed\"></div><div class=\"native-video-embed\"></div>",
         "https://e.com/post", "EMBED \"Poll\" \"Vote on the website\" url=https://e.com/post"},
        {"only the last block is compared",
         "<iframe src=\"https://a.com/x\"></iframe><p>t</p><iframe src=\"https://a.com/x\">",
         {},
         "EMBED \"Embedded content\" \"Open in browser\" url=https://a.com/x source=a.com\n"
         "P \"t\"\n"
         "EMBED \"Embedded content\" \"Open in browser\" url=https://a.com/x source=a.com"},
        {"iframe that does not resolve",
         "<iframe src=\"about:blank\"></iframe><p>t</p>",
         {},
         R"(P "t")"},
    });
}

// A card stands for a widget that would show; inside content that does not show (the fallback
// of a player, the inside of an svg or a math formula, raw text, a template's inert content)
// there is none, neither in the article nor in a pasted post, and the first picture of the item
// is not taken from there.
TEST(Blocks, NoCardsFromHiddenContent) {
    struct Hiding {
        const char* name;
        std::string open;
        std::string close;
        // False where the tree builder would not keep block content inside it when it stands
        // in a paragraph: a paragraph or quotation there closes the paragraph and, with it, an
        // audio or video element.
        bool holds_blocks_in_paragraph = true;
    };

    const std::vector<Hiding> hidings = {
        {"svg", "<svg><foreignObject><p>", "</p></foreignObject></svg>"},
        {"svg without paragraph", "<svg><desc>", "</desc></svg>"},
        {"math", "<math><mtext><p>", "</p></mtext></math>"},
        {"video fallback", "<video src=\"https://e.com/v.mp4\"><p>", "</p></video>", false},
        {"audio fallback", "<audio src=\"https://e.com/a.mp3\"><p>", "</p></audio>", false},
        {"audio without source", "<audio><p>", "</p></audio>", false},
        {"script", "<script>", "</script>"},
        {"style", "<style>", "</style>"},
        {"title", "<title>", "</title>"},
        {"textarea", "<textarea>", "</textarea>"},
        {"noframes", "<noframes>", "</noframes>"},
        {"noembed", "<noembed>", "</noembed>"},
        {"iframe", "<iframe>", "</iframe>"},
        {"template", "<template><p>", "</p></template>"},
        {"template without paragraph", "<template>", "</template>"},
        {"template after an inner template", "<template><template></template>", "</template>"},
        {"template after an svg inside it", "<template><svg></svg>", "</template>"},
    };

    // Where the hidden element stands: in the article, or in a pasted post (by N, at
    // https://x.com/n/1), outside its text or inside it.
    struct Place {
        const char* name;
        std::string before;
        std::string after;
        bool in_paragraph;
    };

    const std::string byline = "\u2014 N (@n) <a href=\"https://x.com/n/1\">d</a></blockquote>";
    const std::vector<Place> places = {
        {"article", "<p>a</p>", "<p>b</p>", false},
        {"post byline", "<blockquote class=\"twitter-tweet\"><p>post</p>", byline, false},
        {"post text", "<blockquote class=\"twitter-tweet\"><p>post ", "</p>" + byline, true},
    };

    // Markup that makes a card where it shows; each card's address holds "hidden".
    struct Card {
        const char* name;
        std::string html;
    };

    const std::vector<Card> cards = {
        {"pasted post",
         "<blockquote class=\"twitter-tweet\"><p>inner</p>\u2014 I "
         "<a href=\"https://x.com/hidden/1\">d</a></blockquote>"},
        {"tweet component",
         "<div class=\"twitter-embed\" data-attrs='{\"url\":\"https://x.com/hidden/2\"}'></div>"},
        {"YouTube iframe", "<iframe src=\"https://www.youtube.com/embed/hidden\"></iframe>"},
        {"video",
         "<video src=\"https://e.com/hidden.mp4\" poster=\"https://e.com/p.jpg\"></video>"},
    };

    const auto card_addresses = [](const std::vector<Block>& blocks) {
        std::vector<std::string> addresses;
        for (const Block& block : blocks) {
            if (const Post* post = block.get<Post>())
                addresses.push_back(post->url);
            else if (const Embed* embed = block.get<Embed>())
                addresses.push_back(embed->url.value_or(""));
        }
        return addresses;
    };
    const auto from_hidden = [](const std::vector<std::string>& addresses) {
        return std::count_if(addresses.begin(), addresses.end(), [](const std::string& address) {
            return address.find("hidden") != std::string::npos;
        });
    };
    const auto first_picture_of = [](const std::vector<Block>& blocks) {
        for (const Block& block : blocks) {
            if (const auto* image = block.get<Block::Image>())
                return std::optional<std::string>(image->url);
            if (const Embed* embed = block.get<Embed>(); embed != nullptr && embed->image)
                return embed->image;
        }
        return std::optional<std::string>();
    };

    for (const Card& card : cards) {
        SCOPED_TRACE(card.name);
        // The same markup where it shows gives its card.
        const std::string shown = "<p>a</p>" + card.html + "<p>b</p>";
        EXPECT_EQ(from_hidden(card_addresses(text::blocks(shown))), 1) << shown;
        for (const Place& place : places) {
            for (const Hiding& hiding : hidings) {
                if (place.in_paragraph && !hiding.holds_blocks_in_paragraph)
                    continue;
                SCOPED_TRACE(std::string(place.name) + ", " + hiding.name);
                const std::string html =
                    place.before + hiding.open + card.html + hiding.close + place.after;
                const std::vector<Block> blocks = text::blocks(html);
                EXPECT_EQ(from_hidden(card_addresses(blocks)), 0) << html;
                EXPECT_EQ(invariant_violations(blocks), std::vector<std::string>()) << html;
                if (place.after.ends_with(byline)) {
                    // The post around the hidden element is still there, whole.
                    EXPECT_EQ(card_addresses(blocks), std::vector<std::string>{"https://x.com/n/1"})
                        << html;
                    const Post* post = blocks.empty() ? nullptr : blocks.front().get<Post>();
                    EXPECT_NE(post, nullptr) << html;
                    if (post != nullptr) {
                        EXPECT_EQ(post->name, "N") << html;
                        EXPECT_EQ(dump(post->text), R"(P "post")") << html;
                    }
                }
                EXPECT_EQ(first_image(html, nullptr), first_picture_of(blocks)) << html;
            }
        }
    }
}

TEST(Blocks, TweetComponents) {
    ASSERT_EQ(setenv("TZ", "UTC", 1), 0);
    tzset();
    run_cases({
        {"full component",
         R"(<div data-component-name="Twitter2ToDOM" data-attrs='{"url":"https://x.com/a/status/1",)"
         R"("name":"Ann","username":"ann","date":"2024-03-01T17:05:09.000Z",)"
         R"("full_text":" Hi <span class=\"tweet-fake-link\">@bob</span> and )"
         R"(<span class=\"tweet-fake-link\">#tag</span>\nbye ",)"
         R"("photos":[{"img_url":"https://p.com/1.jpg"}],"profile_image_url":"https://p.com/a.jpg",)"
         R"("video_url":"https://v.com/1.mp4","impression_count":10,"reply_count":"12",)"
         R"("retweet_count":"+7","like_count":-1}'></div>)",
         {},
         "POST name=Ann handle=ann date=1 Mar 2024 17:05 url=https://x.com/a/status/1 "
         "avatar=https://p.com/a.jpg image=https://p.com/1.jpg video X views=10 replies=12 "
         "reposts=7\n"
         "  | P \"Hi @bob and #tag\\nbye\" [3,7 ->https://x.com/bob]"},
        {"empty name uses the username, bad date gives none, fractions give no count",
         R"(<div class="twitter-embed" data-attrs='{"url":"https://x.com/s/2","name":"",)"
         R"("username":"sam","date":"1 March 2024","like_count":1.5,"reply_count":"1e3"}'></div>)",
         {},
         "POST name=sam handle=sam url=https://x.com/s/2 X"},
        {"url None gives no card",
         R"(<div data-component-name="Twitter" data-attrs='{"url":"None","name":"n"}'>t</div>)",
         {},
         R"(P "t")"},
        {"nothing known gives the name Post",
         R"(<div class="twitter-embed" data-attrs='{"url":"/p"}'>)", "https://e.com/",
         "POST name=Post url=https://e.com/p X"},
        {"a javascript address gives no card",
         R"(<div class="twitter-embed" data-attrs='{"url":"javascript:x"}'>t</div>)",
         {},
         R"(P "t")"},
        {"counts at the top of the range and past it",
         R"(<div class="twitter-embed" data-attrs='{"url":"https://x.com/1",)"
         R"("like_count":"18446744073709551615","reply_count":"18446744073709551616",)"
         R"("impression_count":18446744073709551615}'>)",
         {},
         "POST name=Post url=https://x.com/1 X views=18446744073709551615 "
         "likes=18446744073709551615"},
    });
}

TEST(Blocks, PastedPosts) {
    run_cases({
        {"tweet quotation",
         "<p>before</p><blockquote class=\"twitter-tweet\"><p lang=\"en\">hello <a "
         "href=\"https://t.co/x\">link</a><img src=\"https://e.com/i.png\"></p>&mdash; Ann Lee "
         "(@@ann) <a href=\"https://twitter.com/ann/status/1?ref_src=twsrc%5Etfw\">March 1, "
         "2024</a></blockquote><script async src=\"https://platform.twitter.com/w.js\"></script>"
         "<p>after</p>",
         {},
         "P \"before\"\n"
         "POST name=Ann Lee handle=ann date=March 1, 2024 url=https://twitter.com/ann/status/1 X\n"
         "  | P \"hello link\" [6,10 ->https://t.co/x]\n"
         "P \"after\""},
        {"Bluesky post keeps a query without ref_src, byline without parentheses",
         "<blockquote class=\"bluesky-embed\"><p>sky</p>— Bo <a "
         "href=\"https://bsky.app/p?x=1\">date</a></blockquote>",
         {},
         "POST name=Bo date url=https://bsky.app/p?x=1 Bluesky\n  | P \"sky\""},
        {"empty byline, relative address",
         "<blockquote class=\"twitter-tweet\"><p>t</p><a href=\"/s/1\"></a></blockquote>",
         "https://e.com/", "POST name=Post url=https://e.com/s/1 X\n  | P \"t\""},
        {"quotation left open ends up after the last paragraph",
         "<p>a</p><blockquote class=\"twitter-tweet\"><p>t</p>— N (@h) date",
         {},
         "P \"a\"\nPOST name=N handle=h date=date url= X\n  | P \"t\""},
        {"nested quotation inside the post paragraph",
         "<blockquote class=\"twitter-tweet\"><p>a<blockquote>q</blockquote>b</p>— N"
         "</blockquote><p>c</p>",
         {},
         "POST name=N url= X\n  | P \"a\"\n  | > P \"q\"\n  | P \"b\"\nP \"c\""},
        {"a javascript date link gives no address",
         "<blockquote class=\"twitter-tweet\"><p>t</p>— N <a href=\"javascript:x()\">d</a>"
         "</blockquote>",
         {},
         "POST name=N d url= X\n  | P \"t\""},
    });
}

// The faults mended on top of the basic rules.
TEST(Blocks, AudioClosesAroundVideo) {
    run_cases({
        {"video inside audio",
         "<audio src=\"https://e.com/a.mp3\"><video></video></audio><p>after</p>",
         {},
         "AUDIO https://e.com/a.mp3\nP \"after\""},
    });
}

TEST(Blocks, LineBreakInPreCutsRuns) {
    run_cases({
        {"spaces removed by a line break",
         "<pre>a<b>   </b><br><i>c</i></pre>",
         {},
         R"(PRE "a\nc" [1,2 b] [2,3 i])"},
        {"outside pre the run keeps the line feed",
         "<p><b>x </b><br>y</p>",
         {},
         R"(P "x\ny" [0,2 b])"},
    });
}

TEST(Blocks, PlainTextByteOrderMark) {
    run_cases({{"plain text", "\xEF\xBB\xBFhello\n\nworld", {}, "P \"hello\"\nP \"world\""}});
}

TEST(Blocks, HugeNumbersSaturate) {
    run_cases({
        {"ol start at the top of the range",
         "<ol start=\"18446744073709551615\"><li>a</li><li>b</li></ol>"
         "<ol start=\"18446744073709551616\"><li>c</li></ol>",
         {},
         "LI(18446744073709551615.,1) \"a\"\nLI(18446744073709551615.,1) \"b\"\nLI(1.,1) \"c\""},
        {"widths out of range",
         "<img src=\"http://e.com/1\" width=\"1e300\"><img src=\"http://e.com/2\" width=\"inf\">"
         "<img src=\"http://e.com/3\" width=\"nan\" height=\"100\">"
         "<img src=\"http://e.com/4\" width=\"4294967295.4\">"
         "<img src=\"http://e.com/5\" width=\"1e400\"><img src=\"http://e.com/6\" "
         "width=\"1e-400\">"
         "<img src=\"http://e.com/7\" width=\"0." +
             std::string(400, '0') +
             "1\">"
             "<img src=\"http://e.com/8\" width=\"0." +
             std::string(400, '0') +
             "1e5\">"
             "<img src=\"http://e.com/9\" width=\"" +
             std::string(400, '9') + ".5e-10\">",
         {},
         "IMG http://e.com/1 alt=\"\" w=4294967295\nIMG http://e.com/2 alt=\"\" w=4294967295\n"
         "IMG http://e.com/3 alt=\"\" w=0\nIMG http://e.com/4 alt=\"\" w=4294967295\n"
         "IMG http://e.com/5 alt=\"\" w=4294967295\nIMG http://e.com/9 alt=\"\" w=4294967295"},
    });
}

TEST(Blocks, OnlyWebAddressesReachTheBrowser) {
    run_cases({
        {"placeholders on a base that is not http", "<div class=\"poll-embed\"></div>",
         "file:///home/me/a.html", "EMBED \"Poll\" \"Vote on the website\""},
        {"placeholder without base",
         "<div class=\"native-video-embed\"></div>",
         {},
         "EMBED \"Video\" \"Watch on the website\" video"},
    });
}

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out.append(piece);
    return out;
}

TEST(Blocks, ManyLineBreaksInOneParagraph) {
    // Each line break cuts back only the runs at the paragraph's end; walking all of them at
    // every break would take minutes here.
    const std::size_t lines = 150000;
    const std::vector<Block> blocks =
        text::blocks("<p>" + repeat("<b>x</b><i>y </i><br>", lines) + "</p><pre><b>a </b><br>");
    ASSERT_EQ(blocks.size(), 2u);
    const auto* paragraph = blocks[0].get<Block::Text>();
    ASSERT_NE(paragraph, nullptr);
    EXPECT_EQ(paragraph->text.size(), lines * 3 - 1);
    ASSERT_EQ(paragraph->runs.size(), lines * 2);
    EXPECT_EQ(paragraph->runs.back().range, (ByteRange{lines * 3 - 2, lines * 3 - 1}));
    EXPECT_EQ(dump({blocks[1]}), R"(PRE "a" [0,1 b])");
    EXPECT_EQ(invariant_violations(blocks), std::vector<std::string>());
}

TEST(Blocks, DeeplyNestedPastedPostsDoNotRecurse) {
    // Each quotation opens inside the paragraph of the one before, so each would be a capture
    // inside the previous one; past the bound they are ordinary quotations.
    const std::size_t depth = 200000;
    const std::string html = "<p>top</p>" +
                             repeat("<blockquote class=\"twitter-tweet\"><p>", depth) + "deep" +
                             repeat("</p></blockquote>", depth) + "<p>after</p>";
    // Each post pasted into another follows it; past the bound, the quotations stay inside the
    // last post.
    const std::vector<Block> blocks = text::blocks(html);
    ASSERT_EQ(blocks.size(), kMaxCaptureDepth + 2);
    EXPECT_EQ(dump({blocks.front()}), R"(P "top")");
    for (std::size_t i = 1; i + 1 < blocks.size(); ++i)
        EXPECT_TRUE(blocks[i].is<Post>());
    EXPECT_EQ(dump({blocks.back()}), R"(P "after")");
}

TEST(Blocks, DeeplyNestedMarkup) {
    const std::size_t depth = 500000;
    const std::string html = repeat("<blockquote><ul><li><b>", depth) + "x" +
                             repeat("</b></li></ul></blockquote>", depth) + "y";
    const std::vector<Block> blocks = text::blocks(html);
    const std::string marker = "LI(\u2022," + std::to_string(depth) + ")";
    EXPECT_EQ(dump(blocks), "> " + marker + " \"x\" [0,1 b]\nP \"y\"");
}

TEST(Blocks, DeeplyNestedJson) {
    // A component's JSON nested 300,000 levels deep neither overflows the stack when read
    // nor when freed; it just gives no card.
    const std::size_t depth = 300000;
    const std::string html = "<div class=\"twitter-embed\" data-attrs=\"" + repeat("[", depth) +
                             repeat("]", depth) +
                             "\">x</div><div class=\"youtube-wrap\" "
                             "data-attrs='{\"videoId\":" +
                             repeat("{\"a\":", depth) + "1" + repeat("}", depth) + "}'>y</div>";
    EXPECT_EQ(dump(text::blocks(html)), "P \"x\"\nP \"y\"");
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string html_attribute(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

TEST(Blocks, TweetTextNestingIsBounded) {
    // A tweet component whose text holds a tweet component, and so on.
    const int levels = 14;
    std::string html = "core";
    for (int level = 0; level < levels; ++level) {
        const std::string json = "{\"url\":\"https://x.com/" + std::to_string(level) +
                                 "\",\"full_text\":" + json_string(html) + "}";
        html = "<div class=\"twitter-embed\" data-attrs=\"" + html_attribute(json) + "\"></div>";
    }
    const std::vector<Block> blocks = text::blocks(html);
    int posts = 0;
    const std::vector<Block>* inner = &blocks;
    while (!inner->empty() && inner->front().is<Post>()) {
        ++posts;
        inner = &inner->front().get<Post>()->text;
    }
    EXPECT_GT(posts, 1);
    EXPECT_LT(posts, levels);
}

TEST(Blocks, ManyFakeLinks) {
    // Every span is replaced once; a quadratic rescan would not finish in reasonable time.
    const std::size_t count = 20000;
    const std::string text = repeat("<span class=\\\"tweet-fake-link\\\">@a</span> ", count);
    const std::string html =
        "<div class=\"twitter-embed\" data-attrs='{\"url\":\"https://x.com/1\",\"full_text\":\"" +
        text + "\"}'></div>";
    const std::vector<Block> blocks = text::blocks(html);
    ASSERT_EQ(blocks.size(), 1u);
    const Post* post = blocks[0].get<Post>();
    ASSERT_NE(post, nullptr);
    ASSERT_EQ(post->text.size(), 1u);
    const auto* paragraph = post->text[0].get<Block::Text>();
    ASSERT_NE(paragraph, nullptr);
    EXPECT_EQ(paragraph->text.size(), count * 3 - 1);
    ASSERT_EQ(paragraph->runs.size(), count);
    EXPECT_EQ(paragraph->runs.back().link, "https://x.com/a");
}

TEST(Blocks, RealPagesKeepTheInvariants) {
    const std::filesystem::path folder = VANTREL_TESTDATA_DIR "/pages";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    std::size_t pages = 0;
    std::size_t total_blocks = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream file(entry.path(), std::ios::binary);
        std::ostringstream contents;
        contents << file.rdbuf();
        const std::string html = contents.str();
        // An exact-size copy, so that reading past the end is caught.
        const std::unique_ptr<char[]> copy(new char[html.size()]);
        std::copy(html.begin(), html.end(), copy.get());
        const std::vector<Block> blocks =
            text::blocks(std::string_view(copy.get(), html.size()), "https://example.com/a/b");
        EXPECT_EQ(invariant_violations(blocks), std::vector<std::string>());
        total_blocks += blocks.size();
        ++pages;
    }
    EXPECT_GT(pages, 100u);
    EXPECT_GT(total_blocks, pages * 5);
}

}  // namespace
}  // namespace vantrel::text
