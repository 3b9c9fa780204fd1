// The entry point: which reader a document goes to, and the helpers both readers share.
#include "vantrel/feed/feed.h"

#include <array>
#include <cstdint>

#include "internal.h"
#include "vantrel/base/siphash.h"
#include "vantrel/base/utf8.h"

namespace vantrel::feed {
namespace detail {

// Routes a raw document to the JSON or XML reader and supplies the helpers those readers build on.
// parse looks at the first significant byte and hands over the bytes and the feed's address. The
// base helpers turn that address, and any xml:base value, into an optional URL that resolve
// applies to references. An address that does not parse never fails the document: the code falls
// back to no base, the outer base or the text as written. invent_id hashes what an entry already
// holds, so it has to run after the entry is filled in.
Base parse_base(std::string_view address) {
    auto parsed = url::parse(address);
    if (!parsed)
        return std::nullopt;
    return std::move(*parsed);
}

Base with_xml_base(const Base& outer, std::string_view xml_base) {
    const std::string_view trimmed = utf8::trim(xml_base);
    // Without an outer base the pointer is null, so only an absolute xml:base can take effect.
    auto parsed = url::parse(trimmed, outer ? &*outer : nullptr);
    if (!parsed)
        return outer;
    return std::move(*parsed);
}

std::string resolve(const Base& base, std::string_view reference) {
    const std::string_view trimmed = utf8::trim(reference);
    auto parsed = url::parse(trimmed, base ? &*base : nullptr);
    if (!parsed)
        return std::string(trimmed);
    return std::string(parsed->href());
}

std::optional<std::string> media_type(std::string_view text) {
    const std::size_t semicolon = text.find(';');
    if (semicolon != std::string_view::npos)
        text = text.substr(0, semicolon);
    text = utf8::trim(text);
    // "text/html; charset=utf-8" has become "text/html" by now. The checks reject "/html", "html",
    // "audio/" (slash 5, size 6) and "a/b/c".
    const std::size_t slash = text.find('/');
    if (slash == 0 || slash == std::string_view::npos || slash + 1 == text.size() ||
        text.find('/', slash + 1) != std::string_view::npos)
        return std::nullopt;
    for (const char c : text) {
        // Rejects spaces and control characters inside the type. The cast keeps bytes from 0x80 up
        // from comparing as negative where char is signed.
        if (static_cast<unsigned char>(c) <= ' ')
            return std::nullopt;
    }
    return std::string(text);
}

namespace {

// 16 lower-case hexadecimal digits of a SipHash-1-3 (keys zero) over the tagged fields, each
// followed by 0xFF so that ("ab", "c") and ("a", "bc") differ.
template <std::size_t N>
std::string hash_fields(char tag, const std::array<std::string_view, N>& fields) {
    SipHasher hasher;
    // The tag keeps the kinds of identifier apart: a link hash and a title hash over equal fields
    // still differ.
    hasher.write(std::string_view(&tag, 1));
    for (const std::string_view field : fields) {
        hasher.write(field);
        hasher.write_u8(0xFF);
    }
    return hex16(hasher.finish());
}

}  // namespace

// Picks the strongest source available: first link plus title, then feed address plus title, then
// body text and enclosure addresses. The SipHash keys are fixed, so the same fields give the same
// identifier on every run; changing a tag, a separator or the field order changes every invented
// identifier.
void invent_id(Entry& entry, std::string_view feed_address) {
    entry.invented_id = true;
    // A title of nothing but white space counts as missing, yet a title that is used is hashed
    // untrimmed.
    const bool has_title = entry.title && !utf8::trim(entry.title->content).empty();
    const std::string_view title = has_title ? std::string_view(entry.title->content) : "";
    // Only the first link counts, so the order in which a reader appends links is part of the
    // identifier.
    if (!entry.links.empty()) {
        entry.id = hash_fields('L', std::array{std::string_view(entry.links.front().href), title});
        return;
    }
    if (has_title) {
        // A title alone can recur in other feeds, so the feed's address goes into the hash with
        // it.
        entry.id = hash_fields('T', std::array{feed_address, title});
        return;
    }
    // Neither link nor title: what the entry says, and where its enclosures are.
    SipHasher hasher;
    hasher.write("C");
    std::string_view text;
    if (entry.content && entry.content->body)
        text = *entry.content->body;
    else if (entry.summary)
        text = entry.summary->content;
    hasher.write(text);
    hasher.write_u8(0xFF);
    for (const MediaObject& object : entry.media) {
        for (const MediaContent& content : object.contents) {
            if (content.url) {
                hasher.write(*content.url);
                hasher.write_u8(0xFF);
            }
        }
    }
    entry.id = hex16(hasher.finish());
}

}  // namespace detail

Result<Feed> parse(std::string_view bytes, std::string_view base) {
    // A document of exactly kMaxDocumentBytes is still accepted.
    if (bytes.size() > kMaxDocumentBytes)
        return fail("the document is too large");
    std::string_view start = bytes;
    if (start.starts_with("\xEF\xBB\xBF"))
        start.remove_prefix(3);
    while (!start.empty() && (start.front() == ' ' || start.front() == '\t' ||
                              start.front() == '\n' || start.front() == '\r'))
        start.remove_prefix(1);
    if (start.empty())
        return fail("the document is empty");
    if (start.front() == '{')
        return detail::parse_json(start, base);
    // Passes the original bytes, not the stripped view: a byte-order mark is evidence for settling
    // the encoding of XML.
    return detail::parse_xml(bytes, base);
}

}  // namespace vantrel::feed
