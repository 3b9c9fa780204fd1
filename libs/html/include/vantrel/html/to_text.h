// HTML to plain text: the document's text as a reader would see it, without any decoration.
//
// The input is parsed as an HTML5 document (tree building included, so misnested and unclosed
// markup lands where a browser would put it) and its tree is walked without recursion. The
// layout:
// - block elements (div, li, tr, td, headings, ...) start and end lines; paragraph-like blocks
//   (p, headings, lists, quotes, pre, tables, figures, hr) are set apart by one blank line;
// - <br> ends the line (so two in a row leave a blank line);
// - inline elements (links, emphasis, strong text, code) give their text and nothing else: no
//   marks, no link addresses, no footnotes; an image gives its alt text;
// - runs of HTML white space in text collapse to one space, and none starts a line; inside
//   <pre> the text is kept as written;
// - list items have no markers and quotes no prefix; nothing is indented;
// - lines are never wrapped;
// - the head, scripts, styles, templates, noscript fallbacks, embedded frames and SVG images
//   give no text.
// Lines end with "\n"; the text neither starts nor ends with a line feed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vantrel/base/result.h"

namespace vantrel::html {

// The plain text of an HTML document (UTF-8; ill-formed sequences read as U+FFFD). Fails for a
// document whose elements nest more than 4096 deep, or whose misnested formatting elements the
// parser would open again more than 100,000 times (building its tree would take minutes), and
// when the HTML parser gives up.
[[nodiscard]] Result<std::string> to_text(std::string_view html);

namespace detail {

// `to_text` always through gumbo's tree, without the fast path that renders simple markup
// straight from the tokenizer. The two give the same text; tests compare them.
[[nodiscard]] Result<std::string> to_text_gumbo(std::string_view html);

// The fast path alone: the text of markup simple enough to render without a tree (only
// well-nested elements of a fixed set, without parse errors), or nothing.
[[nodiscard]] std::optional<std::string> to_text_fast(std::string_view html);

}  // namespace detail

}  // namespace vantrel::html
