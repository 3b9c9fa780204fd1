// The worker of the whole-store search.
#include "window/reader/background_search.h"

#include <limits>

namespace vantrel {

// Escapes byte by byte, so a '?', '#' or '%' in the path can't be taken for URI syntax: a space
// (0x20) becomes "%20".
std::string read_only_uri(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                           byte == '_' || byte == '~' || byte == '/';
        if (plain) {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 0x0F];
        }
    }
    return uri + "?mode=ro";
}

// An empty path leaves `pool_` null, which the destructor tests for.
BackgroundSearch::BackgroundSearch(std::string file) {
    if (file.empty())
        return;
    shared_->uri = read_only_uri(file);
    pool_ = make_pool(1);
    // One thread for good: the connection is only ever used by it.
    pool_->setExpiryTimeout(-1);
}

BackgroundSearch::~BackgroundSearch() {
    if (!pool_)
        return;
    drop_below(std::numeric_limits<std::uint64_t>::max());
    // Closed on the thread that used it, after the scan under way.
    pool_->start([shared = shared_] { shared->db.reset(); });
    // Destroying a QThreadPool blocks until its queued jobs have run, so the connection is closed
    // before this returns.
    pool_.reset();
}

Result<std::vector<ItemKey>> BackgroundSearch::Shared::scan(std::uint64_t generation,
                                                            const std::string& query) {
    // With `wanted_from` at 6, generation 5 is dropped while 6 still runs.
    const auto dropped = [this, generation] {
        return wanted_from.load() > generation;
    };
    if (dropped())
        return fail("interrupted");
    // Opened by the first scan, on the pool's thread; a failed open leaves `db` empty, so the next
    // scan tries again.
    if (!db) {
        auto opened = Db::open(uri);
        if (!opened)
            return tl::unexpected(std::move(opened.error()));
        db = std::move(*opened);
    }
    // Set anew for each scan, since the predicate holds this scan's generation.
    db->set_interrupt(dropped);
    return db->search_keys(query);
}

}  // namespace vantrel
