// Site icons and the two image caches (the open article's images, the magazine list's
// thumbnails), and decoding a downloaded image for the screen.
//
// Images are decoded on the image pool, never on the main thread, at the size they are shown
// (times the device pixel ratio) rather than the size their header declares: a few kilobytes of
// PNG can declare 30,000 × 30,000 pixels. QImageReader's allocation limit refuses such an image
// before its pixels are allocated. Article images are bounded by the widest block of the reading
// pane, thumbnails by the largest thumbnail box, cropped to it; the thumbnail cache keeps the
// most recently asked-for entries only.
#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include "settings/preferences.h"
#include "window/look/theme.h"
#include "window/reader/reader.h"

namespace vantrel {

namespace {

constexpr std::int64_t kIconRetrySeconds = 604'800;  // a week

// The widest an article image is shown: the block width of the widest reading column.
constexpr float kArticleImageWidth = 696;

// Thumbnails kept at most; the visible rows' are always among the most recently asked for.
constexpr std::size_t kMaxThumbnails = 256;

// Reads the allocation limit of QImageReader in bytes; 0: none.
qint64 allocation_limit() {
    return static_cast<qint64>(QImageReader::allocationLimit()) * 1024 * 1024;
}

bool within_limit(QSize size) {
    const qint64 limit = allocation_limit();
    return limit == 0 ||
           static_cast<qint64>(size.width()) * static_cast<qint64>(size.height()) * 4 <= limit;
}

const char* format_name(fetch::ImageFormat format) {
    switch (format) {
        case fetch::ImageFormat::Png:
            return "png";
        case fetch::ImageFormat::Jpeg:
            return "jpeg";
        case fetch::ImageFormat::Webp:
            return "webp";
        case fetch::ImageFormat::Gif:
            return "gif";
        case fetch::ImageFormat::Bmp:
            return "bmp";
        case fetch::ImageFormat::Tiff:
            return "tiff";
        case fetch::ImageFormat::Svg:
            return "svg";
    }
    return "";
}

int whole(double pixels) {
    return std::max(1, static_cast<int>(std::lround(pixels)));
}

// The size to decode an image of `size` pixels at: for a cover fit, its short side brought down
// to the box; otherwise its width brought down to the widest it is shown. Never larger.
QSize fitted(QSize size, const ImageFit& fit) {
    const double bound = static_cast<double>(fit.width) * static_cast<double>(fit.ratio);
    const double side = fit.cover ? std::min(size.width(), size.height()) : size.width();
    const double scale = std::min(1.0, bound / side);
    return {whole(size.width() * scale), whole(size.height() * scale)};
}

// The middle square of an image of `size` pixels, no larger than the cover box.
QRect middle_square(QSize size, const ImageFit& fit) {
    const int side =
        std::min({size.width(), size.height(),
                  whole(static_cast<double>(fit.width) * static_cast<double>(fit.ratio))});
    return {(size.width() - side) / 2, (size.height() - side) / 2, side, side};
}

// The format the views paint fastest.
QImage for_painting(QImage image) {
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

Result<QImage> decode_svg(const fetch::FetchedImage& fetched, const ImageFit& fit) {
    QSvgRenderer renderer(
        QByteArray(fetched.bytes.data(), static_cast<qsizetype>(fetched.bytes.size())));
    if (!renderer.isValid())
        return fail("not a valid SVG image");
    // Its proportions: the stated size, else the view box, else the renderer's default size.
    QSizeF shape(fetched.width, fetched.height);
    if (shape.width() <= 0 || shape.height() <= 0)
        shape = renderer.viewBoxF().size();
    if (shape.width() <= 0 || shape.height() <= 0)
        shape = renderer.defaultSize();
    if (shape.width() <= 0 || shape.height() <= 0)
        shape = QSizeF(1, 1);

    // Drawn as wide as it is shown: its stated width up to the widest, or the widest.
    const double ratio = fit.ratio;
    QSize size;
    QRectF target;
    if (fit.cover) {
        const int side = whole(fit.width * ratio);
        size = QSize(side, side);
        const double scale = side / std::min(shape.width(), shape.height());
        const QSizeF drawn = shape * scale;
        target = QRectF((side - drawn.width()) / 2, (side - drawn.height()) / 2, drawn.width(),
                        drawn.height());
    } else {
        const double shown = fetched.width > 0 ? std::min(fetched.width, fit.width) : fit.width;
        const double width = shown * ratio;
        const double height = width * shape.height() / shape.width();
        if (height > std::numeric_limits<int>::max() / 4)
            return fail("the image is too large");
        size = QSize(whole(width), whole(height));
        target = QRectF(QPointF(0, 0), QSizeF(size));
    }
    if (!within_limit(size))
        return fail("the image is too large");
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return fail("the image is too large");
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, target);
    painter.end();
    return image;
}

}  // namespace

Result<QImage> decode_image(const fetch::FetchedImage& fetched, const ImageFit& fit) {
    if (fetched.format == fetch::ImageFormat::Svg)
        return decode_svg(fetched, fit);

    QByteArray bytes =
        QByteArray::fromRawData(fetched.bytes.data(), static_cast<qsizetype>(fetched.bytes.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format_name(fetched.format));
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid())
        return fail(reader.errorString().toStdString());
    // Refused from its header alone when the whole image would pass the allocation limit: some
    // handlers decode everything before scaling, and those that scale while reading would still
    // inflate every pixel of a bomb. A GIF's reader gives its first frame's size but paints it on
    // the whole screen, which is what the download reported.
    const QSize declared(static_cast<int>(std::min(fetched.width, 1e9f)),
                         static_cast<int>(std::min(fetched.height, 1e9f)));
    if (!within_limit(size) || !within_limit(declared))
        return fail("the image is too large");

    // The size is the file's; an image turned a quarter is shown with its sides swapped.
    const bool turned = (reader.transformation() & QImageIOHandler::TransformationRotate90) != 0;
    const QSize shown = turned ? size.transposed() : size;
    QSize scaled = fitted(shown, fit);
    if (turned)
        scaled.transpose();
    if (scaled != size)
        reader.setScaledSize(scaled);
    if (fit.cover) {
        QRect square = middle_square(scaled, fit);
        if (square.size() != scaled)
            reader.setScaledClipRect(square);
    }
    QImage image = reader.read();
    if (image.isNull())
        return fail(reader.errorString().toStdString());
    return for_painting(std::move(image));
}

void Reader::fetch_icon(std::int64_t feed_id) {
    const auto listed = std::find_if(feeds.begin(), feeds.end(),
                                     [feed_id](const Feed& feed) { return feed.id == feed_id; });
    if (listed == feeds.end() || listed->has_icon)
        return;
    // A site without a usable icon is asked again only after a week.
    if (listed->icon_checked && now_seconds() - *listed->icon_checked < kIconRetrySeconds)
        return;
    if (!icon_fetches.insert(feed_id).second)
        return;
    const FeedJob job{feed_id, listed->url, listed->kind};

    // One lookup per site serves all its subscriptions: one asking while it runs waits for it,
    // one asking after it ended in the same refresh gets what it found.
    const std::string site = fetch::icon_site(listed->site_url.value_or(listed->url));
    auto [lookup, started] = downloads_.site_icons.try_emplace(site);
    if (const auto found = lookup->second.found) {
        apply_later([this, job, found] { store_icon(job, *found); });
        return;
    }
    lookup->second.waiting.push_back(job);
    if (!started)
        return;
    downloads_.run<std::string>(
        downloads_.icons(), this, [site] { return fetch::favicon(site); },
        [this, site](Result<std::string> result) {
            const auto ended = downloads_.site_icons.find(site);
            if (ended == downloads_.site_icons.end())
                return;
            const std::vector<FeedJob> waiting = std::move(ended->second.waiting);
            auto found = std::make_shared<const Result<std::string>>(std::move(result));
            if (queued.empty())
                downloads_.site_icons.erase(ended);  // no refresh under way: the next looks again
            else
                ended->second.found = found;
            // A failure is a try for each of them too.
            for (const FeedJob& asked : waiting)
                apply_later([this, asked, found] { store_icon(asked, *found); });
        });
}

void Reader::store_icon(const FeedJob& job, const Result<std::string>& result) {
    icon_fetches.erase(job.id);
    const auto feed = std::find_if(feeds.begin(), feeds.end(),
                                   [&](const Feed& listed) { return listed.id == job.id; });
    if (feed == feeds.end() || !job.matches(*feed))
        return;
    // A failed attempt is stored too (keeping any icon), so the site waits a week.
    std::optional<std::span<const std::uint8_t>> png;
    if (result) {
        png = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(result->data()),
                                            result->size());
    }
    check(db.set_icon(job.id, png));
    // An icon changes the sidebar's row of its subscription, not the item list's.
    reload_sidebar(job.id);
    Q_EMIT changed();
}

void Reader::load_image(const std::string& address, ImageCache which) {
    const bool thumbnail = which == ImageCache::Thumbnails;
    auto& cache = thumbnail ? thumbnails : article_images;
    auto& wanted = downloads_.wanted[thumbnail ? 1 : 0];
    if (thumbnail)
        downloads_.thumbnail_used[address] = ++downloads_.thumbnail_clock;
    if (cache.contains(address))
        return;

    // Loads whose entries were released (another article, another scope) need not run.
    std::erase_if(wanted, [&](const auto& load) {
        const auto entry = cache.find(load.first);
        if (entry != cache.end() && entry->second.kind == ImageState::Kind::Loading)
            return false;
        load.second->store(false);
        return true;
    });

    cache.emplace(address, ImageState{});
    if (thumbnail && thumbnails.size() > kMaxThumbnails) {
        // The least recently asked for go, down to three quarters of the bound.
        std::vector<std::pair<std::uint64_t, std::string>> by_use;
        by_use.reserve(thumbnails.size());
        for (const auto& entry : thumbnails) {
            const auto used = downloads_.thumbnail_used.find(entry.first);
            by_use.emplace_back(used == downloads_.thumbnail_used.end() ? 0 : used->second,
                                entry.first);
        }
        std::sort(by_use.begin(), by_use.end());
        const std::size_t drop = thumbnails.size() - kMaxThumbnails * 3 / 4;
        for (std::size_t i = 0; i < drop; ++i) {
            thumbnails.erase(by_use[i].second);
            if (const auto load = wanted.find(by_use[i].second); load != wanted.end()) {
                load->second->store(false);
                wanted.erase(load);
            }
        }
        std::erase_if(downloads_.thumbnail_used,
                      [&](const auto& used) { return !thumbnails.contains(used.first); });
    }

    auto flag = std::make_shared<std::atomic_bool>(true);
    wanted.insert_or_assign(address, flag);
    ImageFit fit;
    fit.ratio = static_cast<float>(qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
    if (thumbnail) {
        // The box at the largest list text size, so no size change needs a new decode.
        fit.width = static_cast<float>(
            scaled(Preferences::kListTextMax, Preferences::kListTextDefault, 72));
        fit.cover = true;
    } else {
        fit.width = kArticleImageWidth;
    }

    downloads_.run<DecodedImage>(
        downloads_.images(), this,
        [address, fit, flag]() -> Result<DecodedImage> {
            if (!flag->load())
                return fail("released");
            auto fetched = fetch::image(address);
            if (!fetched)
                return tl::unexpected(fetched.error());
            if (!flag->load())
                return fail("released");
            auto image = decode_image(*fetched, fit);
            if (!image)
                return tl::unexpected(image.error());
            return DecodedImage{std::move(*image), fetched->width, fetched->height};
        },
        [this, which, address, flag](Result<DecodedImage> result) {
            if (!flag->load())
                return;  // released (and maybe asked for again, by a load of its own)
            const bool in_thumbnails = which == ImageCache::Thumbnails;
            auto& loads = downloads_.wanted[in_thumbnails ? 1 : 0];
            if (const auto load = loads.find(address); load != loads.end() && load->second == flag)
                loads.erase(load);
            auto& images = in_thumbnails ? thumbnails : article_images;
            const auto entry = images.find(address);
            if (entry == images.end())
                return;
            if (result) {
                entry->second = ImageState{ImageState::Kind::Loaded, std::move(result->image),
                                           result->width, result->height};
            } else {
                entry->second = ImageState{ImageState::Kind::Failed, {}, 0, 0};
            }
            Q_EMIT changed();
        });
}

}  // namespace vantrel
