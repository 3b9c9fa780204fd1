// A gumbo parse owned by one object. Parse errors are not recorded (each record copies the stack
// of open elements), and the tree is freed without recursion: gumbo_destroy_output recurses once
// per level of nesting, so the nodes are first moved up to be children of the document.
//
// Bounding the input (depth, attributes) is the caller's business; see nesting.h.
#pragma once

#include <string_view>

#include <gumbo.h>

namespace vantrel::html {

class GumboTree {
public:
    // Parses the bytes, which must outlive the tree (nodes point into them).
    explicit GumboTree(std::string_view html);
    ~GumboTree();
    GumboTree(const GumboTree&) = delete;
    GumboTree& operator=(const GumboTree&) = delete;

    // The document node, or null when gumbo could not parse at all (out of memory).
    const GumboNode* document() const { return output_ ? output_->document : nullptr; }

private:
    GumboOutput* output_ = nullptr;
};

}  // namespace vantrel::html
