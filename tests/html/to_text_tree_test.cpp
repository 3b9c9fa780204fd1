// to_text, which follows the tree builder over the tokens without a tree, against the same
// layout applied to the tree gumbo builds: the same text for every page and feed entry of the
// test data, for fragments near the edges of the tree builder's rules, and for random soups of
// misnested markup.
//
// Where they may differ by design, the check is weaker: content that the tree builder moves in
// front of a table stays in place here (the words must still be the same), and gumbo's input
// handling differs from the HTML Standard's for a byte-order mark, ill-formed UTF-8, NUL,
// control characters and noncharacters (such inputs are not compared).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "gumbo_text.h"
#include "vantrel/base/utf8.h"
#include "vantrel/feed/feed.h"
#include "vantrel/html/elements.h"
#include "vantrel/html/to_text.h"

namespace vantrel::html {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Input both parsers read alike: valid UTF-8 without a byte-order mark, NUL, control characters
// other than tab, line feed and carriage return, C1 controls or noncharacters.
bool read_alike(std::string_view html) {
    if (!utf8::is_valid(html) || html.starts_with("\xEF\xBB\xBF"))
        return false;
    for (const char32_t c : utf8::decode(html)) {
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7F && c <= 0x9F) ||
            (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE)
            return false;
    }
    return true;
}

bool is_fostered(std::string_view html) {
    struct Ignore final : ElementSink {
        void start(Element, Namespace, const Tag&, bool) override {}

        void end(Element, Namespace, std::string_view, bool) override {}

        void text(std::string_view) override {}
    } ignore;

    ElementStream stream(ignore);
    tokenize(html, stream);
    return stream.fostered();
}

// The text's characters other than white space, in order of value: moving content in front of
// a table may join or split words, but loses and adds nothing.
std::u32string sorted_characters(std::string_view text) {
    std::u32string characters;
    for (const char32_t c : utf8::decode(text)) {
        if (!utf8::is_white_space(c))
            characters.push_back(c);
    }
    std::sort(characters.begin(), characters.end());
    return characters;
}

struct Tally {
    int compared = 0;
    int fostered = 0;

    void check(std::string_view html) {
        if (!read_alike(html))
            return;
        ++compared;
        const std::string text = to_text(html);
        const std::string tree = testing::gumbo_text(html);
        if (text == tree)
            return;
        if (is_fostered(html)) {
            ++this->fostered;
            EXPECT_EQ(sorted_characters(text), sorted_characters(tree));
            return;
        }
        EXPECT_EQ(text, tree);
    }
};

TEST(HtmlToTextTree, PagesGiveTheTreesText) {
    Tally tally;
    for (const auto& file :
         std::filesystem::recursive_directory_iterator(VANTREL_TESTDATA_DIR "/pages")) {
        if (!file.is_regular_file())
            continue;
        SCOPED_TRACE(file.path().string());
        tally.check(read_file(file.path()));
    }
    EXPECT_GT(tally.compared, 100);
}

TEST(HtmlToTextTree, FeedEntriesGiveTheTreesText) {
    Tally tally;
    int feeds = 0;
    for (const auto& file :
         std::filesystem::recursive_directory_iterator(VANTREL_TESTDATA_DIR "/feeds")) {
        if (!file.is_regular_file())
            continue;
        auto feed = feed::parse(read_file(file.path()), "https://example.com/feed");
        if (!feed.has_value())
            continue;
        ++feeds;
        for (const feed::Entry& entry : feed->entries) {
            SCOPED_TRACE(file.path().string() + " " + entry.id);
            if (entry.content.has_value() && entry.content->body.has_value())
                tally.check(*entry.content->body);
            if (entry.summary.has_value())
                tally.check(entry.summary->content);
        }
    }
    EXPECT_GT(feeds, 500);
    EXPECT_GT(tally.compared, 2000);
}

TEST(HtmlToTextTree, FragmentsGiveTheTreesText) {
    const char* const fragments[] = {
        "",
        "  text  ",
        "<p>one<p>two",
        "<p>a<div>b</div>c</p>",
        "<p><b>bold<div>block</div></b>",
        "<p><span>x<ul><li>y</ul>",
        "<b>a<p>b</b>c</p>",
        "<b><i>x</b></i>",
        "<a href=x>one<a href=y>two</a>",
        "<a>x<div>y</div>z</a>",
        "<ul><li>a<li>b<p>c<li>d</ul>",
        "<ul><li><b>a<li>b</ul>",
        "<ul><li>a<ul><li>b</ul>c</ul>",
        "<li>x<div><li>y",
        "<li>x<span><li>y",
        "<dl><dt>t<dd>d<dt>u<dd><p>e<dt>f</dl>",
        "<h1>a<h2>b</h2>c",
        "<h1><b>a<h2>b",
        "<h1>a</h2>b",
        "<pre>\nx</pre>",
        "<pre>\n\nx</pre>",
        "<pre>&#10;x</pre>",
        "<pre><!-- c -->\nx</pre>",
        "<pre><b>\nx</b></pre>",
        "<pre>\r\nx\r\ny</pre>",
        "<p>a</p>\n<pre>  b\n  c\n</pre>\n<p>d</p>",
        "a<br>b<br/>c<br />",
        "a</br>b",
        "a</p>b",
        "<p>a</p></p>b",
        "x<hr>y<hr/>z",
        "<img alt=\"a &amp; b\" src=x>c<img alt=\"\">d",
        "<img alt='&notit=1'>x",
        "<img alt=\"&not;\">x",
        "<div/>x</div>y",
        "<span/>x",
        "<script>document.write('<p>x</p>')</script>y",
        "<script><!--<script>x</script>-->y</script>z",
        "<style>p{}</style> a",
        "<iframe src=x><p>fallback</p></iframe>z",
        "<p>a<iframe>b</iframe>c",
        "<table><tr><td>a</td></tr></table>",
        "<p>a<table><tr><td>b</table>",
        "<svg><p>x</p></svg>",
        "<math><mi>x</mi></math>y",
        "<noscript><p>x</p></noscript>y",
        "<form><input value=x></form>",
        "<select><option>a</select>",
        "<template><p>x</template>y",
        "<html><body>x</body></html>",
        "<body><p>x</body>y",
        "<head><title>t</title></head>z",
        "<!DOCTYPE html><p>x",
        "<p>a &amp b &copy c",
        "a &#128; b &#0; c &#x110000; d",
        "a\x0B b\x0C c",
        "a\xC2\x85 b",
        "\xEF\xBB\xBF"
        "bom",
        "a\xFF b",
        "a\xEF\xBF\xBF b",
        "<p>caf\xC3\xA9 \xF0\x9F\x98\x80</p>",
        "<b><b><b><b>x</b></b></b></b>y",
        "<em>a<p>b</em>c",
        "<code>x<pre>y</pre></code>",
        "<blockquote><p>q<p>r</blockquote>s",
        "<figure><img alt=i><figcaption>cap</figcaption></figure>after",
        "<ol><li>a<ol><li>b</ol></ol>c",
        "<p>a<!-- x -->b</p>",
        "<p>a<image alt=x>b",
        "<nobr>a<nobr>b",
        "<p>a<wbr>b</p>",
        "<ruby>a<rt>b</ruby>",
        "<p>x</P><DIV>y</Div>",
        "<p\n class=a>x</p >",
        "<p>a<",
        "<p>a</",
        "<p>a<!--",
        "<p>a<b",
        "<table><caption>c</caption><colgroup><col></colgroup><tr><th>h<td>d</table>x",
        "<table><tr><td>a<table><tr><td>b</table>c</table>",
        "<table><td>a</tbody>b",
        "<table>lost<tr><td>x</table>",
        "<table><div>moved</div><tr><td>x</table>",
        "<table><select><option>a</table>",
        "<select><option>a<optgroup>b<option>c</optgroup></select>d",
        "<td>x<tr>y",
        "<svg><p>out</p></svg>",
        "<svg><desc><p>in</p></desc></svg>after",
        "<svg><image alt=x/></svg><image alt=y>",
        "<math><mtext><div>t</div></mtext></math>",
        "<math><annotation-xml encoding=\"text/html\"><p>h</p></annotation-xml></math>",
        "<head><noscript><link></noscript><p>x",
        "<noscript><p>inside</p></noscript>after",
        "<p>x</p><head>y",
        "<title>t</title><p>x",
        "<template><td>x</template>y",
        "<form><div>a</form>b</div>c",
        "<li>a<div><li>b",
        "<dd>a<span><dt>b",
        "<button>a<button>b",
        "<h3>a<p>b</h3>c",
        "<pre>a<div>b</div>c</pre>",
        "<listing>\nx</listing>",
        "<textarea>\n<b>t</textarea>",
        "<xmp><p>x</p></xmp>y",
        "<ruby>a<rb>b<rtc>c<rp>(<rt>d</ruby>",
        "<audio>fallback</audio>x<video><p>fallback</p></video>y",
        "<object><p>o</object>x",
    };
    Tally tally;
    for (const char* html : fragments) {
        SCOPED_TRACE(html);
        tally.check(html);
    }
    EXPECT_GT(tally.compared, 70);
}

// Random soups of misnested markup. Two sets of pieces keep clear of what the renderer reads
// differently from gumbo by design: the first has no formatting elements, whose adoption agency
// the renderer follows only in its simple case, the second no audio or video, which that
// agency's hard case (a block inside them, inside a formatting element) moves blocks out of,
// nor ruby, whose text elements close differently when a formatting element is current.
// Neither has what gumbo, a parser of an older edition of the standard, reads differently:
// forms (it keeps inserting into a form its end tag has closed), DOCTYPEs (it leaks one inside
// a noscript of the head), main or dialog (it does not know them).
std::vector<std::string> soup_pieces(bool formatting) {
    std::vector<std::string> common = {"<p>",
                                       "</p>",
                                       "<div>",
                                       "</div>",
                                       "<span>",
                                       "</span>",
                                       "<ul>",
                                       "</ul>",
                                       "<ol>",
                                       "</ol>",
                                       "<li>",
                                       "</li>",
                                       "<dl>",
                                       "<dt>",
                                       "<dd>",
                                       "</dd>",
                                       "<h1>",
                                       "</h1>",
                                       "<h3>",
                                       "</h3>",
                                       "<pre>",
                                       "</pre>",
                                       "<blockquote>",
                                       "</blockquote>",
                                       "<br>",
                                       "</br>",
                                       "<hr>",
                                       "<img alt=pic>",
                                       "<figure>",
                                       "</figure>",
                                       "<figcaption>",
                                       "<table>",
                                       "</table>",
                                       "<tr>",
                                       "</tr>",
                                       "<td>",
                                       "</td>",
                                       "<th>",
                                       "<tbody>",
                                       "</tbody>",
                                       "<caption>",
                                       "</caption>",
                                       "<col>",
                                       "<colgroup>",
                                       "text",
                                       " ",
                                       "\n",
                                       "&amp;",
                                       " words here ",
                                       "<!-- c -->",
                                       "<script>x</script>",
                                       "<style>s</style>",
                                       "<title>t</title>",
                                       "<head>",
                                       "</head>",
                                       "<body>",
                                       "</body>",
                                       "<html>",
                                       "</html>",
                                       "<textarea>t</textarea>",
                                       "<input>",
                                       "<noscript>",
                                       "</noscript>",
                                       "<template>",
                                       "</template>",
                                       "<iframe>f</iframe>",
                                       "<xmp>x</xmp>",
                                       "<listing>",
                                       "<center>",
                                       "<section>",
                                       "</section>",
                                       "<address>",
                                       "<plaintext>",
                                       "<menu>",
                                       "<details>",
                                       "<summary>",
                                       "<fieldset>",
                                       "</fieldset>",
                                       "<label>",
                                       "</label>",
                                       "<p/>",
                                       "<div/>",
                                       "<image alt=im>"};
    const std::vector<std::string> structure = {
        "<select>",        "</select>",        "<option>", "</option>", "<optgroup>", "<svg>",
        "</svg>",          "<svg/>",           "<math>",   "</math>",   "<mi>",       "</mi>",
        "<foreignObject>", "</foreignObject>", "<desc>",   "<form>",    "</form>",    "<button>",
        "</button>",       "<ruby>",           "<rt>",     "</ruby>",   "<audio>",    "</audio>",
        "<video>",         "</video>",         "<legend>"};
    const std::vector<std::string> inline_formatting = {
        "<b>",     "</b>",     "<em>",      "</em>",    "<a href=x>",
        "</a>",    "<code>",   "</code>",   "<nobr>",   "<font color=red>",
        "</font>", "<i>",      "</i>",      "<strong>", "<svg>",
        "</svg>",  "<select>", "</select>", "<option>", "<legend>",
        "<math>",  "<mi>"};
    const std::vector<std::string>& more = formatting ? inline_formatting : structure;
    common.insert(common.end(), more.begin(), more.end());
    return common;
}

void random_soups(bool formatting, unsigned seed) {
    const std::vector<std::string> pieces = soup_pieces(formatting);
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 24);
    Tally tally;
    for (int i = 0; i < 20000; ++i) {
        std::string html;
        for (int n = length(random); n > 0; --n)
            html += pieces[pick(random)];
        SCOPED_TRACE(html);
        tally.check(html);
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_EQ(tally.compared, 20000);
    EXPECT_LT(tally.fostered, 1000);
}

TEST(HtmlToTextTree, RandomStructureGivesTheTreesText) {
    random_soups(false, 12345);
}

TEST(HtmlToTextTree, RandomFormattingGivesTheTreesText) {
    random_soups(true, 54321);
}

// Formatting misnested so that the tree builder reopens it in every later block and inside
// what is open then: the tree nests deeper with each piece (thousands of levels at a few
// hundred kilobytes), the text does not change.
TEST(HtmlToTextTree, MisnestedFormattingGivesTheTreesText) {
    std::mt19937 random(7);
    const char* const pieces[] = {"<a href=\"x\">", "</a>", "<b>", "</b>", "word ", "more "};
    std::string html;
    while (html.size() < 40000)
        html += pieces[random() % std::size(pieces)];
    EXPECT_EQ(to_text(html), testing::gumbo_text(html));
}

}  // namespace
}  // namespace vantrel::html
