// Page scraping: a web page without a feed, read as one.
//
// `page::posts` finds the links to posts on an index page by two heuristics (article elements
// first, then the largest group of similar links), `page::article` extracts a post page's main
// content as cleaned HTML, and `fetch::page_feed` puts both together into the same `Parsed`
// value a feed gives, downloading at most ten post pages per refresh on threads of its own.
//
// The cleaned HTML `page::write_children` writes is stored as an item's content and compared
// from one refresh to the next, so its form (dropped elements, void elements, escaping) is
// fixed. All functions are blocking and keep no state; the ones that take a `GumboNode` take
// nodes of a `page::Document` (retrieval/html_tree.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <gumbo.h>

#include "retrieval/feeds.h"
#include "vantrel/base/result.h"

namespace vantrel::url {
class Url;
}

namespace vantrel::page {

// One post link found on a page.
struct PagePost {
    std::optional<std::int64_t> published;  // seconds since 1970 UTC, when found
    std::string url;                        // absolute, without fragment
    std::string title;                      // one line of words, never empty
    std::optional<std::string> summary;     // first paragraph of 5+ words (article elements only)

    friend bool operator==(const PagePost&, const PagePost&) = default;
};

// The post links of a page, in document order: empty, or at least three (at most 50).
std::vector<PagePost> posts(std::string_view html, std::string_view address);

// The main content of a post page as cleaned HTML, or nothing when it holds less than 200 bytes
// of text.
std::optional<std::string> article(std::string_view html);

// The page's <title> as one line, or nothing when there is none or it is empty.
std::optional<std::string> title(std::string_view html);

// The absolute address a link points to when it can be a post of the page: http or https, the
// page's own host (ignoring leading "www."), neither the page itself nor the site root. The
// fragment is removed.
std::optional<std::string> post_url(const GumboNode& link, const url::Url& page);

// The date of the single `time` element with a datetime attribute inside the element (RFC 3339,
// or a leading YYYY-MM-DD as midnight UTC). Nothing when there are none or several.
std::optional<std::int64_t> time_in(const GumboNode& element);

// A date in the path of an address: .../YYYY/MM/DD/... or .../YYYY/MM/..., as midnight UTC.
std::optional<std::int64_t> date_in_url(std::string_view address);

// The words of the text (runs of non-white-space characters) joined by single spaces.
std::string words(std::string_view text);

// The text when it has at most `limit` characters; else its first `limit` characters, trailing
// white space removed, followed by "…".
std::string shorten(std::string_view text, std::size_t limit);

// The text with &, <, > and " escaped as character references and the characters XML 1.0
// forbids left out (markup::escape_attribute), fit for element content and attribute values.
std::string escape(std::string_view text);

// Appends the element's children as cleaned HTML: no comments; nav, form, style, aside,
// script, header, footer, button, noscript and template left out with their content; img, wbr,
// source, br and hr without end tag; every attribute written as name="value".
void write_children(const GumboNode& element, std::string& out);

// The element's own prose: the trimmed byte lengths of its text children and of all text
// inside its <p> children.
std::size_t own_text_len(const GumboNode& element);

// A downloaded page as UTF-8 text: in the encoding its byte-order mark declares, else the one
// the HTTP header's charset names (`http_charset`, as `fetch::get` keeps it), else the one its
// <meta> charset (within the first 1024 bytes) declares, else as UTF-8. A label that names no
// usable encoding is passed over. Invalid sequences become U+FFFD.
std::string decode(std::string_view bytes,
                   std::optional<std::string_view> http_charset = std::nullopt);

}  // namespace vantrel::page

namespace vantrel::fetch {

// Post addresses whose page failed to come for a reason that may pass, with the number of
// attempts that failed (`Db::post_retries`).
using PostRetries = std::unordered_map<std::string, int>;

// Refreshes a page subscription: downloads the page and scrapes it with `page_feed`. `known`
// holds the post addresses whose content is already stored (`Db::fetched_guids`), `retries`
// those of them still waiting for their page (`Db::post_retries`). Fails with the download's
// error, "no posts found on that page any more", or "cancelled" when this thread's cancel flag
// (http.h) is set after the download.
[[nodiscard]] Result<Parsed> fetch_page(const std::string& address,
                                        const std::unordered_set<std::string>& known,
                                        const PostRetries& retries = {});

// The posts of a downloaded page as items, the last listed first. At most ten post pages are
// downloaded: first those of posts neither known nor waiting, in post order, then those of
// posts waiting for another try. A post gets as content its page's article; else, when its page
// came without one or failed for good (an HTTP status of 400 to 499 other than 408 and 429, a
// body too large), its wrapped summary, or a mark that shows as nothing when it has none. A
// failure that may pass (a server error, 408, 429, a timeout, a failed connection) stores the
// wrapped summary behind a retry mark (store/post_retry.h), and the page is asked for again on
// later refreshes, four times in all before the post settles as after a lasting failure. Posts
// not downloaded this time come without content (the store keeps what it has). Nothing when
// the page has no posts, or when this thread's cancel flag is set (no post page is then
// downloaded or read).
std::optional<Parsed> page_feed(const std::string& address, std::string_view html,
                                const std::unordered_set<std::string>& known,
                                const PostRetries& retries = {});

}  // namespace vantrel::fetch
