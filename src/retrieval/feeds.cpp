// Feeds into items. The rules of `new_item` fix each stored item's identity and fields; they
// are spelled out step by step below because a change to any of them would make every feed
// look new to the store at the next refresh.
#include "retrieval/feeds.h"

#include <cstdint>
#include <utility>

#include "article/plain_text.h"
#include "retrieval/http.h"
#include "vantrel/base/siphash.h"
#include "vantrel/base/utf8.h"
#include "vantrel/feed/feed.h"
#include "vantrel/url/url.h"

namespace vantrel::fetch {
namespace {

bool is_blank(std::string_view text) {
    return utf8::trim(text).empty();
}

// text::inline_text of a title; nothing when that leaves no text.
std::optional<std::string> one_line(const std::optional<feed::Text>& title) {
    if (!title)
        return std::nullopt;
    std::string line = text::inline_text(title->content);
    if (line.empty())
        return std::nullopt;
    return line;
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// The guid of an entry with neither identifier nor link: SipHash-1-3, keys zero, over the
// presence and value of the title and of the published time. Stored items carry this value,
// so the byte layout is fixed for good.
std::string content_guid(const std::optional<std::string>& title,
                         std::optional<std::int64_t> published) {
    SipHasher hasher(SipKey{}, 1, 3);
    hasher.write_u64_le(title ? 1 : 0);
    if (title) {
        hasher.write(*title);
        hasher.write_u8(0xFF);
    }
    hasher.write_u64_le(published ? 1 : 0);
    if (published)
        hasher.write_u64_le(static_cast<std::uint64_t>(*published));
    return hex16(hasher.finish());
}

std::optional<std::string> pick_image(const feed::Entry& entry,
                                      const std::optional<std::string>& content,
                                      const std::optional<std::string>& link) {
    // The first media object with a thumbnail or an image content decides; its thumbnail wins.
    for (const feed::MediaObject& object : entry.media) {
        if (!object.thumbnails.empty())
            return object.thumbnails.front();
        for (const feed::MediaContent& c : object.contents) {
            if (c.url && c.media_type && starts_with_ascii_ci(*c.media_type, "image/"))
                return c.url;
        }
    }
    if (!content)
        return std::nullopt;
    std::optional<url::Url> base;
    if (link) {
        if (auto parsed = url::parse(*link))
            base = std::move(*parsed);
    }
    return text::first_image(*content, base ? &*base : nullptr);
}

bool is_audio(const std::optional<std::string>& media_type, std::string_view address) {
    if (media_type)
        return media_type->starts_with("audio/");
    return text::is_audio_url(address);
}

std::optional<std::string> pick_audio(const feed::Entry& entry) {
    for (const feed::MediaObject& object : entry.media) {
        for (const feed::MediaContent& c : object.contents) {
            if (c.url && is_audio(c.media_type, *c.url))
                return c.url;
        }
    }
    for (const feed::Link& l : entry.links) {
        if (l.rel && *l.rel == "enclosure" && is_audio(l.media_type, l.href))
            return l.href;
    }
    return std::nullopt;
}

}  // namespace

NewItem new_item(feed::Entry entry) {
    NewItem item;

    // 1. Link: the first alternate link, else the first that is not an enclosure.
    for (const feed::Link& l : entry.links) {
        if (l.rel && *l.rel == "alternate") {
            item.link = l.href;
            break;
        }
    }
    if (!item.link) {
        for (const feed::Link& l : entry.links) {
            if (!l.rel || *l.rel != "enclosure") {
                item.link = l.href;
                break;
            }
        }
    }

    // 2. Title, one line; "Untitled" only in the record, not in the guid hash.
    const std::optional<std::string> title = one_line(entry.title);
    item.title = title.value_or("Untitled");

    // 3. Published, else updated.
    item.published = entry.published ? entry.published : entry.updated;

    // 4. Guid: the identifier as given, else the link, else a hash of title and date.
    if (!is_blank(entry.id))
        item.guid = std::move(entry.id);
    else if (item.link)
        item.guid = *item.link;
    else
        item.guid = content_guid(title, item.published);

    // 5. Content: the content's body when it has one (even a blank one), else the summary.
    std::optional<std::string> content;
    if (entry.content && entry.content->body)
        content = std::move(entry.content->body);
    else if (entry.summary)
        content = std::move(entry.summary->content);
    if (content && is_blank(*content))
        content.reset();

    // 6. Snippet and body, from one rendering of the content.
    if (content) {
        const std::vector<std::string> paragraphs = text::paragraphs(*content);
        std::string spaced;
        for (const std::string& p : paragraphs) {
            if (!item.body.empty())
                item.body.push_back('\n');
            item.body.append(p);
            if (!spaced.empty())
                spaced.push_back(' ');
            spaced.append(p);
        }
        item.snippet = text::collapse_whitespace(spaced, 200);
    }

    // 7. Image and 8. audio.
    item.image = pick_image(entry, content, item.link);
    item.audio = pick_audio(entry);

    // 9. Author: the first name with characters besides white space, untrimmed.
    for (feed::Person& person : entry.authors) {
        if (!is_blank(person.name)) {
            item.author = std::move(person.name);
            break;
        }
    }

    item.content = std::move(content);
    return item;
}

Result<Parsed> parse(std::string_view bytes, const std::string& address) {
    auto feed = feed::parse(bytes, address);
    if (!feed)
        return fail("not a feed (" + feed.error().message + ")");
    Parsed parsed;
    parsed.url = address;
    parsed.title = one_line(feed->title);
    for (const feed::Link& l : feed->links) {
        if ((!l.rel || *l.rel == "alternate") && l.href != address) {
            parsed.site_url = l.href;
            break;
        }
    }
    parsed.items.reserve(feed->entries.size());
    for (feed::Entry& entry : feed->entries)
        parsed.items.push_back(new_item(std::move(entry)));
    parsed.page = false;
    return parsed;
}

Result<Parsed> fetch(const std::string& address) {
    auto download = get(address);
    if (!download)
        return tl::unexpected(std::move(download.error()));
    return parse(download->body, download->url);
}

}  // namespace vantrel::fetch
