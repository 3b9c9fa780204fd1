// Feeds into items. The rules of `new_item` fix each stored item's identity and fields; they
// are spelled out step by step below because a change to any of them would make every feed
// look new to the store at the next refresh.
#include "retrieval/feeds.h"

#include <cstdint>
#include <unordered_map>
#include <utility>

#include "article/plain_text.h"
#include "retrieval/escape.h"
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

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The length of the numeric character reference ("&#8217;", "&#x2019;") at the start of the
// text, or 0.
std::size_t numeric_reference(std::string_view text) {
    if (!text.starts_with("&#"))
        return 0;
    std::size_t i = 2;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex)
        ++i;
    const std::size_t digits = i;
    while (i < text.size() && (hex ? is_hex_digit(text[i]) : is_digit(text[i])))
        ++i;
    return i > digits && i < text.size() && text[i] == ';' ? i + 1 : 0;
}

// Plain text made safe for the HTML steps: "<", ">" and "&" escaped, so that nothing in it
// reads as markup, and the characters XML 1.0 forbids left out. Numeric character references
// are left to be read, as producers that build plain text from HTML titles ("It&#8217;s") mean
// them; named ones are not, since "&copy=2" in an address must stay as written.
std::string escape_plain(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t done = 0;  // text before this is in `out`
    for (std::size_t amp = text.find('&'); amp != std::string_view::npos;
         amp = text.find('&', amp + 1)) {
        const std::size_t n = numeric_reference(text.substr(amp));
        if (n == 0)
            continue;
        markup::append_escaped(out, text.substr(done, amp - done), markup::Escape::Text);
        out.append(text.substr(amp, n));
        done = amp + n;
    }
    markup::append_escaped(out, text.substr(done), markup::Escape::Text);
    return out;
}

// text::inline_text of a title; nothing when that leaves no text. A plain-text title is
// escaped first, so that what looks like markup in it stays text.
std::optional<std::string> one_line(const std::optional<feed::Text>& title) {
    if (!title)
        return std::nullopt;
    std::string line = text::inline_text(
        title->type == feed::Text::Type::Plain ? escape_plain(title->content) : title->content);
    if (line.empty())
        return std::nullopt;
    return line;
}

// The title as the guid hash below reads it: its markup read even in a plain-text title, as
// when the hash was first made. Stored guids depend on it.
std::optional<std::string> hashed_title(const std::optional<feed::Text>& title) {
    if (!title)
        return std::nullopt;
    std::string line = text::inline_text(title->content);
    if (line.empty())
        return std::nullopt;
    return line;
}

// Plain text as HTML: escaped, a paragraph per run of lines between blank lines, the lines of
// a paragraph kept apart by <br>.
std::string plain_to_html(std::string_view text) {
    std::string html;
    std::string paragraph;
    auto flush = [&] {
        if (!paragraph.empty())
            html += "<p>" + paragraph + "</p>";
        paragraph.clear();
    };
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (utf8::trim(line).empty()) {
            flush();
        } else {
            if (!paragraph.empty())
                paragraph += "<br>";
            paragraph += escape_plain(line);
        }
        start = end + 1;
    }
    flush();
    return html;
}

bool is_plain_media_type(const std::optional<std::string>& media_type) {
    return media_type && *media_type == "text/plain";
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
    if (!is_blank(entry.id)) {
        item.guid = std::move(entry.id);
        item.previous_guid = std::move(entry.previous_id);
    } else if (item.link) {
        item.guid = *item.link;
    } else {
        item.guid = content_guid(hashed_title(entry.title), item.published);
    }

    // 5. Content: the content's body unless it is blank, else the summary unless that is
    // blank. Plain text becomes HTML that shows it as written.
    std::optional<std::string> content;
    if (entry.content && entry.content->body && !is_blank(*entry.content->body)) {
        if (is_plain_media_type(entry.content->media_type))
            content = plain_to_html(*entry.content->body);
        else
            content = std::move(entry.content->body);
    } else if (entry.summary && !is_blank(entry.summary->content)) {
        if (entry.summary->type == feed::Text::Type::Plain)
            content = plain_to_html(entry.summary->content);
        else
            content = std::move(entry.summary->content);
    }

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

namespace {

// What tells apart two entries that the document gives no identifier: their title, dates,
// texts, links and media addresses.
std::uint64_t fingerprint(const feed::Entry& entry) {
    SipHasher hasher;
    auto field = [&](std::string_view text) {
        hasher.write(text);
        hasher.write_u8(0xFF);
    };
    auto date = [&](std::optional<std::int64_t> time) {
        hasher.write_u64_le(time ? 1 : 0);
        hasher.write_u64_le(time ? static_cast<std::uint64_t>(*time) : 0);
    };
    field(entry.title ? std::string_view(entry.title->content) : "");
    date(entry.published);
    date(entry.updated);
    field(entry.content && entry.content->body ? std::string_view(*entry.content->body) : "");
    field(entry.summary ? std::string_view(entry.summary->content) : "");
    for (const feed::Link& l : entry.links)
        field(l.href);
    for (const feed::MediaObject& object : entry.media) {
        for (const feed::MediaContent& c : object.contents)
            field(c.url.value_or(""));
    }
    return hasher.finish();
}

// Entries without an identifier of their own that still come out with the same guid (equal
// titles and no link, say) would be one item to the store. Of such a group the last entry in
// the document keeps the guid: a feed lists its newest entries first, so the oldest, the one
// the store has had longest, keeps it as newer ones come. Every other entry of the group
// that differs from it gets a guid hashed from the shared one and its own fingerprint; one
// that is the same in every field is the same entry and stays merged.
void tell_apart(std::vector<NewItem>& items,
                const std::vector<std::optional<std::uint64_t>>& prints) {
    std::unordered_map<std::string, std::size_t> last;  // guid -> index of its last entry
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (prints[i])
            last[items[i].guid] = i;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!prints[i])
            continue;
        const std::size_t keeper = last[items[i].guid];
        if (keeper == i || *prints[keeper] == *prints[i])
            continue;
        SipHasher hasher;
        hasher.write(items[i].guid);
        hasher.write_u8(0xFF);
        hasher.write_u64_le(*prints[i]);
        items[i].guid = hex16(hasher.finish());
    }
}

}  // namespace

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
    std::vector<std::optional<std::uint64_t>> prints;  // of the entries without identifier
    prints.reserve(feed->entries.size());
    for (feed::Entry& entry : feed->entries) {
        if (cancelled())
            return fail("cancelled");
        const bool identified = !entry.invented_id && !is_blank(entry.id);
        prints.push_back(identified ? std::nullopt : std::optional(fingerprint(entry)));
        parsed.items.push_back(new_item(std::move(entry)));
    }
    tell_apart(parsed.items, prints);
    parsed.page = false;
    return parsed;
}

Result<Parsed> fetch(const std::string& address) {
    auto download = get(address);
    if (!download)
        return tl::unexpected(std::move(download.error()));
    if (cancelled())
        return fail("cancelled");
    return parse(download->body, download->url);
}

}  // namespace vantrel::fetch
