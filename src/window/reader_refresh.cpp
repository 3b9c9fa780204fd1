// The refresh queue: which subscriptions wait to be fetched, oldest first.
#include "window/reader.h"

namespace vantrel {

void Reader::refresh(const std::vector<std::int64_t>& feed_ids) {
    for (const std::int64_t id : feed_ids) {
        if (queued.insert(id).second)
            pending.push_back(id);
    }
    Q_EMIT changed();
}

}  // namespace vantrel
