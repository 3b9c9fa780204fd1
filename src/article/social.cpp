// Social posts: tweet dates, fake-link spans, bylines, and turning a capture into a post.
#include "article/social.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <iterator>

#include "article/builder.h"
#include "vantrel/base/utf8.h"

namespace vantrel::social {
namespace {

// Reads the loose text of social posts and builds post cards from it. Dates are checked strictly,
// turned into UTC seconds and then printed in local time; fake-link spans and bylines are handled
// by plain string searches. Capture::finish brings the pieces together: it parses the collected
// byline, resolves the post's address, and sorts the blocks of the capture's own builder into the
// post's text and the posts nested in it.
constexpr std::string_view kXHost = "x.com";

// Reads exactly n decimal digits at pos.
bool read_digits(std::string_view text, std::size_t pos, std::size_t n, int& value) {
    if (pos + n > text.size())
        return false;
    // A failed read can leave a partial number here, so callers may use value only after a true
    // result.
    value = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

bool is_leap(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12, as it indexes the table; parse_rfc3339 tests that range first in the same
// condition.
int days_in_month(std::int64_t year, int month) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    // January and February count as the last months of the year before, which puts the leap day at
    // the very end of the counted year.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 to round down; yoe then
    // stays within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Days before the month, counted from March: March gives 2 / 5 = 0, April 155 / 5 = 31, May
    // 308 / 5 = 61.
    const unsigned doy = (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, y is 1969, era 4, yoe 369 and doy 306, so doe is 134685 + 92 - 3 + 306 =
    // 135080. Adding 4 * 146097 gives 719468, and the result is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Seconds since 1970 (UTC) of an RFC 3339 date-time, or none.
std::optional<std::int64_t> parse_rfc3339(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The size test must come before the first text[4]: read_digits has only shown that four
    // characters exist. The fixed part is 19 characters long, so the later indexes are in range
    // too.
    if (!read_digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' ||
        !read_digits(text, 5, 2, month) || text[7] != '-' || !read_digits(text, 8, 2, day) ||
        (text[10] != 'T' && text[10] != 't' && text[10] != ' ') ||
        !read_digits(text, 11, 2, hour) || text[13] != ':' || !read_digits(text, 14, 2, minute) ||
        text[16] != ':' || !read_digits(text, 17, 2, second))
        return std::nullopt;
    // A leap second (60) is accepted; the minute is all that is shown.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
        minute > 59 || second > 60)
        return std::nullopt;
    std::size_t pos = 19;
    if (pos < text.size() && text[pos] == '.') {
        // The fraction needs at least one digit after the point; its value is then ignored.
        const std::size_t digits = ++pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
            ++pos;
        if (pos == digits)
            return std::nullopt;
    }
    // A time without a zone is rejected, as it names no definite moment.
    if (pos >= text.size())
        return std::nullopt;
    int offset = 0;
    if (text[pos] == 'Z' || text[pos] == 'z') {
        ++pos;
    } else if (text[pos] == '+' || text[pos] == '-') {
        int hours = 0, minutes = 0;
        if (!read_digits(text, pos + 1, 2, hours) || pos + 3 >= text.size() ||
            text[pos + 3] != ':' || !read_digits(text, pos + 4, 2, minutes) || hours > 23 ||
            minutes > 59)
            return std::nullopt;
        // Seconds ahead of UTC, subtracted below: 17:05 at +01:00 becomes 16:05 UTC.
        offset = (hours * 60 + minutes) * 60 * (text[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;
    // Second 60 counts as 59, so 23:59:60 stays in its minute instead of showing as 00:00 of the
    // next day.
    return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 +
           std::min(second, 59) - offset;
}

// Correct only for values from 0 to 99.
void append_two_digits(std::string& out, int value) {
    out.push_back(static_cast<char>('0' + value / 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

std::optional<std::string> format_post_date(std::string_view rfc3339) {
    static constexpr std::array<std::string_view, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::optional<std::int64_t> seconds = parse_rfc3339(rfc3339);
    if (!seconds)
        return std::nullopt;
    const auto time = static_cast<std::time_t>(*seconds);
    // localtime_r fills a caller-owned struct and applies the process's time zone, so the day,
    // month and even the year may differ from those in the input.
    std::tm local{};
    if (!localtime_r(&time, &local))
        return std::nullopt;
    std::string out = std::to_string(local.tm_mday);
    out.push_back(' ');
    out.append(kMonths[static_cast<std::size_t>(local.tm_mon)]);
    out.push_back(' ');
    const long year = local.tm_year + 1900L;
    std::string digits = std::to_string(year < 0 ? -year : year);
    // Year 0000 is accepted as input, and a zone behind UTC can move its first hours into year -1.
    // The sign is written apart so that the zero padding goes between it and the digits.
    if (year < 0)
        out.push_back('-');
    out.append(digits.size() < 4 ? 4 - digits.size() : 0, '0');
    out.append(digits);
    out.push_back(' ');
    append_two_digits(out, local.tm_hour);
    out.push_back(':');
    append_two_digits(out, local.tm_min);
    return out;
}

std::string x_profile(std::string_view handle) {
    std::string out = "https://";
    out.append(kXHost);
    out.push_back('/');
    out.append(handle);
    return out;
}

std::string replace_fake_links(std::string_view text) {
    static constexpr std::string_view kOpen = R"(<span class="tweet-fake-link">)";
    static constexpr std::string_view kClose = "</span>";
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t open = text.find(kOpen, pos);
        if (open == std::string_view::npos)
            break;
        const std::size_t inner = open + kOpen.size();
        // Without a closing tag the loop ends before anything is copied, so the opening tag stays
        // in the tail appended after the loop.
        const std::size_t close = text.find(kClose, inner);
        if (close == std::string_view::npos)
            break;
        out.append(text.substr(pos, open - pos));
        const std::string_view label = text.substr(inner, close - inner);
        if (label.starts_with('@')) {
            // The link text keeps its "@" while the address drops it: "@ann" links to the profile
            // of "ann". A label made only of "@" finds nothing, and the empty string avoids
            // calling substr with npos.
            const std::size_t at = label.find_first_not_of('@');
            out.append("<a href=\"");
            out.append(x_profile(at == std::string_view::npos ? "" : label.substr(at)));
            out.append("\">");
            out.append(label);
            out.append("</a>");
        } else {
            out.append(label);
        }
        pos = close + kClose.size();
    }
    out.append(text.substr(pos));
    return out;
}

Byline parse_byline(std::string_view text) {
    // rest, name, handle and date below are views into this string, so it must not change once
    // they are taken.
    std::string joined;
    for (std::string_view word : utf8::split_white_space(text)) {
        if (!joined.empty())
            joined.push_back(' ');
        joined.append(word);
    }
    std::string_view rest = joined;
    // Handles dashes and spaces in any mixture. The em dash takes three bytes in UTF-8, hence the
    // longer step.
    for (;;) {
        if (rest.starts_with(' ') || rest.starts_with('-'))
            rest.remove_prefix(1);
        else if (rest.starts_with("\u2014"))
            rest.remove_prefix(3);
        else
            break;
    }

    std::string_view name = rest;
    std::string_view handle;
    std::string_view date;
    // "Ann Lee (@ann) 1 Mar" splits into "Ann Lee", "@ann" and " 1 Mar". Without " (" the whole
    // text is the name; without a closing parenthesis everything after the opening one is the
    // date.
    if (const std::size_t paren = rest.find(" ("); paren != std::string_view::npos) {
        name = rest.substr(0, paren);
        const std::string_view after = rest.substr(paren + 2);
        if (const std::size_t close = after.find(')'); close != std::string_view::npos) {
            handle = after.substr(0, close);
            date = after.substr(close + 1);
        } else {
            date = after;
        }
    }

    Byline byline;
    name = utf8::trim(name);
    byline.name = name.empty() ? "Post" : std::string(name);
    handle = utf8::trim(handle);
    while (handle.starts_with('@'))
        handle.remove_prefix(1);
    if (!handle.empty())
        byline.handle = std::string(handle);
    date = utf8::trim(date);
    if (!date.empty())
        byline.date = std::string(date);
    return byline;
}

}  // namespace vantrel::social

namespace vantrel::text {

// The capture gets a builder of its own, started with the outer one's base, so its blocks stay
// apart until finish hands them over.
Capture::Capture(const Builder& outer, PostSource source_)
    : builder(outer.base_, outer.nesting_), source(source_) {}

void Capture::finish(Capture capture, std::vector<Block>& out) {
    Post post;
    social::Byline byline = social::parse_byline(capture.byline);
    post.name = std::move(byline.name);
    post.handle = std::move(byline.handle);
    post.date = std::move(byline.date);

    // The post's own address is the last link of the byline (the date), without the tracking
    // query of embed codes. It reaches the browser, so only http and https are kept.
    std::string address = capture.links.empty() ? std::string() : std::move(capture.links.back());
    // Cuts at the first "?", so the whole query goes, but only when ref_src is its first
    // parameter.
    if (address.find("?ref_src") != std::string::npos)
        address.resize(address.find('?'));
    // Must run before the builder is moved from below. An address that does not resolve leaves the
    // url empty.
    post.url = capture.builder.resolve(address, Schemes::Web).value_or("");

    // The capture's builder ends its last paragraph and any post left open inside it.
    std::vector<Block> blocks = std::move(capture.builder).finish();
    // Nested posts are set aside so that they can follow this one as cards of their own. Blocks
    // that are neither text nor posts, such as images, are dropped.
    std::vector<Block> inner;
    for (Block& block : blocks) {
        if (block.is<Block::Text>())
            post.text.push_back(std::move(block));
        else if (block.is<Block::Post>())
            inner.push_back(std::move(block));
    }
    post.source = capture.source;
    // The enclosing post goes in first, then the nested ones in the order they were found.
    out.emplace_back(std::move(post));
    std::move(inner.begin(), inner.end(), std::back_inserter(out));
}

}  // namespace vantrel::text
