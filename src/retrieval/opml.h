// OPML subscription lists: reading an OPML document into a flat list of top-level feeds and
// one-level folders, and writing such a list back as OPML text.
//
// Reading goes through libxml2 with network access off, no entity substitution and no DTD
// loading: an OPML file can name no file or address we would fetch while reading it, and
// entities it declares are never expanded. Deeper nesting is flattened into its top-level
// folder. The writer is our own and produces one fixed byte layout (see `export_opml`). Neither
// side reads or writes files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/records.h"
#include "vantrel/base/result.h"

namespace vantrel::opml {

// One subscription as an OPML outline names it.
struct Subscription {
    std::string url;                      // the feed address (xmlUrl), trimmed, never empty
    std::optional<std::string> title;     // the name shown for it
    std::optional<std::string> html_url;  // the site address (htmlUrl), as written
    FeedKind kind = FeedKind::Feed;       // a page is refreshed by checking the page for posts
    // The title is a name the user gave it, which a refresh keeps, not the feed's own title,
    // which a refresh replaces. Never set without a title.
    bool has_custom_title = false;

    friend bool operator==(const Subscription&, const Subscription&) = default;
};

// A top-level subscription.
struct Feed {
    Subscription subscription;

    friend bool operator==(const Feed&, const Feed&) = default;
};

// A folder of subscriptions; folders never hold other folders.
struct Folder {
    std::string name;
    std::vector<Subscription> feeds;

    friend bool operator==(const Folder&, const Folder&) = default;
};

using Entry = std::variant<Feed, Folder>;

// An `outline` element: the attributes OPML 2.0 defines (absent ones are nothing), the two
// attributes of our own, and the child outlines, in document order.
struct Outline {
    std::optional<std::string> text;
    std::optional<std::string> type;
    std::optional<std::string> is_comment;     // isComment
    std::optional<std::string> is_breakpoint;  // isBreakpoint
    std::optional<std::string> created;
    std::optional<std::string> category;
    std::optional<std::string> xml_url;  // xmlUrl
    std::optional<std::string> description;
    std::optional<std::string> html_url;  // htmlUrl
    std::optional<std::string> language;
    std::optional<std::string> title;
    std::optional<std::string> version;
    std::optional<std::string> url;
    // vantrelKind, our own: "page" on a subscription to a web page without a feed, whose posts
    // are found by checking the page. Such an outline still carries type "rss" and the address
    // as xmlUrl, so other readers take it as an ordinary subscription (OPML 2.0 lets an outline
    // carry attributes it does not define). Written after the attributes OPML defines.
    std::optional<std::string> kind;
    // vantrelTitle, our own: "custom" when the outline's text and title are a name the user gave
    // the subscription rather than the feed's own title. Other readers show that name as usual.
    // Written last, after vantrelKind.
    std::optional<std::string> title_kind;
    std::vector<Outline> outlines;
};

// The subscription an outline describes: nothing when its xmlUrl is missing or blank. The
// title is the trimmed `title`, else the trimmed `text`, when not empty; the site address is
// `htmlUrl` exactly as written unless it is blank. It is a page when vantrelKind is "page"
// (white space around it ignored), else a feed; its title is the user's own when it has one and
// vantrelTitle is "custom" (white space around it ignored).
std::optional<Subscription> subscription(const Outline& outline);

// Appends to `out` every subscription among the outlines and their descendants, depth first,
// an outline before its children.
void collect(const std::vector<Outline>& outlines, std::vector<Subscription>& out);

// The outline written for a subscription: text and title (the title, else the address),
// type "rss", xmlUrl and htmlUrl when known, vantrelKind "page" for a page, vantrelTitle
// "custom" for a title the user gave; no children.
Outline feed_outline(const Subscription& subscription);

// The entries of an OPML document, in document order. A top-level outline that is a
// subscription gives a Feed, followed by a Feed for each subscription below it; any other
// top-level outline with subscriptions below it gives one Folder holding all of them, named by
// its title or text ("Untitled Folder" when both are blank). An outline with neither an xmlUrl
// nor a type nor any child outline gives an empty Folder, named the same way (that is how an
// empty folder is written); the rest (a blank xmlUrl, a link, an outline whose children hold no
// subscription, such as a list of links, ...) is dropped. Fails with
// "not an OPML file (...)" when the text is not well-formed XML or its root is not an `opml`
// element with a `body`.
[[nodiscard]] Result<std::vector<Entry>> parse(std::string_view text);

// The OPML text of the entries: version "2.0", the head title "Vantrel subscriptions", one
// outline per entry, no XML declaration and no white space between elements. Characters that
// XML 1.0 does not allow (control characters other than tab, line feed and carriage return,
// U+FFFE, U+FFFF) are left out and ill-formed UTF-8 becomes U+FFFD, so that every file written
// here reads back. (Named `export_opml` because `export` is a keyword.)
std::string export_opml(const std::vector<Entry>& entries);

}  // namespace vantrel::opml
