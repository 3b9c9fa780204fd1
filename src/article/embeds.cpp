// Media cards and tweet components: the start tags that stand for a widget of another service
// (a YouTube or Vimeo player, a video or poll placeholder, an iframe, an embedded tweet).
#include <nlohmann/json.hpp>

#include "article/builder.h"
#include "article/social.h"
#include "vantrel/base/utf8.h"

namespace vantrel::text {
namespace {

constexpr std::string_view kYoutubeWatch = "https://www.youtube.com/watch?v=";
constexpr std::string_view kYoutubeThumbnail = "https://i.ytimg.com/vi/";
constexpr std::string_view kYoutubeHost = "youtube.com";
constexpr std::string_view kYoutubeNoCookieHost = "youtube-nocookie.com";
constexpr std::string_view kVimeoPlayerHost = "player.vimeo.com";
constexpr std::string_view kVimeoMain = "https://vimeo.com/";

using Json = nlohmann::json;

// This is a plain substring search, so a class test built on it also matches inside a longer class
// name: "my-youtube-wrap-2" contains "youtube-wrap".
bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// A string member that counts as given: a JSON string, not empty and not the text "None".
const std::string* present(const Json& object, const char* key) {
    // Any JSON value may be passed in; one that is not an object has no members, so the answer is
    // null. `post` relies on this to turn down an array or a bare number.
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return nullptr;
    const std::string& value = it->get_ref<const std::string&>();
    if (value.empty() || value == "None")
        return nullptr;
    // The pointer refers into `object`, so it is usable only while that JSON value lives and stays
    // unchanged.
    return &value;
}

// A counter: a non-negative JSON integer, or a string of decimal digits (with an optional "+").
std::optional<std::uint64_t> count(const Json& object, const char* key) {
    // On a value that is not an object, `find` gives `end()`, so the result is none here too.
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    // The unsigned test has to come first, because `is_number_integer` is true for unsigned values
    // as well. A count above the signed 64-bit maximum would not survive the conversion to
    // `std::int64_t` below.
    if (it->is_number_unsigned())
        return it->get<std::uint64_t>();
    if (it->is_number_integer()) {
        const auto value = it->get<std::int64_t>();
        if (value < 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(value);
    }
    if (it->is_string())
        return parse_unsigned(it->get_ref<const std::string&>());
    // Everything else counts as not given, including null and a fraction such as 12.5.
    return std::nullopt;
}

// The first path segment after the leading "/" and the one after it, when there are two.
struct Segments {
    // Both views point into the path given to `first_segments`, so its owner must outlive them.
    std::string_view first;
    std::optional<std::string_view> second;
};

// "/embed/abc/x" gives "embed" and "abc". "/embed" has no second segment, while "/embed/" has one
// that is empty, so a caller that needs text there must check for both. A path without a leading
// "/" gives an empty first segment.
Segments first_segments(std::string_view path) {
    Segments segments;
    if (!path.starts_with('/'))
        return segments;
    path.remove_prefix(1);
    const std::size_t slash = path.find('/');
    // Without a further slash, `slash` is `npos` and `substr` takes the whole rest. The same holds
    // for the second segment below.
    segments.first = path.substr(0, slash);
    if (slash != std::string_view::npos) {
        const std::string_view rest = path.substr(slash + 1);
        segments.second = rest.substr(0, rest.find('/'));
    }
    return segments;
}

}  // namespace

Embed Embed::card(std::string title, std::string action, std::optional<std::string> url) {
    Embed embed;
    embed.title = std::move(title);
    embed.action = std::move(action);
    embed.url = std::move(url);
    return embed;
}

Embed Embed::video_card(std::string title, std::string action, std::optional<std::string> url,
                        std::optional<std::string> image) {
    Embed embed = card(std::move(title), std::move(action), std::move(url));
    embed.image = std::move(image);
    embed.video = true;
    return embed;
}

// The id is inserted as given: "abc" leads to the watch address ending in "v=abc" and the picture
// "vi/abc/hqdefault.jpg".
Embed youtube_embed(std::string_view id) {
    std::string url(kYoutubeWatch);
    url.append(id);
    std::string image(kYoutubeThumbnail);
    image.append(id);
    image.append("/hqdefault.jpg");
    return Embed::video_card("YouTube video", "Watch on YouTube", std::move(url), std::move(image));
}

// Works from the start tag alone: a div is recognised by its component name or class, a video or
// iframe by its tag name. None means the tag stands for no card.
std::optional<Embed> Builder::embed(std::string_view name, const html::Tag& tag) const {
    if (name == "div") {
        const std::string_view component = attribute(tag, "data-component-name").value_or("");
        const std::string_view cls = attribute(tag, "class").value_or("");
        // The article's own address stands in for placeholders; it reaches the browser, so only
        // an http or https base is used.
        const auto page = [this]() -> std::optional<std::string> {
            // With any other base the placeholder card is still made, only without an address.
            if (base_ && (base_->scheme() == "http" || base_->scheme() == "https"))
                return std::string(base_->href());
            return std::nullopt;
        };

        if (component.starts_with("Youtube") || contains(cls, "youtube-wrap")) {
            const auto attrs = attribute(tag, "data-attrs");
            if (!attrs)
                return std::nullopt;
            // The last argument turns exceptions off: malformed JSON gives a discarded value,
            // which is not an object and so fails the next test.
            const Json value = Json::parse(*attrs, nullptr, false);
            if (!value.is_object())
                return std::nullopt;
            const auto id = value.find("videoId");
            if (id == value.end() || !id->is_string())
                return std::nullopt;
            return youtube_embed(id->get_ref<const std::string&>());
        }
        if (component == "VideoPlaceholder" || contains(cls, "native-video-embed"))
            return Embed::video_card("Video", "Watch on the website", page(), std::nullopt);
        if (component == "PollToDOM" || contains(cls, "poll-embed"))
            return Embed::card("Poll", "Vote on the website", page());
        return std::nullopt;
    }

    // A video element always yields a card. An address that is missing or that `resolve` turns
    // down just leaves its field empty.
    if (name == "video") {
        std::optional<std::string> src;
        if (auto value = attribute(tag, "src"))
            src = resolve(*value, Schemes::Web);
        std::optional<std::string> poster;
        if (auto value = attribute(tag, "poster"))
            poster = resolve(*value, Schemes::Web);
        return Embed::video_card("Video", "Play in browser", std::move(src), std::move(poster));
    }

    if (name == "iframe") {
        // `attribute` gives none for a blank value, so src="" falls back to data-src as well. A
        // src with text in it is final: "about:blank" is refused by `resolve` and no card is made.
        auto address = attribute(tag, "src");
        if (!address)
            address = attribute(tag, "data-src");
        if (!address)
            return std::nullopt;
        const std::optional<std::string> resolved = resolve(*address, Schemes::Web);
        if (!resolved)
            return std::nullopt;
        // Parsing the resolved text, not the attribute, means that the host and path tests below
        // also work for relative addresses.
        const auto parsed = url::parse(*resolved);
        if (!parsed)
            return std::nullopt;
        // `host` and `segments` are views into `parsed`, which therefore has to stay alive until
        // the card is built.
        std::string_view host = parsed->host();
        while (host.starts_with("www."))
            host.remove_prefix(4);
        const Segments segments = first_segments(parsed->path());
        if (segments.first == "embed" && segments.second && !segments.second->empty() &&
            (host == kYoutubeHost || host == kYoutubeNoCookieHost))
            return youtube_embed(*segments.second);
        if (segments.first == "video" && segments.second && host == kVimeoPlayerHost) {
            std::string vimeo(kVimeoMain);
            vimeo.append(*segments.second);
            return Embed::video_card("Vimeo video", "Watch on Vimeo", std::move(vimeo),
                                     std::nullopt);
        }
        Embed card = Embed::card("Embedded content", "Open in browser", *resolved);
        card.source = std::string(host);
        return card;
    }
    return std::nullopt;
}

// Only a usable "url" member is required once the div is recognised; every other member may be
// missing or of the wrong type and then leaves its field unset or at a fallback.
std::optional<Post> Builder::post(std::string_view name, const html::Tag& tag) const {
    if (name != "div")
        return std::nullopt;
    const std::string_view component = attribute(tag, "data-component-name").value_or("");
    const std::string_view cls = attribute(tag, "class").value_or("");
    if (!component.starts_with("Twitter") && !contains(cls, "twitter-embed"))
        return std::nullopt;
    const auto attrs = attribute(tag, "data-attrs");
    if (!attrs)
        return std::nullopt;
    const Json value = Json::parse(*attrs, nullptr, false);
    // This stops malformed JSON only. Valid JSON that is not an object is turned down by the "url"
    // lookup that follows, so the code after it can treat `value` as an object.
    if (value.is_discarded())
        return std::nullopt;

    // The post's address reaches the browser: only http and https.
    const std::string* url = present(value, "url");
    if (!url)
        return std::nullopt;
    std::optional<std::string> address = resolve(*url, Schemes::Web);
    if (!address)
        return std::nullopt;

    Post post;
    post.url = std::move(*address);
    const std::string* username = present(value, "username");
    if (username)
        post.handle = *username;
    if (const std::string* date = present(value, "date"))
        post.date = social::format_post_date(*date);

    std::string full_text;
    if (const std::string* text = present(value, "full_text")) {
        // Trimming comes before the replacement, so newlines at either end make no breaks, while
        // "a\nb" becomes "a<br>b".
        const std::string_view trimmed = utf8::trim(*text);
        full_text.reserve(trimmed.size());
        for (char c : trimmed) {
            if (c == '\n')
                full_text.append("<br>");
            else
                full_text.push_back(c);
        }
        full_text = social::replace_fake_links(full_text);
    }
    // The text is converted as HTML by a builder one level deeper, with the post's own address as
    // base. It may hold further tweet components, so the level limit is what ends the recursion: a
    // builder at level 7 still converts a post's text, one at level 8 leaves it out.
    if (!full_text.empty() && nesting_ < kMaxPostNesting)
        post.text = blocks_at("<p>" + full_text + "</p>", post.url, nesting_ + 1);

    if (const auto photos = value.find("photos");
        photos != value.end() && photos->is_array() && !photos->empty()) {
        // Only the first photo is considered; if it has no string "img_url", the later ones are
        // not tried.
        const Json& first = photos->front();
        if (first.is_object()) {
            const auto image = first.find("img_url");
            if (image != first.end() && image->is_string())
                post.image = image->get<std::string>();
        }
    }

    // The display name falls back to the username, then to a fixed word, so the name is never
    // empty.
    if (const std::string* display = present(value, "name"))
        post.name = *display;
    else if (username)
        post.name = *username;
    else
        post.name = "Post";
    if (const std::string* avatar = present(value, "profile_image_url"))
        post.avatar = *avatar;
    // Only the presence of a video address is kept, not the address itself.
    post.video = present(value, "video_url") != nullptr;
    // A counter that is missing or unreadable stays none, which keeps it distinct from a real
    // zero.
    post.views = count(value, "impression_count");
    post.replies = count(value, "reply_count");
    post.reposts = count(value, "retweet_count");
    post.likes = count(value, "like_count");
    post.source = PostSource::X;
    return post;
}

}  // namespace vantrel::text
