// HTML to plain text: the document's text as a reader would see it, without any decoration.
//
// The input is read as an HTML5 document: its elements open and close where the HTML tree
// builder would put them (misnested and unclosed markup included; see elements.h), in one pass
// over the tokens without building a tree, so the time is linear in the input however deeply
// or oddly it nests. The layout:
// - block elements (div, li, tr, td, headings, ...) start and end lines; paragraph-like blocks
//   (p, headings, lists, quotes, pre, tables, figures, hr) are set apart by one blank line;
// - <br> ends the line (so two in a row leave a blank line);
// - inline elements (links, emphasis, strong text, code) give their text and nothing else: no
//   marks, no link addresses, no footnotes; an image gives its alt text;
// - runs of HTML white space in text collapse to one space, and none starts a line; inside
//   <pre> the text is kept as written;
// - list items have no markers and quotes no prefix; nothing is indented;
// - lines are never wrapped;
// - the head, scripts, styles, templates, noscript fallbacks, embedded frames, SVG images and
//   the fallback content of audio and video (an audio or video written as an empty element,
//   "<audio ... />", holds nothing) give no text.
// Lines end with "\n"; the text neither starts nor ends with a line feed.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::html {

// The plain text of an HTML document (UTF-8; ill-formed sequences read as U+FFFD).
[[nodiscard]] std::string to_text(std::string_view html);

}  // namespace vantrel::html
