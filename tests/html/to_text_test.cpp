// The HTML-to-text renderer: line layout of blocks, inline text without decoration, white space,
// preformatted text, skipped elements, and documents too deep for a recursive walk.
#include "vantrel/html/to_text.h"

#include <algorithm>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vantrel::html {
namespace {

struct Case {
    const char* html;
    const char* text;
};

TEST(HtmlToText, LaysOutBlocksAndInlineText) {
    const Case cases[] = {
        {"", ""},
        {"plain words", "plain words"},
        {"<p>one</p><p>two</p>", "one\n\ntwo"},
        {"<p>one<p>two", "one\n\ntwo"},
        {"<div>one</div><div>two</div>", "one\ntwo"},
        {"<div>one</div>two", "one\ntwo"},
        {"<h2>Title</h2>body", "Title\n\nbody"},
        {"line<br>next", "line\nnext"},
        {"line<br><br>after", "line\n\nafter"},
        {"line<br> \n next", "line\nnext"},
        {"<br>first", "first"},
        {"<p></p><p>  </p><div></div>only", "only"},
        // Inline elements give their text and nothing else.
        {"<a href=\"https://example.com/\">link</a> and <em>em</em>, <strong>strong</strong>, "
         "<code>code</code>",
         "link and em, strong, code"},
        {"<b>a</b><i>b</i>", "ab"},
        {"pic: <img src=\"x.png\" alt=\"A  cat\">!", "pic: A cat!"},
        {"<img src=\"x.png\">no alt", "no alt"},
        // White space collapses and never starts or ends a line.
        {"  a \t\n b  ", "a b"},
        {"<p>\n  indented\n  text\n</p>", "indented text"},
        {"a&nbsp;&nbsp;b", "a\u00a0\u00a0b"},
        {"caf&eacute; &amp; &lt;tea&gt;", "caf\u00e9 & <tea>"},
        // Lists, quotes and tables carry no marks.
        {"<ul><li>one</li><li>two</li></ul>after", "one\ntwo\n\nafter"},
        {"<ol><li>a<ul><li>b</li></ul></li><li>c</li></ol>", "a\nb\nc"},
        {"<blockquote>quoted</blockquote>said", "quoted\n\nsaid"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><th>c</th><td>d</td></tr></table>", "a b\nc d"},
        {"<p>above</p><hr><p>below</p>", "above\n\nbelow"},
        // Preformatted text keeps its spaces and lines.
        {"<pre>  x = 1\n\n  y  = 2</pre>", "  x = 1\n\n  y  = 2"},
        {"<p>a</p><pre>\ncode</pre>", "a\n\ncode"},
        // Elements that show no text.
        {"<head><title>T</title><style>p{}</style></head><body>text</body>", "text"},
        {"a<script>var x = '<p>';</script>b", "ab"},
        {"a<!-- note -->b", "ab"},
        {"a<template><p>hidden</p></template>b", "ab"},
        {"<svg><title>icon</title><text>svg</text></svg>visible", "visible"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        auto text = to_text(c.html);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.text);
    }
}

TEST(HtmlToText, NeverWrapsLongLines) {
    std::string words;
    for (int i = 0; i < 20000; ++i)
        words += "word ";
    auto text = to_text("<p>" + words + "</p>");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->find('\n'), std::string::npos);
    EXPECT_EQ(text->size(), words.size() - 1);
}

TEST(HtmlToText, OutputIsValidUtf8) {
    const Case cases[] = {
        {"a\xff-b", "a\uFFFD-b"},
        {"a&#x110000;b&#xD800;c", "a\uFFFDb\uFFFDc"},
        // A reference whose value overflows an int.
        {"a&#xDDDDDDDDDDDDDDDDDDDDDD10FFFF;b", "a\uFFFDb"},
        {"<img alt=\"&#xDDDDDDDDDDDDDD;\">", "\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        auto text = to_text(c.html);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.text);
    }
}

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// The piece repeated, each '#' in the copy i replaced by i.
std::string numbered(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        for (char c : piece) {
            if (c == '#')
                out += std::to_string(i);
            else
                out += c;
        }
    }
    return out;
}

// Gumbo would spend minutes building this tree: it is refused at once.
TEST(HtmlToText, RefusesDocumentsNestedTooDeeply) {
    for (const char* open : {"<div>", "<span>", "<b>", "<table><tr><td>", "<ul><li>"}) {
        SCOPED_TRACE(open);
        const auto text = to_text(repeat(open, 200000) + "deep");
        ASSERT_FALSE(text.has_value());
        EXPECT_EQ(text.error().message, "the document nests too deeply");
    }
    // Without scripting the content of noscript is markup: it counts.
    for (const char* open : {"<noscript>", "<p><noscript>"}) {
        SCOPED_TRACE(open);
        const auto text = to_text(open + repeat("<div>", 20000) + "deep");
        ASSERT_FALSE(text.has_value());
        EXPECT_EQ(text.error().message, "the document nests too deeply");
    }
}

// Misnested markup whose end tags seem to close it, though the tree builder keeps nesting it (or
// multiplies it): refused before gumbo spends seconds on it.
TEST(HtmlToText, RefusesMisnestingThatNestsDeeply) {
    struct Deep {
        const char* piece;
        int times;
    };

    const Deep cases[] = {
        // An ordinary element's end tag is ignored with a special element open inside it, and a
        // special element's with a scope boundary (or, for li, a list) inside it.
        {"<span><div></span>", 10000},
        {"<span><h1></span>", 10000},
        {"<div><object></div>", 10000},
        {"<li><ul></li>", 10000},
        // The adoption agency moves the b inside the div; the div stays open.
        {"<b><div></b>", 10000},
        // li closes an open li, and dd a dd, only up to another special element.
        {"<li><dd>", 10000},
        // Outside a ruby, ruby text elements nest.
        {"<rt>", 10000},
        // Formatting elements closed by another element's end tag are opened again and stay.
        {"<b id=#><i>x</b>", 10000},
        // ... in every later block: a tree of half a million elements.
        {"<div><b id=#>x</div>", 1000},
        // ... and inside what is open then: after the closing of a button or nobr.
        {"<div>x<em><button>", 10000},
        {"<i>x<nobr>", 10000},
        // Outside a select an optgroup nests, and its end tag closes only the current element.
        {"<optgroup><p>", 10000},
        {"<optgroup><span></optgroup>", 10000},
        // The end tag of a special element without a rule of its own is an ordinary one.
        {"<pre></noscript><noscript>", 10000},
        // In a frameset document other tags are ignored: a button closes nothing.
        {"<frameset>x<button>", 10000},
        // A form's end tag takes the form alone off the stack.
        {"<div><ul>x</form><form>", 10000},
        // A ruby's parts close the list items before them.
        {"<ruby><dt>x<rp>", 10000},
        // Integration points depend on the namespace: a title in math and an mi in svg hold
        // foreign content, where textarea is no RCDATA element that hides the rest.
        {"<math>x<math>x<title><textarea>", 10000},
        {"<svg><mi><textarea><option>", 10000},
        // In a select the tree builder ignores an iframe: its content is markup.
        {"<select><iframe><select><h1><div>", 10000},
        // In a select inside a table a table start tag closes the select.
        {"<select><th id=#><table>x", 6000},
    };
    for (const Deep& c : cases) {
        SCOPED_TRACE(c.piece);
        const auto text = to_text(numbered(c.piece, c.times) + "deep");
        ASSERT_FALSE(text.has_value());
        EXPECT_EQ(text.error().message, "the document nests too deeply");
    }

    // Only inside foreign content is a self-closing tag empty: an HTML element breaks out of
    // svg, and an integration point (desc, mi) holds HTML.
    for (const char* open : {"<svg>", "<svg><desc>", "<math><mi>", "<b><svg><desc></b>"}) {
        SCOPED_TRACE(open);
        const auto text = to_text(open + repeat("<div/>", 20000) + "deep");
        ASSERT_FALSE(text.has_value());
    }
}

// Long runs of elements that close their predecessors, or that are empty, are not nesting.
TEST(HtmlToText, LongFlatDocumentsAreNotDeep) {
    struct Flat {
        std::string html;
        std::size_t lines;
    };

    const Flat cases[] = {
        {repeat("<p>x", 10000), 19999},
        {"<ul>" + repeat("<li>x", 10000), 10000},
        {repeat("<a href=\"#\">x ", 10000), 1},
        {"<svg>" + repeat("<path d=\"M0\"/>", 10000) + "</svg>x", 1},
        {repeat("<div>x</div>", 10000), 10000},
        {repeat("<div>", 4000) + "x" + repeat("</div>", 4000) + repeat("<div>", 4000) + "y", 2},
        {repeat("x</div>", 10000), 1},
        {repeat("<dl><dt>t<dd>d</dl>", 10000), 29999},
        {repeat("<h2>x</h3>", 10000), 19999},
        {repeat("<ruby>k<rt>kan</ruby>", 10000), 1},
        {repeat("<b>x<div>y</b>z</div>", 10000), 20000},
        {repeat("<li><b>x</li>", 10000), 10000},
        {"<select>" + repeat("<optgroup>a<optgroup>b", 10000) + "</select>", 1},
        {repeat("<form><div>a</div></form>", 10000), 10000},
        {repeat("<ruby>a<rp>(</rp><rt>b</rt><rp>)</rp></ruby>", 10000), 1},
        // Formatting elements left open are opened again in each block, but no more than three
        // alike.
        {repeat("<div><b>x</div>", 10000), 10000},
    };
    for (const Flat& c : cases) {
        SCOPED_TRACE(c.html.substr(0, 40));
        const auto text = to_text(c.html);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n')) + 1,
                  c.lines);
    }
}

}  // namespace
}  // namespace vantrel::html
