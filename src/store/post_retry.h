// How the store remembers a scraped post whose page could not be downloaded yet, for a reason
// that may pass (a server error, a timeout, a lost connection): its content starts with an
// HTML comment naming the failed attempts, "<!--vantrel:retry 2-->", followed by the post's
// wrapped summary when it has one. The comment shows as nothing, so the summary reads as the
// post's content until the page comes. The item stays in `Db::fetched_guids` (its content is
// not empty), and `Db::post_retries` names it with its attempts, so that a refresh can try it
// again after the posts it never tried.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::post_retry {

inline constexpr std::string_view kPrefix = "<!--vantrel:retry ";
inline constexpr std::string_view kSuffix = "-->";

// The mark for a post that failed `attempts` times.
inline std::string mark(int attempts) {
    return std::string(kPrefix) + std::to_string(attempts) + std::string(kSuffix);
}

// The failed attempts a content's mark names, or nothing when it starts with no mark.
inline std::optional<int> attempts(std::string_view content) {
    if (!content.starts_with(kPrefix))
        return std::nullopt;
    content.remove_prefix(kPrefix.size());
    int count = 0;
    std::size_t digits = 0;
    while (digits < content.size() && digits < 4 && content[digits] >= '0' &&
           content[digits] <= '9')
        count = count * 10 + (content[digits++] - '0');
    if (digits == 0 || !content.substr(digits).starts_with(kSuffix))
        return std::nullopt;
    return count;
}

}  // namespace vantrel::post_retry
