// Dates as feeds write them, to whole seconds since 1970 UTC (fractions of a second dropped).
// No locale is consulted: month and day names are English, as the formats require.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantrel::feed {

// RFC 3339 and the W3C profile of ISO 8601 that RSS 1.0 and Atom 0.3 use: "2024-03-05",
// "2024-03-05T10:20Z", "2024-03-05T10:20:30.25+01:00", also with a space or a lower-case "t"
// before the time. No zone means UTC.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

// RFC 822 / RFC 2822 as found in the wild: with or without the day name and the comma,
// "5 Mar 2024", "Mar 5, 2024", "05-Mar-24", full month names, missing seconds, two-digit years
// (00-49 are 20xx, 50-99 are 19xx), numeric zones with or without a colon, the named zones of
// North America and Europe, military letters (read as UTC), no zone at all (UTC), and a
// 12-hour time followed by "AM" or "PM".
std::optional<std::int64_t> parse_rfc2822(std::string_view text);

// Either of the above, whichever the text looks like.
std::optional<std::int64_t> parse_date(std::string_view text);

// Seconds since 1970 of a date and time in UTC, for valid fields (proleptic Gregorian).
std::int64_t to_unix(int year, int month, int day, int hour, int minute, int second);

}  // namespace vantrel::feed
