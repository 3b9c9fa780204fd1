// An HTML5 document tree (gumbo) for page scraping, safe on hostile pages, and the small
// read-only helpers the scraping queries are built from.
//
// Gumbo builds the tree without recursion, but it frees it recursively, and both the cost of
// opening an element and the cost of its error records grow with the depth of the open-element
// stack: 40,000 nested <div>s take minutes to parse. So before gumbo sees a page, a linear
// scan (`bound_nesting`) drops the start tags that would nest deeper than kMaxNesting counted
// elements and the attributes past kMaxAttributes in a tag, and the tree is flattened before it
// is freed. Parse errors are not collected. That scan's model of the tree builder is rough
// (misnesting such as <span><div></span> repeated still nests without bound), so what it lets
// through is measured again with the HTML library's depth gauge, and a page that would still
// nest deeper than kMaxGaugedDepth is not parsed at all: it reads as an empty document.
//
// Every walk over the tree is iterative; nodes are only ever read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gumbo.h>

#include "vantrel/html/gumbo_tree.h"

namespace vantrel::page {

// Elements nested deeper than this (counting only elements that an end tag or the end of the
// document closes, not those closed implicitly such as p, li or td) are dropped, their content
// kept in their parent. Real pages stay far below it.
inline constexpr std::size_t kMaxNesting = 256;

// Formatting elements (b, i, font, ...) that may be open or left open at the same time. The
// parser re-opens left-open ones at every new block, so without a bound a page could multiply
// its tree by their number.
inline constexpr std::size_t kMaxOpenFormatting = 8;

// The depth, as the HTML library's gauge (vantrel/html/nesting.h) measures it, past which a
// page, once bounded, is taken for an empty document. Well above kMaxNesting, so that only
// misnesting the bound above does not follow reaches it; real pages gauge a few dozen.
inline constexpr std::size_t kMaxGaugedDepth = 1024;

// Attributes read from one tag. Gumbo compares each new attribute with all the earlier ones of
// its tag, so a tag with very many would cost their number squared.
inline constexpr std::size_t kMaxAttributes = 128;

// The HTML with the start tags that would break the bounds above removed, and the attributes
// of any tag past the first kMaxAttributes, or nothing when the page is within them (the common
// case: nothing is copied).
std::optional<std::string> bound_nesting(std::string_view html);

// A parsed document. The nodes live as long as the Document.
class Document {
public:
    explicit Document(std::string_view html);
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // The document node (never null; that of an empty page for a page nested too deeply).
    const GumboNode& root() const { return *tree_->document(); }

private:
    std::string bounded_;  // the input gumbo read when it had to be bounded (nodes point into it)
    std::optional<html::GumboTree> tree_;  // parsed after bounded_ is settled
};

// True for element nodes (a <template> included).
bool is_element(const GumboNode& node);

// True for an element with that tag.
bool is(const GumboNode& node, GumboTag tag);

// The element's attribute value, or nothing when it has no such attribute.
const char* attribute(const GumboNode& element, const char* name);

// The child list of a document or element node, or null for other nodes and for a template,
// whose content is inert (not part of the page's tree, as in a browser).
const GumboVector* children(const GumboNode& node);

// The element's tag name in lower case ("div", "my-widget"; SVG names in their own case).
std::string tag_name(const GumboNode& element);

// The text of a text node (also white-space and CDATA nodes), or nothing for other nodes.
std::optional<std::string_view> text_of(const GumboNode& node);

// What a visitor tells the walk to do next.
enum class Walk { Continue, SkipChildren, Stop };

// Calls visit(node) for each descendant of `root` (not root itself), in document order.
template <typename Visit>
void walk(const GumboNode& root, Visit&& visit) {
    struct Frame {
        const GumboVector* list;
        unsigned next;
    };

    const GumboVector* top = children(root);
    if (top == nullptr)
        return;
    std::vector<Frame> stack{Frame{top, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.list->length) {
            stack.pop_back();
            continue;
        }
        const auto& node = *static_cast<const GumboNode*>(frame.list->data[frame.next++]);
        Walk next = visit(node);
        if (next == Walk::Stop)
            return;
        if (next == Walk::Continue) {
            if (const GumboVector* list = children(node); list != nullptr && list->length > 0)
                stack.push_back(Frame{list, 0});
        }
    }
}

// The first element below `root` (document order) for which match(element) holds.
template <typename Match>
const GumboNode* find_first(const GumboNode& root, Match&& match) {
    const GumboNode* found = nullptr;
    walk(root, [&](const GumboNode& node) {
        if (is_element(node) && match(node)) {
            found = &node;
            return Walk::Stop;
        }
        return Walk::Continue;
    });
    return found;
}

// All the text inside a node, concatenated in document order.
std::string text_content(const GumboNode& node);

// The sum of the byte lengths of every text piece inside the node, each trimmed of white space.
std::size_t trimmed_text_length(const GumboNode& node);

}  // namespace vantrel::page
