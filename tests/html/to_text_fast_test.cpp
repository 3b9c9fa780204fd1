// The tokenizer-only fast path of to_text against the path through gumbo's tree: the same text
// for every page and feed entry of the test data and for fragments near the edges of what the
// fast path takes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "vantrel/feed/feed.h"
#include "vantrel/html/to_text.h"

namespace vantrel::html {
namespace {

// Renders each input with to_text, detail::to_text_gumbo and detail::to_text_fast and compares the
// results, taking gumbo's as the reference. The tests differ only in where the inputs come from:
// page files, texts of parsed feeds, a fixed list of fragments and random markup. Each test has
// its own Tally, whose check does the comparing and counting. The counts are then tested as well,
// because comparisons alone would also pass with no inputs or with a fast path that refused
// everything.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts how many inputs took the fast path; every one must give the tree's text.
struct Tally {
    // Inputs for which to_text_fast returned a value, whether or not that value was right.
    int fast = 0;
    int total = 0;

    // The ASSERT macros return from this function only, so after a fatal failure the calling test
    // carries on with its next input unless it looks for failures itself.
    void check(std::string_view html) {
        ++total;
        auto gumbo = detail::to_text_gumbo(html);
        auto text = to_text(html);
        // Both must agree on whether there is a text at all; stopping here also keeps the
        // comparison below from reading a missing value.
        ASSERT_EQ(text.has_value(), gumbo.has_value());
        if (gumbo.has_value()) {
            EXPECT_EQ(*text, *gumbo);
        }
        // Called directly because the result of to_text does not tell which path made it. No value
        // means the fast path refused the input, which is allowed and just leaves fast unchanged.
        if (auto quick = detail::to_text_fast(html)) {
            ++fast;
            // A fast result where the tree gives none is an error too, and must be caught before
            // gumbo is dereferenced.
            ASSERT_TRUE(gumbo.has_value());
            EXPECT_EQ(*quick, *gumbo);
        }
    }
};

TEST(HtmlToTextFast, PagesGiveTheTreesText) {
    Tally tally;
    for (const auto& file :
         std::filesystem::recursive_directory_iterator(VANTREL_TESTDATA_DIR "/pages")) {
        if (!file.is_regular_file())
            continue;
        SCOPED_TRACE(file.path().string());
        tally.check(read_file(file.path()));
    }
    // Guards against a folder without files, where the loop would compare nothing and pass. The
    // share on the fast path is only printed, with no minimum for real pages.
    EXPECT_GT(tally.total, 0);
    std::printf("pages: %d of %d on the fast path\n", tally.fast, tally.total);
}

TEST(HtmlToTextFast, FeedEntriesGiveTheTreesText) {
    Tally tally;
    // Counts files that parsed as feeds, not entries or texts.
    int feeds = 0;
    for (const auto& file :
         std::filesystem::recursive_directory_iterator(VANTREL_TESTDATA_DIR "/feeds")) {
        if (!file.is_regular_file())
            continue;
        auto feed = feed::parse(read_file(file.path()), "https://example.com/feed");
        // A file that does not parse is passed over, as parsing is not what is tested here.
        if (!feed.has_value())
            continue;
        ++feeds;
        for (const feed::Entry& entry : feed->entries) {
            SCOPED_TRACE(file.path().string() + " " + entry.id);
            // Content and its body are both optional, so each is checked before use. An entry can
            // add no text, one or two to the tally.
            if (entry.content.has_value() && entry.content->body.has_value())
                tally.check(*entry.content->body);
            if (entry.summary.has_value())
                tally.check(entry.summary->content);
        }
    }
    // At least one file must have parsed, since those that fail are skipped silently.
    EXPECT_GT(feeds, 0);
    std::printf("feed entries: %d of %d texts on the fast path\n", tally.fast, tally.total);
}

TEST(HtmlToTextFast, FragmentsGiveTheTreesText) {
    // A hex escape takes in every hex digit that follows it, so the literal before "bom" is split;
    // joined, its last escape would swallow the b. Fragments are passed as C strings and thus end
    // at the first zero byte.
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
    };
    Tally tally;
    for (const char* html : fragments) {
        SCOPED_TRACE(html);
        tally.check(html);
    }
    // The fast path takes the plain fragments, not only the rejected ones.
    EXPECT_GT(tally.fast, 20);
    // At least one fragment must be refused, so the list has to keep cases from both sides of the
    // fast path's limit.
    EXPECT_LT(tally.fast, tally.total);
}

// Random soups of the markup the fast path knows, with some it refuses, mostly misnested.
TEST(HtmlToTextFast, RandomMarkupGivesTheTreesText) {
    // Some start tags, such as those of dl, dt, table and td, have no end tag here, so only other
    // markup or the end of the input can close them.
    const char* const pieces[] = {
        "<p>",
        "</p>",
        "<div>",
        "</div>",
        "<span>",
        "</span>",
        "<b>",
        "</b>",
        "<em>",
        "</em>",
        "<a href=x>",
        "</a>",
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
        "<hr>",
        "<img alt=pic>",
        "<figure>",
        "<figcaption>",
        "</figcaption>",
        "</figure>",
        "<code>",
        "</code>",
        "<script>x</script>",
        "<wbr>",
        "<section>",
        "</section>",
        "<i>",
        "</i>",
        "<table>",
        "<td>",
        "text",
        " ",
        "\n",
        "&amp;",
        " words here ",
        "<!-- c -->",
        "<font>",
        "</font>",
        "<address>",
        "</address>",
    };
    // The fixed seed makes a failure repeatable with the same standard library. Another library
    // may build different soups, because the standard does not fix how the distributions map the
    // generator's numbers.
    std::mt19937 random(12345);
    // Both bounds are inclusive, hence the minus one.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 14);
    Tally tally;
    for (int i = 0; i < 20000; ++i) {
        std::string html;
        // The length is drawn once, before the pieces. Changing the order of draws, or adding a
        // piece, changes the soups that follow.
        for (int n = length(random); n > 0; --n)
            html += pieces[pick(random)];
        SCOPED_TRACE(html);
        tally.check(html);
        // Stops at the first bad soup, so that its trace is not buried under thousands of others.
        // This also catches fatal failures, which only left check.
        if (::testing::Test::HasFailure())
            break;
    }
    // More than 1000 of the 20000 soups, or 5 percent, must take the fast path. After an early
    // break this can fail as well, so the first failure reported is the one to read.
    EXPECT_GT(tally.fast, 1000);
    std::printf("random markup: %d of %d on the fast path\n", tally.fast, tally.total);
}

}  // namespace
}  // namespace vantrel::html
