// The article pages of the shared test data, read once per benchmark program: every .html file
// of the pages folder, in name order, as the bytes on disk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vantrel::bench {

inline const std::vector<std::string>& pages() {
    static const std::vector<std::string> all = [] {
        namespace fs = std::filesystem;
        std::vector<fs::path> paths;
        const fs::path dir = fs::path(VANTREL_TESTDATA_DIR) / "pages";
        if (fs::is_directory(dir)) {
            for (const auto& entry : fs::directory_iterator(dir)) {
                if (entry.path().extension() == ".html")
                    paths.push_back(entry.path());
            }
        }
        std::sort(paths.begin(), paths.end());
        std::vector<std::string> texts;
        for (const auto& path : paths) {
            std::ifstream in(path, std::ios::binary);
            std::stringstream buffer;
            buffer << in.rdbuf();
            texts.push_back(buffer.str());
        }
        return texts;
    }();
    return all;
}

// The size of all pages together, in bytes.
inline std::int64_t pages_bytes() {
    std::int64_t bytes = 0;
    for (const std::string& page : pages())
        bytes += static_cast<std::int64_t>(page.size());
    return bytes;
}

}  // namespace vantrel::bench
