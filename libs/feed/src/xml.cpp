// RSS and Atom over libxml2's tree.
//
// Elements are recognised by namespace and local name. A prefix used without a declaration
// (common: "media:content" in a feed that never binds "media") is read by the usual meaning of
// the prefix, since libxml2 then keeps the whole qualified name as the element's name.
// Core RSS elements are accepted without a namespace or in the RSS 0.90 and 1.0 namespaces;
// Atom elements in the Atom 1.0 or 0.3 namespace, or none.
#include <cstring>
#include <memory>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "internal.h"
#include "prepare.h"
#include "vantrel/base/utf8.h"
#include "vantrel/feed/date.h"

namespace vantrel::feed::detail {
namespace {

// How many characters of libxml2's own description of a failure are kept. Its messages are a
// sentence or two; the bound is for the names from the document some of them quote.
constexpr std::size_t kMaxMessageLength = 200;

struct DocDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

struct ContextDeleter {
    void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

enum class Ns : std::uint8_t {
    None,
    Rss,
    Atom,
    Atom03,
    Rdf,
    Dc,
    Content,
    Media,
    Itunes,
    Xhtml,
    Xml,
    Other
};

struct Name {
    Ns ns;
    std::string_view local;
};

const char* str(const xmlChar* s) {
    return reinterpret_cast<const char*>(s);
}

Ns ns_from_uri(std::string_view uri) {
    if (uri == "http://www.w3.org/2005/Atom")
        return Ns::Atom;
    if (uri == "http://purl.org/atom/ns#")
        return Ns::Atom03;
    if (uri == "http://purl.org/rss/1.0/" || uri == "http://my.netscape.com/rdf/simple/0.9/" ||
        uri == "http://backend.userland.com/rss2" || uri == "http://backend.userland.com/RSS2")
        return Ns::Rss;
    if (uri == "http://www.w3.org/1999/02/22-rdf-syntax-ns#")
        return Ns::Rdf;
    if (uri == "http://purl.org/dc/elements/1.1/")
        return Ns::Dc;
    if (uri == "http://purl.org/rss/1.0/modules/content/")
        return Ns::Content;
    if (uri.starts_with("http://search.yahoo.com/mrss"))
        return Ns::Media;
    if (uri == "http://www.itunes.com/dtds/podcast-1.0.dtd" ||
        uri == "http://www.itunes.com/DTDs/Podcast-1.0.dtd")
        return Ns::Itunes;
    if (uri == "http://www.w3.org/1999/xhtml")
        return Ns::Xhtml;
    return Ns::Other;
}

Ns ns_from_prefix(std::string_view prefix) {
    if (prefix == "atom")
        return Ns::Atom;
    if (prefix == "rdf")
        return Ns::Rdf;
    if (prefix == "dc")
        return Ns::Dc;
    if (prefix == "content")
        return Ns::Content;
    if (prefix == "media")
        return Ns::Media;
    if (prefix == "itunes")
        return Ns::Itunes;
    return Ns::Other;
}

Name name_of(const xmlNode* node) {
    const std::string_view name = str(node->name);
    if (node->ns != nullptr && node->ns->href != nullptr)
        return {ns_from_uri(str(node->ns->href)), name};
    const std::size_t colon = name.find(':');
    if (colon != std::string_view::npos)
        return {ns_from_prefix(name.substr(0, colon)), name.substr(colon + 1)};
    return {Ns::None, name};
}

bool is_rss(Ns ns) {
    return ns == Ns::None || ns == Ns::Rss;
}

bool is_atom(Ns ns) {
    return ns == Ns::None || ns == Ns::Atom || ns == Ns::Atom03;
}

// The elements among the node's children.
class Children {
public:
    explicit Children(const xmlNode* parent) : first_(parent->children) {}

    class Iterator {
    public:
        explicit Iterator(const xmlNode* n) : node_(skip(n)) {}

        const xmlNode* operator*() const { return node_; }

        Iterator& operator++() {
            node_ = skip(node_->next);
            return *this;
        }

        bool operator!=(const Iterator& other) const { return node_ != other.node_; }

    private:
        static const xmlNode* skip(const xmlNode* n) {
            while (n != nullptr && n->type != XML_ELEMENT_NODE)
                n = n->next;
            return n;
        }

        const xmlNode* node_;
    };

    Iterator begin() const { return Iterator(first_); }

    Iterator end() const { return Iterator(nullptr); }

private:
    const xmlNode* first_;
};

// The text of the node: every text and CDATA descendant, in order.
std::string text_of(const xmlNode* node) {
    const xmlNode* child = node->children;
    // The common case: one text child.
    if (child != nullptr && child->next == nullptr &&
        (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE))
        return child->content != nullptr ? std::string(str(child->content)) : std::string();
    std::string out;
    const xmlNode* n = child;
    while (n != nullptr && n != node) {
        if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) &&
            n->content != nullptr)
            out.append(str(n->content));
        if (n->type == XML_ELEMENT_NODE && n->children != nullptr) {
            n = n->children;
            continue;
        }
        while (n != node && n->next == nullptr)
            n = n->parent;
        if (n == node)
            break;
        n = n->next;
    }
    return out;
}

// An attribute's value by local name, in no namespace (or, with `ns`, in that one).
std::optional<std::string> attribute(const xmlNode* node, std::string_view name,
                                     const char* ns = nullptr) {
    for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
        if (name != str(a->name))
            continue;
        const bool in_ns = a->ns != nullptr && a->ns->href != nullptr;
        if (ns == nullptr ? in_ns : (!in_ns || std::strcmp(str(a->ns->href), ns) != 0))
            continue;
        std::string value;
        for (const xmlNode* t = a->children; t != nullptr; t = t->next) {
            if (t->content != nullptr)
                value.append(str(t->content));
        }
        return value;
    }
    return std::nullopt;
}

Base element_base(const Base& outer, const xmlNode* node) {
    if (node->properties == nullptr)
        return outer;
    const auto xml_base = attribute(node, "base", "http://www.w3.org/XML/1998/namespace");
    if (!xml_base)
        return outer;
    return with_xml_base(outer, *xml_base);
}

// --- XHTML serialisation: the inner markup of an Atom xhtml text, written as HTML. ---

bool is_void_element(std::string_view name) {
    static constexpr std::string_view kVoid[] = {"area",   "base",  "br",    "col",  "embed",
                                                 "hr",     "img",   "input", "link", "meta",
                                                 "source", "track", "wbr"};
    for (const std::string_view v : kVoid) {
        if (v == name)
            return true;
    }
    return false;
}

void escape_into(std::string& out, std::string_view text, bool attribute_value) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out.append("&amp;");
                break;
            case '<':
                out.append("&lt;");
                break;
            case '>':
                out.append("&gt;");
                break;
            case '"':
                if (attribute_value)
                    out.append("&quot;");
                else
                    out.push_back(c);
                break;
            default:
                out.push_back(c);
        }
    }
}

void serialise_children(std::string& out, const xmlNode* parent);

void serialise(std::string& out, const xmlNode* node) {
    switch (node->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (node->content != nullptr)
                escape_into(out, str(node->content), false);
            return;
        case XML_ELEMENT_NODE: {
            const Name name = name_of(node);
            out.push_back('<');
            out.append(name.local);
            for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
                out.push_back(' ');
                out.append(str(a->name));
                out.append("=\"");
                for (const xmlNode* t = a->children; t != nullptr; t = t->next) {
                    if (t->content != nullptr)
                        escape_into(out, str(t->content), true);
                }
                out.push_back('"');
            }
            out.push_back('>');
            serialise_children(out, node);
            if (is_void_element(name.local))
                return;  // any children come from recovery: the tag held them by mistake
            out.append("</");
            out.append(name.local);
            out.push_back('>');
            return;
        }
        default:
            return;  // comments, processing instructions
    }
}

void serialise_children(std::string& out, const xmlNode* parent) {
    for (const xmlNode* n = parent->children; n != nullptr; n = n->next)
        serialise(out, n);
}

// The inner markup of an xhtml text: the children of its xhtml:div, or its own children when
// the div is missing.
std::string inner_xhtml(const xmlNode* node) {
    std::string out;
    const xmlNode* div = nullptr;
    for (const xmlNode* child : Children(node)) {
        const Name name = name_of(child);
        if (name.local == "div" && (name.ns == Ns::Xhtml || name.ns == Ns::None))
            div = child;
        break;
    }
    serialise_children(out, div != nullptr ? div : node);
    return out;
}

bool has_element_child(const xmlNode* node) {
    return Children(node).begin() != Children(node).end();
}

// Markup held by an element: its text when it has no child elements (escaped HTML, CDATA);
// else its children written out as HTML, for feeds that put raw XHTML in a description.
std::string markup_of(const xmlNode* node) {
    if (!has_element_child(node))
        return text_of(node);
    std::string out;
    serialise_children(out, node);
    return out;
}

// An Atom text construct (1.0 "type", 0.3 media type and "mode").
Text atom_text(const xmlNode* node) {
    const std::string type = attribute(node, "type").value_or("text");
    const std::string mode = attribute(node, "mode").value_or("");
    Text text;
    if (type == "xhtml" || type == "application/xhtml+xml" || mode == "xml") {
        text.type = Text::Type::Xhtml;
        text.content = inner_xhtml(node);
    } else if (type == "html" || type == "text/html") {
        text.type = Text::Type::Html;
        text.content = markup_of(node);
    } else if (type == "text" || type.starts_with("text/") || !has_element_child(node)) {
        text.type = type == "text" || type == "text/plain" ? Text::Type::Plain : Text::Type::Html;
        text.content = text_of(node);
    } else {
        text.type = Text::Type::Xhtml;
        text.content = inner_xhtml(node);
    }
    return text;
}

std::optional<std::string> non_empty(std::optional<std::string> s) {
    if (s && utf8::trim(*s).empty())
        return std::nullopt;
    return s;
}

// --- Media RSS ---

MediaContent media_content(const xmlNode* node, const Base& base) {
    MediaContent content;
    if (auto u = non_empty(attribute(node, "url")))
        content.url = resolve(base, *u);
    if (auto t = attribute(node, "type"))
        content.media_type = media_type(*t);
    return content;
}

void add_thumbnail(MediaObject& object, const xmlNode* node, const Base& base) {
    if (auto u = non_empty(attribute(node, "url")))
        object.thumbnails.push_back(resolve(base, *u));
}

// Texts an item or entry can fall back on when it has no summary or author of its own. They
// are put in only after the identifier is settled, which must not depend on them.
struct Fallbacks {
    std::optional<Text> itunes_summary;
    std::optional<Text> media_description;
    std::optional<std::string> itunes_author;
};

// <media:description>: plain text unless its type says html.
void keep_media_description(const xmlNode* node, Fallbacks& fallbacks) {
    if (fallbacks.media_description)
        return;
    const bool html = attribute(node, "type").value_or("plain") == "html";
    fallbacks.media_description =
        Text{html ? markup_of(node) : text_of(node), html ? Text::Type::Html : Text::Type::Plain};
}

// <media:content> with its own thumbnails (and description).
MediaObject media_content_object(const xmlNode* node, const Base& base, Fallbacks& fallbacks) {
    MediaObject object;
    object.contents.push_back(media_content(node, base));
    for (const xmlNode* child : Children(node)) {
        const Name name = name_of(child);
        if (name.ns == Ns::Media && name.local == "thumbnail")
            add_thumbnail(object, child, base);
        else if (name.ns == Ns::Media && name.local == "description")
            keep_media_description(child, fallbacks);
    }
    return object;
}

// <media:group>: its contents, and its thumbnails and those of its contents.
MediaObject media_group(const xmlNode* node, const Base& base, Fallbacks& fallbacks) {
    MediaObject object;
    for (const xmlNode* child : Children(node)) {
        const Name name = name_of(child);
        if (name.ns != Ns::Media)
            continue;
        if (name.local == "content") {
            object.contents.push_back(media_content(child, base));
            for (const xmlNode* inner : Children(child)) {
                const Name inner_name = name_of(inner);
                if (inner_name.ns == Ns::Media && inner_name.local == "thumbnail")
                    add_thumbnail(object, inner, base);
                else if (inner_name.ns == Ns::Media && inner_name.local == "description")
                    keep_media_description(inner, fallbacks);
            }
        } else if (name.local == "thumbnail") {
            add_thumbnail(object, child, base);
        } else if (name.local == "description") {
            keep_media_description(child, fallbacks);
        }
    }
    return object;
}

// Media RSS and iTunes elements of an item or entry; false when the node is neither.
bool read_media(const Name& name, const xmlNode* node, const Base& base, Entry& entry,
                Fallbacks& fallbacks) {
    if (name.ns == Ns::Itunes) {
        if (name.local == "summary" && !fallbacks.itunes_summary)
            fallbacks.itunes_summary = Text{markup_of(node), Text::Type::Html};
        else if (name.local == "author" && !fallbacks.itunes_author)
            fallbacks.itunes_author = text_of(node);
        return true;
    }
    if (name.ns != Ns::Media)
        return false;
    if (name.local == "group") {
        entry.media.push_back(media_group(node, base, fallbacks));
    } else if (name.local == "content") {
        entry.media.push_back(media_content_object(node, base, fallbacks));
    } else if (name.local == "description") {
        keep_media_description(node, fallbacks);
    } else if (name.local == "thumbnail") {
        MediaObject object;
        add_thumbnail(object, node, base);
        if (!object.thumbnails.empty())
            entry.media.push_back(std::move(object));
    }
    return true;
}

// An Atom link; nothing when it has no address. RFC 4287 §4.2.7.2: a link without "rel" is
// read as "alternate".
std::optional<Link> atom_link(const xmlNode* node, const Base& outer) {
    auto href = non_empty(attribute(node, "href"));
    if (!href)
        return std::nullopt;
    const Base base = element_base(outer, node);
    Link link;
    link.href = resolve(base, *href);
    link.rel = attribute(node, "rel");
    if (!link.rel)
        link.rel = "alternate";
    if (auto t = attribute(node, "type"))
        link.media_type = media_type(*t);
    return link;
}

bool has_author(const Entry& entry) {
    for (const Person& person : entry.authors) {
        if (!utf8::trim(person.name).empty())
            return true;
    }
    return false;
}

void use_fallbacks(Entry& entry, Fallbacks& fallbacks) {
    if (!entry.summary) {
        if (fallbacks.itunes_summary && !utf8::trim(fallbacks.itunes_summary->content).empty())
            entry.summary = std::move(fallbacks.itunes_summary);
        else if (fallbacks.media_description)
            entry.summary = std::move(fallbacks.media_description);
    }
    if (fallbacks.itunes_author && !has_author(entry))
        entry.authors.push_back(Person{std::move(*fallbacks.itunes_author)});
}

// --- RSS ---

// The name in an RSS <author>: its text, or, when it holds elements instead (an Atom-style
// <name> and <email>, say), the text of its <name>, else its pieces of text one space apart.
std::string rss_author(const xmlNode* node) {
    if (!has_element_child(node))
        return text_of(node);
    for (const xmlNode* child : Children(node)) {
        if (name_of(child).local == "name")
            return text_of(child);
    }
    std::string out;
    for (const xmlNode* n = node->children; n != nullptr; n = n->next) {
        std::string piece;
        if (n->type == XML_ELEMENT_NODE)
            piece = text_of(n);
        else if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) &&
                 n->content != nullptr)
            piece = str(n->content);
        const std::string_view trimmed = utf8::trim(piece);
        if (trimmed.empty())
            continue;
        if (!out.empty())
            out.push_back(' ');
        out.append(trimmed);
    }
    return out;
}

// RSS 2.0: a <guid> is the item's permalink unless isPermaLink says "false".
bool is_permalink(const xmlNode* guid) {
    const auto value = attribute(guid, "isPermaLink");
    if (!value)
        return true;
    std::string word(utf8::trim(*value));
    for (char& c : word)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return word == "true";
}

// A permalink guid as an http or https address, resolved; nothing for an opaque token
// ("12345", "urn:uuid:...", "tag:...").
std::optional<std::string> permalink_address(const Base& base, std::string_view guid) {
    const std::string_view trimmed = utf8::trim(guid);
    if (trimmed.find('/') == std::string_view::npos)
        return std::nullopt;
    auto parsed = url::parse(trimmed, base ? &*base : nullptr);
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https"))
        return std::nullopt;
    return std::string(parsed->href());
}

// True when one of the links can serve as the item's address (any but an enclosure).
bool has_page_link(const Entry& entry) {
    for (const Link& link : entry.links) {
        if (!link.rel || *link.rel != "enclosure")
            return true;
    }
    return false;
}

Entry rss_item(const xmlNode* node, const Base& outer, std::string_view address) {
    const Base base = element_base(outer, node);
    Entry entry;
    Fallbacks fallbacks;
    bool have_id = false;
    std::optional<std::string> permalink;
    std::optional<std::int64_t> pub_date;
    std::optional<std::int64_t> dc_date;
    for (const xmlNode* child : Children(node)) {
        const Name name = name_of(child);
        if (is_rss(name.ns)) {
            if (name.local == "title") {
                if (!entry.title)
                    entry.title = Text{text_of(child), Text::Type::Html};
            } else if (name.local == "link") {
                std::string href = text_of(child);
                if (!utf8::trim(href).empty())
                    entry.links.push_back(Link{resolve(base, href), std::nullopt, std::nullopt});
            } else if (name.local == "guid") {
                if (!have_id) {
                    entry.id = text_of(child);
                    have_id = true;
                    if (is_permalink(child))
                        permalink = entry.id;
                }
            } else if (name.local == "pubDate") {
                if (!pub_date)
                    pub_date = parse_date(text_of(child));
            } else if (name.local == "description") {
                if (!entry.summary)
                    entry.summary = Text{markup_of(child), Text::Type::Html};
            } else if (name.local == "author") {
                entry.authors.push_back(Person{rss_author(child)});
            } else if (name.local == "enclosure") {
                MediaObject object;
                object.contents.push_back(media_content(child, base));
                entry.media.push_back(std::move(object));
            }
        } else if (name.ns == Ns::Atom) {
            if (name.local == "link") {
                if (auto link = atom_link(child, base))
                    entry.links.push_back(std::move(*link));
            }
        } else if (name.ns == Ns::Dc) {
            if (name.local == "date") {
                if (!dc_date)
                    dc_date = parse_date(text_of(child));
            } else if (name.local == "creator") {
                entry.authors.push_back(Person{text_of(child)});
            }
        } else if (name.ns == Ns::Content) {
            if (name.local == "encoded" && !entry.content)
                entry.content = Content{markup_of(child), "text/html"};
        } else {
            read_media(name, child, base, entry, fallbacks);
        }
    }
    entry.published = pub_date ? pub_date : dc_date;
    if (!have_id) {
        invent_id(entry, address);
        // RSS 1.0 names each item with rdf:about. Items were once known by the identifier
        // invented above instead, which is kept so that a store can carry them over.
        auto about = attribute(node, "about", "http://www.w3.org/1999/02/22-rdf-syntax-ns#");
        if (about && !utf8::trim(*about).empty()) {
            entry.previous_id = std::move(entry.id);
            entry.id = std::move(*about);
            entry.invented_id = false;
        }
    }
    if (permalink && !has_page_link(entry)) {
        if (auto address_of_item = permalink_address(base, *permalink))
            entry.links.push_back(Link{std::move(*address_of_item), std::nullopt, std::nullopt});
    }
    use_fallbacks(entry, fallbacks);
    return entry;
}

// <channel> of RSS 0.9x/2.0, or of RDF (whose items are the channel's siblings).
void rss_channel(const xmlNode* node, const Base& outer, Feed& feed, std::string_view address) {
    const Base base = element_base(outer, node);
    for (const xmlNode* child : Children(node)) {
        const Name name = name_of(child);
        if (is_rss(name.ns)) {
            if (name.local == "title") {
                if (!feed.title)
                    feed.title = Text{text_of(child), Text::Type::Html};
            } else if (name.local == "link") {
                std::string href = text_of(child);
                if (!utf8::trim(href).empty())
                    feed.links.push_back(Link{resolve(base, href), std::nullopt, std::nullopt});
            } else if (name.local == "item") {
                feed.entries.push_back(rss_item(child, base, address));
            }
        } else if (name.ns == Ns::Atom && name.local == "link") {
            if (auto link = atom_link(child, base))
                feed.links.push_back(std::move(*link));
        }
    }
}

void rss_document(const xmlNode* root, const Base& outer, Feed& feed, std::string_view address) {
    const Base base = element_base(outer, root);
    for (const xmlNode* child : Children(root)) {
        const Name name = name_of(child);
        if (!is_rss(name.ns))
            continue;
        if (name.local == "channel")
            rss_channel(child, base, feed, address);
        else if (name.local == "item")
            feed.entries.push_back(rss_item(child, base, address));
    }
}

// --- Atom ---

Content atom_content(const xmlNode* node) {
    Content content;
    if (attribute(node, "src")) {
        if (auto t = attribute(node, "type"))
            content.media_type = media_type(*t);
        return content;
    }
    Text text = atom_text(node);
    content.media_type = text.type == Text::Type::Plain ? "text/plain" : "text/html";
    content.body = std::move(text.content);
    return content;
}

Entry atom_entry(const xmlNode* node, const Base& outer, std::string_view address) {
    const Base base = element_base(outer, node);
    Entry entry;
    Fallbacks fallbacks;
    bool have_id = false;
    std::optional<std::int64_t> created;
    for (const xmlNode* child : Children(node)) {
        const Name name = name_of(child);
        if (is_atom(name.ns)) {
            const std::string_view local = name.local;
            if (local == "id") {
                if (!have_id) {
                    entry.id = text_of(child);
                    have_id = true;
                }
            } else if (local == "title") {
                if (!entry.title)
                    entry.title = atom_text(child);
            } else if (local == "link") {
                if (auto link = atom_link(child, base))
                    entry.links.push_back(std::move(*link));
            } else if (local == "published" || local == "issued") {
                if (!entry.published)
                    entry.published = parse_date(text_of(child));
            } else if (local == "updated" || local == "modified") {
                if (!entry.updated)
                    entry.updated = parse_date(text_of(child));
            } else if (local == "created") {
                if (!created)
                    created = parse_date(text_of(child));
            } else if (local == "content") {
                if (!entry.content)
                    entry.content = atom_content(child);
            } else if (local == "summary") {
                if (!entry.summary)
                    entry.summary = atom_text(child);
            } else if (local == "author") {
                for (const xmlNode* part : Children(child)) {
                    const Name part_name = name_of(part);
                    if (is_atom(part_name.ns) && part_name.local == "name") {
                        entry.authors.push_back(Person{text_of(part)});
                        break;
                    }
                }
            }
        } else {
            read_media(name, child, base, entry, fallbacks);
        }
    }
    if (!entry.published)
        entry.published = created;
    if (!have_id)
        invent_id(entry, address);
    use_fallbacks(entry, fallbacks);
    return entry;
}

void atom_document(const xmlNode* root, const Base& outer, Feed& feed, std::string_view address) {
    const Base base = element_base(outer, root);
    for (const xmlNode* child : Children(root)) {
        const Name name = name_of(child);
        if (!is_atom(name.ns))
            continue;
        if (name.local == "title") {
            if (!feed.title)
                feed.title = atom_text(child);
        } else if (name.local == "link") {
            if (auto link = atom_link(child, base))
                feed.links.push_back(std::move(*link));
        } else if (name.local == "entry") {
            feed.entries.push_back(atom_entry(child, base, address));
        }
    }
}

// --- Recovery ---
//
// In a document that was not well-formed, an element left open can still hold entries: an
// unclosed <itunes:category> before the items holds them all, a raw <b> in a subtitle the
// entries after it, an item whose </item> is missing the next item. Such an entry is moved up
// to the channel or feed, and whatever followed it inside the element moves with it, so no
// entry holds another or what came after it.

bool is_entry(const xmlNode* node, Format format) {
    if (node->type != XML_ELEMENT_NODE)
        return false;
    const Name name = name_of(node);
    if (format == Format::Rss)
        return name.local == "item" && is_rss(name.ns);
    return name.local == "entry" && is_atom(name.ns);
}

// Where the readers below look for entries: the root, and an RSS channel inside it.
bool holds_entries(const xmlNode* node, const xmlNode* root, Format format) {
    if (node == root)
        return true;
    if (format != Format::Rss || node->parent != root)
        return false;
    const Name name = name_of(node);
    return name.local == "channel" && is_rss(name.ns);
}

// Moves `first` and the siblings after it out of their parent, to follow the parent in order.
void move_tail_up(xmlNode* first) {
    xmlNode* parent = first->parent;
    xmlNode* grandparent = parent->parent;
    xmlNode* last = parent->last;
    if (first->prev != nullptr)
        first->prev->next = nullptr;
    else
        parent->children = nullptr;
    parent->last = first->prev;
    for (xmlNode* n = first; n != nullptr; n = n->next)
        n->parent = grandparent;
    last->next = parent->next;
    if (parent->next != nullptr)
        parent->next->prev = last;
    else
        grandparent->last = last;
    parent->next = first;
    first->prev = parent;
}

void lift_entries(xmlNode* root, Format format) {
    xmlNode* node = root->children;
    while (node != nullptr) {
        if (is_entry(node, format)) {
            while (!holds_entries(node->parent, root, format))
                move_tail_up(node);
        }
        if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
            node = node->children;
            continue;
        }
        while (node != root && node->next == nullptr)
            node = node->parent;
        if (node == root)
            break;
        node = node->next;
    }
}

// libxml2's description of why the document gave no root element. Its wording is kept, but it
// can quote names from the document, so only what prints is kept of it.
std::string describe(const xmlParserCtxt* ctxt) {
    const char* message = ctxt->lastError.message;
    if (message == nullptr)
        return "the document is empty";
    return utf8::printable(utf8::trim(message), kMaxMessageLength);
}

// The root element's name as a message quotes it: only what prints, and cut short. A name with
// nothing readable in it (bytes of an image, say) is not quoted at all.
std::string root_is(std::string_view name) {
    const std::string quoted = utf8::printable(name);
    if (quoted.empty())
        return "the root element has no readable name";
    return "the root element is " + quoted;
}

}  // namespace

Result<Feed> parse_xml(std::string_view bytes, std::string_view address) {
    Prepared prepared = settle_encoding(bytes);
    std::string rewritten;
    std::string_view text = prepared.text;
    if (rewrite_references(text, rewritten))
        text = rewritten;
    if (text.empty())
        return fail("the document is empty");

    std::unique_ptr<xmlParserCtxt, ContextDeleter> ctxt(xmlNewParserCtxt());
    if (!ctxt)
        return fail("out of memory");
    // No network, no DTD loading, no entity substitution; recover from errors; no blank nodes
    // kept as text where they are only layout.
    // The text is UTF-8 by now, whatever its declaration says.
    const int options = XML_PARSE_NONET | XML_PARSE_RECOVER | XML_PARSE_NOERROR |
                        XML_PARSE_NOWARNING | XML_PARSE_NOCDATA | XML_PARSE_COMPACT |
                        XML_PARSE_IGNORE_ENC;
    const std::string base_uri(address);
    auto read = [&](std::string_view document) {
        return std::unique_ptr<xmlDoc, DocDeleter>(
            xmlCtxtReadMemory(ctxt.get(), document.data(), static_cast<int>(document.size()),
                              base_uri.c_str(), "UTF-8", options));
    };
    std::unique_ptr<xmlDoc, DocDeleter> doc = read(text);
    const bool recovered = ctxt->wellFormed == 0;
    if (recovered) {
        // Read again with the open elements closed where their parents end.
        std::string closed;
        if (close_unclosed_elements(text, closed)) {
            std::unique_ptr<xmlParserCtxt, ContextDeleter> again(xmlNewParserCtxt());
            if (!again)
                return fail("out of memory");
            doc.reset();
            ctxt = std::move(again);
            doc = read(closed);
        }
    }
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (root == nullptr)
        return fail(describe(ctxt.get()));

    Feed feed;
    const Base base = parse_base(address);
    const Name name = name_of(root);
    if (name.local == "rss" ||
        (name.local == "RDF" && (name.ns == Ns::Rdf || name.ns == Ns::None))) {
        feed.format = Format::Rss;
        if (recovered)
            lift_entries(root, feed.format);
        rss_document(root, base, feed, address);
    } else if (name.local == "feed" && (is_atom(name.ns))) {
        feed.format = Format::Atom;
        if (recovered)
            lift_entries(root, feed.format);
        atom_document(root, base, feed, address);
    } else {
        return fail(root_is(str(root->name)));
    }
    return feed;
}

}  // namespace vantrel::feed::detail
