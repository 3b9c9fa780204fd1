// A temporary folder that is removed with everything in it when the object goes.
#pragma once

#include <filesystem>
#include <string_view>

namespace vantrel::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // path() / name
    std::filesystem::path file(std::string_view name) const { return path_ / name; }

    // Writes bytes to path() / name and returns that path.
    std::filesystem::path write(std::string_view name, std::string_view bytes) const;

private:
    std::filesystem::path path_;
};

}  // namespace vantrel::testing
