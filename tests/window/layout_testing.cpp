/*
 * Both readers open the database file afresh on every call. A failure is recorded as a test
 * expectation and an empty result handed back, so the calling test carries on.
 */
#include "layout_testing.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "store/db.h"

namespace vantrel::testing {

std::string refused_url(const std::string& name) {
    return "http://127.0.0.1:1/" + name;
}

std::vector<tree::Entry> stored_entries(const std::string& path) {
    auto db = Db::open(path);
    EXPECT_TRUE(db) << db.error().message;
    if (!db)
        return {};
    auto folders = db->folders();
    auto feeds = db->feeds();
    EXPECT_TRUE(folders && feeds);
    if (!folders || !feeds)
        return {};
    return tree::build(*folders, *feeds);
}

Folder stored_folder(const std::string& path, std::int64_t id) {
    auto db = Db::open(path);
    EXPECT_TRUE(db) << db.error().message;
    if (!db)
        return {};
    auto folders = db->folders();
    EXPECT_TRUE(folders);
    if (!folders)
        return {};
    // An unknown id is no test failure here, so a caller can use the default folder to check that
    // one is gone.
    const auto found = std::find_if(folders->begin(), folders->end(),
                                    [id](const Folder& folder) { return folder.id == id; });
    return found == folders->end() ? Folder{} : *found;
}

}  // namespace vantrel::testing
