// Feed discovery: the body is tried as a feed, then its <link> tags are searched for an
// advertised feed, and last an HTML page is scraped for posts.
#include "retrieval/discover.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "retrieval/http.h"
#include "retrieval/page.h"
#include "vantrel/base/utf8.h"

namespace vantrel::fetch {
namespace {

bool equals_ascii_ci(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? c + 32 : c;
               };
               return lower(x) == lower(y);
           });
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equals_ascii_ci(text.substr(0, prefix.size()), prefix);
}

// A <link> that advertises a feed: rel has the word "alternate" and type is a feed type.
bool is_feed_link(const Attributes& tag) {
    auto rel = attribute(tag, "rel");
    auto type = attribute(tag, "type");
    if (!rel || !type)
        return false;
    auto words = utf8::split_white_space(*rel);
    if (std::none_of(words.begin(), words.end(),
                     [](std::string_view word) { return equals_ascii_ci(word, "alternate"); }))
        return false;
    static constexpr std::array<std::string_view, 3> kFeedTypes = {
        "application/rss+xml", "application/atom+xml", "application/feed+json"};
    std::string_view trimmed = utf8::trim(*type);
    return std::any_of(kFeedTypes.begin(), kFeedTypes.end(),
                       [&](std::string_view feed) { return equals_ascii_ci(trimmed, feed); });
}

// The advertised feeds, resolved against the page address, without repeats.
std::vector<std::string> feed_links(std::string_view html, std::string_view page) {
    std::vector<std::string> found;
    for (const Attributes& tag : link_tags(html)) {
        if (!is_feed_link(tag))
            continue;
        auto href = attribute(tag, "href");
        if (!href)
            continue;
        auto address = resolve(page, *href);
        if (address && std::find(found.begin(), found.end(), *address) == found.end())
            found.push_back(std::move(*address));
    }
    return found;
}

// What may stand before a page's <!doctype> or <html>: white space, a byte-order mark, an XML
// declaration (XHTML served as such) and comments.
std::string_view skip_prolog(std::string_view text) {
    for (;;) {
        text = utf8::trim_start(text);
        if (text.starts_with("\xEF\xBB\xBF")) {
            text.remove_prefix(3);
        } else if (starts_with_ascii_ci(text, "<?xml")) {
            std::size_t end = text.find("?>");
            if (end == std::string_view::npos)
                return text;
            text.remove_prefix(end + 2);
        } else if (text.starts_with("<!--")) {
            std::size_t end = text.find("-->", 4);
            if (end == std::string_view::npos)
                return text;
            text.remove_prefix(end + 3);
        } else {
            return text;
        }
    }
}

bool looks_like_html(std::string_view text) {
    std::string_view start = skip_prolog(text).substr(0, 64);
    return starts_with_ascii_ci(start, "<!doctype html") || starts_with_ascii_ci(start, "<html");
}

}  // namespace

Result<Parsed> discover(std::string_view text) {
    auto address = normalize(text);
    if (!address)
        return tl::unexpected(address.error());
    auto download = get(*address);
    if (!download) {
        // "https://" was put in front of what was typed, and the server named did not answer
        // over it: it may answer plain http, which the user has to choose.
        if (utf8::trim(text).find("://") == std::string_view::npos &&
            is_no_secure_answer(download.error())) {
            const std::string place = place_of(*address);
            if (download.error().message.starts_with(place + " "))
                return fail(place +
                            " didn't answer over https; type http:// in front of the address to "
                            "try it unencrypted");
        }
        return tl::unexpected(download.error());
    }
    auto feed = parse(download->body, download->url);
    if (feed)
        return feed;

    std::string html = page::decode(download->body, download->charset);
    std::vector<std::string> candidates = feed_links(html, download->url);
    if (!candidates.empty())
        return fetch(candidates.front());

    if (!looks_like_html(html))
        return feed;  // the parser's "not a feed (...)"
    auto scraped = page_feed(download->url, html, {});
    if (!scraped)
        return fail("no feed found on that page");
    return std::move(*scraped);
}

}  // namespace vantrel::fetch
