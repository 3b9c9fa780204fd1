/*
 * Checks how a page's bytes become UTF-8 text, how that text is parsed into a tree, and how an
 * article body, a title and a list of posts are drawn from it. The early tests call the helpers
 * for text, dates, links and writing on small trees, and the later ones pass whole pages to the
 * public calls. Page strings come from literals or from shared builders such as the blog index, so
 * a change to a builder shifts the expected values of several tests. The last groups feed pages
 * that are very deep, overloaded with attributes or misnested, then a folder of stored pages,
 * where only general properties can be checked.
 */
#include "retrieval/page.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "retrieval/html_tree.h"
#include "vantrel/base/utf8.h"
#include "vantrel/html/nesting.h"
#include "vantrel/url/url.h"

namespace vantrel::page {
namespace {

// Unix seconds at midnight UTC. For example, 1715904000 / 86400 = 19860 whole days, which is
// 2024-05-17. Tests add hours to these values where a time of day is expected.
constexpr std::int64_t k2024May17 = 1715904000;
constexpr std::int64_t k2024May1 = 1714521600;
constexpr std::int64_t k2023Nov2 = 1698883200;
constexpr std::int64_t k2021Feb1 = 1612137600;

// Returns a reference into the tree that the document holds, so callers keep the Document in a
// named local for as long as they use the node.
const GumboNode& first(const Document& document, GumboTag tag) {
    const GumboNode* node =
        find_first(document.root(), [tag](const GumboNode& n) { return is(n, tag); });
    EXPECT_NE(node, nullptr);
    return *node;
}

TEST(PageText, WordsShortenEscape) {
    // No-break, em and ideographic spaces count as white space along with the ASCII ones. A run of
    // them becomes one plain space, and those at the ends vanish, so a text of spaces alone gives
    // an empty string.
    EXPECT_EQ(words("  one\u00a0two\n\tthree\u3000 "), "one two three");
    EXPECT_EQ(words(" \u2003 "), "");
    EXPECT_EQ(shorten("abcdef", 6), "abcdef");
    EXPECT_EQ(shorten("abc def", 4), "abc…");  // cut after "abc ", then trimmed
    // The limit counts code points, not bytes: each é takes two bytes in UTF-8, so a byte limit of
    // 2 would keep just one of them. The ellipsis comes on top of the limit.
    EXPECT_EQ(shorten("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9…");
    // The apostrophe stays as it is, which is enough because the writer puts attribute values in
    // double quotes. Escaping is not idempotent: text that already holds an entity is escaped
    // again, so it must be applied once, to decoded text.
    EXPECT_EQ(escape(R"(a&b<c>"d"'e')"), "a&amp;b&lt;c&gt;&quot;d&quot;'e'");
    EXPECT_EQ(escape("&amp;"), "&amp;amp;");
}

TEST(PageDates, DateInUrl) {
    struct Case {
        const char* address;
        std::optional<std::int64_t> date;
    };

    // A year and month count only when a slash follows the month, so "/2024/05/" gives May 1 and
    // "/2024/05" gives nothing, whereas a full year, month and day may end the path. Years need
    // four digits and months two. An impossible date such as February 30 does not end the search:
    // the scan goes on to a later run in the same path.
    const Case cases[] = {
        {"https://b.example/2024/05/17/post", k2024May17},
        {"https://b.example/2024/05/post", k2024May1},
        {"https://b.example/2024/05/", k2024May1},
        {"https://b.example/2024/05", std::nullopt},
        {"https://b.example/2024/13/01/post", std::nullopt},
        {"https://b.example/2023/02/30/x/2024/05/17", k2024May17},  // first run impossible
        {"https://b.example/blog/2021/02/1/x", k2021Feb1},          // one-digit day: "01"
        {"https://b.example/24/05/17/x", std::nullopt},
        {"https://b.example/2024/5/17/x", std::nullopt},
        {"https://b.example/x?d=/2024/05/17/", std::nullopt},  // the query is not the path
        {"not a url", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(date_in_url(c.address), c.date);
    }
}

TEST(PageDates, TimeIn) {
    struct Case {
        const char* html;
        std::optional<std::int64_t> date;
    };

    // An offset is taken off to reach UTC: 10:00 at +02:00 is 08:00 UTC, hence midnight plus 8 *
    // 3600. If what follows the date is not a time, the date alone is used. The value with é puts
    // a non-ASCII byte where the second digit of the day belongs, and it must be refused. Two
    // elements with a datetime are ambiguous and give nothing, but one without the attribute does
    // not count as a second.
    const Case cases[] = {
        {R"(<time datetime="2024-05-17T10:00:00+02:00">x</time>)", k2024May17 + 8 * 3600},
        {R"(<time datetime=" 2024-05-17T08:00:00.250Z ">x</time>)", k2024May17 + 8 * 3600},
        {R"(<time datetime="2024-05-17 08:00:00z"></time>)", k2024May17 + 8 * 3600},
        {R"(<time datetime="2024-05-17 today">x</time>)", k2024May17},
        {R"(<time datetime="2024-05-17">x</time>)", k2024May17},
        {R"(<time datetime="2024-02-30">x</time>)", std::nullopt},
        {R"(<time datetime="2024-05-1">x</time>)", std::nullopt},
        {"<time datetime=\"2024-05-1\u00e9x\">x</time>", std::nullopt},
        {R"(<time>2024-05-17</time>)", std::nullopt},
        {R"(<time datetime="2024-05-17"></time><time datetime="2024-05-18"></time>)", std::nullopt},
        {R"(<time datetime="2024-05-17"></time><time>later</time>)", k2024May17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        // The wrapping div gives time_in one subtree to search, even when the case holds two time
        // elements.
        Document document(std::string("<div>") + c.html + "</div>");
        EXPECT_EQ(time_in(first(document, GUMBO_TAG_DIV)), c.date);
    }
}

TEST(PagePostUrl, Cases) {
    auto page = url::parse("https://www.blog.example/news/");
    ASSERT_TRUE(page);

    struct Case {
        const char* href;
        std::optional<std::string> expected;
    };

    const Case cases[] = {
        {"post-1", "https://www.blog.example/news/post-1"},
        {" /a/b?x=1#frag ", "https://www.blog.example/a/b?x=1"},
        {"https://blog.example/a", "https://blog.example/a"},
        {"http://www.www.blog.example/a", "http://www.www.blog.example/a"},
        {"https://other.example/a", std::nullopt},
        {"https://sub.blog.example/a", std::nullopt},
        {"mailto:me@blog.example", std::nullopt},
        {"ftp://blog.example/a", std::nullopt},
        {"/", std::nullopt},
        {"#top", std::nullopt},
        {"/news/?page=2", std::nullopt},
        {"https://[bad", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        Document document(std::string("<a href=\"") + c.href + "\">x</a>");
        EXPECT_EQ(post_url(first(document, GUMBO_TAG_A), *page), c.expected);
    }
    // An anchor with a name but no href is a target rather than a link, so it must give no
    // address.
    Document no_href("<a name=x>x</a>");
    EXPECT_EQ(post_url(first(no_href, GUMBO_TAG_A), *page), std::nullopt);
}

TEST(PageWrite, CleanedHtml) {
    Document document(
        "<div id=x><h1 class='t' data-q='\"&amp;'>Hi &amp; &lt;you&gt;</h1>"
        "<script>alert(1)</script><nav><a href=/>home</a></nav><style>p{}</style>"
        "<p>a<img src=\"i.png?a=1&amp;b=2\" alt=''>b<br>c<wbr><hr></p><!-- note -->"
        "<form><input name=q><button>Go</button></form><button>Share</button>"
        "<aside>ad</aside><header>h</header><footer>f</footer><noscript>js</noscript>"
        "<template><p>inert</p></template><video><source src=v.mp4></video><my-widget "
        "Lang=en>w</my-widget>"
        "<svg viewBox='0 0 1 1'><foreignObject>o</foreignObject>"
        "<LinearGradient id=g></LinearGradient><PATH d=z></PATH></svg></div>");
    // Starting with text in the string shows that write_children appends and does not clear what
    // the caller has already collected.
    std::string out = "kept:";
    write_children(first(document, GUMBO_TAG_DIV), out);
    // The div itself is not written, only what is inside it. The hr closes the open paragraph
    // under the HTML parsing rules, so the later end tag, with no paragraph left to close, creates
    // the empty one seen here. Void elements get no end tag, and attributes come out in double
    // quotes. The SVG names regain their mixed case, as in linearGradient, because the parser
    // corrects them after lowercasing.
    EXPECT_EQ(out,
              "kept:<h1 class=\"t\" data-q=\"&quot;&amp;\">Hi &amp; &lt;you&gt;</h1>"
              "<p>a<img src=\"i.png?a=1&amp;b=2\" alt=\"\">b<br>c<wbr></p><hr><p></p>"
              "<video><source src=\"v.mp4\"></video><my-widget lang=\"en\">w</my-widget>"
              "<svg viewBox=\"0 0 1 1\"><foreignObject>o</foreignObject>"
              "<linearGradient id=\"g\"></linearGradient><path d=\"z\"></path></svg>");
}

TEST(PageWrite, AFormFeedIsWrittenAsASpace) {
    // The HTML parser has made every other control character but tab, line feed and carriage
    // return U+FFFD; a form feed it keeps as white space, which XML cannot hold.
    Document document("<div><p title='a\fb'>c\fd\x01\te</p></div>");
    std::string out;
    write_children(first(document, GUMBO_TAG_DIV), out);
    EXPECT_EQ(out, "<p title=\"a b\">c d\uFFFD\te</p>");
}

TEST(PageWrite, OwnTextLength) {
    Document document(
        "<div> ab <p> cde <b>fg</b></p><span>not counted</span>h<section><p>deep</p></section>"
        "</div>");
    // "ab" + ("cde" + "fg") + "h"
    EXPECT_EQ(own_text_len(first(document, GUMBO_TAG_DIV)), 2u + 5u + 1u);
}

TEST(PageArticle, NeedsTwoHundredBytesOfText) {
    // One byte below the limit gives nothing, and exactly 200 is enough. The spaces inside the
    // paragraph survive in the output, so measuring must not alter what is written.
    EXPECT_EQ(article("<main><p>" + std::string(199, 'a') + "</p></main>"), std::nullopt);
    EXPECT_EQ(article("<main><p> " + std::string(200, 'a') + " </p></main>"),
              "<p> " + std::string(200, 'a') + " </p>");
    EXPECT_EQ(article(""), std::nullopt);
}

TEST(PageArticle, ChoosesTheArticleWithTheMostText) {
    std::string small(210, 's');
    std::string big(300, 'b');
    // The 900 bytes in main lose to the 300 in the second article: main is not considered while
    // there is an article to choose. The script and button of the winner are dropped on writing.
    std::string html = "<article><p>" + small + "</p></article><article><p>" + big +
                       "</p><script>x()</script><button>Like</button></article>"
                       "<article><p>" +
                       small + "</p></article><main>" + std::string(900, 'm') + "</main>";
    EXPECT_EQ(article(html), "<p>" + big + "</p>");
    // Among equal ones the last.
    EXPECT_EQ(article("<article><p>" + std::string(250, 'a') + "</p></article><article><p>" +
                      std::string(250, 'z') + "</p></article>"),
              "<p>" + std::string(250, 'z') + "</p>");
}

TEST(PageArticle, WithoutArticleOrMainTakesTheElementWithTheMostOwnProse) {
    std::string prose(220, 'p');
    std::string html = "<body><div class=wrap><div class=deep><div>" + std::string(500, 'w') +
                       "</div></div><div class=post><p>" + prose +
                       "</p><p>more</p></div></div>"
                       "</body>";
    // The wrapper holds more text, but none of its own; the inner div with 500 bytes of own
    // text wins over the post (224 bytes in paragraphs).
    EXPECT_EQ(article(html), std::string(500, 'w'));
    // A section and its paragraph measure the same: the last one (the paragraph) is taken.
    std::string tie = "<body><div><section><p>" + prose + "</p></section></div></body>";
    // The result has no paragraph tags because the chosen element is the paragraph itself and only
    // its children are written. Had the section won the tie, the tags would be there.
    EXPECT_EQ(article(tie), prose);
}

TEST(PageArticle, TemplateContentIsNoText) {
    // A template's content is inert, as in a browser: it neither counts nor is written.
    const std::string prose(250, 'p');
    EXPECT_EQ(article("<main><template><p>" + prose + "</p></template></main>"), std::nullopt);
    EXPECT_EQ(article("<main><p>" + prose + "</p><template><p>inert</p></template></main>"),
              "<p>" + prose + "</p>");
    // With neither article nor main, the search falls back to the elements of the body, and that
    // path must skip template content too.
    EXPECT_EQ(article("<body><div><template><div>" + prose + "</div></template></div></body>"),
              std::nullopt);
}

TEST(PageTitle, OneLineOrNothing) {
    EXPECT_EQ(title("<title>\n  My\u00a0 Blog &amp; more </title>"), "My Blog & more");
    EXPECT_EQ(title("<title> </title>"), std::nullopt);
    EXPECT_EQ(title("<p>none</p>"), std::nullopt);
}

// Builds a page whose articles are numbered from 1. Each has traps for the extraction: a picture
// link before the heading link, a fragment and a double space in the heading link, and a paragraph
// of four words before the one of eight that should become the summary. Other tests look for the
// literal "<body>" and "</body>", so keep both tags free of attributes.
std::string blog_index(int articles) {
    std::string html =
        "<!doctype html><title>Blog</title><body><header><a href=/about>About "
        "this blog</a></header>";
    for (int i = 1; i <= articles; ++i) {
        std::string n = std::to_string(i);
        html += "<article><a href=/img/" + n + ">picture</a><h2><a href=\"/posts/p" + n +
                "#top\">Post  number " + n + "</a></h2><p>Too short to count.</p><p>Post " + n +
                " has a paragraph of several words.</p><time datetime=\"2024-05-17\">May "
                "17</time></article>";
    }
    return html + "</body>";
}

TEST(PagePosts, ArticleStrategy) {
    auto found = posts(blog_index(5), "https://blog.example/");
    // This must stop the test on a mismatch, since the loop below indexes up to the fifth post.
    ASSERT_EQ(found.size(), 5u);
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        const PagePost& post = found[static_cast<std::size_t>(i - 1)];
        // The heading link wins over the earlier picture link, and its "#top" is gone. The title
        // has its double space collapsed, and the summary comes from the second paragraph because
        // the first is too short.
        EXPECT_EQ(post.url, "https://blog.example/posts/p" + std::to_string(i));
        EXPECT_EQ(post.title, "Post number " + std::to_string(i));
        EXPECT_EQ(post.summary, "Post " + std::to_string(i) + " has a paragraph of several words.");
        EXPECT_EQ(post.published, k2024May17);
    }
}

TEST(PagePosts, ArticleStrategyDetails) {
    std::string long_words;
    for (int i = 0; i < 80; ++i)
        long_words += "word" + std::to_string(i) + " ";
    std::string html =
        // No heading: the first link; the date comes from the address.
        "<article><a href='/2021/02/first'>First one</a><p>" + long_words +
        "</p></article>"
        // The same post again is dropped.
        "<article><h3><a href='/2021/02/first'>Again</a></h3></article>"
        // A link without text, and one to another site, give no post.
        "<article><h1><a href='/empty'> </a></h1></article>"
        "<article><h1><a href='https://else.example/x'>Away</a></h1></article>"
        // Two time elements give no date from them; nor does the address.
        "<article><h2><a href='/b'>B</a></h2><time datetime=2024-01-01></time>"
        "<time datetime=2024-01-02></time></article>"
        "<article><h2><a href='/c'>C</a></h2></article>";
    auto found = posts(html, "https://blog.example/");
    // Six articles give three posts: the repeat, the link without text and the link to another
    // site fall out one by one without affecting their neighbours.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].url, "https://blog.example/2021/02/first");
    EXPECT_EQ(found[0].title, "First one");
    EXPECT_EQ(found[0].published, k2021Feb1);
    ASSERT_TRUE(found[0].summary);
    // 300 code points plus the ellipsis. The first ten words take 6 characters each with their
    // space, 60 in all, and the next 34 take 7 each, which makes 298. The cut thus falls after
    // "wo" of word44, where there is no space to trim.
    EXPECT_EQ(utf8::count(*found[0].summary), 301u);
    EXPECT_TRUE(found[0].summary->ends_with("…"));
    EXPECT_EQ(found[1].published, std::nullopt);
    EXPECT_EQ(found[1].summary, std::nullopt);
    EXPECT_EQ(found[2].url, "https://blog.example/c");
}

TEST(PagePosts, NoneFromTemplateContent) {
    // Posts a script would stamp out of a template are not on the page yet.
    std::string html = blog_index(5);
    // The 6 is the length of "<body>", so the template opens just inside the body. The position of
    // "</body>" is looked up only after this insertion, because the insertion moves it.
    const std::size_t body = html.find("<body>") + 6;
    html.insert(body, "<template>");
    html.insert(html.rfind("</body>"), "</template>");
    EXPECT_EQ(posts(html, "https://blog.example/"), std::vector<PagePost>());

    // The same rule for the path that collects plain links: these five would otherwise look like a
    // dated list of posts.
    std::string links = "<body><main><ul><template>";
    for (int i = 1; i <= 5; ++i)
        links += "<li><a href=\"/2024/05/p" + std::to_string(i) + "\">Post number one</a></li>";
    EXPECT_EQ(posts(links + "</template></ul></main></body>", "https://blog.example/"),
              std::vector<PagePost>());
}

TEST(PagePosts, AtMostFifty) {
    auto found = posts(blog_index(60), "https://blog.example/");
    // The cap keeps the first fifty in page order, so the last one kept is p50 and not p60.
    ASSERT_EQ(found.size(), 50u);
    EXPECT_EQ(found.back().url, "https://blog.example/posts/p50");
}

TEST(PagePosts, LinkSectionStrategy) {
    std::string html = R"(<!doctype html><body>
<header><a href="/2024/01/h">Header year link</a></header>
<main>
  <nav><a href="/2024/05/n">Nav year link</a></nav>
  <ul>
    <li><a href="/2024/05/17/alpha">Alpha post title</a></li>
    <li><span><a href="/2023/11/beta">Beta post title</a></span> <time datetime="2023-11-02">Nov</time></li>
    <li><a href="/2022/gamma">Gamma post title</a></li>
    <li><a href="/2024/05/17/alpha#comments">Alpha post title</a></li>
  </ul>
  <div class=tags><a href="/tag/cpp">C plus plus</a> <a href="/tag/rust">Rust lang</a>
    <a href="/tag/go">Go lang</a> <a href="/category/x">Cat egory</a> <a href="/page/2">Page two</a>
    <a href="/feed/">The feed</a><a href="/author/me">Me myself</a></div>
  <a href="/about">About this site</a>
  <a href="/">Home page link</a>
  <a href="https://other.example/2024/01/x">Other host post</a>
  <a href="mailto:me@blog.example">Mail me now</a>
  <a href="https://www.blog.example/2021/02/delta">Delta post title</a>
  <a href="/2024/05/one-word">Single</a>
  <footer><a href="/2024/02/f">Footer year link</a></footer>
  <aside><a href="/2024/03/a">Aside year link</a></aside>
</main></body>)";
    auto found = posts(html, "https://blog.example/");
    // Links under different years are gathered as one list, and a year alone is enough to belong,
    // though it gives no date: gamma has none. Beta's address would give November 1, but the time
    // element beside it says November 2 and wins. The second alpha link equals the first once its
    // fragment is dropped. Links in header, nav, footer and aside, those to tag, category, page,
    // feed and author paths, and the one with a single word as its text are left out.
    std::vector<PagePost> expected = {
        {k2024May17, "https://blog.example/2024/05/17/alpha", "Alpha post title", std::nullopt},
        {k2023Nov2, "https://blog.example/2023/11/beta", "Beta post title", std::nullopt},
        {std::nullopt, "https://blog.example/2022/gamma", "Gamma post title", std::nullopt},
        {k2021Feb1, "https://www.blog.example/2021/02/delta", "Delta post title", std::nullopt},
    };
    EXPECT_EQ(found, expected);
}

TEST(PagePosts, SectionDateStopsAtAnAncestorWithOtherLinks) {
    // The paragraph around each link holds no date, and the div above it holds the other two
    // links. The date there could belong to any of the three, so the walk up ends without one.
    std::string html =
        "<body><div><time datetime=2024-01-01></time>"
        "<p><a href=/notes/a>Note a here</a></p><p><a href=/notes/b>Note b here</a></p>"
        "<p><a href=/notes/c>Note c here</a></p></div></body>";
    auto found = posts(html, "https://blog.example/");
    ASSERT_EQ(found.size(), 3u);
    for (const PagePost& post : found)
        EXPECT_EQ(post.published, std::nullopt) << post.url;
}

TEST(PagePosts, SectionDateFromTheThreeNearestAncestors) {
    struct Case {
        const char* around;  // "{}" stands for the link
        std::optional<std::int64_t> date;
    };

    // Ancestors are counted from the link outwards. In the first case the two spans are the first
    // and second and the div is the third, so its date is still in reach; one more span makes the
    // div the fourth. An anchor without href is not a link and does not stop the walk.
    const Case cases[] = {
        // The third ancestor holds the date; the fourth is too far.
        {"<div><time datetime=2024-05-17></time><span><span>{}</span></span></div>", k2024May17},
        {"<div><time datetime=2024-05-17></time><span><span><span>{}</span></span></span></div>",
         std::nullopt},
        // An ancestor with another link stops the walk, even a link no post comes from.
        {"<div><time datetime=2024-05-17></time><span>{}<nav><a href=/n>n</a></nav></span></div>",
         std::nullopt},
        {"<div><time datetime=2024-05-17></time><span>{}<a name=x>x</a></span></div>", k2024May17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.around);
        std::string html = "<body>";
        // Three copies are needed because a group of fewer than three links gives no posts. The
        // number in the path keeps the copies from being dropped as duplicates.
        for (int i = 0; i < 3; ++i) {
            std::string around = c.around;
            around.replace(around.find("{}"), 2,
                           "<a href=/notes/" + std::to_string(i) + ">Note here</a>");
            html += around;
        }
        auto found = posts(html + "</body>", "https://blog.example/");
        ASSERT_EQ(found.size(), 3u);
        for (const PagePost& post : found)
            EXPECT_EQ(post.published, c.date) << post.url;
    }
}

TEST(PagePosts, TiesGoToTheGroupSeenFirstAndTwoArticlesAreNotEnough) {
    std::string html =
        "<body><article><h2><a href=/featured/a>Featured a</a></h2></article>"
        "<article><h2><a href=/featured/b>Featured b</a></h2></article>";
    // Both groups get four links, so size cannot decide between them and the order on the page
    // does. The two featured articles come earlier still, but they are too few both as articles
    // and as a group of links.
    for (const char* group : {"news", "blog"}) {
        for (int i = 0; i < 4; ++i) {
            html += std::string("<p><a href=/") + group + "/" + std::to_string(i) + ">" + group +
                    " item " + std::to_string(i) + "</a></p>";
        }
    }
    auto found = posts(html + "</body>", "https://blog.example/");
    ASSERT_EQ(found.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(found[i].url, "https://blog.example/news/" + std::to_string(i));
}

TEST(PagePosts, FewerThanThreeGiveNothing) {
    // In turn: two articles, two plain links, a page address that cannot be parsed, and three
    // links that would be enough if they were not inside a header. The empty main is put in front
    // of the index by replacing zero characters at position 0.
    EXPECT_TRUE(
        posts(blog_index(2).replace(0, 0, "<main></main>"), "https://blog.example/").empty());
    EXPECT_TRUE(
        posts("<p><a href=/a/1>One post</a><a href=/a/2>Two post</a></p>", "https://blog.example/")
            .empty());
    EXPECT_TRUE(posts(blog_index(5), "not an address").empty());
    EXPECT_TRUE(posts("<main><header><a href=/a/1>x y</a><a href=/a/2>x y</a>"
                      "<a href=/a/3>x y</a></header></main>",
                      "https://blog.example/")
                    .empty());
}

TEST(PageDecode, DeclaredEncodings) {
    struct Case {
        std::string bytes;
        std::string text;
    };

    // An unknown or refused label falls back to UTF-8, where a bad byte becomes U+FFFD. A meta
    // that names UTF-16 is also read as UTF-8, since the tag could not have been found as ASCII
    // otherwise. A byte-order mark is removed from the text. The strings holding zero bytes need
    // an explicit length of 10, or they would end at the first zero. Some literals are split
    // because a following "b" would be read as part of the hex escape. The last meta lies past the
    // first 1024 bytes and is ignored.
    const Case cases[] = {
        {"<meta charset=windows-1252><p>caf\xe9 \x80",
         "<meta charset=windows-1252><p>caf\u00e9 \u20ac"},
        {"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset='ISO-8859-1'\">\xe9",
         "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset='ISO-8859-1'\">\u00e9"},
        {"<!-- <meta charset=koi8-r> --><meta charset=\"koi8-r\">\xc1",
         "<!-- <meta charset=koi8-r> --><meta charset=\"koi8-r\">\u0430"},
        {"<meta charset=utf-16><p>\xc3\xa9", "<meta charset=utf-16><p>\u00e9"},
        {"<meta charset=no-such-thing>\xe9", "<meta charset=no-such-thing>\ufffd"},
        // A <meta> read as ASCII cannot declare an encoding that reads ASCII otherwise.
        {"<meta charset=utf-32><p>caf\xc3\xa9", "<meta charset=utf-32><p>caf\u00e9"},
        {"<meta charset=ebcdic-cp-us><p>caf\xc3\xa9", "<meta charset=ebcdic-cp-us><p>caf\u00e9"},
        {"<meta charset=utf-7><p>+AGEAYgBj-", "<meta charset=utf-7><p>+AGEAYgBj-"},
        // Bytes a multi-byte converter cannot map become U+FFFD, not ICU's U+001A.
        {"<meta charset=shift_jis>a\xa0"
         "b\x82\xa0",
         "<meta charset=shift_jis>a\ufffdb\u3042"},
        {"<meta charset=euc-jp>a\xff"
         "b",
         "<meta charset=euc-jp>a\ufffdb"},
        {"\xef\xbb\xbf<p>\xc3\xa9", "<p>\u00e9"},
        {std::string("\xff\xfe<\0p\0>\0\xe9\0", 10), "<p>\u00e9"},
        {std::string("\xfe\xff\0<\0p\0>\0\xe9", 10), "<p>\u00e9"},
        {"<p>caf\xe9", "<p>caf\ufffd"},
        {std::string(1030, ' ') + "<meta charset=windows-1252>\xe9",
         std::string(1030, ' ') + "<meta charset=windows-1252>\ufffd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decode(c.bytes), c.text);
    }
}

TEST(PageDecode, TheHttpCharsetComesAfterTheByteOrderMarkAndBeforeTheMeta) {
    // Each row puts two sources against each other, or uses one alone, to fix the order:
    // byte-order mark, HTTP charset, meta, then UTF-8. Unlike a meta, the header may name UTF-16,
    // because it is known before any byte is read; without a mark the bytes are then taken as
    // little-endian.
    const struct {
        const char* name;
        std::string bytes;
        std::optional<std::string_view> header;
        std::string text;
    } cases[] = {
        {"the header alone", "<p>caf\xe9", "ISO-8859-1", "<p>caf\u00e9"},
        {"the header over a meta", "<meta charset=utf-8><p>\xe9", "windows-1252",
         "<meta charset=utf-8><p>\u00e9"},
        {"a UTF-8 header over a meta", "<meta charset=windows-1252><p>\xc3\xa9", "UTF-8",
         "<meta charset=windows-1252><p>\u00e9"},
        {"a byte-order mark over the header", "\xef\xbb\xbf<p>\xc3\xa9", "windows-1252",
         "<p>\u00e9"},
        {"an unknown label passes to the meta", "<meta charset=koi8-r>\xc1", "no-such-thing",
         "<meta charset=koi8-r>\u0430"},
        {"the header may say UTF-16", std::string("<\0p\0>\0\xe9\0", 8), "utf-16", "<p>\u00e9"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.bytes, c.header), c.text);
    }
}

// Fault: a page of deeply nested elements used to take gumbo minutes (its cost per element
// grows with the depth) and its recursive teardown could overflow the stack.
TEST(PageTree, DeepNestingIsBoundedAndFast) {
    const std::string deep_divs = [] {
        std::string html = "<!doctype html><body>";
        for (int i = 0; i < 1'000'000; ++i)
            html += "<div>";
        return html + "<p>" + std::string(300, 'x') + "</p>";
    }();
    // Formatting elements left open are re-opened by the parser at every new paragraph.
    const std::string left_open = [] {
        std::string html = "<!doctype html><body>";
        for (int i = 0; i < 20'000; ++i)
            html += "<div><b id=" + std::to_string(i) + "></div>";
        for (int i = 0; i < 20'000; ++i)
            html += "<p>x";
        return html;
    }();
    // The clock starts after both strings are built, so only parsing, extraction and teardown are
    // timed.
    auto started = std::chrono::steady_clock::now();
    // The surplus divs are dropped but the text below them is kept, so the article is still found
    // at the bottom of a million levels.
    EXPECT_EQ(article(deep_divs), std::string(300, 'x'));
    EXPECT_TRUE(posts(deep_divs, "https://a.example/").empty());
    EXPECT_EQ(title(left_open), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

TEST(PageTree, BoundNestingLeavesOrdinaryPagesAlone) {
    // An empty result means the page needs no change, so callers go on using their own string.
    EXPECT_EQ(bound_nesting(blog_index(50)), std::nullopt);
    std::string unclosed;
    // None of the p and li elements is closed here, yet the tree stays shallow because a new one
    // implicitly ends the one before. Counting start tags without these implied ends would wrongly
    // cut ordinary pages.
    for (int i = 0; i < 5000; ++i)
        unclosed += "<p>para<li>item<td>cell<br><img src=x><b>bold</b><font>f</font>";
    EXPECT_EQ(bound_nesting(unclosed), std::nullopt);
    // Markup inside scripts, comments and attribute values is no markup.
    std::string hidden = "<script>" + std::string(300 * 5, 'x');
    for (int i = 0; i < 300; ++i)
        hidden += "<div>";
    hidden += "</script><!--";
    for (int i = 0; i < 300; ++i)
        hidden += "<div>";
    hidden += "--><a title='";
    for (int i = 0; i < 300; ++i)
        hidden += "<div>";
    hidden += "'>";
    EXPECT_EQ(bound_nesting(hidden), std::nullopt);

    std::string deep;
    // Three more sections than the limit: exactly the three innermost start tags are removed, and
    // the text after them stays.
    for (std::size_t i = 0; i < kMaxNesting + 3; ++i)
        deep += "<section>";
    auto bounded = bound_nesting(deep + "text");
    ASSERT_TRUE(bounded);
    std::string expected;
    for (std::size_t i = 0; i < kMaxNesting; ++i)
        expected += "<section>";
    EXPECT_EQ(*bounded, expected + "text");
}

// Fault: gumbo compares each attribute of a tag with all the earlier ones, so one tag with a
// few hundred thousand attributes kept it busy for hours.
TEST(PageTree, BoundNestingKeepsTheFirstAttributesOfATag) {
    // Writes the attributes numbered from the first bound up to, but not including, the second.
    // Even ones have a quoted value with a space in it and odd ones an unquoted value, so a
    // scanner that splits at spaces would miscount them.
    auto names = [](std::size_t from, std::size_t to) {
        std::string out;
        for (std::size_t i = from; i < to; ++i)
            out += " a" + std::to_string(i) + (i % 2 == 0 ? "='x y'" : "=z");
        return out;
    };
    const std::size_t n = kMaxAttributes;

    struct Case {
        std::string html;
        std::optional<std::string> bounded;
    };

    // Exactly the limit leaves the tag alone; beyond it, the surplus is cut and one space remains
    // before the end of the tag. End tags are bounded as well, including the one that closes a
    // script. In the last case title is the first attribute, so names 1 to n - 1 fill the rest of
    // the limit and the one numbered n is cut.
    const Case cases[] = {
        {"<p" + names(0, n) + ">t</p>", std::nullopt},
        {"<p" + names(0, n + 2) + ">t</p>", "<p" + names(0, n) + " >t</p>"},
        {"<svg" + names(0, n + 1) + "/>", "<svg" + names(0, n) + " />"},
        {"<p>t</p" + names(0, n + 1) + ">", "<p>t</p" + names(0, n) + " >"},
        {"<script>x</script" + names(0, n + 1) + ">", "<script>x</script" + names(0, n) + " >"},
        // An apostrophe inside an unquoted value opens no quoted value.
        {"<p title=it's" + names(1, n + 1) + ">'</p>", "<p title=it's" + names(1, n) + " >'</p>"},
    };
    for (const Case& c : cases) {
        // The start of the page is enough to tell the cases apart and keeps the many attributes
        // out of failure messages.
        SCOPED_TRACE(c.html.substr(0, 40));
        EXPECT_EQ(bound_nesting(c.html), c.bounded);
    }

    std::string text(250, 't');
    std::string written;
    for (std::size_t i = 0; i < n; ++i)
        written += " a" + std::to_string(i) + (i % 2 == 0 ? "=\"x y\"" : "=\"z\"");
    // The same limit seen from outside: of 100,000 attributes only the first n reach the written
    // article, now all in double quotes.
    EXPECT_EQ(article("<main><p" + names(0, 100'000) + ">" + text + "</p></main>"),
              "<p" + written + ">" + text + "</p>");
}

// Fault: bound_nesting's model of the tree builder misses misnesting like these, so gumbo still
// built trees a few thousand elements deep from them (and deeper, slower ones from longer
// runs). Such a page now reads as empty.
TEST(PageTree, MisnestingTheBoundMissesGivesAnEmptyPage) {
    // This page must give posts and an article by itself. Only then do the empty results below
    // show that the misnested markup in front of it, and not the page, is the cause.
    const std::string ordinary =
        blog_index(5) + "<article><p>" + std::string(300, 'x') + "</p></article>";
    ASSERT_EQ(posts(ordinary, "https://blog.example/").size(), 5u);
    ASSERT_TRUE(article(ordinary));

    const char* const patterns[] = {
        "<span><div></span>",  // an end tag ignored for the special element inside it
        "<a><div></a>",        // the adoption agency moves the div into a new a
        "<b><div></b>",
        "<rt>",  // ruby parts close one another only inside a ruby
        "<rb>",
    };
    for (const char* pattern : patterns) {
        SCOPED_TRACE(pattern);
        std::string html;
        for (int i = 0; i < 5000; ++i)
            html += pattern;
        html += ordinary;
        EXPECT_TRUE(posts(html, "https://blog.example/").empty());
        EXPECT_EQ(article(html), std::nullopt);
    }
}

// Opened in binary mode so that the bytes reach decode unchanged; a translation of line ends would
// damage pages in UTF-16.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Real pages from many sites: nothing crashes (the sanitizers watch), and what comes out is
// well-formed: valid UTF-8, posts with titles and absolute addresses.
TEST(PageCorpus, EveryPage) {
    // The macro must expand to a string literal, because it is joined to "/pages" at compile time.
    const std::filesystem::path folder = VANTREL_TESTDATA_DIR "/pages";
    std::size_t pages = 0;
    std::size_t articles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".html")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++pages;
        // Follows the order real input takes: decode first, then bound. When bound_nesting returns
        // nothing, the decoded page itself is measured. No stored page may still be deeper than
        // the gauged limit afterwards.
        std::string html = decode(read_file(entry.path()));
        const std::optional<std::string> bounded = bound_nesting(html);
        EXPECT_FALSE(html::nests_deeper_than(bounded.value_or(html), kMaxGaugedDepth));
        for (const PagePost& post : posts(html, "https://example.com/")) {
            EXPECT_FALSE(post.title.empty());
            EXPECT_TRUE(post.url.starts_with("https://example.com/")) << post.url;
        }
        if (auto content = article(html)) {
            ++articles;
            EXPECT_TRUE(utf8::is_valid(*content));
        }
    }
    // These totals keep the test from passing on nothing: an empty folder would run no checks at
    // all, and an article function that gave up on most pages would otherwise go unnoticed.
    EXPECT_GT(pages, 100u);
    EXPECT_GT(articles, pages / 2);
}

}  // namespace
}  // namespace vantrel::page
