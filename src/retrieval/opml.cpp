// OPML reading over libxml2's tree API and OPML writing by hand.
//
// libxml2 runs with XML_PARSE_NONET and without XML_PARSE_NOENT, XML_PARSE_DTDLOAD or
// XML_PARSE_HUGE: nothing is fetched, an external DTD is never read, nesting stays within the
// parser's default depth limit (so the recursive walks below are bounded), and attribute values
// are read from their text nodes only, so a declared entity is never expanded.
#include "retrieval/opml.h"

#include <climits>
#include <memory>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "retrieval/escape.h"
#include "vantrel/base/product.h"
#include "vantrel/base/utf8.h"

namespace vantrel::opml {
namespace {

struct DocDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

struct ContextDeleter {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

bool is_element(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE &&
           xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name));
}

// The value of an attribute without a namespace, built from its text nodes only: predefined
// entities and character references are already decoded there; references to declared
// entities stay as entity nodes and are left out rather than expanded.
std::optional<std::string> attribute(const xmlNode* node, const char* name) {
    for (const xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
        if (attr->ns != nullptr || !xmlStrEqual(attr->name, reinterpret_cast<const xmlChar*>(name)))
            continue;
        std::string value;
        for (const xmlNode* child = attr->children; child != nullptr; child = child->next) {
            if (child->type == XML_TEXT_NODE && child->content != nullptr)
                value += reinterpret_cast<const char*>(child->content);
        }
        return value;
    }
    return std::nullopt;
}

// Our own attributes: the kind of a subscription (see Outline::kind), and whether its name is
// the user's (see Outline::title_kind).
constexpr const char* kKindAttribute = "vantrelKind";
constexpr std::string_view kPageKind = "page";
constexpr const char* kTitleAttribute = "vantrelTitle";
constexpr std::string_view kCustomTitle = "custom";

Outline read_outline(const xmlNode* node) {
    Outline outline;
    outline.text = attribute(node, "text");
    outline.type = attribute(node, "type");
    outline.is_comment = attribute(node, "isComment");
    outline.is_breakpoint = attribute(node, "isBreakpoint");
    outline.created = attribute(node, "created");
    outline.category = attribute(node, "category");
    outline.xml_url = attribute(node, "xmlUrl");
    outline.description = attribute(node, "description");
    outline.html_url = attribute(node, "htmlUrl");
    outline.language = attribute(node, "language");
    outline.title = attribute(node, "title");
    outline.version = attribute(node, "version");
    outline.url = attribute(node, "url");
    outline.kind = attribute(node, kKindAttribute);
    outline.title_kind = attribute(node, kTitleAttribute);
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (is_element(child, "outline"))
            outline.outlines.push_back(read_outline(child));
    }
    return outline;
}

// The trimmed value when present and not blank.
std::optional<std::string> trimmed(const std::optional<std::string>& value) {
    if (!value)
        return std::nullopt;
    std::string_view t = utf8::trim(*value);
    if (t.empty())
        return std::nullopt;
    return std::string(t);
}

// Whether an outline stands for an empty folder: it has no xmlUrl (a subscription, perhaps a
// broken one), no type (OPML types such as "rss", "link" and "include" mark outlines that are
// something else) and no child outline at all. An empty folder is written this way, so it reads
// back; an outline whose children are only links or other non-subscriptions is no folder.
bool is_empty_folder(const Outline& outline) {
    return !outline.xml_url && !outline.type && outline.outlines.empty();
}

// The first error libxml2 reports while parsing (later ones tend to be consequences of it),
// as "line N: message". The context's `_private` points at the string to fill.
void keep_first_error(void* data, xmlErrorPtr error) {
    auto* context = static_cast<xmlParserCtxt*>(data);
    auto* first = static_cast<std::string*>(context->_private);
    if (first == nullptr || !first->empty() || error == nullptr || error->level < XML_ERR_ERROR ||
        error->message == nullptr)
        return;
    std::string message = error->message;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    *first = error->line > 0 ? "line " + std::to_string(error->line) + ": " + message : message;
}

void append_attribute(std::string& out, std::string_view name,
                      const std::optional<std::string>& value) {
    if (!value)
        return;
    out += ' ';
    out += name;
    out += "=\"";
    markup::append_escaped(out, *value, markup::Escape::Xml);
    out += '"';
}

void write_outline(std::string& out, const Outline& outline) {
    out += "<outline";
    append_attribute(out, "text", outline.text);
    append_attribute(out, "type", outline.type);
    append_attribute(out, "isComment", outline.is_comment);
    append_attribute(out, "isBreakpoint", outline.is_breakpoint);
    append_attribute(out, "created", outline.created);
    append_attribute(out, "category", outline.category);
    append_attribute(out, "xmlUrl", outline.xml_url);
    append_attribute(out, "description", outline.description);
    append_attribute(out, "htmlUrl", outline.html_url);
    append_attribute(out, "language", outline.language);
    append_attribute(out, "title", outline.title);
    append_attribute(out, "version", outline.version);
    append_attribute(out, "url", outline.url);
    append_attribute(out, kKindAttribute, outline.kind);
    append_attribute(out, kTitleAttribute, outline.title_kind);
    if (outline.outlines.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    for (const Outline& child : outline.outlines)
        write_outline(out, child);
    out += "</outline>";
}

}  // namespace

std::optional<Subscription> subscription(const Outline& outline) {
    std::optional<std::string> url = trimmed(outline.xml_url);
    if (!url)
        return std::nullopt;
    Subscription sub;
    sub.url = std::move(*url);
    sub.title = trimmed(outline.title);
    if (!sub.title)
        sub.title = trimmed(outline.text);
    if (outline.html_url && !utf8::trim(*outline.html_url).empty())
        sub.html_url = outline.html_url;
    if (outline.kind && utf8::trim(*outline.kind) == kPageKind)
        sub.kind = FeedKind::Page;
    sub.has_custom_title =
        sub.title && outline.title_kind && utf8::trim(*outline.title_kind) == kCustomTitle;
    return sub;
}

void collect(const std::vector<Outline>& outlines, std::vector<Subscription>& out) {
    for (const Outline& outline : outlines) {
        if (std::optional<Subscription> sub = subscription(outline))
            out.push_back(std::move(*sub));
        collect(outline.outlines, out);
    }
}

Outline feed_outline(const Subscription& subscription) {
    Outline outline;
    const std::string& name = subscription.title ? *subscription.title : subscription.url;
    outline.text = name;
    outline.title = name;
    outline.type = "rss";
    outline.xml_url = subscription.url;
    outline.html_url = subscription.html_url;
    if (subscription.kind == FeedKind::Page)
        outline.kind = std::string(kPageKind);
    if (subscription.has_custom_title && subscription.title)
        outline.title_kind = std::string(kCustomTitle);
    return outline;
}

Result<std::vector<Entry>> parse(std::string_view text) {
    auto not_opml = [](std::string_view why) {
        return fail("not an OPML file (" + std::string(why) + ")");
    };
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        return not_opml("the file is too large");

    std::unique_ptr<xmlParserCtxt, ContextDeleter> context(xmlNewParserCtxt());
    if (!context || context->sax == nullptr)
        return not_opml("out of memory");
    std::string first_error;
    context->_private = &first_error;
    context->sax->serror = keep_first_error;
    // The text is UTF-8 whatever its declaration says: the caller decoded it already.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, DocDeleter> doc(
        xmlCtxtReadMemory(context.get(), text.empty() ? "" : text.data(),
                          static_cast<int>(text.size()), nullptr, "UTF-8", options));
    if (!doc)
        return not_opml(first_error.empty() ? "the document is empty" : first_error);

    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr || !is_element(root, "opml"))
        return not_opml("the root element is not opml");
    const xmlNode* body = nullptr;
    for (const xmlNode* child = root->children; child != nullptr && body == nullptr;
         child = child->next) {
        if (is_element(child, "body"))
            body = child;
    }
    if (body == nullptr)
        return not_opml("there is no body element");

    std::vector<Entry> entries;
    for (const xmlNode* node = body->children; node != nullptr; node = node->next) {
        if (!is_element(node, "outline"))
            continue;
        Outline outline = read_outline(node);
        std::vector<Subscription> below;
        collect(outline.outlines, below);
        if (std::optional<Subscription> self = subscription(outline)) {
            entries.push_back(Feed{std::move(*self)});
            for (Subscription& sub : below)
                entries.push_back(Feed{std::move(sub)});
        } else if (!below.empty() || is_empty_folder(outline)) {
            std::optional<std::string> name = trimmed(outline.title);
            if (!name)
                name = trimmed(outline.text);
            entries.push_back(
                Folder{name ? std::move(*name) : "Untitled Folder", std::move(below)});
        }
    }
    return entries;
}

std::string export_opml(const std::vector<Entry>& entries) {
    std::string out = "<opml version=\"2.0\"><head><title>";
    markup::append_escaped(out, std::string(kProductName) + " subscriptions", markup::Escape::Xml);
    out += "</title></head><body";
    if (entries.empty()) {
        out += "/></opml>";
        return out;
    }
    out += '>';
    for (const Entry& entry : entries) {
        if (const Feed* feed = std::get_if<Feed>(&entry)) {
            write_outline(out, feed_outline(feed->subscription));
            continue;
        }
        const Folder& folder = std::get<Folder>(entry);
        Outline outline;
        outline.text = folder.name;
        outline.title = folder.name;
        for (const Subscription& sub : folder.feeds)
            outline.outlines.push_back(feed_outline(sub));
        write_outline(out, outline);
    }
    out += "</body></opml>";
    return out;
}

}  // namespace vantrel::opml
