// Decoding downloaded images at the size they are shown, refusing decompression bombs, and the
// Reader's two image caches against a loopback server.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include "reader_testing.h"
#include "refresh_testing.h"
#include "window/reader/downloads.h"

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocation hooks (GCC installs no header for them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace vantrel::testing {
namespace {

// Makes small pictures and puts them through two routes. The DecodeImage tests hand the bytes
// straight to decode_image and need neither server nor Reader. The ImagesTest tests serve the
// bytes first, open a Reader, call load_image and turn the event loop until the entry is no longer
// Loading. Results arrive in article_images and thumbnails, two maps keyed by address, so the
// tests read those maps and not a return value.
std::string jpeg(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes.toStdString();
}

// The CRC that ends every PNG chunk: the register starts as all ones and is inverted at the end.
// With a wrong sum the bomb could be refused for its checksum and not for its size.
std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // A plain char may be signed; without the cast 0x89 would widen to 0xFFFFFF89 and disturb
        // the upper 24 bits of the register.
        crc ^= static_cast<std::uint8_t>(c);
        // Subtracting the low bit from zero gives all ones or zero, so the polynomial is applied
        // only when the bit shifted out is 1.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string big_endian(std::uint32_t value) {
    // High byte first, as PNG stores numbers: 30,000 is 0x7530 and becomes 00 00 75 30.
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// The length counts the data alone, while the checksum covers type and data. An empty IEND
// therefore has length 0 but still a checksum over its four letters.
std::string chunk(const std::string& type, const std::string& data) {
    return big_endian(static_cast<std::uint32_t>(data.size())) + type + data +
           big_endian(crc32(type + data));
}

// A PNG of a few dozen bytes whose header declares 30,000 × 30,000 RGBA pixels (3.6 GB).
std::string png_bomb() {
    // Two four-byte sizes and five single bytes make the 13 bytes an IHDR must have; 8 and 6 are
    // the bit depth and the RGBA colour type.
    const std::string header = big_endian(30'000) + big_endian(30'000) + std::string{8, 6, 0, 0, 0};
    // The first row, compressed; the rest is missing.
    const QByteArray rows = qCompress(QByteArray(30'001, '\0')).mid(4);
    // qCompress puts a four-byte length before the zlib stream. It was cut off with mid(4) because
    // IDAT data has to begin with the zlib header itself.
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
           chunk("IDAT", rows.toStdString()) + chunk("IEND", "");
}

// Low byte first, as GIF stores numbers: 14,000 is 0x36B0 and becomes B0 36. At most 4 bytes may
// be asked for, since shifting a 32-bit value by 32 is undefined.
std::string little_endian(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(value >> (8 * i));
    return out;
}

// A GIF of a few dozen bytes whose screen is 14,000 × 14,000 pixels (784 MB at 32 bits), holding
// one pixel; GIF is read whole before it could be scaled.
std::string gif_bomb() {
    // The zero bytes stand in braced lists because a string built from a plain literal would end
    // at the first of them.
    return "GIF89a" + little_endian(14'000, 2) + little_endian(14'000, 2) +
           std::string{0, 0, 0} +                                                   // no colours
           "," + little_endian(0, 2) + little_endian(0, 2) + little_endian(1, 2) +  // one pixel
           little_endian(1, 2) + std::string{'\x80', 0, 0, 0, '\x7f', '\x7f', '\x7f'} +
           std::string{2, 2, 0x4c, 1, 0} + ";";
}

// Width and height are the size reported with the download; zero means none was. The raster cases
// leave them at zero, so their expected sizes must come from the bytes.
fetch::FetchedImage fetched(std::string bytes, fetch::ImageFormat format, float width = 0,
                            float height = 0) {
    return fetch::FetchedImage{std::move(bytes), width, height, format};
}

// An article picture is scaled down to width times ratio with its proportions kept: 2000 × 1000 at
// 696 gives 348 rows. A thumbnail is the middle square, scaled down but not up, so 50 × 20 becomes
// 20 × 20. An SVG is drawn at its stated size times the ratio, 100 × 50 at ratio 2 giving 200 ×
// 100.
TEST(DecodeImage, FitsTheSizeShownTimesTheRatio) {
    const ImageFit article{696, 1, false};
    const ImageFit sharp_article{696, 2, false};
    const ImageFit thumbnail{100, 1, true};
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'><rect width='100' "
        "height='50'/></svg>";
    // Only the viewBox gives a shape here, 2:1, which is where the expected height of 348 for a
    // width of 696 comes from.
    const std::string unsized =
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 40 20'><rect width='40' "
        "height='20'/></svg>";

    struct Case {
        const char* name;
        fetch::FetchedImage image;
        ImageFit fit;
        QSize decoded;
    };

    const Case cases[] = {
        {"wide photo", fetched(png(2000, 1000), fetch::ImageFormat::Png), article, {696, 348}},
        {"wide photo, ratio 2",
         fetched(png(2000, 1000), fetch::ImageFormat::Png),
         sharp_article,
         {1392, 696}},
        {"small stays small", fetched(png(300, 200), fetch::ImageFormat::Png), article, {300, 200}},
        {"thumbnail crops the middle",
         fetched(png(2000, 1000), fetch::ImageFormat::Png),
         thumbnail,
         {100, 100}},
        {"jpeg thumbnail",
         fetched(jpeg(4000, 3000), fetch::ImageFormat::Jpeg),
         thumbnail,
         {100, 100}},
        {"small thumbnail is not enlarged",
         fetched(png(50, 20), fetch::ImageFormat::Png),
         thumbnail,
         {20, 20}},
        {"tracking pixel", fetched(png(1, 1), fetch::ImageFormat::Png), thumbnail, {1, 1}},
        {"svg at its stated size",
         fetched(svg, fetch::ImageFormat::Svg, 100, 50),
         sharp_article,
         {200, 100}},
        {"svg without size fills the width",
         fetched(unsized, fetch::ImageFormat::Svg),
         article,
         {696, 348}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_image(c.image, c.fit);
        // ASSERT leaves the whole test, so the cases after a failed one are not run; the result
        // may only be dereferenced once it holds an image.
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(decoded->size(), c.decoded);
    }
}

// The bytes begin with a complete PNG signature, so the refusal cannot rest on a missing one.
TEST(DecodeImage, RefusesWhatIsNoImage) {
    auto decoded = decode_image(fetched("\x89PNG\r\n\x1a\nnonsense", fetch::ImageFormat::Png),
                                ImageFit{696, 1, false});
    ASSERT_FALSE(decoded);
    EXPECT_FALSE(decoded.error().message.empty());
}

class ImagesTest : public ReaderTest {
protected:
    // False for an address without an entry as well as for one still loading. True covers failure
    // too, so callers check the kind afterwards.
    static bool settled(const std::unordered_map<std::string, ImageState>& cache,
                        const std::string& address) {
        const auto found = cache.find(address);
        return found != cache.end() && found->second.kind != ImageState::Kind::Loading;
    }

    FeedServer server_;
};

#if defined(__SANITIZE_ADDRESS__)
// The largest single request, not a total. Atomic because the hook runs on whichever thread
// allocates.
std::atomic<std::size_t> largest_allocation{0};

// Runs inside the allocator, so it must not allocate itself; it touches nothing but the atomic.
void note_allocation(const volatile void*, std::size_t size) {
    std::size_t seen = largest_allocation.load();
    // A failed exchange reloads `seen`, so the loop ends once this size is stored or another
    // thread has stored one at least as large.
    while (size > seen && !largest_allocation.compare_exchange_weak(seen, size)) {
    }
}

void note_free(const volatile void*) {}
#endif

TEST_F(ImagesTest, DecompressionBombsAreRefusedBeforeTheirPixelsAreAllocated) {
    server_.serve("/bomb.png", png_bomb(), "image/png");
    server_.serve("/bomb.gif", gif_bomb(), "image/gif");
    auto reader = open();
    for (const char* path : {"/bomb.png", "/bomb.gif"}) {
        SCOPED_TRACE(path);
#if defined(__SANITIZE_ADDRESS__)
        // Cleared for each path, so that the GIF is not judged by the PNG's peak.
        largest_allocation = 0;
        __sanitizer_install_malloc_and_free_hooks(note_allocation, note_free);
#endif
        const std::string address = server_.url(path);
        reader->load_image(address, ImageCache::Article);
        ASSERT_TRUE(wait_until([&] { return settled(reader->article_images, address); }));
#if defined(__SANITIZE_ADDRESS__)
        __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
        // 32 MiB leaves room for ordinary work but is far below either picture's declared pixels,
        // 784 MB for the smaller one.
        EXPECT_LT(largest_allocation.load(), std::size_t{32} << 20);
#endif
        EXPECT_EQ(reader->article_images.at(address).kind, ImageState::Kind::Failed);
    }
    // A picture's failure stays in its cache entry and raises no notice.
    EXPECT_FALSE(reader->notice);
}

TEST_F(ImagesTest, ImagesAreDecodedSmallAndKeepTheirReportedSize) {
    server_.serve("/wide.png", png(2000, 1000), "image/png");
    auto reader = open();
    const std::string address = server_.url("/wide.png");
    reader->load_image(address, ImageCache::Article);
    reader->load_image(address, ImageCache::Thumbnails);
    // Asks again for an address the article cache already holds; a download for this call too
    // would make the count below 3.
    reader->load_image(address, ImageCache::Article);
    ASSERT_TRUE(wait_until([&] {
        return settled(reader->article_images, address) && settled(reader->thumbnails, address);
    }));
    const ImageState& shown = reader->article_images.at(address);
    ASSERT_EQ(shown.kind, ImageState::Kind::Loaded);
    // The entry keeps the original size beside the reduced pixels.
    EXPECT_EQ(shown.width, 2000);
    EXPECT_EQ(shown.height, 1000);
    EXPECT_EQ(shown.image.size(), QSize(696, 348));
    EXPECT_EQ(reader->thumbnails.at(address).image.size(), QSize(100, 100));
    // One download per cache entry.
    EXPECT_EQ(server_.count("/wide.png"), 2);
}

TEST_F(ImagesTest, AFailedImageIsNotAskedForAgainWhileItsEntryStays) {
    auto reader = open();
    const std::string address = server_.url("/missing.png");
    reader->load_image(address, ImageCache::Article);
    ASSERT_TRUE(wait_until([&] { return settled(reader->article_images, address); }));
    EXPECT_EQ(reader->article_images.at(address).kind, ImageState::Kind::Failed);
    reader->load_image(address, ImageCache::Article);
    // Gives a wrongly repeated request time to reach the server before the count is read.
    run_events(100);
    EXPECT_EQ(server_.count("/missing.png"), 1);

    // Released and asked for again: downloaded again.
    reader->article_images.clear();
    server_.serve("/missing.png", png(10, 10), "image/png");
    reader->load_image(address, ImageCache::Article);
    ASSERT_TRUE(wait_until([&] { return settled(reader->article_images, address); }));
    EXPECT_EQ(reader->article_images.at(address).kind, ImageState::Kind::Loaded);
}

TEST_F(ImagesTest, AThumbnailReleasedWhileLoadingIsNotPutBack) {
    server_.serve("/late.png", png(10, 10), "image/png");
    // Held before the load starts, so the answer cannot arrive before the cache is cleared.
    server_.hold("/late.png");
    auto reader = open();
    const std::string address = server_.url("/late.png");
    reader->load_image(address, ImageCache::Thumbnails);
    ASSERT_TRUE(wait_until([&] { return server_.count("/late.png") == 1; }));
    reader->thumbnails.clear();  // another scope
    int redraws = 0;
    // Connected after the clearing, so only a signal caused by the late answer would be counted.
    QObject::connect(reader.get(), &Reader::changed, reader.get(), [&] { ++redraws; });
    server_.release_all();
    run_events(300);
    EXPECT_FALSE(reader->thumbnails.contains(address));
    EXPECT_EQ(redraws, 0);
}

// Address 0 is asked for again after each new one and so stays recent, while address 1 is asked
// for once and falls behind hundreds of others.
TEST_F(ImagesTest, TheThumbnailCacheKeepsTheMostRecentlyAskedFor) {
    server_.serve("/t.png", png(4, 4), "image/png");
    auto reader = open();
    // The same picture under many addresses; the query tells them apart.
    const auto address = [&](int i) {
        return server_.url("/t.png") + "?" + std::to_string(i);
    };
    for (int i = 0; i < 400; ++i) {
        reader->load_image(address(i), ImageCache::Thumbnails);
        reader->load_image(address(0), ImageCache::Thumbnails);  // always in view
    }
    // The test has not turned the event loop since the loads, so the limit must hold as pictures
    // are asked for, not once they arrive.
    EXPECT_LE(reader->thumbnails.size(), 256u);
    EXPECT_TRUE(reader->thumbnails.contains(address(0)));
    EXPECT_TRUE(reader->thumbnails.contains(address(399)));
    EXPECT_FALSE(reader->thumbnails.contains(address(1)));
    ASSERT_TRUE(wait_until([&] {
        return std::all_of(
            reader->thumbnails.begin(), reader->thumbnails.end(),
            [](const auto& entry) { return entry.second.kind == ImageState::Kind::Loaded; });
    }));
    // Most of those dropped while waiting were never downloaded.
    EXPECT_LT(server_.count("/t.png"), 400);
}

}  // namespace
}  // namespace vantrel::testing
