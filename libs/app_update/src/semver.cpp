/*
 * Parses semantic version strings strictly and orders the results. Parsing peels the text from the
 * right: build metadata, then the pre-release list, then the three numbers, and the first broken
 * rule ends it with a message. Ordering relies on what parsing enforced, above all that numeric
 * pre-release identifiers have no leading zeros.
 */
#include "vantrel/app_update/semver.h"

#include <algorithm>
#include <limits>

namespace vantrel::app_update {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// True for an empty string too, so both parsers reject empty input before asking.
bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), is_digit);
}

Result<std::uint64_t> parse_number(std::string_view s, std::string_view what) {
    if (s.empty())
        return fail("missing " + std::string(what) + " version");
    if (!all_digits(s))
        return fail("invalid character in the " + std::string(what) + " version");
    if (s.size() > 1 && s[0] == '0')
        return fail("leading zero in the " + std::string(what) + " version");
    std::uint64_t n = 0;
    for (char c : s) {
        auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so n never wraps. With n at 1844674407370955161, a next digit
        // of 5 gives exactly the 64-bit maximum and passes, while 6 lowers the bound to
        // 1844674407370955160 and fails.
        if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
            return fail("the " + std::string(what) + " version is too large");
        n = n * 10 + d;
    }
    return n;
}

// Splits on '.', checking each identifier; numeric pre-release identifiers take no leading zero.
Result<std::vector<std::string>> parse_identifiers(std::string_view s, bool pre_release) {
    std::vector<std::string> out;
    std::string_view what = pre_release ? "pre-release" : "build metadata";
    // Runs until no dot is left rather than until s is empty, so that "rc." comes round once more
    // with an empty identifier and is refused.
    while (true) {
        auto dot = s.find('.');
        std::string_view id = s.substr(0, dot);
        if (id.empty())
            return fail("empty identifier in the " + std::string(what));
        if (!std::all_of(id.begin(), id.end(), is_identifier_char))
            return fail("invalid character in the " + std::string(what));
        // "0" and "01a" pass, "01" doesn't. Build metadata may hold "001", as it is never
        // compared.
        if (pre_release && id.size() > 1 && id[0] == '0' && all_digits(id))
            return fail("leading zero in a numeric pre-release identifier");
        out.emplace_back(id);
        if (dot == std::string_view::npos)
            break;
        s.remove_prefix(dot + 1);
    }
    return out;
}

// Numbers are compared as text, so their length has no limit: "9" sorts before "10" by size alone.
// A numeric identifier ranks below one with letters or hyphens, and two of the latter compare by
// character, which puts "rc10" before "rc9".
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    bool an = all_digits(a), bn = all_digits(b);
    if (an && bn) {
        // No leading zeros: the longer number is the larger.
        if (a.size() != b.size())
            return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (an != bn)
        return an ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
    if (text.empty())
        return fail("empty version");
    Version v;
    std::string_view core = text;
    // The plus must be cut off before looking for a dash: in "1.0.0+a-b" the dash belongs to the
    // build metadata and starts no pre-release.
    auto plus = core.find('+');
    if (plus != std::string_view::npos) {
        auto build = parse_identifiers(core.substr(plus + 1), false);
        if (!build)
            return tl::unexpected(build.error());
        v.build = std::string(core.substr(plus + 1));
        core = core.substr(0, plus);
    }
    auto dash = core.find('-');
    if (dash != std::string_view::npos) {
        auto pre = parse_identifiers(core.substr(dash + 1), true);
        if (!pre)
            return tl::unexpected(pre.error());
        v.pre_release = std::move(*pre);
        core = core.substr(0, dash);
    }
    std::string_view parts[3];
    for (int i = 0; i < 3; ++i) {
        auto dot = core.find('.');
        if (i < 2 && dot == std::string_view::npos)
            return fail(i == 0 ? "missing minor version" : "missing patch version");
        if (i == 2 && dot != std::string_view::npos)
            return fail("too many version numbers");
        parts[i] = core.substr(0, dot);
        if (dot != std::string_view::npos)
            core.remove_prefix(dot + 1);
    }
    auto major = parse_number(parts[0], "major");
    if (!major)
        return tl::unexpected(major.error());
    auto minor = parse_number(parts[1], "minor");
    if (!minor)
        return tl::unexpected(minor.error());
    auto patch = parse_number(parts[2], "patch");
    if (!patch)
        return tl::unexpected(patch.error());
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

// Build metadata takes no part, so versions that differ only there come out equal.
std::strong_ordering precedence(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0)
        return c;
    if (auto c = a.minor <=> b.minor; c != 0)
        return c;
    if (auto c = a.patch <=> b.patch; c != 0)
        return c;
    // An empty list marks a release, and true orders above false, so 1.0.0 comes after 1.0.0-rc.
    if (a.pre_release.empty() || b.pre_release.empty())
        return a.pre_release.empty() <=> b.pre_release.empty();
    std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < n; ++i)
        if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0)
            return c;
    // With all shared identifiers equal, the longer list wins: alpha comes before alpha.1.
    return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace vantrel::app_update
