// The HTML-to-text renderer: line layout of blocks, inline text without decoration, white space,
// preformatted text, skipped elements, and documents nested or misnested to any depth.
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
        // A link's end tag closes an svg left open inside it.
        {"<a href=\"/\"><svg><path d=\"M0\"></a> visible", "visible"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(to_text(c.html), c.text);
    }
}

// Audio and video hold fallback text for players that cannot play them; it is not the
// article's text. Written as an empty element (as XML-minded feeds do), they hold nothing.
TEST(HtmlToText, LeavesOutTheFallbackOfAudioAndVideo) {
    const Case cases[] = {
        {"<p>Episode 12</p><audio controls src=\"https://e.com/12.mp3\">Your browser does not "
         "support the audio element.</audio>",
         "Episode 12"},
        {"<video src=\"v.mp4\"><source src=\"v.webm\"><p>Your browser does not support the "
         "video tag.</p></video><p>after</p>",
         "after"},
        {"<audio src=\"a.mp3\"/><p>shown</p>", "shown"},
        {"<p>a<audio><video></video>fallback</audio>b</p>", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(to_text(c.html), c.text);
    }
}

TEST(HtmlToText, NeverWrapsLongLines) {
    std::string words;
    for (int i = 0; i < 20000; ++i)
        words += "word ";
    const std::string text = to_text("<p>" + words + "</p>");
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.size(), words.size() - 1);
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
        EXPECT_EQ(to_text(c.html), c.text);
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

// Documents nested hundreds of thousands deep, or misnested so that a tree builder keeps
// nesting (or multiplying) their formatting, give their text like any other.
TEST(HtmlToText, DeepAndMisnestedDocumentsGiveTheirText) {
    struct Deep {
        const char* piece;
        int times;
        const char* text;  // the text after the pieces
    };

    const Deep cases[] = {
        {"<div>", 200000, "deep"},
        {"<span>", 200000, "deep"},
        {"<b>", 200000, "deep"},
        {"<table><tr><td>", 100000, "deep"},
        {"<ul><li>", 100000, "deep"},
        {"<span><div></span>", 100000, "deep"},
        {"<b><div></b>", 100000, "deep"},
        {"<div><b id=#>x</div>", 20000, "deep"},
        {"<a href=#>x</b><b>y</a>", 100000, "deep"},
    };
    for (const Deep& c : cases) {
        SCOPED_TRACE(c.piece);
        const std::string text = to_text(numbered(c.piece, c.times) + "<p>deep</p>");
        EXPECT_TRUE(text.ends_with(std::string("\n") + c.text) || text == c.text);
        EXPECT_EQ(text.find('<'), std::string::npos);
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
        const std::string text = to_text(c.html);
        EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1,
                  c.lines);
    }
}

}  // namespace
}  // namespace vantrel::html
