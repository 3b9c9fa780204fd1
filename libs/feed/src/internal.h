// Pieces shared by the XML and JSON readers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vantrel/feed/feed.h"
#include "vantrel/url/url.h"

namespace vantrel::feed::detail {

// An address to resolve relative references against; nothing when the document's address is
// not an absolute URL.
using Base = std::optional<url::Url>;

Base parse_base(std::string_view address);

// A base changed by an xml:base value (itself resolved against the outer base).
Base with_xml_base(const Base& outer, std::string_view xml_base);

// The reference resolved against the base, serialised; the trimmed text as written when it
// does not parse.
std::string resolve(const Base& base, std::string_view reference);

// "type/subtype" of a media type (parameters and white space dropped), or nothing when the
// text is not of that form.
std::optional<std::string> media_type(std::string_view text);

// Gives the entry its identifier when the document gave none.
void invent_id(Entry& entry, std::string_view feed_address);

[[nodiscard]] Result<Feed> parse_xml(std::string_view bytes, std::string_view address);
[[nodiscard]] Result<Feed> parse_json(std::string_view bytes, std::string_view address);

}  // namespace vantrel::feed::detail
