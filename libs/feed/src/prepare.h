// Turning downloaded bytes into a document libxml2 reads without losing text: the byte
// encoding settled, junk before the document dropped, and entity references rewritten as
// character references (libxml2 in recovery mode drops every entity reference that follows
// the first error, "&amp;" included, but always keeps character references).
#pragma once

#include <string>
#include <string_view>

namespace vantrel::feed::detail {

struct Prepared {
    std::string storage;    // the rewritten document when it had to change
    std::string_view text;  // the document: a view of `storage` or of the input
};

// Settles the encoding and drops what comes before the document. The result is always valid
// UTF-8, to be read as UTF-8 whatever the document declares.
Prepared settle_encoding(std::string_view bytes);

// Rewrites every named entity reference outside CDATA sections, comments, processing
// instructions and the document type declaration: the five XML entities and the HTML 4 ones
// become character references, unknown ones and a bare "&" become text ("&#38;"). Character
// references stay. Returns false, leaving `out` alone, when nothing needs rewriting.
bool rewrite_references(std::string_view text, std::string& out);

// Closes elements the document leaves open, the way an HTML parser would: an end tag that
// names an element further up closes every element opened inside that one first, and an end
// tag that names no open element is dropped. libxml2's recovery instead lets every end tag
// close the innermost element whatever it names, so a single unclosed tag (a raw <br>, an
// <itunes:category> without its end) shifts the rest of the document one level down. Returns
// false, leaving `out` alone, when there is nothing to close or drop, or when the document
// nests deeper than libxml2 reads anyway.
bool close_unclosed_elements(std::string_view text, std::string& out);

// The encoding name in an XML declaration at the start of the text, or "".
std::string_view declared_encoding(std::string_view text);

}  // namespace vantrel::feed::detail
