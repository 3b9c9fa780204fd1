// Helpers for the tests of sidebar moves and menus: the sidebar tree as the database stores it.
#pragma once

#include <string>
#include <vector>

#include "store/records.h"
#include "store/tree.h"

namespace vantrel::testing {

// The tree stored in the database file now, read through a connection of its own.
std::vector<tree::Entry> stored_entries(const std::string& path);

// The stored folder, or a folder with id 0 when there is none with that id.
Folder stored_folder(const std::string& path, std::int64_t id);

}  // namespace vantrel::testing
