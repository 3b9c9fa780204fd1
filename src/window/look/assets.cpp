/*
 * Serves the icons as views of bytes embedded in the program, without copying them. The first
 * load() builds a table that pairs each path with its SVG text, and later calls search that same
 * table. list() reads only the path constants, so it never touches the resources.
 */
#include "window/look/assets.h"

#include <array>
#include <string>

#include <QResource>
#include <QString>

#include "window/look/resources.h"

namespace vantrel {

namespace {

// The table order. Each path names the embedded resource ":/" + path (icons/icons.qrc stores
// them uncompressed, so their bytes can be lent out as they are).
constexpr std::array<std::string_view, 24> kPaths = {
    "icons/all-items.svg",     "icons/mark-read.svg",   "icons/today.svg",
    "icons/unread.svg",        "icons/unread-only.svg", "icons/chevron-right.svg",
    "icons/chevron-down.svg",  "icons/spinner.svg",     "icons/close.svg",
    "icons/open-external.svg", "icons/view-titles.svg", "icons/view-list.svg",
    "icons/view-magazine.svg", "icons/search.svg",      "icons/sidebar.svg",
    "icons/views.svg",         "icons/reply.svg",       "icons/repost.svg",
    "icons/like.svg",          "icons/play.svg",        "icons/pause.svg",
    "icons/speaker.svg",       "icons/x.svg",           "icons/bluesky.svg",
};

// Both views borrow, the path from kPaths and the text from the embedded resource, so copying an
// entry copies no text.
struct Entry {
    std::string_view path;
    std::string_view svg;
};

std::array<Entry, kPaths.size()> build_table() {
    // Comes before the lookups below, which find only resources that are registered.
    init_resources();
    std::array<Entry, kPaths.size()> table;
    for (std::size_t i = 0; i < kPaths.size(); ++i) {
        const QResource resource(QStringLiteral(":/") +
                                 QString::fromLatin1(kPaths[i].data(), kPaths[i].size()));
        Q_ASSERT(resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression);
        // For uncompressed data, data() points at the embedded bytes themselves, so the view stays
        // good after `resource` is destroyed at the end of each pass.
        table[i] = {kPaths[i], std::string_view(reinterpret_cast<const char*>(resource.data()),
                                                static_cast<std::size_t>(resource.size()))};
    }
    return table;
}

const std::array<Entry, kPaths.size()>& table() {
    // Built at the first load() rather than before main().
    static const std::array<Entry, kPaths.size()> entries = build_table();
    return entries;
}

}  // namespace

std::optional<std::string_view> Assets::load(std::string_view path) {
    for (const Entry& entry : table()) {
        if (entry.path == path) {
            return entry.svg;
        }
    }
    return std::nullopt;
}

std::vector<std::string_view> Assets::list(std::string_view prefix) {
    std::vector<std::string_view> paths;
    for (std::string_view path : kPaths) {
        if (path.starts_with(prefix)) {
            paths.push_back(path);
        }
    }
    return paths;
}

}  // namespace vantrel
