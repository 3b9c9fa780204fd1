// The block builder behind `text::blocks`: it receives the tokens of an HTML5 tokenizer and
// turns them into display blocks without building a document tree.
//
// A `Builder` keeps nesting counters (bold, italic, code, pre, quote, list item, hidden
// content), a stack of open links, a stack of open lists, the current paragraph with its runs,
// and the blocks made so far. A block-level tag or a non-text block closes ("flushes") the
// current paragraph into a `Block::Text`. Counters never go below zero, so stray end tags
// change nothing.
//
// A pasted tweet or Bluesky post (a blockquote with the right class) is collected by a
// `Capture` while its tokens pass: the text of its paragraphs goes to the capture's own
// builder, the rest is its byline. Captures can nest (each capture owns a builder, which can
// own a capture), but never deeper than `kMaxCaptureDepth`; every walk along that chain is a
// loop, so no input, however deeply nested, makes the conversion recurse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "article/text.h"
#include "vantrel/html/elements.h"
#include "vantrel/html/tokenizer.h"
#include "vantrel/url/url.h"

namespace vantrel::text {

struct Capture;

// Which schemes an address may have: links may also be mailto, everything fetched or played
// (images, audio, video, embeds) only http or https.
enum class Schemes : std::uint8_t { Web, Link };

// How many captures may be open inside one another; a deeper pasted post is an ordinary
// blockquote.
inline constexpr std::size_t kMaxCaptureDepth = 64;

// How deeply a post's text (itself converted with `text::blocks`) may hold further posts.
inline constexpr int kMaxPostNesting = 8;

class Builder {
public:
    // An empty builder. `nesting` counts the conversions this one runs inside (a tweet
    // component's text is converted by a builder of its own).
    explicit Builder(std::optional<url::Url> base, int nesting = 0);

    // A builder whose base is the given URL text (none when it does not parse).
    static Builder make(std::optional<std::string_view> base, int nesting = 0);

    Builder(Builder&&) noexcept;
    Builder& operator=(Builder&&) noexcept;
    ~Builder();

    // Handles one start or end tag as the element stream gives it: every element but the
    // formatting ones ends exactly once, and `implied` marks a start or end the tree builder
    // made without the element's own tag. (The stream, not the builder, switches the
    // tokenizer into raw text.)
    void tag(const html::Tag& tag, bool implied = false);

    // Handles one piece of character data.
    void text(std::string_view text);

    // Appends text to the current paragraph and records its run.
    void push(std::string_view text);

    // Closes the current paragraph into a `Block::Text` (nothing when it is only white space).
    void flush();

    // Handles an img start tag.
    void image(const html::Tag& tag);

    // The absolute serialization of an address resolved against the base, or none when it does
    // not parse or its scheme is not allowed.
    std::optional<std::string> resolve(std::string_view address, Schemes schemes) const;

    // The media card a start tag stands for, if any.
    std::optional<Embed> embed(std::string_view name, const html::Tag& tag) const;

    // The post a tweet component stands for, if any.
    std::optional<Post> post(std::string_view name, const html::Tag& tag) const;

    // Flushes the last paragraph, turns a capture left open into a post, and gives the blocks.
    std::vector<Block> finish() &&;

    // Room for this many blocks.
    void reserve(std::size_t blocks) { blocks_.reserve(blocks); }

    const std::optional<url::Url>& base() const { return base_; }

    const std::vector<Block>& blocks() const { return blocks_; }

private:
    friend struct Capture;

    // Rules 2 to 6 of tag handling, for the builder that owns no open capture.
    void own_tag(const html::Tag& tag, std::size_t capture_depth);

    // Ends the innermost open audio or video element; true when it had hidden its content.
    bool end_media();

    // Character data for a builder that owns no open capture.
    void own_text(std::string_view text);

    // Records the style of text_[start, end), just appended: extends the last run or adds one.
    void mark(std::size_t start, std::size_t end);

    // The target of the innermost open link (resolving it on first use); `links_` is not empty.
    const std::optional<std::string>& link_target();

    // Cuts runs back to the paragraph's length and drops those left empty.
    void clamp_runs();

    void line_break();
    Kind kind_rule() const;
    std::string next_marker();
    void append_embed(Embed embed);

    std::vector<Block> blocks_;
    std::string text_;
    std::vector<Run> runs_;

    // An open a element: where its href as read starts in `hrefs_`, and once something inside
    // needs it, its target.
    struct Link {
        std::size_t href_begin = 0;
        std::optional<std::string> target;  // none: no usable href
        bool resolved = false;
    };

    std::vector<Link> links_;
    // The hrefs of the open links, innermost last: each runs from its link's `href_begin` to
    // the next link's (or the end). One buffer, so that opening a link allocates nothing.
    std::string hrefs_;
    std::vector<std::optional<std::uint64_t>> lists_;
    std::optional<url::Url> base_;
    Kind kind_;
    std::unordered_set<std::string> seen_;
    std::size_t bold_ = 0;
    std::size_t italic_ = 0;
    std::size_t code_ = 0;
    std::size_t pre_ = 0;
    std::size_t quote_ = 0;
    std::size_t item_ = 0;
    std::size_t hidden_ = 0;
    // Per open audio or video element, innermost last: whether its start raised `hidden_`. Its
    // end lowers it again whatever happened to the media state in between.
    std::vector<bool> media_hides_;
    std::unique_ptr<Capture> capture_;
    std::optional<std::uint8_t> heading_;
    enum class Media : std::uint8_t { AudioWithoutSource, Audio, Video, None };
    Media media_ = Media::None;
    int nesting_ = 0;
};

// A pasted tweet or Bluesky post being collected.
struct Capture {
    Capture(const Builder& outer, PostSource source);

    Builder builder;                 // receives everything inside the quotation's paragraphs
    std::string byline;              // character data outside the paragraphs, as it came
    std::vector<std::string> links;  // href of every a start tag outside the paragraphs
    std::size_t depth = 1;           // blockquote nesting, the opening one included
    std::size_t paragraphs = 0;      // open p elements, as the markup writes them
    std::size_t hidden = 0;          // open scripts and the like outside the paragraphs
    // Per audio or video element opened outside the paragraphs, innermost last: whether it
    // raised `hidden`.
    std::vector<bool> media_hides;
    PostSource source;

    // Appends the post block of a closed or abandoned capture, then the posts pasted inside
    // it (a post card shows text only, so they follow it).
    static void finish(Capture capture, std::vector<Block>& out);
};

// The element stream's consumer: tags and character data go to the builder it owns.
class Sink final : public html::ElementSink {
public:
    explicit Sink(Builder builder) : builder_(std::move(builder)) {}

    void start(html::Element, html::Namespace, const html::Tag& tag, bool implied) override {
        builder_.tag(tag, implied);
    }

    void end(html::Element, html::Namespace, std::string_view name, bool implied) override {
        builder_.tag(html::Tag{true, name, false, {}}, implied);
    }

    void text(std::string_view text) override { builder_.text(text); }

    Builder& builder() { return builder_; }

private:
    Builder builder_;
};

// The value of the first attribute of that name, trimmed of white space; none when absent or
// empty after trimming.
std::optional<std::string_view> attribute(const html::Tag& tag, std::string_view name);

// An unsigned decimal number: an optional "+" and digits only, without overflow.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

// The address of the first image block, or of the first media card's picture, that
// `text::blocks` makes of the markup, without making the blocks after it.
std::optional<std::string> first_picture(std::string_view html,
                                         std::optional<std::string_view> base);

// `text::blocks` for a conversion nested `nesting` levels deep.
std::vector<Block> blocks_at(std::string_view html, std::optional<std::string_view> base,
                             int nesting);

}  // namespace vantrel::text
