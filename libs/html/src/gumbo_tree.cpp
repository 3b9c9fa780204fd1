#include "vantrel/html/gumbo_tree.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace vantrel::html {
namespace {

// Gumbo allocates through these, so that `flatten` may build a child list gumbo then frees.
void* allocate(void*, std::size_t size) {
    return std::malloc(size);
}

void deallocate(void*, void* pointer) {
    std::free(pointer);
}

GumboOptions options() {
    GumboOptions o = kGumboDefaultOptions;
    o.allocator = allocate;
    o.deallocator = deallocate;
    o.max_errors = 0;
    return o;
}

// Moves every node up to be a child of the document, so that destruction is one level deep.
// The order of the nodes no longer matters then.
void flatten(GumboNode* document) {
    std::vector<GumboNode*> all;
    std::vector<GumboNode*> stack{document};
    while (!stack.empty()) {
        GumboNode* node = stack.back();
        stack.pop_back();
        GumboVector* list = nullptr;
        if (node->type == GUMBO_NODE_DOCUMENT)
            list = &node->v.document.children;
        else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE)
            list = &node->v.element.children;
        if (list == nullptr)
            continue;
        for (unsigned i = 0; i < list->length; ++i) {
            auto* child = static_cast<GumboNode*>(list->data[i]);
            all.push_back(child);
            stack.push_back(child);
        }
        list->length = 0;  // the (now empty) array is still freed with its node
    }
    if (all.empty())
        return;
    auto* data = static_cast<void**>(std::malloc(all.size() * sizeof(void*)));
    if (data == nullptr)
        return;  // every child list is already empty: the tree is flat
    std::copy(all.begin(), all.end(), data);
    GumboVector& top = document->v.document.children;
    std::free(top.data);
    top.data = data;
    top.length = static_cast<unsigned>(all.size());
    top.capacity = top.length;
}

}  // namespace

GumboTree::GumboTree(std::string_view html) {
    const GumboOptions o = options();
    output_ = gumbo_parse_with_options(&o, html.data(), html.size());
}

GumboTree::~GumboTree() {
    if (output_ == nullptr)
        return;
    flatten(output_->document);
    const GumboOptions o = options();
    gumbo_destroy_output(&o, output_);
}

}  // namespace vantrel::html
