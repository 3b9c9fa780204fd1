// Semantic versions (semver.org, version 2.0.0): strict parsing and precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/base/result.h"

namespace vantrel::app_update {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers, empty for a release
    std::string build;                     // build metadata: kept, never compared
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" exactly as the grammar gives it: no leading "v", no
// white space, no leading zeros in numbers, no empty identifiers. The error is a short message
// such as "leading zero in the minor version".
[[nodiscard]] Result<Version> parse_version(std::string_view text);

// Precedence: numbers compared numerically, a pre-release below its release, pre-release
// identifiers compared one by one (numeric ones numerically and below alphanumeric ones,
// alphanumeric ones by their ASCII bytes, a shorter list first when all before are equal).
// Build metadata plays no part.
std::strong_ordering precedence(const Version& a, const Version& b);

}  // namespace vantrel::app_update
