// Feed discovery: what the user typed, turned into a subscription.
//
// The address may be a feed, a web page that advertises its feed in a <link rel="alternate">
// tag, or an ordinary page with a list of posts, which becomes a page subscription. Blocking;
// runs on a background task (page scraping inside it uses up to ten threads of its own).
#pragma once

#include <string_view>

#include "retrieval/feeds.h"
#include "vantrel/base/result.h"

namespace vantrel::fetch {

// The feed behind the typed address. The result's `url` is the address to store and its `page`
// flag says whether it is a scraped page. Fails with the error of `normalize`, of the download,
// of the first advertised feed, "no feed found on that page" (an HTML page without feed links or
// posts) or "not a feed (...)" (anything else). An address typed without a scheme is tried as
// https; when no secure connection to it could be made, the failure says so and that typing
// http:// tries it unencrypted: "{place} didn't answer over https; type http:// in front of the
// address to try it unencrypted".
[[nodiscard]] Result<Parsed> discover(std::string_view text);

}  // namespace vantrel::fetch
