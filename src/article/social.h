// Pieces of social posts embedded in articles: the date of a tweet component, the links its
// text carries as fake-link spans, and the byline of a pasted tweet or Bluesky post.
//
// All of these are pure functions of their text; none fails. The `Post` record itself is in
// "article/text.h", beside the blocks it holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::social {

// An RFC 3339 date-time ("2024-03-01T17:05:00Z", "2024-03-01t17:05:00.5+01:00"; a space may
// stand for the "T") in local time, as "1 Mar 2024 18:05": day without leading zero, English
// month abbreviation, four-digit year, 24-hour time. None for anything else. Never uses the C
// locale.
std::optional<std::string> format_post_date(std::string_view rfc3339);

// A tweet's text with each `<span class="tweet-fake-link">T</span>` replaced by T, and by a
// link to the X profile of T when T starts with "@". The search resumes after each
// replacement, so the work is linear in the text; an opening span without a closing one after
// it ends the replacements.
std::string replace_fake_links(std::string_view text);

// The byline of a pasted post: "— Name (@handle) date".
struct Byline {
    std::string name;                   // "Post" when empty
    std::optional<std::string> handle;  // without leading "@"
    std::optional<std::string> date;

    friend bool operator==(const Byline&, const Byline&) = default;
};

// Reads the text found outside a pasted post's paragraphs: words joined by single spaces,
// leading spaces, dashes and em dashes dropped, then "name (handle) date".
Byline parse_byline(std::string_view text);

// The address of a user's X profile.
std::string x_profile(std::string_view handle);

}  // namespace vantrel::social
