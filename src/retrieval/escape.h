// Text written into HTML or XML markup: the characters that would read as markup become
// character references, and what XML 1.0 cannot hold is left out.
//
// The text is read as UTF-8, and only characters of XML 1.0's Char production come out: tab,
// line feed, carriage return, U+0020-U+D7FF, U+E000-U+FFFD and U+10000-U+10FFFF. A form feed,
// white space to HTML, becomes a space, so that the words it kept apart stay apart; the other C0
// controls, U+FFFE and U+FFFF are dropped; each ill-formed sequence becomes one U+FFFD (so no
// surrogate comes out either). Everything else, multi-byte characters included, is copied
// byte for byte. An HTML5 parser reads the result as the text it was, short of what was
// dropped; an XML file that holds it stays well-formed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel::markup {

// What becomes a character reference besides "&", "<" and ">".
enum class Escape : std::uint8_t {
    Text,       // element content: nothing more
    Attribute,  // a value between double quotes: also the double quote, as "&quot;"
    Xml,        // anywhere in an XML file: also the apostrophe, as "&apos;" (all five entities
                // XML predefines)
};

// Appends the text to `out`, escaped for where it goes.
void append_escaped(std::string& out, std::string_view text, Escape escape);

// The text escaped for an attribute value between double quotes.
std::string escape_attribute(std::string_view text);

}  // namespace vantrel::markup
