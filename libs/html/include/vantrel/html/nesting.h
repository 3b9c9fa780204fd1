// How deep a document would nest, measured before it is parsed.
//
// Gumbo's tree construction costs time in proportion to the depth of the open elements at many
// start tags (scope checks, reconstructing formatting elements), so a document of a few hundred
// thousand unclosed <div>s takes minutes, and gumbo frees its tree recursively. The gauge follows
// the document over our own tokenizer with a model of the HTML tree builder's stack of open
// elements (implied end tags, ignored end tags, the adoption agency, reopened formatting
// elements, foreign content, select and table rules) that never falls far below the real one,
// in linear time and without building a tree.
#pragma once

#include <cstddef>
#include <string_view>

namespace vantrel::html {

// True when the tree the HTML tree builder makes of `html` would hold elements nested deeper
// than `limit` (counting, as a rough lower bound, the elements only an end tag closes), or when
// its misnested formatting elements would be opened again more than 100,000 times in all.
[[nodiscard]] bool nests_deeper_than(std::string_view html, std::size_t limit);

}  // namespace vantrel::html
