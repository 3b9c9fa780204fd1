/*
 * Turns the embedded SVG icons into pixmaps of one colour and keeps them for reuse. paint() finds
 * the device's pixel ratio and asks pixmap(), which looks in the cache and, on a miss, gets the
 * parsed document, renders it and stores the result. Pixmaps and documents share one store owned
 * by the application object, which must exist before either is looked up.
 */
#include "window/look/icon_cache.h"

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>

#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>

#include "window/look/assets.h"

namespace vantrel::icons {

namespace {

// Enough for every icon of both palettes at a few sizes and ratios; when full, the cache starts
// over rather than tracking use.
constexpr std::size_t kMaxCached = 512;

// Everything that changes the rendered pixels: 16 by 16 at ratio 1 and at ratio 2 are two entries,
// as are colours that differ only in alpha.
struct Key {
    std::string path;
    int width;
    int height;
    QRgb colour;
    qreal ratio;

    friend bool operator<(const Key& a, const Key& b) {
        return std::tie(a.path, a.width, a.height, a.colour, a.ratio) <
               std::tie(b.path, b.width, b.height, b.colour, b.ratio);
    }
};

// The rendered pixmaps and one parsed document per path (the SVG bytes stay in the embedded
// table). Owned by the application object, so no pixmap outlives it.
struct Store : QObject {
    using QObject::QObject;

    std::map<Key, QPixmap> pixmaps;
    std::unordered_map<std::string, std::unique_ptr<QSvgRenderer>> renderers;
};

Store& store() {
    static QPointer<Store> instance;
    if (!instance) {
        Q_ASSERT(QCoreApplication::instance() != nullptr);
        instance = new Store(QCoreApplication::instance());
    }
    return *instance;
}

std::map<Key, QPixmap>& cache() {
    return store().pixmaps;
}

QSvgRenderer* renderer(std::string_view path) {
    auto& renderers = store().renderers;
    const std::string key(path);
    if (auto found = renderers.find(key); found != renderers.end()) {
        return found->second.get();
    }
    // An unknown path is not remembered, so each request for it searches the table again.
    const auto svg = Assets::load(path);
    if (!svg) {
        return nullptr;
    }
    // fromRawData copies nothing, which works because the embedded bytes outlive the renderer.
    auto parsed = std::make_unique<QSvgRenderer>(
        QByteArray::fromRawData(svg->data(), static_cast<qsizetype>(svg->size())));
    return renderers.emplace(key, std::move(parsed)).first->second.get();
}

QPixmap render(QSvgRenderer& svg, QSize size, const QColor& colour, qreal ratio) {
    // Rounded up to whole pixels: 15 logical pixels at ratio 1.25 are 18.75, so the image gets 19.
    const QSize pixels(static_cast<int>(std::ceil(size.width() * ratio)),
                       static_cast<int>(std::ceil(size.height() * ratio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
        // Keep the drawing's coverage, take the colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // A pixel the drawing covers by half gets the colour at half strength; an untouched one
        // stays clear.
        painter.fillRect(image.rect(), colour);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

}  // namespace

QPixmap pixmap(std::string_view path, QSize size, const QColor& colour, qreal device_pixel_ratio) {
    if (size.isEmpty() || device_pixel_ratio <= 0) {
        return {};
    }
    Key key{std::string(path), size.width(), size.height(), colour.rgba(), device_pixel_ratio};
    auto& pixmaps = cache();
    if (auto found = pixmaps.find(key); found != pixmaps.end()) {
        return found->second;
    }
    QSvgRenderer* svg = renderer(path);
    if (svg == nullptr || !svg->isValid()) {
        return {};
    }
    // Only the pixmaps go; the parsed documents stay, so refilling parses nothing again. Copies
    // already handed out share their data and remain valid.
    if (pixmaps.size() >= kMaxCached) {
        pixmaps.clear();
    }
    QPixmap rendered = render(*svg, size, colour, device_pixel_ratio);
    pixmaps.emplace(std::move(key), rendered);
    return rendered;
}

void paint(QPainter& painter, const QRectF& rect, std::string_view path, const QColor& colour) {
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatio() : 1.0;
    const QSize size(qRound(rect.width()), qRound(rect.height()));
    const QPixmap icon = pixmap(path, size, colour, ratio);
    if (!icon.isNull()) {
        // The source rectangle is in the pixmap's own pixels and the target in logical ones, so 19
        // pixels may land on 15 units.
        painter.drawPixmap(QRectF(rect.topLeft(), QSizeF(size)), icon, QRectF(icon.rect()));
    }
}

int cached_count() {
    return static_cast<int>(cache().size());
}

}  // namespace vantrel::icons
