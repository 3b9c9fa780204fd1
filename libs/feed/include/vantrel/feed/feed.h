// Syndication feeds read into plain records: RSS 0.90, 0.91-0.94, 1.0 (RDF) and 2.0, Atom 1.0
// and 0.3, JSON Feed 1.0 and 1.1.
//
// `parse` takes the bytes as downloaded and the address they came from, and gives a `Feed`
// whose addresses are resolved (against xml:base where the document sets it, else against
// that address). It reads what real feeds send, not only what the formats allow:
// - bytes before the document (white space, a comment before the XML declaration) are dropped;
// - UTF-16 and UTF-32, with or without a byte-order mark, are recognised from their bytes;
// - a document labelled UTF-8 (or not labelled) that is not valid UTF-8 is read as
//   windows-1252 when it holds no UTF-8 sequence at all, else as UTF-8 with U+FFFD for the bad
//   bytes; one labelled ISO-8859-1, US-ASCII or windows-1252 whose bytes are valid UTF-8 with
//   some non-ASCII character is read as UTF-8; other declared encodings are converted with the
//   C library's iconv (bytes it cannot convert become U+FFFD), and a name it does not know is
//   read as if the document were not labelled;
// - HTML named character references (&nbsp;, &eacute; ...) keep their characters, a bare "&"
//   is kept as text, and a reference to an entity the parser does not know stays as written;
//   no DTD is loaded and no entity is expanded, so external entities and entity bombs do
//   nothing.
// XML is read by libxml2 without network access, in recovery mode: a document broken halfway
// gives what could be read up to and past the fault.
//
// Every entry has an identifier: the one the document gives (as written, even when blank),
// else one made from the entry's content (see `Entry::id`), the same at every fetch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/base/result.h"

namespace vantrel::feed {

enum class Format : std::uint8_t { Rss, Atom, JsonFeed };

// A human-readable text of the document. `content` is what the document holds once its own
// escaping is undone: for Html it is markup, for Xhtml the inner markup of the element.
struct Text {
    enum class Type : std::uint8_t { Plain, Html, Xhtml };

    std::string content;
    Type type = Type::Plain;
};

struct Link {
    std::string href;                       // resolved when it could be; else as written, trimmed
    std::optional<std::string> rel;         // as written: "alternate", "enclosure", "self" ...
    std::optional<std::string> media_type;  // "type/subtype" without parameters
};

struct Content {
    std::optional<std::string> body;        // absent when the content is only referenced (src)
    std::optional<std::string> media_type;  // "text/html", "text/plain" ...
};

struct Person {
    std::string name;  // as written, untrimmed
};

// One media object (Media RSS group or content, an RSS enclosure, a JSON Feed image).
struct MediaContent {
    std::optional<std::string> url;
    std::optional<std::string> media_type;  // "type/subtype" without parameters
};

struct MediaObject {
    std::vector<std::string> thumbnails;  // image addresses
    std::vector<MediaContent> contents;
};

struct Entry {
    // The document's identifier (RSS guid, else RSS 1.0 rdf:about; Atom id; JSON Feed id)
    // exactly as written. An entry without one gets 16 hexadecimal digits hashed from its
    // first link and title; without a link, from the feed's address and the title; without
    // either, from its content (or summary) and the addresses of its enclosures.
    std::string id;
    bool invented_id = false;  // true when the document gave none and `id` was made up
    // Set when `id` is an RSS 1.0 item's rdf:about: the identifier invented for the item (as
    // above) before rdf:about was read, so that what was stored under it can be found again.
    std::optional<std::string> previous_id;
    std::optional<Text> title;
    // An RSS item without a link of its own whose guid is its permalink (RSS 2.0: unless
    // isPermaLink is "false") has that guid as its link, when it is an http or https address.
    std::vector<Link> links;
    std::optional<std::int64_t> published;  // seconds since 1970 UTC
    std::optional<std::int64_t> updated;
    std::optional<Content> content;
    // The description; without one, the iTunes summary or, failing that, the Media RSS
    // description.
    std::optional<Text> summary;
    // In document order; the iTunes author only when no other has a name.
    std::vector<Person> authors;
    std::vector<MediaObject> media;
};

struct Feed {
    Format format = Format::Rss;
    std::optional<Text> title;
    std::vector<Link> links;
    std::vector<Entry> entries;  // in document order
};

// The largest document `parse` reads.
inline constexpr std::size_t kMaxDocumentBytes = 64u << 20;

// Reads a feed. `base` is the address the bytes came from (it may be empty). Fails with a
// short description when the bytes are no document ("the document is empty", libxml2's own
// message) or a document of another kind ("the root element is html").
[[nodiscard]] Result<Feed> parse(std::string_view bytes, std::string_view base);

}  // namespace vantrel::feed
