// The article pages of the test data, read once per benchmark program: every .html file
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

struct Pages {
    std::vector<std::string> names;  // the file names without ".html"
    std::vector<std::string> texts;
};

inline const Pages& page_files() {
    static const Pages all = [] {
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
        Pages pages;
        for (const auto& path : paths) {
            std::ifstream in(path, std::ios::binary);
            std::stringstream buffer;
            buffer << in.rdbuf();
            pages.names.push_back(path.stem().string());
            pages.texts.push_back(buffer.str());
        }
        return pages;
    }();
    return all;
}

inline const std::vector<std::string>& pages() {
    return page_files().texts;
}

// The size of all pages together, in bytes.
inline std::int64_t pages_bytes() {
    std::int64_t bytes = 0;
    for (const std::string& page : pages())
        bytes += static_cast<std::int64_t>(page.size());
    return bytes;
}

}  // namespace vantrel::bench
