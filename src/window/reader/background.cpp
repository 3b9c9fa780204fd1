// Pools for background work.
#include "window/reader/background.h"

namespace vantrel {

std::unique_ptr<QThreadPool> make_pool(int max_threads) {
    auto pool = std::make_unique<QThreadPool>();
    pool->setMaxThreadCount(max_threads);
    return pool;
}

}  // namespace vantrel
