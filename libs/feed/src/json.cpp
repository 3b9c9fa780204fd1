// JSON Feed 1.0 and 1.1 (https://www.jsonfeed.org/version/1.1/). Members of the wrong type are
// ignored as if absent; the document must be an object with a "version" text or an "items"
// list.
#include <nlohmann/json.hpp>

#include "internal.h"
#include "vantrel/base/utf8.h"
#include "vantrel/feed/date.h"

namespace vantrel::feed::detail {
namespace {

using Json = nlohmann::json;

// Reads a JSON Feed document into a Feed. parse_json repairs the text, checks the shape of the
// root, then has json_item build one entry from each object in "items". Members are fetched
// through string_member and url_member, which report a wrong type the same way as absence, so one
// bad member costs only itself. The pointers string_member returns point into the parsed tree and
// are valid only while that tree lives. The address travels in two forms: parsed, as the base for
// links, and as text, for invented identifiers.
const std::string* string_member(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return nullptr;
    return it->get_ptr<const std::string*>();
}

// A string member holding an address, resolved; nothing when absent or blank.
std::optional<std::string> url_member(const Json& object, const char* key, const Base& base) {
    const std::string* value = string_member(object, key);
    // An empty reference would otherwise resolve to the base itself and give the entry a link the
    // document never stated.
    if (value == nullptr || utf8::trim(*value).empty())
        return std::nullopt;
    return resolve(base, *value);
}

// Serves both the elements of "authors" and the single "author" value. Anything that is not an
// object, or has no "name" text, adds nobody.
void add_author(const Json& author, Entry& entry) {
    if (!author.is_object())
        return;
    if (const std::string* name = string_member(author, "name"))
        entry.authors.push_back(Person{*name});
}

// Fills the entry member by member and leaves the identifier for last, since an invented one is
// computed from the links, title and content gathered here. The caller has checked that the item
// is an object.
Entry json_item(const Json& item, const Base& base, std::string_view address) {
    Entry entry;
    bool have_id = false;
    if (const auto id = item.find("id"); id != item.end()) {
        if (id->is_string()) {
            entry.id = id->get<std::string>();
            have_id = true;
        } else if (id->is_number()) {
            // A numeric id becomes its JSON text, so 42 gives "42". Any other type, such as null,
            // leaves have_id false and an identifier is invented.
            entry.id = id->dump();
            have_id = true;
        }
    }
    if (const std::string* title = string_member(item, "title"))
        entry.title = Text{*title, Text::Type::Plain};
    // Goes in before "external_url" and the attachments, because invent_id hashes the first link
    // in the list.
    if (auto u = url_member(item, "url", base))
        entry.links.push_back(Link{std::move(*u), "alternate", std::nullopt});
    if (auto u = url_member(item, "external_url", base))
        entry.links.push_back(Link{std::move(*u), "related", std::nullopt});
    // HTML wins when both forms are present; the plain text is read only if "content_html" is
    // missing or not a string.
    if (const std::string* html = string_member(item, "content_html"))
        entry.content = Content{*html, "text/html"};
    else if (const std::string* text = string_member(item, "content_text"))
        entry.content = Content{*text, "text/plain"};
    if (const std::string* summary = string_member(item, "summary"))
        entry.summary = Text{*summary, Text::Type::Plain};
    if (const std::string* date = string_member(item, "date_published"))
        entry.published = parse_date(*date);
    if (const std::string* date = string_member(item, "date_modified"))
        entry.updated = parse_date(*date);
    // An "authors" list takes precedence even when empty, so "author" is consulted only if
    // "authors" is absent or not a list.
    if (const auto authors = item.find("authors"); authors != item.end() && authors->is_array()) {
        for (const Json& author : *authors)
            add_author(author, entry);
    } else if (const auto author = item.find("author"); author != item.end()) {
        add_author(*author, entry);
    }
    if (const auto attachments = item.find("attachments");
        attachments != item.end() && attachments->is_array()) {
        for (const Json& attachment : *attachments) {
            if (!attachment.is_object())
                continue;
            auto u = url_member(attachment, "url", base);
            if (!u)
                continue;
            Link link{std::move(*u), "enclosure", std::nullopt};
            // A malformed type leaves the link's media type unset; the enclosure itself is kept.
            if (const std::string* type = string_member(attachment, "mime_type"))
                link.media_type = media_type(*type);
            entry.links.push_back(std::move(link));
        }
    }
    // The image becomes a media object of its own, holding just a thumbnail.
    if (auto image = url_member(item, "image", base)) {
        MediaObject object;
        object.thumbnails.push_back(std::move(*image));
        entry.media.push_back(std::move(object));
    }
    if (!have_id)
        invent_id(entry, address);
    return entry;
}

}  // namespace

// Fails only for text that is not JSON or a root of the wrong shape; problems further down drop
// the member or item concerned.
Result<Feed> parse_json(std::string_view bytes, std::string_view address) {
    // Parsing builds no recursion of its own (nlohmann's parser and destructor use explicit
    // stacks), so deep nesting costs memory bounded by the document's size, not stack.
    // Bytes that are not UTF-8 become U+FFFD rather than failing the whole document, as in
    // XML feeds.
    std::string decoded;
    // The repaired copy lives outside this block because bytes is a view into it until parsing is
    // done.
    if (!utf8::is_valid(bytes)) {
        decoded = utf8::decode_lossy(bytes);
        bytes = decoded;
    }
    // The final false turns exceptions off, so malformed input comes back as a discarded value,
    // tested next.
    const Json root = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (root.is_discarded())
        return fail("invalid JSON");
    if (!root.is_object())
        return fail("not a JSON Feed");
    const auto version = root.find("version");
    const auto items = root.find("items");
    // Any string will do as the version; its value is not compared with known ones.
    const bool has_version = version != root.end() && version->is_string();
    const bool has_items = items != root.end() && items->is_array();
    if (!has_version && !has_items)
        return fail("not a JSON Feed");

    Feed feed;
    feed.format = Format::JsonFeed;
    // If the address is not absolute there is no base, and relative links stay as written apart
    // from trimming.
    const Base base = parse_base(address);
    if (const std::string* title = string_member(root, "title"))
        feed.title = Text{*title, Text::Type::Plain};
    if (auto u = url_member(root, "home_page_url", base))
        feed.links.push_back(Link{std::move(*u), "alternate", std::nullopt});
    if (auto u = url_member(root, "feed_url", base))
        feed.links.push_back(Link{std::move(*u), "self", std::nullopt});
    // A document accepted on its "version" alone may have no list here, which gives a feed without
    // entries.
    if (has_items) {
        for (const Json& item : *items) {
            // Items that are not objects are skipped, and the rest keep their document order.
            if (item.is_object())
                feed.entries.push_back(json_item(item, base, address));
        }
    }
    return feed;
}

}  // namespace vantrel::feed::detail
