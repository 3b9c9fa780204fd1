// Helpers for the tests of sidebar moves and menus: subscription addresses that fail at once,
// and the sidebar tree as the database stores it.
#pragma once

#include <string>
#include <vector>

#include "store/records.h"
#include "store/tree.h"

namespace vantrel::testing {

// A subscription address on the loopback interface where nothing listens: the refresh of every
// subscription when a Reader opens fails at once, with no name to resolve.
std::string refused_url(const std::string& name);

// The tree stored in the database file now, read through a connection of its own.
std::vector<tree::Entry> stored_entries(const std::string& path);

// The stored folder, or a folder with id 0 when there is none with that id.
Folder stored_folder(const std::string& path, std::int64_t id);

}  // namespace vantrel::testing
