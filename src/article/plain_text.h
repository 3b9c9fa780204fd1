// Plain-text helpers over item HTML: the paragraph text stored and searched with an item, the
// one-line snippet of the item list, the one-line form of titles, an item's first image, the
// image addresses an opened article needs, and whether a link points at an audio file.
//
// All of them are pure: they keep no state and never fail. Input they cannot read gives empty
// or unchanged text. Lengths count characters (Unicode scalar values), never bytes, and white
// space is always the Unicode White_Space property.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "article/text.h"

namespace vantrel::url {
class Url;
}

namespace vantrel::text {

// The paragraphs of the HTML's plain-text rendering, in order, none of them empty. Lines of one
// paragraph (as a <br> gives) are joined with "\n", each trimmed of white space.
std::vector<std::string> paragraphs(std::string_view html);

// The paragraphs joined with "\n": the body text stored with an item for searching.
std::string plain_text(std::string_view html);

// The paragraphs joined with one space and collapsed to at most 200 characters plus an
// ellipsis: the line shown under an item's title in the list.
std::string snippet(std::string_view html);

// One line of a short text that may hold markup or character references (a title). Text
// without "&" or "<" never goes through the HTML renderer. (Named `inline_text` because
// `inline` is a keyword.)
std::string inline_text(std::string_view text);

// The words of the text (runs of non-white-space characters) joined by single spaces. When the
// next word would take the length past `limit` characters, "…" is written right after the text
// so far and the rest is dropped; the first word is always written whole. Ill-formed UTF-8 in
// the text reads as U+FFFD, so the result is always valid UTF-8.
std::string collapse_whitespace(std::string_view text, std::size_t limit);

// The address of the item's picture: the first image block, or the image of the first embed
// card that has one, among the blocks of the HTML (addresses resolved against `base`, which may
// be null). Post cards are never looked into.
std::optional<std::string> first_image(std::string_view html, const url::Url* base);

// Every image address the blocks show, in block order, duplicates kept: an image's address; a
// post card's avatar, then its image; an embed card's image, then the sources of its body. The
// strings are copies: they outlive the blocks.
std::vector<std::string> image_sources(const std::vector<Block>& blocks);

// True when the text is an absolute URL whose path ends in an audio file extension (mp3, m4a,
// aac, ogg, oga, wav, opus, flac), compared without regard to ASCII case.
bool is_audio_url(std::string_view url);

}  // namespace vantrel::text
