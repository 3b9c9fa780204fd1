#include "retrieval/lanczos.h"

#include <cstdint>
#include <cstdlib>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

namespace vantrel::fetch {
namespace {

QImage filled(int width, int height, QRgb colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

TEST(Lanczos, SizesAndNeverScalingUp) {
    struct Case {
        int sw, sh, w, h, ew, eh;
    };

    const Case cases[] = {
        {512, 256, 64, 32, 64, 32},  // both sides down
        {64, 200, 64, 20, 64, 20},   // one side only
        {16, 16, 64, 64, 16, 16},    // larger request: unchanged
        {100, 10, 10, 50, 10, 10},   // one side down, the other clamped
        {300, 300, 0, -4, 1, 1},     // at least one pixel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.w << "x" << c.h);
        QImage out = lanczos3(filled(c.sw, c.sh, qRgb(10, 20, 30)), c.w, c.h);
        EXPECT_EQ(out.width(), c.ew);
        EXPECT_EQ(out.height(), c.eh);
        EXPECT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
    }
    EXPECT_TRUE(lanczos3(QImage(), 4, 4).isNull());
}

TEST(Lanczos, UnchangedSizeKeepsEveryPixel) {
    QImage image(7, 5, QImage::Format_ARGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            image.setPixel(x, y, qRgba(x * 30, y * 50, 200, 255));
    QImage out = lanczos3(image, 7, 5);
    EXPECT_EQ(out, image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

TEST(Lanczos, OneColourStaysExactUpToTheEdges) {
    // Taps past the border are dropped and the rest renormalised: without that the border
    // pixels come out darker (or lighter) than the inside.
    const QRgb colour = qRgba(200, 120, 40, 255);
    QImage out = lanczos3(filled(101, 67, colour), 13, 9);
    ASSERT_EQ(out.size(), QSize(13, 9));
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            ASSERT_EQ(out.pixel(x, y), colour) << x << "," << y;
}

TEST(Lanczos, RampKeepsItsGeometry) {
    // A linear ramp v(x) = x sampled at pixel centres; a symmetric normalised filter gives the
    // ramp's value at each output centre (x = (o + 0.5) * 16 - 0.5), away from the borders.
    QImage ramp(256, 8, QImage::Format_ARGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 256; ++x)
            ramp.setPixel(x, y, qRgb(x, x, x));
    QImage out = lanczos3(ramp, 16, 8);
    for (int o = 2; o < 14; ++o) {
        const double expected = (o + 0.5) * 16 - 0.5;
        EXPECT_NEAR(qRed(out.pixel(o, 4)), expected, 1.0) << o;
    }
}

TEST(Lanczos, TransparentPixelsLendNoColour) {
    // Left half fully transparent green, right half opaque red. Filtering straight (not
    // premultiplied) channels would mix green into the edge.
    QImage image(64, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, x < 32 ? qRgba(0, 255, 0, 0) : qRgba(255, 0, 0, 255));
    QImage out = lanczos3(image, 8, 2).convertToFormat(QImage::Format_ARGB32);
    bool partial = false;
    for (int x = 0; x < 8; ++x) {
        QRgb p = out.pixel(x, 1);
        SCOPED_TRACE(x);
        if (qAlpha(p) > 8) {
            EXPECT_LE(qGreen(p), 2);
            EXPECT_GE(qRed(p), 250);
        }
        partial |= qAlpha(p) > 0 && qAlpha(p) < 255;
    }
    EXPECT_TRUE(partial);
}

TEST(Lanczos, OvershootIsClampedToValidPremultipliedPixels) {
    // Hard edges make the negative lobes overshoot; every result must stay a valid
    // premultiplied pixel (no colour channel above alpha).
    QImage image(90, 90, QImage::Format_ARGB32);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 90; ++x)
            image.setPixel(
                x, y, ((x / 9 + y / 9) % 2) ? qRgba(255, 255, 255, 255) : qRgba(255, 255, 255, 0));
    QImage out = lanczos3(image, 23, 17);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            QRgb p = out.pixel(x, y);
            ASSERT_LE(qRed(p), qAlpha(p));
            ASSERT_LE(qGreen(p), qAlpha(p));
            ASSERT_LE(qBlue(p), qAlpha(p));
        }
    }
}

TEST(Lanczos, EveryProcessorPathGivesTheSameResult) {
    // Widths whose rows are not a whole number of vector blocks, and a noisy, translucent
    // picture, so that every lane and every tail is compared.
    const struct {
        int sw, sh, w, h;
    } cases[] = {{37, 53, 5, 7}, {300, 17, 64, 3}, {129, 129, 64, 64}, {16, 300, 16, 9}};

    std::uint32_t seed = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh);
        QImage image(c.sw, c.sh, QImage::Format_ARGB32);
        for (int y = 0; y < c.sh; ++y) {
            for (int x = 0; x < c.sw; ++x) {
                seed = seed * 1664525u + 1013904223u;
                image.setPixel(x, y, seed | 0x20000000u);
            }
        }
        EXPECT_EQ(lanczos3(image, c.w, c.h), detail::lanczos3_portable(image, c.w, c.h));
    }
}

}  // namespace
}  // namespace vantrel::fetch
