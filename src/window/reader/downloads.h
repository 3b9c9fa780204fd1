// The Reader's background downloads: the pools they run on, the flag that stops them all when
// the window goes, and what the Reader remembers about the ones under way.
//
// Refreshes run on a pool of six threads (the most fetches in flight), site icons on a pool of
// two, article images and thumbnails on a pool of four and the discoveries of typed addresses
// on a pool of four, so a burst of icons or thumbnails never holds up a refresh and the number
// of images being decoded at once stays bounded. Every job runs under one cancel flag (and so do
// the threads a page scrape fans out to): when the Reader goes, the flag stops every transfer at
// once, so the pools, which wait for their jobs as they are destroyed, never wait on the
// network.
//
// A job owns copies of its inputs and never touches the Reader; its result comes back on the
// main thread through run_in_background (background.h), so a result that arrives after the
// Reader has gone is dropped unseen.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QImage>
#include <QObject>
#include <QThreadPool>

#include "retrieval/http.h"
#include "retrieval/images.h"
#include "store/records.h"
#include "vantrel/base/result.h"
#include "window/reader/background.h"

namespace vantrel {

// The subscription a fetch or an icon download works for, as it stood when the job started.
// Ids are reused after a delete and addresses change, so a result is applied only while the
// subscription with this id still has this address and kind.
struct FeedJob {
    std::int64_t id = 0;
    std::string address;
    FeedKind kind = FeedKind::Feed;

    bool matches(const Feed& feed) const {
        return feed.id == id && feed.url == address && feed.kind == kind;
    }
};

// The two image caches of the Reader.
enum class ImageCache { Article, Thumbnails };

// One site's icon lookup (fetch::favicon) in the refresh under way: the subscriptions waiting
// for it while it runs, then what it found.
struct SiteIcon {
    std::vector<FeedJob> waiting;
    std::shared_ptr<const Result<std::string>> found;  // none while it runs
};

// How a downloaded image is fitted to where it is shown. Sizes are logical pixels; `ratio` is the
// device pixel ratio the image is decoded for.
struct ImageFit {
    float width = 0;     // the widest the image is shown
    float ratio = 1;     // device pixels per logical pixel
    bool cover = false;  // shown cropped to cover a square of side `width`
};

// A downloaded image decoded for the screen.
struct DecodedImage {
    QImage image;
    float width = 0;   // as the download reported them (0 × 0: an SVG that states no size)
    float height = 0;  //
};

// Decodes a downloaded image within QImageReader's allocation limit (an image whose header
// declares more than it allows is refused before any pixel memory is taken), scaled down to the
// fit × its ratio (never up; an SVG is drawn at that size) and, for a cover fit, cropped to the
// centred square. Fails with the image reader's description, or "the image is too large".
[[nodiscard]] Result<QImage> decode_image(const fetch::FetchedImage& image, const ImageFit& fit);

class Downloads {
public:
    Downloads();

    // Cancels every download, then waits for the jobs, which end at once.
    ~Downloads();

    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;

    // Stops every download of these pools, now and later.
    void cancel() { cancel_->cancel(); }

    // Runs `work` (a callable giving Result<T>) on `pool` under the cancel flag; `done` (taking
    // Result<T>) runs on the main thread when it ends, unless `owner` is gone by then.
    template <typename T, typename Work, typename Done>
    void run(QThreadPool& pool, QObject* owner, Work work, Done done) {
        run_in_background<T>(
            pool, owner,
            [cancel = cancel_, work = std::move(work)]() mutable -> Result<T> {
                fetch::CancelScope scope(cancel);
                return work();
            },
            std::move(done));
    }

    QThreadPool& refreshes() { return *refreshes_; }

    QThreadPool& icons() { return *icons_; }

    QThreadPool& images() { return *images_; }

    QThreadPool& discoveries() { return *discoveries_; }

    // Fetches in flight by subscription id, with the subscription as it was when each started.
    std::unordered_map<std::int64_t, FeedJob> running;

    // Per image cache, the loads not yet applied by address: each job checks its flag before
    // downloading and before decoding, and the Reader turns it off when the entry is released.
    std::unordered_map<std::string, std::shared_ptr<std::atomic_bool>> wanted[2];

    // When each thumbnail was last asked for, on a clock that counts the requests.
    std::unordered_map<std::string, std::uint64_t> thumbnail_used;
    std::uint64_t thumbnail_clock = 0;

    // Icon lookups by site (fetch::icon_site): one under way serves every subscription of its
    // site that asks meanwhile, and what it found serves the rest of the refresh. What was found
    // is kept only while a refresh is under way, so the next refresh looks again.
    std::unordered_map<std::string, SiteIcon> site_icons;

    // Forgets what the lookups found; the ones under way go on.
    void forget_found_icons();

private:
    std::shared_ptr<fetch::Cancel> cancel_ = std::make_shared<fetch::Cancel>();
    // Declared last: destroyed first, once the flag has stopped their jobs.
    std::unique_ptr<QThreadPool> refreshes_;
    std::unique_ptr<QThreadPool> icons_;
    std::unique_ptr<QThreadPool> images_;
    std::unique_ptr<QThreadPool> discoveries_;
};

}  // namespace vantrel
