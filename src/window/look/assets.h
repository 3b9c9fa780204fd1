// The interface icons embedded in the program, addressed by paths such as "icons/spinner.svg".
//
// One constant table of 24 entries, each a path and the complete text of an SVG document
// (view box 0 0 24 24, drawn in black only). Views use the documents as single-colour masks
// (see icon_cache.h), so one document serves every colour and both palettes.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace vantrel {

struct Assets {
    // The SVG text of the entry whose path equals `path` byte for byte, borrowed from the
    // embedded data (valid for the life of the program); none when no entry has that path.
    static std::optional<std::string_view> load(std::string_view path);

    // The paths of every entry that begins with `prefix`, in table order (all 24 for an empty
    // prefix). The views point into the table and live as long as the program.
    static std::vector<std::string_view> list(std::string_view prefix);
};

}  // namespace vantrel
