// Page scraping over gumbo's tree. The selector queries the heuristics need ("h1 a[href]",
// "time[datetime]", "main", "body *", ...) are small named functions over `walk`, which visits
// the tree in document order without recursion.
//
// Post pages are downloaded on one std::thread each (at most ten), joined in the order they were
// started. A thread only writes its own slot of the results and catches everything it could
// throw, so a failing download never takes the refresh down with it.
#include "retrieval/page.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <unordered_map>
#include <utility>

#include "article/plain_text.h"
#include "retrieval/escape.h"
#include "retrieval/html_tree.h"
#include "retrieval/http.h"
#include "store/post_retry.h"
#include "vantrel/base/utf8.h"
#include "vantrel/url/url.h"

namespace vantrel::page {
namespace {

constexpr std::size_t kMaxPosts = 50;
constexpr std::size_t kMinPosts = 3;
constexpr std::size_t kSummaryLimit = 300;
constexpr std::size_t kMinArticleText = 200;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool all_digits(std::string_view text, std::size_t length) {
    return text.size() == length && std::all_of(text.begin(), text.end(), is_digit);
}

int number(std::string_view digits) {
    int value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (H. Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool valid_date(int year, int month, int day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1)
        return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Midnight UTC of "YYYY-MM-DD", or nothing when the text is not exactly that or the date does
// not exist.
std::optional<std::int64_t> parse_day(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' ||
        !all_digits(text.substr(0, 4), 4) || !all_digits(text.substr(5, 2), 2) ||
        !all_digits(text.substr(8, 2), 2))
        return std::nullopt;
    int year = number(text.substr(0, 4));
    int month = number(text.substr(5, 2));
    int day = number(text.substr(8, 2));
    if (!valid_date(year, month, day))
        return std::nullopt;
    return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400;
}

// An RFC 3339 date-time ("2024-05-17T10:00:00.5+02:00"), as whole seconds since 1970 UTC.
// RFC 3339 allows "t" and "z" in lower case, and a space in place of the "T" (section 5.6).
std::optional<std::int64_t> parse_rfc3339(std::string_view text) {
    if (text.size() < 20)
        return std::nullopt;
    auto day = parse_day(text.substr(0, 10));
    char separator = text[10];
    if (!day || (separator != 'T' && separator != 't' && separator != ' '))
        return std::nullopt;
    std::string_view clock = text.substr(11, 8);
    if (clock[2] != ':' || clock[5] != ':' || !all_digits(clock.substr(0, 2), 2) ||
        !all_digits(clock.substr(3, 2), 2) || !all_digits(clock.substr(6, 2), 2))
        return std::nullopt;
    int hour = number(clock.substr(0, 2));
    int minute = number(clock.substr(3, 2));
    int second = number(clock.substr(6, 2));
    if (hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::string_view rest = text.substr(19);
    if (rest.front() == '.') {
        std::size_t digits = 1;
        while (digits < rest.size() && is_digit(rest[digits]))
            ++digits;
        if (digits == 1)
            return std::nullopt;
        rest.remove_prefix(digits);
    }
    std::int64_t offset = 0;
    if (rest == "Z" || rest == "z") {
        offset = 0;
    } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':' &&
               all_digits(rest.substr(1, 2), 2) && all_digits(rest.substr(4, 2), 2)) {
        int hours = number(rest.substr(1, 2));
        int minutes = number(rest.substr(4, 2));
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 60 + minutes) * 60 * (rest[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    return *day + hour * 3600 + minute * 60 + second - offset;
}

// Leading "www." removed as often as it occurs.
std::string_view without_www(std::string_view host) {
    while (host.starts_with("www."))
        host.remove_prefix(4);
    return host;
}

bool has_ancestor(const GumboNode& node, std::initializer_list<GumboTag> tags) {
    for (const GumboNode* up = node.parent; up != nullptr; up = up->parent) {
        if (is_element(*up) && std::find(tags.begin(), tags.end(), up->v.element.tag) != tags.end())
            return true;
    }
    return false;
}

bool is_link(const GumboNode& node) {
    return is(node, GUMBO_TAG_A) && attribute(node, "href") != nullptr;
}

// The first "h1 a[href], h2 a[href], h3 a[href]" inside the element.
const GumboNode* first_heading_link(const GumboNode& element) {
    return find_first(element, [](const GumboNode& node) {
        return is_link(node) && has_ancestor(node, {GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3});
    });
}

// The number of "a[href]" inside each element of the document, counted up to two; elements
// without one are absent. One pass: each link climbs its ancestors until one already counts two
// (and so do all above it), so no count is raised more than twice.
using LinkCounts = std::unordered_map<const GumboNode*, int>;

LinkCounts count_links(const GumboNode& root) {
    LinkCounts counts;
    walk(root, [&](const GumboNode& node) {
        if (!is_link(node))
            return Walk::Continue;
        for (const GumboNode* up = node.parent; up != nullptr; up = up->parent) {
            int& count = counts[up];
            if (count >= 2)
                break;
            ++count;
        }
        return Walk::Continue;
    });
    return counts;
}

int links_in(const LinkCounts& counts, const GumboNode& element) {
    auto it = counts.find(&element);
    return it == counts.end() ? 0 : it->second;
}

std::vector<const GumboNode*> all_elements(const GumboNode& root, GumboTag tag) {
    std::vector<const GumboNode*> found;
    walk(root, [&](const GumboNode& node) {
        if (is(node, tag))
            found.push_back(&node);
        return Walk::Continue;
    });
    return found;
}

const GumboNode* first_element(const GumboNode& root, GumboTag tag) {
    return find_first(root, [tag](const GumboNode& node) { return is(node, tag); });
}

std::size_t word_count(std::string_view text) {
    return utf8::split_white_space(text).size();
}

// The first <p> inside the article with at least five words, shortened.
std::optional<std::string> summary_of(const GumboNode& article) {
    std::optional<std::string> summary;
    walk(article, [&](const GumboNode& node) {
        if (!is(node, GUMBO_TAG_P))
            return Walk::Continue;
        std::string text = words(text_content(node));
        if (word_count(text) < 5)
            return Walk::Continue;
        summary = shorten(text, kSummaryLimit);
        return Walk::Stop;
    });
    return summary;
}

// Posts from <article> elements: each article's heading link (else its first link).
std::vector<PagePost> article_posts(const GumboNode& root, const url::Url& page) {
    std::vector<PagePost> found;
    std::unordered_set<std::string> seen;
    for (const GumboNode* article : all_elements(root, GUMBO_TAG_ARTICLE)) {
        if (found.size() >= kMaxPosts)
            break;
        const GumboNode* link = first_heading_link(*article);
        if (link == nullptr)
            link = find_first(*article, is_link);
        if (link == nullptr)
            continue;
        auto address = post_url(*link, page);
        if (!address)
            continue;
        std::string title = words(text_content(*link));
        if (title.empty())
            continue;
        PagePost post;
        post.summary = summary_of(*article);
        post.published = time_in(*article);
        if (!post.published)
            post.published = date_in_url(*address);
        post.url = std::move(*address);
        post.title = std::move(title);
        if (seen.insert(post.url).second)
            found.push_back(std::move(post));
    }
    return found;
}

// The group a link belongs to, from the non-empty segments of its path; nothing for links to
// tag, feed, author, category and paging addresses (and for an address without a path).
std::optional<std::string> section_key(std::string_view address) {
    auto parsed = url::parse(address);
    if (!parsed)
        return std::nullopt;
    std::vector<std::string_view> segments;
    std::string_view path = parsed->path();
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            segments.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    static constexpr std::string_view kSkipped[] = {"tag",  "rss",    "tags",     "page",
                                                    "feed", "author", "category", "categories"};
    for (std::string_view segment : segments) {
        if (std::find(std::begin(kSkipped), std::end(kSkipped), segment) != std::end(kSkipped))
            return std::nullopt;
    }
    if (segments.empty())
        return std::nullopt;
    if (segments.size() == 1)
        return std::string();
    if (all_digits(segments[0], 4))
        return std::string("<year>");
    return std::string(segments[0]);
}

// The date of a listed link: a lone dated <time> in one of its three nearest ancestors that
// hold no other link, else a date in its address.
std::optional<std::int64_t> section_date(const GumboNode& link, const std::string& address,
                                         const LinkCounts& links) {
    const GumboNode* node = link.parent;
    for (int level = 0; level < 3 && node != nullptr && is_element(*node);
         ++level, node = node->parent) {
        if (links_in(links, *node) > 1)
            break;
        if (auto date = time_in(*node))
            return date;
    }
    return date_in_url(address);
}

// Posts from the largest group of similar links in the page's main part.
std::vector<PagePost> section_posts(const GumboNode& root, const url::Url& page) {
    const GumboNode* scope = first_element(root, GUMBO_TAG_MAIN);
    if (scope == nullptr)
        scope = first_element(root, GUMBO_TAG_BODY);
    if (scope == nullptr)
        return {};
    static constexpr std::initializer_list<GumboTag> kChrome = {GUMBO_TAG_HEADER, GUMBO_TAG_FOOTER,
                                                                GUMBO_TAG_ASIDE, GUMBO_TAG_NAV};
    if (has_ancestor(*scope, kChrome))
        return {};

    const LinkCounts links = count_links(root);
    std::vector<std::pair<std::string, std::vector<PagePost>>> groups;  // in order first seen
    std::unordered_map<std::string, std::size_t> group_of;
    walk(*scope, [&](const GumboNode& node) {
        if (!is_element(node))
            return Walk::Continue;
        GumboTag tag = node.v.element.tag;
        if (std::find(kChrome.begin(), kChrome.end(), tag) != kChrome.end())
            return Walk::SkipChildren;  // no link inside counts
        if (!is_link(node))
            return Walk::Continue;
        auto address = post_url(node, page);
        if (!address)
            return Walk::Continue;
        std::string title = words(text_content(node));
        if (word_count(title) < 2)
            return Walk::Continue;
        auto key = section_key(*address);
        if (!key)
            return Walk::Continue;
        PagePost post;
        post.published = section_date(node, *address, links);
        post.url = std::move(*address);
        post.title = std::move(title);
        auto [it, added] = group_of.try_emplace(*key, groups.size());
        if (added)
            groups.emplace_back(*key, std::vector<PagePost>{});
        groups[it->second].second.push_back(std::move(post));
        return Walk::Continue;
    });
    if (groups.empty())
        return {};

    std::size_t best = 0;
    for (std::size_t i = 1; i < groups.size(); ++i) {
        if (groups[i].second.size() > groups[best].second.size())
            best = i;
    }
    std::vector<PagePost> found;
    std::unordered_set<std::string> seen;
    for (PagePost& post : groups[best].second) {
        if (found.size() >= kMaxPosts)
            break;
        if (seen.insert(post.url).second)
            found.push_back(std::move(post));
    }
    return found;
}

bool is_left_out(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_NAV:
        case GUMBO_TAG_FORM:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_ASIDE:
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_HEADER:
        case GUMBO_TAG_FOOTER:
        case GUMBO_TAG_BUTTON:
        case GUMBO_TAG_NOSCRIPT:
        case GUMBO_TAG_TEMPLATE:
            return true;
        default:
            return false;
    }
}

bool is_void(GumboTag tag) {
    return tag == GUMBO_TAG_IMG || tag == GUMBO_TAG_WBR || tag == GUMBO_TAG_SOURCE ||
           tag == GUMBO_TAG_BR || tag == GUMBO_TAG_HR;
}

}  // namespace

std::vector<PagePost> posts(std::string_view html, std::string_view address) {
    auto page = url::parse(address);
    if (!page)
        return {};
    Document document(html);
    std::vector<PagePost> found = article_posts(document.root(), *page);
    if (found.size() < kMinPosts)
        found = section_posts(document.root(), *page);
    if (found.size() < kMinPosts)
        found.clear();
    return found;
}

std::optional<std::string> article(std::string_view html) {
    Document document(html);
    const GumboNode& root = document.root();
    const GumboNode* chosen = nullptr;
    std::size_t chosen_length = 0;
    for (const GumboNode* candidate : all_elements(root, GUMBO_TAG_ARTICLE)) {
        std::size_t length = trimmed_text_length(*candidate);
        if (chosen == nullptr || length >= chosen_length) {
            chosen = candidate;
            chosen_length = length;
        }
    }
    if (chosen == nullptr) {
        chosen = first_element(root, GUMBO_TAG_MAIN);
        if (chosen != nullptr)
            chosen_length = trimmed_text_length(*chosen);
    }
    if (chosen == nullptr) {
        if (const GumboNode* body = first_element(root, GUMBO_TAG_BODY)) {
            std::size_t best = 0;
            walk(*body, [&](const GumboNode& node) {
                if (!is_element(node))
                    return Walk::Continue;
                std::size_t own = own_text_len(node);
                if (chosen == nullptr || own >= best) {
                    chosen = &node;
                    best = own;
                }
                return Walk::Continue;
            });
            if (chosen != nullptr)
                chosen_length = trimmed_text_length(*chosen);
        }
    }
    if (chosen == nullptr || chosen_length < kMinArticleText)
        return std::nullopt;
    std::string out;
    write_children(*chosen, out);
    return out;
}

std::optional<std::string> title(std::string_view html) {
    Document document(html);
    const GumboNode* element = first_element(document.root(), GUMBO_TAG_TITLE);
    if (element == nullptr)
        return std::nullopt;
    std::string text = words(text_content(*element));
    if (text.empty())
        return std::nullopt;
    return text;
}

std::optional<std::string> post_url(const GumboNode& link, const url::Url& page) {
    const char* href = attribute(link, "href");
    if (href == nullptr)
        return std::nullopt;
    auto address = url::parse(utf8::trim(href), &page);
    if (!address || (address->scheme() != "http" && address->scheme() != "https"))
        return std::nullopt;
    std::string_view host = without_www(address->host());
    if (host.empty() || host != without_www(page.host()))
        return std::nullopt;
    address->set_fragment(std::nullopt);
    if (address->path() == page.path() || address->path() == "/")
        return std::nullopt;
    return std::string(address->href());
}

std::optional<std::int64_t> time_in(const GumboNode& element) {
    const GumboNode* only = nullptr;
    std::size_t count = 0;
    walk(element, [&](const GumboNode& node) {
        if (is(node, GUMBO_TAG_TIME) && attribute(node, "datetime") != nullptr) {
            only = &node;
            if (++count > 1)
                return Walk::Stop;
        }
        return Walk::Continue;
    });
    if (count != 1)
        return std::nullopt;
    std::string_view value = utf8::trim(attribute(*only, "datetime"));
    if (auto instant = parse_rfc3339(value))
        return instant;
    if (value.size() >= 10 && utf8::floor_boundary(value, 10) == 10)
        return parse_day(value.substr(0, 10));
    return std::nullopt;
}

std::optional<std::int64_t> date_in_url(std::string_view address) {
    auto parsed = url::parse(address);
    if (!parsed)
        return std::nullopt;
    std::vector<std::string_view> segments;
    std::string_view path = parsed->path();
    std::size_t start = 0;
    for (;;) {
        std::size_t end = path.find('/', start);
        segments.push_back(path.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    for (std::size_t i = 0; i + 2 < segments.size(); ++i) {
        if (!all_digits(segments[i], 4) || !all_digits(segments[i + 1], 2))
            continue;
        std::string_view day = all_digits(segments[i + 2], 2) ? segments[i + 2] : "01";
        std::string text =
            std::string(segments[i]) + "-" + std::string(segments[i + 1]) + "-" + std::string(day);
        if (auto date = parse_day(text))
            return date;
    }
    return std::nullopt;
}

std::string words(std::string_view text) {
    std::string out;
    for (std::string_view word : utf8::split_white_space(text)) {
        if (!out.empty())
            out.push_back(' ');
        out.append(word);
    }
    return out;
}

std::string shorten(std::string_view text, std::size_t limit) {
    if (utf8::count(text) <= limit)
        return std::string(text);
    return std::string(utf8::trim_end(utf8::prefix(text, limit))) + "…";
}

std::string escape(std::string_view text) {
    return markup::escape_attribute(text);
}

void write_children(const GumboNode& element, std::string& out) {
    struct Frame {
        const GumboVector* list;
        unsigned next;
        std::string end_tag;  // written when the list is done
    };

    const GumboVector* top = children(element);
    if (top == nullptr)
        return;
    std::vector<Frame> stack;
    stack.push_back(Frame{top, 0, {}});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.list->length) {
            out += frame.end_tag;
            stack.pop_back();
            continue;
        }
        const auto& node = *static_cast<const GumboNode*>(frame.list->data[frame.next++]);
        if (auto text = text_of(node)) {
            // The double quote too, as in attribute values: the stored form is fixed.
            markup::append_escaped(out, *text, markup::Escape::Attribute);
            continue;
        }
        if (!is_element(node) || is_left_out(node.v.element.tag))
            continue;
        std::string name = tag_name(node);
        out += '<';
        out += name;
        const GumboVector& attributes = node.v.element.attributes;
        for (unsigned i = 0; i < attributes.length; ++i) {
            const auto* a = static_cast<const GumboAttribute*>(attributes.data[i]);
            out += ' ';
            out += a->name;
            out += "=\"";
            markup::append_escaped(out, a->value, markup::Escape::Attribute);
            out += '"';
        }
        out += '>';
        if (is_void(node.v.element.tag))
            continue;
        stack.push_back(Frame{&node.v.element.children, 0, "</" + name + ">"});
    }
}

std::size_t own_text_len(const GumboNode& element) {
    const GumboVector* list = children(element);
    if (list == nullptr)
        return 0;
    std::size_t length = 0;
    for (unsigned i = 0; i < list->length; ++i) {
        const auto& child = *static_cast<const GumboNode*>(list->data[i]);
        if (auto text = text_of(child))
            length += utf8::trim(*text).size();
        else if (is(child, GUMBO_TAG_P))
            length += trimmed_text_length(child);
    }
    return length;
}

}  // namespace vantrel::page

namespace vantrel::fetch {
namespace {

constexpr std::size_t kMaxDownloads = 10;

// A post's page is asked for at most this many times; after the last failure that may pass,
// the post settles as if the failure were lasting.
constexpr int kMaxAttempts = 4;

// The content of a post settled without anything to show (its page came without an article,
// or will never come, and it has no summary): not empty, so that it is not downloaded again;
// a comment, so that it shows as nothing.
constexpr std::string_view kNothingToShow = "<!--vantrel:no article-->";

// What became of one post page.
struct PostPage {
    enum class Outcome : std::uint8_t {
        NotTried,  // not chosen this time
        Came,      // downloaded; `article` says whether it had one
        Lasting,   // failed in a way that would come back the same
        Passing,   // failed in a way that may pass (server error, timeout, connection)
    };

    Outcome outcome = Outcome::NotTried;
    std::optional<std::string> article;  // when it came
};

PostPage download_post(const std::string& address) {
    PostPage page;
    try {
        auto download = get(address);
        if (!download) {
            page.outcome = is_lasting(download.error()) ? PostPage::Outcome::Lasting
                                                        : PostPage::Outcome::Passing;
            return page;
        }
        if (cancelled())
            return page;  // not tried: the result is dropped
        page.article = page::article(page::decode(download->body, download->charset));
        page.outcome = PostPage::Outcome::Came;
    } catch (...) {
        page = PostPage{PostPage::Outcome::Passing, std::nullopt};
    }
    return page;
}

// The item of a post. `failed` is the number of earlier attempts at its page that failed in a
// way that may pass.
NewItem item_for(page::PagePost post, const PostPage& page, int failed) {
    NewItem item;
    item.guid = post.url;
    item.link = post.url;
    item.title = std::move(post.title);
    item.published = post.published;
    std::optional<std::string> summary;
    if (post.summary)
        summary = "<p>" + page::escape(*post.summary) + "</p>";
    PostPage::Outcome outcome = page.outcome;
    if (outcome == PostPage::Outcome::Passing && failed + 1 >= kMaxAttempts)
        outcome = PostPage::Outcome::Lasting;
    switch (outcome) {
        case PostPage::Outcome::NotTried:
            break;  // the store keeps what it has
        case PostPage::Outcome::Came:
            if (page.article) {
                item.content = *page.article;
                break;
            }
            [[fallthrough]];
        case PostPage::Outcome::Lasting:
            item.content = summary ? *summary : std::string(kNothingToShow);
            break;
        case PostPage::Outcome::Passing:
            item.content = post_retry::mark(failed + 1) + summary.value_or("");
            break;
    }
    if (item.content) {
        item.snippet = text::snippet(*item.content);
        item.body = text::plain_text(*item.content);
        auto base = url::parse(post.url);
        item.image = text::first_image(*item.content, base ? &*base : nullptr);
    }
    return item;
}

}  // namespace

std::optional<Parsed> page_feed(const std::string& address, std::string_view html,
                                const std::unordered_set<std::string>& known,
                                const PostRetries& retries) {
    std::vector<page::PagePost> posts = page::posts(html, address);
    if (posts.empty())
        return std::nullopt;

    // Posts never tried come first, in post order; posts waiting for another try fill the
    // downloads that are left, so that pages that keep failing never hold back new posts.
    auto failed_before = [&](const page::PagePost& post) {
        auto it = retries.find(post.url);
        return it == retries.end() ? 0 : it->second;
    };
    std::vector<std::size_t> chosen;  // indexes into posts
    for (std::size_t i = 0; i < posts.size() && chosen.size() < kMaxDownloads; ++i) {
        if (!known.contains(posts[i].url) && !retries.contains(posts[i].url))
            chosen.push_back(i);
    }
    for (std::size_t i = 0; i < posts.size() && chosen.size() < kMaxDownloads; ++i) {
        if (retries.contains(posts[i].url))
            chosen.push_back(i);
    }
    std::vector<PostPage> pages(posts.size());
    std::vector<std::thread> threads;
    threads.reserve(chosen.size());
    for (std::size_t i : chosen) {
        try {
            // The post downloads stop with the page's when it is cancelled.
            threads.emplace_back([&pages, &posts, i, cancel = current_cancel()] {
                CancelScope scope(cancel);
                pages[i] = download_post(posts[i].url);
            });
        } catch (const std::exception&) {
            // No thread for this page: it counts as not downloaded and is tried next time.
        }
    }
    for (std::thread& thread : threads)
        thread.join();
    if (cancelled())
        return std::nullopt;

    Parsed parsed;
    parsed.url = address;
    parsed.items.reserve(posts.size());
    for (std::size_t i = posts.size(); i-- > 0;) {
        const int failed = failed_before(posts[i]);
        parsed.items.push_back(item_for(std::move(posts[i]), pages[i], failed));
    }
    parsed.title = page::title(html);
    parsed.site_url = address;
    parsed.page = true;
    return parsed;
}

Result<Parsed> fetch_page(const std::string& address, const std::unordered_set<std::string>& known,
                          const PostRetries& retries) {
    auto download = get(address);
    if (!download)
        return tl::unexpected(download.error());
    if (cancelled())
        return fail("cancelled");
    auto parsed =
        page_feed(download->url, page::decode(download->body, download->charset), known, retries);
    if (!parsed)
        return fail(cancelled() ? "cancelled" : "no posts found on that page any more");
    return std::move(*parsed);
}

}  // namespace vantrel::fetch
