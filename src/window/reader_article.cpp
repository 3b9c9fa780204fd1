// Opening an item of the list in the reading pane.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unordered_set>

#include "article/plain_text.h"
#include "window/reader.h"

namespace vantrel {

namespace {

constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

// "7 March 2024 at 09:05" in local time, with English month names whatever the locale; empty
// when the time cannot be represented.
std::string date_text(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    if (static_cast<std::int64_t>(time) != seconds)
        return {};
    std::tm local{};
    if (!localtime_r(&time, &local))
        return {};
    char text[64];
    const int written =
        std::snprintf(text, sizeof text, "%d %s %lld at %02d:%02d", local.tm_mday,
                      kMonths[local.tm_mon], 1900LL + local.tm_year, local.tm_hour, local.tm_min);
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof text)
        return {};
    return std::string(text, static_cast<std::size_t>(written));
}

}  // namespace

void Reader::select_item(std::size_t index) {
    if (index >= items.size())
        return;
    const ItemKey row = items[index];
    selected = row.id;
    list_scroll.reveal(index);
    Q_EMIT changed();
    // The open item is neither read again nor marked again.
    if (article && article->item_id == row.id)
        return;

    auto found = check(db.item(row.id));
    if (!found || !*found)
        return;
    ItemDetail& detail = **found;

    Article opened;
    opened.item_id = row.id;
    opened.feed_id = detail.feed_id;
    opened.title = std::move(detail.title);
    opened.feed_title = std::move(detail.feed_title);
    const std::string date = date_text(detail.date);
    opened.meta = detail.author ? *detail.author + " · " + date : date;
    opened.blocks = text::blocks(detail.content.value_or(""), detail.link);
    // The episode plays from the pane's episode card, not from an audio block of its own.
    if (detail.audio) {
        std::erase_if(opened.blocks, [&](const text::Block& block) {
            const auto* audio = block.get<text::Block::Audio>();
            return audio && audio->url == *detail.audio;
        });
    }
    opened.link = std::move(detail.link);
    opened.audio = std::move(detail.audio);

    // The image cache keeps what the new article shows and lets the rest go.
    const std::vector<std::string> sources = text::image_sources(opened.blocks);
    const std::unordered_set<std::string> shown(sources.begin(), sources.end());
    std::erase_if(article_images, [&](const auto& entry) { return !shown.contains(entry.first); });

    article = std::move(opened);
    article_scroll.scroll_to_top();

    if (!row.read && check(db.set_read(row.id, true))) {
        if (const auto listed = items.index_of(row.id))
            items.set_read(*listed, true);
        kept.insert(row.id);
        reload_counts();
    }
    Q_EMIT changed();
}

}  // namespace vantrel
