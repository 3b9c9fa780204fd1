/*
 * Checks that icons are painted in the colour asked for and that their pixmaps are cached. The
 * cache is shared by the whole process, so the tests compare its count before and after instead of
 * expecting a fixed number. painted_pixels() serves them all: it measures the covered area and
 * checks the colour on the way.
 */
#include "window/look/icon_cache.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace vantrel {
namespace {

// The painted area of `image` in pixels (each pixel counts by its alpha), failing on any pixel
// whose colour (alpha taken out) is not `colour`.
double painted_pixels(const QImage& image, const QColor& colour) {
    // This format is not premultiplied, so the channels compare directly with the wanted colour.
    const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
    double painted = 0;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            const QRgb pixel = plain.pixel(x, y);
            if (qAlpha(pixel) == 0) {
                continue;
            }
            // Weighing by alpha makes edge pixels count for what they cover: two pixels of alpha
            // 51 add 0.2 each, 0.4 together.
            painted += qAlpha(pixel) / 255.0;
            // Faint anti-aliased edges lose the colour's precision to premultiplication.
            if (qAlpha(pixel) < 128) {
                continue;
            }
            EXPECT_NEAR(qRed(pixel), colour.red(), 3) << x << "," << y;
            EXPECT_NEAR(qGreen(pixel), colour.green(), 3) << x << "," << y;
            EXPECT_NEAR(qBlue(pixel), colour.blue(), 3) << x << "," << y;
        }
    }
    return painted;
}

TEST(IconCache, PaintsTheDrawingInOneColour) {
    for (const QColor colour : {QColor(0x3B82F6), QColor(0xFFFFFF), QColor(0xD0312D)}) {
        const QPixmap icon = icons::pixmap("icons/unread-only.svg", QSize(24, 24), colour, 1.0);
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.size(), QSize(24, 24));
        const QImage image = icon.toImage();
        // A filled circle of radius 7.5: about 177 pixels, the corners empty.
        EXPECT_NEAR(painted_pixels(image, colour), 176.7, 4);
        // The circle is centred at 12, 12, so the corner lies well outside it and the middle is
        // fully covered.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(image.pixel(12, 12)), 255);
    }
}

TEST(IconCache, CachesByPathSizeColourAndRatio) {
    const QColor red(0xFF0000);
    const QPixmap first = icons::pixmap("icons/close.svg", QSize(16, 16), red, 1.0);
    const int cached = icons::cached_count();
    // Equal cache keys mean that both pixmaps share the same pixel data, so the second call did
    // not render again.
    EXPECT_EQ(icons::pixmap("icons/close.svg", QSize(16, 16), red, 1.0).cacheKey(),
              first.cacheKey());
    EXPECT_EQ(icons::cached_count(), cached);

    const QPixmap blue = icons::pixmap("icons/close.svg", QSize(16, 16), QColor(0x0000FF), 1.0);
    const QPixmap larger = icons::pixmap("icons/close.svg", QSize(20, 20), red, 1.0);
    const QPixmap sharp = icons::pixmap("icons/close.svg", QSize(16, 16), red, 2.0);
    const QPixmap other = icons::pixmap("icons/search.svg", QSize(16, 16), red, 1.0);
    for (const QPixmap& pixmap : {blue, larger, sharp, other}) {
        EXPECT_NE(pixmap.cacheKey(), first.cacheKey());
    }
    // Each of the four differs from the first in one part of the key, so each adds an entry.
    // Another test in this program caching one of them earlier would upset the count.
    EXPECT_EQ(icons::cached_count(), cached + 4);
    // At ratio 2 the 16 by 16 icon is rendered with 32 by 32 real pixels.
    EXPECT_EQ(sharp.size(), QSize(32, 32));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    EXPECT_GT(painted_pixels(blue.toImage(), QColor(0x0000FF)), 0);
}

TEST(IconCache, UnknownPathsAndEmptySizesPaintNothing) {
    EXPECT_TRUE(icons::pixmap("icons/nothing.svg", QSize(16, 16), Qt::black, 1.0).isNull());
    // One zero side is enough to make the size empty.
    EXPECT_TRUE(icons::pixmap("icons/close.svg", QSize(0, 16), Qt::black, 1.0).isNull());

    QImage canvas(QSize(40, 40), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the canvas is read.
        QPainter painter(&canvas);
        icons::paint(painter, QRectF(4, 4, 16, 16), "icons/nothing.svg", Qt::black);
    }
    EXPECT_EQ(painted_pixels(canvas, Qt::black), 0);
    {
        QPainter painter(&canvas);
        icons::paint(painter, QRectF(20, 20, 16, 16), "icons/pause.svg", QColor(0x00FF00));
    }
    EXPECT_GT(painted_pixels(canvas.copy(20, 20, 16, 16), QColor(0x00FF00)), 40);
    // The icon's rectangle starts at 20, 20, so the quarter above and to the left must stay
    // untouched.
    EXPECT_EQ(painted_pixels(canvas.copy(0, 0, 20, 20), QColor(0x00FF00)), 0);
}

}  // namespace
}  // namespace vantrel
