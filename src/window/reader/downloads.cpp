// The pools of the Reader's downloads and the order in which they stop.
#include "window/reader/downloads.h"

namespace vantrel {

namespace {

constexpr int kRefreshThreads = 6;  // the most fetches in flight
constexpr int kIconThreads = 2;
constexpr int kImageThreads = 4;
constexpr int kDiscoveryThreads = 4;

}  // namespace

Downloads::Downloads()
    : refreshes_(make_pool(kRefreshThreads)),
      icons_(make_pool(kIconThreads)),
      images_(make_pool(kImageThreads)),
      discoveries_(make_pool(kDiscoveryThreads)) {}

Downloads::~Downloads() {
    // Before the pools wait for their jobs: running transfers end at once, and jobs still waiting
    // for a thread fail without opening a connection.
    cancel_->cancel();
}

void Downloads::forget_found_icons() {
    std::erase_if(site_icons, [](const auto& site) { return site.second.found != nullptr; });
}

}  // namespace vantrel
