// The plain records the feed store hands out and takes in: subscriptions, folders, item rows,
// fetched items and list scopes.
//
// Every record is a value with public fields that owns its data; none refers back to the
// database. Integers are signed 64-bit, times are whole seconds since 1970-01-01 UTC, and an
// absent optional field is NULL in the database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// What a subscription is: a syndication feed (RSS, Atom, JSON Feed) that is fetched and parsed,
// or an ordinary web page that is scraped for posts. Stored as "feed" or "page".
enum class FeedKind { Feed, Page };

// "feed" or "page".
constexpr std::string_view feed_kind_text(FeedKind kind) {
    return kind == FeedKind::Page ? "page" : "feed";
}

// "page" exactly gives Page; any other text (also "Page") gives Feed.
constexpr FeedKind feed_kind_from_text(std::string_view text) {
    return text == "page" ? FeedKind::Page : FeedKind::Feed;
}

// One subscription as the sidebar needs it. `title` is the display title: the custom title when
// not empty, else the feed's own title when not empty, else the URL; `has_custom_title` tells
// the first case (a name the user gave it).
struct Feed {
    std::int64_t id = 0;
    std::string url;
    std::string title;
    std::optional<std::string> site_url;
    std::optional<std::string> error;  // message of the last failed fetch
    std::int64_t unread = 0;
    std::optional<std::int64_t> folder_id;  // absent at the top level
    std::int64_t position = 0;
    bool has_icon = false;
    std::optional<std::int64_t> icon_checked;  // time of the last icon attempt
    FeedKind kind = FeedKind::Feed;
    bool has_custom_title = false;

    friend bool operator==(const Feed&, const Feed&) = default;
};

// One sidebar folder. Folders live at the top level only.
struct Folder {
    std::int64_t id = 0;
    std::string name;
    std::int64_t position = 0;
    bool expanded = true;

    friend bool operator==(const Folder&, const Folder&) = default;
};

// One row of the item list. `date` is the published date, else the time the item was first
// stored; `feed_title` is its subscription's display title.
struct ItemSummary {
    std::int64_t id = 0;
    std::string title;
    std::string feed_title;
    std::optional<std::string> link;
    std::int64_t date = 0;
    std::string snippet;
    bool read = false;
    std::optional<std::string> image;  // thumbnail address
    std::int64_t feed_id = 0;
    bool has_audio = false;

    friend bool operator==(const ItemSummary&, const ItemSummary&) = default;
};

// What the item list holds for every row: enough to order, count, filter and find a row. The
// texts of a row (title, snippet, link, ...) are read for the rows shown, as ItemSummary.
struct ItemKey {
    std::int64_t id = 0;
    std::int64_t date = 0;  // as ItemSummary::date
    std::int64_t feed_id = 0;
    bool read = false;

    friend bool operator==(const ItemKey&, const ItemKey&) = default;
};

// The full item for the reading pane.
struct ItemDetail {
    std::string title;
    std::string feed_title;
    std::optional<std::string> link;
    std::optional<std::string> author;
    std::int64_t date = 0;
    std::optional<std::string> content;  // the entry's HTML
    std::int64_t feed_id = 0;
    std::optional<std::string> audio;  // episode address

    friend bool operator==(const ItemDetail&, const ItemDetail&) = default;
};

// One fetched entry, as a feed or a scraped page delivers it to the store.
struct NewItem {
    std::string guid;  // identity of the entry inside its subscription
    std::string title;
    std::optional<std::string> link;
    std::optional<std::string> author;
    std::optional<std::int64_t> published;
    std::optional<std::string> content;  // HTML
    std::string snippet;
    std::optional<std::string> image;  // lead image address
    std::string body;                  // plain text of the content
    std::optional<std::string> audio;  // enclosure address
    // The guid earlier releases gave this entry, when it has changed since (RSS 1.0 items are
    // now known by their rdf:about): an item stored under it takes the new guid.
    std::optional<std::string> previous_guid;

    friend bool operator==(const NewItem&, const NewItem&) = default;
};

// Which items a list shows and which items "mark all as read" covers: every item, the items
// dated within the last 24 hours, the items of one folder's subscriptions, or those of one
// subscription. `id` means something only for Folder and Feed; build filters with the named
// constructors so that it stays 0 otherwise.
struct ListFilter {
    enum class Kind { All, Today, Folder, Feed };

    Kind kind = Kind::All;
    std::int64_t id = 0;

    static constexpr ListFilter all() { return {Kind::All, 0}; }

    static constexpr ListFilter today() { return {Kind::Today, 0}; }

    static constexpr ListFilter folder(std::int64_t folder_id) { return {Kind::Folder, folder_id}; }

    static constexpr ListFilter feed(std::int64_t feed_id) { return {Kind::Feed, feed_id}; }

    // Equal when the kind and the id are equal.
    friend bool operator==(const ListFilter&, const ListFilter&) = default;
};

}  // namespace vantrel
