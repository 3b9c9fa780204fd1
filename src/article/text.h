// Display blocks of an article, and the conversion of item HTML (or plain text) into them.
//
// The reading pane does not lay out HTML: it draws a flat list of `Block`s. `text::blocks`
// makes that list in one pass over the tokens of an HTML5 tokenizer, with no document tree:
// paragraphs with styled runs, list items, headings, preformatted text, images, audio rows,
// rules, media cards (`Embed`) and social posts (`Post`).
//
// Invariants of every `Block::Text` produced here: `runs` are in text order, never overlap,
// and each covers a non-empty byte range inside `text` that starts and ends on character
// boundaries; a run's link is an http, https or mailto address. Converting never fails:
// unreadable input gives fewer or emptier blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vantrel::text {

struct Block;

// A byte range [start, end) of a block's text.
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;

    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// One styled span of a text block. Text outside every run is plain.
struct Run {
    std::optional<std::string> link;  // http, https or mailto
    bool bold = false;
    bool italic = false;
    bool code = false;
    ByteRange range;

    friend bool operator==(const Run&, const Run&) = default;
};

// How a text block is laid out.
struct Kind {
    // The first block of a list item. `marker` is "•" in an unordered list, "{n}." in an
    // ordered one; `depth` is the list nesting level, at least 1.
    struct ListItem {
        std::string marker;
        std::size_t depth = 1;

        friend bool operator==(const ListItem&, const ListItem&) = default;
    };

    // A later block inside the same list item: indented like the item, without marker.
    struct ListContinuation {
        std::size_t depth = 1;

        friend bool operator==(const ListContinuation&, const ListContinuation&) = default;
    };

    // Ordinary text.
    struct Paragraph {
        friend bool operator==(const Paragraph&, const Paragraph&) = default;
    };

    // Text of h1 to h6.
    struct Heading {
        std::uint8_t level = 1;

        friend bool operator==(const Heading&, const Heading&) = default;
    };

    // Text inside pre, white space kept.
    struct Preformatted {
        friend bool operator==(const Preformatted&, const Preformatted&) = default;
    };

    using Value = std::variant<ListItem, ListContinuation, Paragraph, Heading, Preformatted>;

    Value value = Paragraph{};

    Kind() = default;

    template <typename T>

    requires std::is_constructible_v<Value, T&&> Kind(T&& kind)
        : value(std::forward<T>(kind)) {}  // NOLINT(google-explicit-constructor)

    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(value);
    }

    template <typename T>
    const T* get() const {
        return std::get_if<T>(&value);
    }

    friend bool operator==(const Kind&, const Kind&) = default;
};

// The service a social post came from; chooses the card's icon and link colour.
enum class PostSource : std::uint8_t { X = 0, Bluesky = 1 };

// An embedded media card: a video or poll placeholder, a YouTube or Vimeo player, an iframe.
struct Embed {
    std::string title;        // "YouTube video", "Vimeo video", "Video", "Poll", "Embedded content"
    std::vector<Block> body;  // child blocks; empty in every card built here
    std::string action;       // label of the card's link, e.g. "Watch on YouTube"
    std::optional<std::string> source;  // caption of a generic iframe card: its host
    std::optional<std::string> image;   // thumbnail or poster
    std::optional<std::string> url;     // where the card's link goes
    bool video = false;                 // draw a play mark

    // A card without body, source, image or play mark.
    static Embed card(std::string title, std::string action, std::optional<std::string> url);

    // A card with an optional thumbnail and the play mark.
    static Embed video_card(std::string title, std::string action, std::optional<std::string> url,
                            std::optional<std::string> image);

    friend bool operator==(const Embed&, const Embed&) = default;
};

// A social post shown as a card.
struct Post {
    std::optional<std::uint64_t> views;
    std::optional<std::uint64_t> replies;
    std::optional<std::uint64_t> reposts;
    std::optional<std::uint64_t> likes;
    std::string name = "Post";          // the author's display name, "Post" when none is known
    std::vector<Block> text;            // the post's text as display blocks
    std::string url;                    // the post itself; empty when no usable address was given
    std::optional<std::string> handle;  // without leading "@" for pasted posts
    std::optional<std::string> date;    // shown as it is
    std::optional<std::string> avatar;
    std::optional<std::string> image;
    PostSource source = PostSource::X;
    bool video = false;  // the media is a video

    friend bool operator==(const Post&, const Post&) = default;
};

// One display block of an article.
struct Block {
    // A paragraph of text with its styled runs.
    struct Text {
        std::string text;
        std::vector<Run> runs;
        text::Kind kind;
        bool quote = false;  // inside a quotation

        friend bool operator==(const Text&, const Text&) = default;
    };

    struct Image {
        std::string url;
        std::string alt;                  // empty when absent
        std::optional<std::string> link;  // target of the innermost enclosing link
        std::optional<std::uint32_t> width;

        friend bool operator==(const Image&, const Image&) = default;
    };

    using Post = text::Post;
    using Embed = text::Embed;

    struct Audio {
        std::string url;

        friend bool operator==(const Audio&, const Audio&) = default;
    };

    struct Rule {
        friend bool operator==(const Rule&, const Rule&) = default;
    };

    using Value = std::variant<Text, Image, Post, Embed, Audio, Rule>;

    Value value;

    template <typename T>

    requires std::is_constructible_v<Value, T&&> Block(T&& block)
        : value(std::forward<T>(block)) {}  // NOLINT(google-explicit-constructor)

    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(value);
    }

    template <typename T>
    const T* get() const {
        return std::get_if<T>(&value);
    }

    template <typename T>
    T* get() {
        return std::get_if<T>(&value);
    }

    friend bool operator==(const Block&, const Block&) = default;
};

// The display blocks of an item's HTML. Text without any "<" is plain text: it is split into
// paragraphs at every blank line ("\n\n"). Relative addresses resolve against `base`; a base
// that does not parse as a URL counts as none.
std::vector<Block> blocks(std::string_view html,
                          std::optional<std::string_view> base = std::nullopt);

// The YouTube card for a video id (inserted into its addresses as it is).
Embed youtube_embed(std::string_view id);

}  // namespace vantrel::text
