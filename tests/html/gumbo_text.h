// The plain-text layout of to_text, applied to the tree gumbo (an HTML5 parser with a full tree
// builder) makes of the document: the reference the tree-free renderer is checked against.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::html::testing {

// The text of the document by walking gumbo's tree with to_text's layout rules.
std::string gumbo_text(std::string_view html);

}  // namespace vantrel::html::testing
