// Feeds as the program keeps them: download a subscription, read it with the feed parser
// (libs/feed) and map every entry to a `NewItem` the store can upsert.
//
// The mapping decides each stored item's identity (its guid), so its rules never change
// between releases: an item seen again at the next refresh must map to the same guid.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.h"
#include "vantrel/base/result.h"

namespace vantrel::feed {
struct Entry;
}

namespace vantrel::fetch {

// The result of fetching one subscription.
struct Parsed {
    std::string url;                      // final address after redirects
    std::vector<NewItem> items;           // in document order
    std::optional<std::string> title;     // the feed's title as one line; absent when empty
    std::optional<std::string> site_url;  // the site the feed belongs to
    bool page = false;                    // true only for a scraped web page
};

// Downloads the address with `fetch::get` and parses the body. Download failures come back
// unchanged; a body that is no feed gives "not a feed (...)". Once this thread's cancel flag
// (http.h) is set, gives "cancelled" without reading on.
[[nodiscard]] Result<Parsed> fetch(const std::string& address);

// Reads a downloaded body as a feed; `address` is where it came from (the base of relative
// addresses and the `url` of the result). Fails with "not a feed (...)", or "cancelled" when this
// thread's cancel flag is set.
[[nodiscard]] Result<Parsed> parse(std::string_view bytes, const std::string& address);

// Maps one parsed entry to the item the store keeps. Never fails.
NewItem new_item(feed::Entry entry);

}  // namespace vantrel::fetch
