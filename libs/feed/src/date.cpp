// Date parsing for feeds. Both parsers read the fields first and validate them together at
// the end, so a text either gives a real instant or nothing.
#include "vantrel/feed/date.h"

#include <array>
#include <cctype>
#include <string>

namespace vantrel::feed {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Letters outside ASCII do not count, so a word in parse_rfc2822 ends at the first byte of a
// multibyte character.
bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares ASCII letters without regard to case. Bytes of multibyte characters pass through
// `lower` unchanged, so they must match exactly.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Requires month in 1..12, since month - 1 indexes the table. `finish` checks the month before it
// calls this, and its || chain stops early when that fails.
int days_in_month(int year, int month) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// What the parsers fill in piece by piece. A negative year, month or day means "not seen yet",
// which parse_rfc2822 tests to decide what a token may still be. The time and offset start at 0,
// so a date alone means midnight UTC.
struct Fields {
    int year = -1;
    int month = -1;
    int day = -1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int offset = 0;  // minutes east of UTC
};

// The one place where ranges are checked: the readers only look at the shape of the digits, so
// "25:00" or 30 February gets this far and is refused here. A date that was never filled in fails
// too, because -1 is below each lower bound.
std::optional<std::int64_t> finish(const Fields& f) {
    if (f.year < 1 || f.year > 9999 || f.month < 1 || f.month > 12 || f.day < 1 ||
        f.day > days_in_month(f.year, f.month) || f.hour < 0 || f.hour > 23 || f.minute < 0 ||
        f.minute > 59 || f.second < 0 || f.second > 60)
        return std::nullopt;
    // A leap second is read as the last second of its minute.
    const int second = f.second == 60 ? 59 : f.second;
    // The fields are local time, so an offset east of UTC is taken away: 10:20 at +01:00 (offset
    // 60) becomes 09:20 UTC, and 10:20 at -05:00 (offset -300) becomes 15:20 UTC. Instants before
    // 1970 come out negative.
    return to_unix(f.year, f.month, f.day, f.hour, f.minute, second) -
           static_cast<std::int64_t>(f.offset) * 60;
}

// Reads exactly `n` digits at pos.
bool read_digits(std::string_view s, std::size_t& pos, std::size_t n, int& out) {
    // On failure neither `pos` nor `out` is changed.
    if (pos + n > s.size())
        return false;
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = s[pos + i];
        if (!is_digit(c))
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    pos += n;
    return true;
}

// Reads one to `max` digits at pos.
bool read_number(std::string_view s, std::size_t& pos, std::size_t max, int& out) {
    // A digit beyond `max` is left unread for the caller to deal with: with max 2, "123:00" reads
    // 12, and read_time then fails because the next character is not a colon.
    std::size_t n = 0;
    int v = 0;
    while (pos + n < s.size() && n < max && is_digit(s[pos + n])) {
        v = v * 10 + (s[pos + n] - '0');
        ++n;
    }
    if (n == 0)
        return false;
    pos += n;
    out = v;
    return true;
}

// "+hh:mm", "+hhmm", "+hh" (or "-"): the rest of the text must be the offset.
bool read_offset(std::string_view s, int& minutes) {
    if (s.empty() || (s[0] != '+' && s[0] != '-'))
        return false;
    const int sign = s[0] == '-' ? -1 : 1;
    std::size_t pos = 1;
    int hours = 0;
    int mins = 0;
    if (!read_digits(s, pos, 2, hours))
        return false;
    if (pos < s.size() && s[pos] == ':')
        ++pos;
    if (pos < s.size() && !read_digits(s, pos, 2, mins))
        return false;
    if (pos != s.size() || hours > 23 || mins > 59)
        return false;
    // The sign covers the minutes as well as the hours: "-0330" gives -(3 * 60 + 30) = -210.
    // `minutes` is written only here, so a failed call leaves the caller's offset as it was.
    minutes = sign * (hours * 60 + mins);
    return true;
}

// std::isspace is undefined for negative values other than EOF, hence the casts: a byte above 0x7F
// may be a negative char.
std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.front())) != 0))
        s.remove_prefix(1);
    while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) != 0))
        s.remove_suffix(1);
    return s;
}

// Returns 1 to 12, or 0 when the word is no month. Any leading part of a name matches, and three
// letters are enough to tell the twelve apart ("jun" and "jul").
int month_from_name(std::string_view word) {
    static constexpr std::array<std::string_view, 12> kMonths = {
        "january", "february", "march",     "april",   "may",      "june",
        "july",    "august",   "september", "october", "november", "december"};
    if (word.size() < 3)
        return 0;
    if (word.back() == '.')
        word.remove_suffix(1);
    for (std::size_t m = 0; m < kMonths.size(); ++m) {
        const std::string_view name = kMonths[m];
        // "Mar", "March", and the "Sept" some feeds write.
        if (word.size() <= name.size() && iequals(word, name.substr(0, word.size())))
            return static_cast<int>(m) + 1;
    }
    return 0;
}

// Callers learn only that the word is a day name, not which one, so it is never compared with the
// date: "Mon, 5 Mar 2024" reads the same as "Tue, 5 Mar 2024".
bool is_day_name(std::string_view word) {
    static constexpr std::array<std::string_view, 7> kDays = {
        "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
    if (word.size() < 3)
        return false;
    if (word.back() == '.')
        word.remove_suffix(1);
    for (const std::string_view name : kDays) {
        if (word.size() <= name.size() && iequals(word, name.substr(0, word.size())))
            return true;
    }
    return false;
}

// Named zones: RFC 822's, and the ones of Europe and elsewhere that feeds write anyway.
std::optional<int> zone_from_name(std::string_view word) {
    struct Zone {
        std::string_view name;
        int minutes;
    };

    // Minutes east of UTC, names in lower case. An abbreviation used in several parts of the world
    // has one meaning here: "cst" is six hours west, "bst" one hour east. Keep the array size
    // equal to the number of rows: spare elements would have an empty name, which matches an empty
    // word.
    static constexpr std::array<Zone, 28> kZones = {{
        {"ut", 0},      {"utc", 0},     {"gmt", 0},    {"z", 0},      {"est", -300}, {"edt", -240},
        {"cst", -360},  {"cdt", -300},  {"mst", -420}, {"mdt", -360}, {"pst", -480}, {"pdt", -420},
        {"akst", -540}, {"akdt", -480}, {"hst", -600}, {"ast", -240}, {"adt", -180}, {"wet", 0},
        {"west", 60},   {"bst", 60},    {"cet", 60},   {"cest", 120}, {"met", 60},   {"mest", 120},
        {"eet", 120},   {"eest", 180},  {"msk", 180},  {"jst", 540},
    }};
    for (const Zone& z : kZones) {
        if (iequals(word, z.name))
            return z.minutes;
    }
    // RFC 2822 4.3: the military single letters are to be read as -0000.
    if (word.size() == 1 && is_alpha(word[0]))
        return 0;
    return std::nullopt;
}

// "hh:mm[:ss[.fff]]" at the start of the token; anything after it is returned in `rest`.
bool read_time(std::string_view token, Fields& f, std::string_view& rest) {
    // The hour may have one digit ("9:05"), but minutes and seconds need two. Fields may be partly
    // written when this fails, so the caller has to give up on the whole text.
    std::size_t pos = 0;
    if (!read_number(token, pos, 2, f.hour) || pos >= token.size() || token[pos] != ':')
        return false;
    ++pos;
    if (!read_digits(token, pos, 2, f.minute))
        return false;
    f.second = 0;
    if (pos < token.size() && token[pos] == ':') {
        ++pos;
        if (!read_digits(token, pos, 2, f.second))
            return false;
        if (pos < token.size() && (token[pos] == '.' || token[pos] == ',')) {
            ++pos;
            while (pos < token.size() && is_digit(token[pos]))
                ++pos;
        }
    }
    // For "10:20:30.25+01:00" the fraction is skipped and `rest` is "+01:00", a view into the
    // token.
    rest = token.substr(pos);
    return true;
}

bool all_digits(std::string_view s) {
    if (s.empty())
        return false;
    for (const char c : s) {
        if (!is_digit(c))
            return false;
    }
    return true;
}

// There is no overflow check: callers pass digits only, and at most four of them.
int to_int(std::string_view digits) {
    int v = 0;
    for (const char c : digits)
        v = v * 10 + (c - '0');
    return v;
}

int widen_year(std::string_view digits) {
    const int y = to_int(digits);
    if (digits.size() == 2)
        return y < 50 ? 2000 + y : 1900 + y;
    // For example, "124" becomes 2024 and "099" becomes 1999.
    if (digits.size() == 3)
        return 1900 + y;  // RFC 2822 4.3
    return y;
}

}  // namespace

std::int64_t to_unix(int year, int month, int day, int hour, int minute, int second) {
    // Days from civil (H. Hinnant's algorithm), exact over the proleptic Gregorian calendar.
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    // Years are counted from March, so a leap day falls at the end of its year. An era is 400
    // years, or 146097 days; the - 399 makes the division round down for negative years.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (month + 9) % 12;
    // Days since 1 March: (153 * mp + 2) / 5 gives 0 for March, 31 for April, 61 for May.
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. Check with 1970-01-01: y = 1969,
    // era = 4, yoe = 369, mp = 10, doy = 306, doe = 135080, and 4 * 146097 + 135080 - 719468 = 0.
    const std::int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

std::optional<std::int64_t> parse_rfc3339(std::string_view text) {
    // Trimming comes first because a space may stand for the "T": a trailing blank after a bare
    // date would otherwise be taken as the start of a time.
    const std::string_view s = trim_ascii(text);
    Fields f;
    std::size_t pos = 0;
    if (!read_digits(s, pos, 4, f.year))
        return std::nullopt;
    // Parts left out mean the first: "2024" is 1 January and "2024-03" is 1 March.
    f.month = 1;
    f.day = 1;
    if (pos < s.size() && s[pos] == '-') {
        ++pos;
        if (!read_digits(s, pos, 2, f.month))
            return std::nullopt;
        if (pos < s.size() && s[pos] == '-') {
            ++pos;
            if (!read_digits(s, pos, 2, f.day))
                return std::nullopt;
        }
    }
    if (pos < s.size() && (s[pos] == 'T' || s[pos] == 't' || s[pos] == ' ')) {
        ++pos;
        if (!read_digits(s, pos, 2, f.hour) || pos >= s.size() || s[pos] != ':')
            return std::nullopt;
        ++pos;
        if (!read_digits(s, pos, 2, f.minute))
            return std::nullopt;
        if (pos < s.size() && s[pos] == ':') {
            ++pos;
            if (!read_digits(s, pos, 2, f.second))
                return std::nullopt;
            if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
                ++pos;
                const std::size_t digits = pos;
                while (pos < s.size() && is_digit(s[pos]))
                    ++pos;
                if (pos == digits)
                    return std::nullopt;
            }
        }
        while (pos < s.size() && s[pos] == ' ')
            ++pos;
        const std::string_view zone = s.substr(pos);
        if (zone == "Z" || zone == "z") {
            f.offset = 0;
        } else if (!zone.empty()) {
            const auto named = zone_from_name(zone);
            // zone_from_name gives 0 for any single letter, but only "Z" is accepted in this
            // format. The size test sends the other letters on to read_offset, which refuses them.
            if (named && zone.size() > 1)
                f.offset = *named;
            else if (!read_offset(zone, f.offset))
                return std::nullopt;
        }
    } else if (pos != s.size()) {
        return std::nullopt;
    }
    return finish(f);
}

// Takes the text token by token and decides from each token's form, and from what has been read so
// far, which field it fills. Order is therefore mostly free: "Tue Mar 5 10:20:30 EST 2024" gives
// month 3, day 5, the time, offset -300 and year 2024, which is 15:20:30 UTC. A token that fits
// nothing makes the whole text fail.
std::optional<std::int64_t> parse_rfc2822(std::string_view text) {
    Fields f;
    bool have_time = false;
    bool have_zone = false;
    std::size_t pos = 0;
    const std::string_view s = text;
    while (pos < s.size()) {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == ',' || s[pos] == '\t' ||
                                  s[pos] == '\n' || s[pos] == '\r'))
            ++pos;
        if (pos < s.size() && s[pos] == '(') {
            // "(PST)", "(Coordinated Universal Time)": comments after the zone.
            const std::size_t close = s.find(')', pos);
            // An unclosed comment swallows the rest of the text.
            pos = close == std::string_view::npos ? s.size() : close + 1;
            continue;
        }
        std::size_t end = pos;
        while (end < s.size() && s[end] != ' ' && s[end] != ',' && s[end] != '\t' &&
               s[end] != '\n' && s[end] != '\r')
            ++end;
        std::string_view token = s.substr(pos, end - pos);
        pos = end;
        // Only separators were left before the end of the text.
        if (token.empty())
            break;

        if (is_alpha(token.front())) {
            // "GMT+0100", "UTC-5" and plain words.
            std::size_t letters = 0;
            while (letters < token.size() && is_alpha(token[letters]))
                ++letters;
            const std::string_view word = token.substr(0, letters);
            const std::string_view tail = token.substr(letters);
            // Month and day names are tried before zones, and may stand before or after the time.
            // "AM", "PM" and zone names count only once a time has been read.
            if (tail.empty() && f.month < 0 && month_from_name(word) != 0) {
                f.month = month_from_name(word);
            } else if (tail.empty() && is_day_name(word)) {
                continue;
            } else if (have_time && !have_zone && (iequals(word, "am") || iequals(word, "pm"))) {
                // "04:42 PM": a 12-hour clock.
                if (f.hour < 1 || f.hour > 12)
                    return std::nullopt;
                // The remainder turns 12 into 0 first: "12:05 AM" is 00:05, "12:05 PM" is 12:05
                // and "04:42 PM" is 16:42. have_zone stays false, so a zone may still follow.
                f.hour = (f.hour % 12) + (iequals(word, "pm") ? 12 : 0);
            } else if (have_time && !have_zone) {
                const auto named = zone_from_name(word);
                if (!named)
                    return std::nullopt;
                f.offset = *named;
                if (!tail.empty()) {
                    int extra = 0;
                    if (!read_offset(tail, extra)) {
                        // "UTC+2": hours alone, one digit.
                        if (tail.size() != 2 || !is_digit(tail[1]))
                            return std::nullopt;
                        extra = (tail[0] == '-' ? -60 : 60) * (tail[1] - '0');
                    }
                    // The number is added to the named zone's own offset: "GMT+0100" is 0 + 60,
                    // "UTC-5" is 0 - 300.
                    f.offset += extra;
                }
                have_zone = true;
            } else {
                return std::nullopt;
            }
            continue;
        }
        // Tested before the colon and the dash below, since "+01:00" contains the one and "-0500"
        // the other. An offset needs a time before it, and a second zone is refused.
        if (token.front() == '+' || token.front() == '-') {
            if (!have_time || have_zone || !read_offset(token, f.offset))
                return std::nullopt;
            have_zone = true;
            continue;
        }
        // Tested before the dash, because a time with its zone attached, such as "10:20:30-0500",
        // contains both.
        if (token.find(':') != std::string_view::npos) {
            std::string_view rest;
            if (have_time || !read_time(token, f, rest))
                return std::nullopt;
            have_time = true;
            if (!rest.empty()) {
                if (rest == "Z" || rest == "z") {
                    have_zone = true;
                } else if (read_offset(rest, f.offset)) {
                    have_zone = true;
                } else {
                    return std::nullopt;
                }
            }
            continue;
        }
        // "05-Mar-24" and "05-Mar-2024" (RFC 850).
        if (const std::size_t dash = token.find('-'); dash != std::string_view::npos) {
            const std::size_t dash2 = token.find('-', dash + 1);
            // For "05-Mar-24" the dashes are at 2 and 6, giving "05", "Mar" and "24", so 5 March
            // 2024. A third dash would end up in the year part and fail all_digits.
            if (dash2 == std::string_view::npos || f.day >= 0 || f.month >= 0)
                return std::nullopt;
            const std::string_view d = token.substr(0, dash);
            const std::string_view m = token.substr(dash + 1, dash2 - dash - 1);
            const std::string_view y = token.substr(dash2 + 1);
            if (!all_digits(d) || d.size() > 2 || !all_digits(y) || y.size() > 4)
                return std::nullopt;
            f.day = to_int(d);
            f.month = month_from_name(m);
            f.year = widen_year(y);
            if (f.month == 0)
                return std::nullopt;
            continue;
        }
        if (!all_digits(token))
            return std::nullopt;
        // The first number of one or two digits is the day, and a later one can only be the year:
        // "5 Mar 24" is 5 March 2024. A four-digit number is the year wherever it stands, so "2024
        // Mar 5" works too. A number left over once both are known is refused.
        if (token.size() <= 2 && f.day < 0) {
            f.day = to_int(token);
        } else if (f.year < 0 && token.size() >= 2 && token.size() <= 4) {
            f.year = widen_year(token);
        } else {
            return std::nullopt;
        }
    }
    if (f.day < 0 || f.month <= 0 || f.year < 0)
        return std::nullopt;
    return finish(f);
}

std::optional<std::int64_t> parse_date(std::string_view text) {
    const std::string_view s = trim_ascii(text);
    // Four digits and a dash cannot begin a date that parse_rfc2822 accepts, so the choice is
    // final and there is no second attempt.
    if (s.size() >= 5 && is_digit(s[0]) && is_digit(s[1]) && is_digit(s[2]) && is_digit(s[3]) &&
        s[4] == '-')
        return parse_rfc3339(s);
    if (auto t = parse_rfc2822(s))
        return t;
    // Reached by a bare year, for example: "2024" has no dash, parse_rfc2822 finds no day or month
    // in it, and parse_rfc3339 reads it as 1 January 2024.
    return parse_rfc3339(s);
}

}  // namespace vantrel::feed
