// The host parser of the URL Standard: domains (through UTS #46), IPv4 and IPv6 addresses and
// opaque hosts, each appended to the output in its serialised form.
#pragma once

#include <string>
#include <string_view>

#include "vantrel/url/url.h"

namespace vantrel::url::detail {

// Parses `input` (the host as written, still percent-encoded) and appends the serialised host
// to `out`. `is_opaque` is true for the hosts of non-special URLs. On failure `out` may hold
// part of the host and the caller drops it.
[[nodiscard]] tl::expected<void, Error> parse_host(std::string_view input, bool is_opaque,
                                                   std::string& out);

}  // namespace vantrel::url::detail
