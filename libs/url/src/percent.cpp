// Percent-decoding of the URL Standard ("percent-decode a string").
#include "percent.h"

namespace vantrel::url::detail {

// Works in a single pass and never rescans decoded bytes, so "%2541" gives "%41", not "A".
std::string percent_decode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Both digits must lie within the input, so a trailing "%4" is copied unchanged.
        if (bytes[i] == '%' && i + 2 < bytes.size()) {
            const int hi = hex_value(static_cast<unsigned char>(bytes[i + 1]));
            const int lo = hex_value(static_cast<unsigned char>(bytes[i + 2]));
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                // The loop's own ++i steps past the third byte.
                i += 2;
                continue;
            }
        }
        out += bytes[i];
    }
    return out;
}

}  // namespace vantrel::url::detail
