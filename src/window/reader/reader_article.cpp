// Opening an item of the list in the reading pane, following the open item's subscription or the
// playing episode's, and following the application's player.
//
// The selection and the open article stay in step: when the item cannot be read (a database
// error, or it is gone), the selection stays on the article still shown, so that commands on the
// selected item act on what the reader sees.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unordered_set>

#include "article/plain_text.h"
#include "audio/audio.h"
#include "window/reader/reader.h"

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
    if (!found || !*found) {
        selected = article ? std::optional(article->item_id) : std::nullopt;
        if (const auto shown = selected ? items.index_of(*selected) : std::nullopt)
            list_scroll.reveal(*shown);
        Q_EMIT changed();
        return;
    }
    ItemDetail& detail = **found;

    Article opened;
    opened.item_id = row.id;
    opened.feed_id = detail.feed_id;
    opened.title = std::move(detail.title);
    opened.feed_title = std::move(detail.feed_title);
    // The parts that are there, joined.
    const std::string date = date_text(detail.date);
    if (detail.author && !detail.author->empty())
        opened.meta = date.empty() ? *detail.author : *detail.author + " · " + date;
    else
        opened.meta = date;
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

    // The image cache keeps what the new article shows and lets the rest go, then loads what it
    // lacks.
    const std::vector<std::string> sources = text::image_sources(opened.blocks);
    const std::unordered_set<std::string> shown(sources.begin(), sources.end());
    std::erase_if(article_images, [&](const auto& entry) { return !shown.contains(entry.first); });
    for (const std::string& address : shown)
        load_image(address, ImageCache::Article);

    opened.opening = ++openings_;
    article = std::move(opened);
    article_scroll.scroll_to_top();

    if (!row.read && check(db.set_read(row.id, true))) {
        if (const auto listed = items.index_of(row.id))
            items.set_read(*listed, true);
        note_read(row.id, true);
        kept.insert(row.id);
        if (!reload_counts(row.feed_id))
            reload_counts();
    }
    Q_EMIT changed();
}

void Reader::show_article_feed() {
    if (!article)
        return;
    Article shown = std::move(*article);
    article.reset();
    multi.clear();
    anchor = shown.feed_id;
    show_feed(ListFilter::feed(shown.feed_id));
    if (const auto index = items.index_of(shown.item_id)) {
        selected = shown.item_id;
        article = std::move(shown);
        list_scroll.center(*index);
    }
    Q_EMIT changed();
}

void Reader::show_playing() {
    if (!now_playing)
        return;
    const audio::Episode episode = now_playing->episode;
    multi.clear();
    anchor = episode.feed_id;
    show_feed(ListFilter::feed(episode.feed_id));
    if (const auto index = items.index_of(episode.item_id))
        select_item(*index);
    Q_EMIT changed();
}

void Reader::sync_playback() {
    if (audio::Player* player = audio::player())
        sync_playback(*player);
}

void Reader::sync_playback(audio::Player& player) {
    bool redraw = false;
    // Taken out of the player, so it is shown once.
    if (auto error = player.take_error()) {
        notice = Notice::error(std::move(*error));
        redraw = true;
    }
    // The poll runs twice a second: nothing is redrawn while nothing changes.
    if (player.now() != now_playing) {
        now_playing = player.now();
        redraw = true;
    }
    if (redraw)
        Q_EMIT changed();
}

}  // namespace vantrel
