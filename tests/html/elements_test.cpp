// The element stream: where the tree builder opens and closes elements, as events.
//
// Events are written one after another: "+p" an element opened, "-p" closed by its own end tag,
// "-p*" closed by anything else, "+p*" made without a tag of its own, text in quotes; the html,
// head and body elements every document gets are left out unless a case is about them.
#include "vantrel/html/elements.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vantrel::html {
namespace {

class Recorder final : public ElementSink {
public:
    explicit Recorder(bool document) : document_(document) {}

    void start(Element element, Namespace space, const Tag& tag, bool implied) override {
        if (skip(element))
            return;
        add("+" + prefix(space) + std::string(tag.name) + (implied ? "*" : ""));
    }

    void end(Element element, Namespace space, std::string_view name, bool implied) override {
        if (skip(element))
            return;
        add("-" + prefix(space) + std::string(name) + (implied ? "*" : ""));
    }

    void text(std::string_view text) override { add("\"" + std::string(text) + "\""); }

    bool finished() const override {
        return !stop_after.empty() && events.find("+" + stop_after) != std::string::npos;
    }

    std::string events;
    std::string stop_after;  // finished once an element of this name has opened

private:
    bool skip(Element element) const {
        return !document_ &&
               (element == Element::Html || element == Element::Head || element == Element::Body);
    }

    static std::string prefix(Namespace space) {
        return space == Namespace::Svg ? "svg:" : space == Namespace::MathMl ? "math:" : "";
    }

    void add(const std::string& event) {
        if (!events.empty())
            events += ' ';
        events += event;
    }

    bool document_;
};

std::string events(std::string_view html, bool document = false) {
    Recorder recorder(document);
    ElementStream stream(recorder);
    tokenize(html, stream);
    return recorder.events;
}

struct Case {
    const char* html;
    const char* events;
};

void run(const Case* begin, const Case* end, bool document = false) {
    for (const Case* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->html);
        EXPECT_EQ(events(c->html, document), c->events);
    }
}

TEST(ElementStream, ImpliedEnds) {
    const Case cases[] = {
        {"<ul><li>a<li>b</ul>x", "+ul +li \"a\" -li* +li \"b\" -li* -ul \"x\""},
        {"<ul><li>a<ul><li>b</ul></ul>", "+ul +li \"a\" +ul +li \"b\" -li* -ul -li* -ul"},
        {"<dl><dt>t<dd>d</dl>", "+dl +dt \"t\" -dt* +dd \"d\" -dd* -dl"},
        {"<p>a<div>b</div>c</p>", "+p \"a\" -p* +div \"b\" -div \"c\" +p* -p"},
        {"<h1>a<h2>b</h1>c", "+h1 \"a\" -h1* +h2 \"b\" -h2 \"c\""},
        {"<div><blockquote><pre>x</div>y",
         "+div +blockquote +pre \"x\" -pre* -blockquote* -div \"y\""},
        {"<span><div>x</span>y</div>", "+span +div \"x\" \"y\" -div -span*"},
        {"<table><td>a<td>b</table>",
         "+table +tbody* +tr* +td \"a\" -td* +td \"b\" -td* -tr* -tbody* -table"},
        {"<select><option>a<option>b</select>",
         "+select +option \"a\" -option* +option \"b\" -option* -select"},
        {"<form><div>a</form>b</div>c", "+form +div \"a\" \"b\" -div -form \"c\""},
        {"a</br>b", "\"a\" +br \"b\""},
        {"<button>a<button>b", "+button \"a\" -button* +button \"b\" -button*"},
    };
    run(std::begin(cases), std::end(cases));
}

TEST(ElementStream, FormattingTagsPassThrough) {
    const Case cases[] = {
        {"<p><b>a</p>b</b>", "+p +b \"a\" -p \"b\" -b"},
        {"<b><i>x</b></i>", "+b +i \"x\" -b -i"},
        // A second a closes the first, as the adoption agency does. End tags of formatting
        // elements pass through even when nothing is open (counters stop at zero).
        {"<a href=1>x<a href=2>y</a>z</a>", "+a \"x\" -a* +a \"y\" -a \"z\" -a"},
        // A formatting element closes the ordinary elements opened inside it, and one closed
        // with its block is open again in the next.
        {"<b><span><svg>x</b>y", "+b +span +svg:svg \"x\" -svg:svg* -span* -b \"y\""},
        {"<p><b>a<p>b</b>c", "+p +b \"a\" -p* +p \"b\" -b \"c\" -p*"},
        {"<div><i>a</div><span>b</i>c", "+div +i \"a\" -div +span \"b\" -span* -i \"c\""},
        // Outside a table's cells they are ignored with everything else there.
        {"<select><b>x</select>", "+select \"x\" -select"},
    };
    run(std::begin(cases), std::end(cases));
}

TEST(ElementStream, HeadAndBody) {
    const Case cases[] = {
        {"<title>t</title><p>x",
         "+html* +head* +title \"t\" -title -head* +body* +p \"x\" -p* -body* -html*"},
        {"<head><meta charset=x><p>x",
         "+html* +head +meta -head* +body* +p \"x\" -p* -body* -html*"},
        {"<head> text", "+html* +head \" \" -head* +body* \"text\" -body* -html*"},
        // A head start tag in the body is ignored.
        {"<p>x</p><head>y", "+html* +head* -head* +body* +p \"x\" -p \"y\" -body* -html*"},
        // Without scripting, a noscript in the head holds only what a head may hold.
        {"<noscript><img alt=x></noscript>y",
         "+html* +head* +noscript -noscript* -head* +body* +img \"y\" -body* -html*"},
    };
    run(std::begin(cases), std::end(cases), true);
}

TEST(ElementStream, ForeignContent) {
    const Case cases[] = {
        {"<svg><svg/>x</svg>y", "+svg:svg +svg:svg -svg:svg* \"x\" -svg:svg \"y\""},
        {"<svg/>x", "+svg:svg -svg:svg* \"x\""},
        {"<div/>x", "+div \"x\" -div*"},
        // An HTML element breaks out of svg, except inside an integration point.
        {"<svg><p>x", "+svg:svg -svg:svg* +p \"x\" -p*"},
        {"<svg><desc><p>x</p></desc></svg>", "+svg:svg +svg:desc +p \"x\" -p -svg:desc -svg:svg"},
        {"<math><mi><b>x</b></mi></math>", "+math:math +math:mi +b \"x\" -b -math:mi -math:math"},
        // An svg image is no img.
        {"<svg><image/></svg><image alt=i>", "+svg:svg +svg:image -svg:image* -svg:svg +img"},
    };
    run(std::begin(cases), std::end(cases));
}

TEST(ElementStream, SwitchesTheTokenizer) {
    const Case cases[] = {
        {"<script>if (a<b) x('</p>')</script>y", "+script \"if (a<b) x('</p>')\" -script \"y\""},
        {"<script/>a<b>c</script>", "+script \"a<b>c\" -script"},
        {"<title><b>t</b></title>", "+title \"<b>t</b>\" -title"},
        {"<textarea>\n<b></textarea>", "+textarea \"<b>\" -textarea"},
        {"<style>p{}</style><xmp><p></xmp>", "+style \"p{}\" -style +xmp \"<p>\" -xmp"},
        {"<noembed><p>n</p></noembed>", "+noembed \"<p>n</p>\" -noembed"},
        // Without scripting the content of noscript in the body is markup.
        {"<p>x</p><noscript><p>n</p></noscript>", "+p \"x\" -p +noscript +p \"n\" -p -noscript"},
        // In svg a style is markup and a title no RCDATA.
        {"<svg><style><p>x</style></svg>",
         "+svg:svg +svg:style -svg:style* -svg:svg* +p \"x\" -p*"},
        {"<pre>\n\nx</pre>", "+pre \"\nx\" -pre"},
        {"<plaintext></plaintext>", "+plaintext \"</plaintext>\" -plaintext*"},
    };
    run(std::begin(cases), std::end(cases));
}

TEST(ElementStream, ContentInFrontOfATableIsFlagged) {
    const auto fostered = [](std::string_view html) {
        Recorder recorder(false);
        ElementStream stream(recorder);
        tokenize(html, stream);
        return stream.fostered();
    };
    EXPECT_TRUE(fostered("<table>text<tr><td>x</table>"));
    EXPECT_TRUE(fostered("<table><div>x</div></table>"));
    EXPECT_FALSE(fostered("<table> <tr> <td>x</td> </tr> </table>"));
    EXPECT_FALSE(fostered("<table><caption>c</caption><tr><th>h<td><div>x</div></table>"));
}

// A million unmatched end tags over a million open elements: each search of the stack stops
// near its top, and every element still ends once.
TEST(ElementStream, DeepDocumentsEndEveryElement) {
    std::string html;
    for (int i = 0; i < 300000; ++i)
        html += "<div>";
    html += "x";
    for (int i = 0; i < 300000; ++i)
        html += "</span></p>";

    struct Count final : ElementSink {
        void start(Element, Namespace, const Tag&, bool) override { ++open; }

        void end(Element, Namespace, std::string_view, bool) override { --open; }

        void text(std::string_view) override {}

        long open = 0;
    } count;

    ElementStream stream(count);
    tokenize(html, stream);
    EXPECT_EQ(count.open, 0);
}

TEST(ElementStream, StopsTheTokenizerOnceTheSinkIsFinished) {
    Recorder recorder(false);
    recorder.stop_after = "div";
    ElementStream stream(recorder);
    tokenize("<ul><li>one<div>two</div><li>three</ul><p>four", stream);
    // The start tag that finished it is the last read; what is open ends as at the end of input.
    EXPECT_EQ(recorder.events, "+ul +li \"one\" +div -div* -li* -ul*");
}

}  // namespace
}  // namespace vantrel::html
