// The card of a social post in the reading pane, looking like the service it came from: the
// author's avatar (or a coloured letter tile), name, "@handle · date" and the service's badge;
// the post's paragraphs with their links; the media image with a play mark for a video; and the
// wrapping row of counters. Clicking the header, the media or the counters opens the post; a
// click on a link of the text (press and release on the same link) opens that link. Addresses
// open through open_address.h (http and https only).
//
// Widget names: the card "post" (property "number": the block index), "post-header",
// "post-text" (number: the paragraph index, only for paragraphs with links), "post-media",
// "post-stats". The card takes its avatar and media from the article's image cache and shows
// them once they are loaded; sizes are fixed pixels, not scaled with the text size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <QColor>
#include <QFont>
#include <QImage>

#include "article/text.h"
#include "window/pane/block_box.h"
#include "window/reader/reader_types.h"

namespace vantrel {

namespace post_card {

// A counter as the card shows it: up to 999 the number itself; above, thousands "K", millions
// "M" or billions "B" rounded down to one decimal below 10 and to a whole number from 10, without
// a trailing ".0" ("1.2K", "10K", "3M"). Never uses the locale.
std::string count_text(std::uint64_t count);

// The letter tile of an author without avatar: one of six fixed colours chosen by a hash of the
// name's bytes (h × 31 + b, wrapping at 64 bits, modulo 6), and the upper-case form of the
// name's first character (its full mapping: "ß" gives "SS"), "?" for an empty name.
QColor tile_colour(std::string_view name);
std::string tile_letter(std::string_view name);

// The colour links take in a post of that service.
QColor link_colour(text::PostSource source);

}  // namespace post_card

class PostHeader;
class PostMedia;

class PostCard : public BlockBox {
    Q_OBJECT

public:
    // The card of `post`, block `index` of the article, its text in `family`.
    PostCard(text::Post post, std::size_t index, const QFont& family, QWidget* parent);

    const text::Post& post() const { return post_; }

    // Takes the avatar and the media image from the article's image cache when they are loaded
    // there; true when either changed (the card's height may have).
    bool set_images(const std::unordered_map<std::string, ImageState>& images);

private:
    text::Post post_;
    PostHeader* header_ = nullptr;
    PostMedia* media_ = nullptr;
};

}  // namespace vantrel
