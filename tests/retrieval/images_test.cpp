/*
 * Runs icon and image fetching against a local HTTP server, with the pictures built in memory by
 * the helpers at the top. The favicon tests register a home page and icons, call favicon and check
 * the returned icon, the error message or, through LoggingServer, the order of requests; icon_png
 * is called directly where no download matters. The image tests serve raw bytes, mostly under a
 * content type that tells nothing, so format and size must come from the bytes. Servers are local
 * to a test or to a single case, so no registered path or logged request carries over.
 */
#include "retrieval/images.h"

#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include "testing/http_server.h"

namespace vantrel::fetch {
namespace {

using vantrel::testing::HttpServer;
using namespace std::string_literals;

// --- Fixtures, made here ------------------------------------------------------------------

std::string encode(const QImage& image, const char* format, int quality = -1,
                   bool progressive = false) {
    // The writer fills the byte array through the buffer, and a quality of -1 leaves the choice to
    // the format's writer. A failed write is reported with EXPECT, since the fatal ASSERT macros
    // need a function that returns void; the test then goes on with whatever was written.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return bytes.toStdString();
}

// A new QImage holds uninitialised pixels, so the fill is what makes the content defined. The
// default format has an alpha channel; callers that need an opaque file pass Format_RGB32.
QImage solid(int width, int height, QColor colour, QImage::Format format = QImage::Format_ARGB32) {
    QImage image(width, height, format);
    image.fill(colour);
    return image;
}

std::string png(int width, int height, QColor colour = Qt::red) {
    return encode(solid(width, height, colour), "png");
}

// The format is probed from the bytes. Undecodable input gives a null image, whose size is 0 × 0,
// so a comparison with the expected size fails without a separate null check.
QImage decode(const std::string& bytes) {
    return QImage::fromData(QByteArray::fromStdString(bytes));
}

// Appends the lowest bytes of the value, lowest first: 5 in 2 bytes becomes 05 00. The count may
// be at most 4, because shifting a 32-bit value by 32 or more is undefined.
void put_le(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Like put_le but highest byte first, the order PNG and "MM" TIFF files use: 8 in 4 bytes becomes
// 00 00 00 08.
void put_be(std::string& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A GIF whose logical screen is 5×3, holding one transparent 1×1 image.
std::string gif_5x3() {
    std::string g = "GIF89a";
    // The two 16-bit sides follow the 6-byte signature, so the width sits in bytes 6 and 7, which
    // UnreadableHeadersFail overwrites with zeros. They differ from the 1 × 1 image inside, so a
    // reader that took that image's size instead would be noticed.
    put_le(g, 5, 2);
    put_le(g, 3, 2);
    // The lengths are given explicitly because the literals contain NUL bytes, at the first of
    // which a plain C string would end.
    g += std::string("\x80\x00\x00\xff\xff\xff\x00\x00\x00", 9);    // 2-colour table
    g += std::string("!\xf9\x04\x01\x00\x00\x00\x00", 8);           // transparency
    g += std::string(",\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);  // image descriptor
    g += std::string("\x02\x02\x44\x01\x00;", 6);                   // LZW data, trailer
    return g;
}

// An ICO whose directory lists PNG images of the given sides, in that order; the entry at
// `broken` (if any) holds bytes that are no image.
std::string ico(const std::vector<int>& sides, std::size_t broken = SIZE_MAX) {
    // The pictures are encoded first, since the directory comes before them in the file and has to
    // state their byte sizes and offsets. Even sides give green pictures and odd ones blue.
    std::vector<std::string> images;
    for (int side : sides)
        images.push_back(png(side, side, side % 2 ? Qt::blue : Qt::green));
    // The default SIZE_MAX is above any possible index, so nothing is broken unless asked for. The
    // junk keeps the length of the picture it replaces, so the directory entry stays consistent
    // and only decoding can fail.
    if (broken < images.size())
        images[broken] = std::string(images[broken].size(), 'z');
    std::string out("\0\0\1\0", 4);
    put_le(out, static_cast<std::uint32_t>(sides.size()), 2);
    // Picture data starts after the 6-byte header and 16 bytes per entry: three pictures start at
    // 6 + 48 = 54.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(sides.size());
    for (std::size_t i = 0; i < sides.size(); ++i) {
        // A side has only one byte in the directory; by the format's convention 0 stands for 256.
        out += static_cast<char>(sides[i] >= 256 ? 0 : sides[i]);
        out += static_cast<char>(sides[i] >= 256 ? 0 : sides[i]);
        out += std::string("\0\0", 2);
        put_le(out, 1, 2);   // planes
        put_le(out, 32, 2);  // bits per pixel
        put_le(out, static_cast<std::uint32_t>(images[i].size()), 4);
        put_le(out, offset, 4);
        // Moving on by the picture's size places the pictures back to back, which is right only as
        // long as the loop below appends them in directory order.
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const std::string& image : images)
        out += image;
    return out;
}

// Computes the checksum PNG uses, bit by bit without a table. Subtracting the low bit from 0u
// gives all ones when it is set and zero otherwise, so the polynomial is mixed in without a
// branch. For the four bytes "IEND" the result is 0xAE426082.
std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    // Reading as unsigned char matters: a signed char of 0x80 or above would be sign-extended and
    // disturb the upper 24 bits.
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

std::string png_chunk(std::string_view type, std::string_view data) {
    std::string out;
    // The length counts the data alone, while the checksum covers type and data. An empty IEND
    // chunk is therefore 12 bytes: a length of 0, the type and the checksum.
    put_be(out, static_cast<std::uint32_t>(data.size()), 4);
    std::string body = std::string(type) + std::string(data);
    out += body;
    put_be(out, crc32(body), 4);
    return out;
}

// A valid 2-bit greyscale PNG of zeros: a few tens of KiB on disk, one byte per pixel once
// decoded (an indexed image).
std::string tiny_huge_png(std::uint32_t width, std::uint32_t height) {
    std::string ihdr;
    put_be(ihdr, width, 4);
    put_be(ihdr, height, 4);
    ihdr += std::string("\x02\x00\x00\x00\x00", 5);  // depth 2, greyscale
    // Each row is one filter byte plus four pixels to a byte, rounded up: a width of 12,000 gives
    // 1 + 3,000 bytes, and 12,000 such rows make 36,012,000 zero bytes.
    QByteArray raw(static_cast<qsizetype>(height) * (1 + (width + 3) / 4), '\0');
    // Without its 4-byte prefix the result is a plain zlib stream, which is what an IDAT chunk
    // holds.
    QByteArray zlib = qCompress(raw, 9).mid(4);  // qCompress puts the length first
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
           png_chunk("IDAT", zlib.toStdString()) + png_chunk("IEND", "");
}

// A server that notes every path asked for, in order, before answering.
class LoggingServer : public HttpServer {
public:
    LoggingServer() {
        // The handler runs before httplib looks up a route, so paths that were not registered are
        // noted as well. Returning Unhandled lets the normal routing go on and produce the answer
        // or the 404.
        server().set_pre_routing_handler(
            [this](const httplib::Request& request, httplib::Response&) {
                // Requests are handled on the server's threads while the test reads the list from
                // its own, hence the lock here and in paths().
                std::lock_guard lock(mutex_);
                paths_.push_back(request.path);
                return httplib::Server::HandlerResponse::Unhandled;
            });
    }

    std::vector<std::string> paths() {
        // The copy is made under the lock, so the caller can compare it while later requests are
        // still being added.
        std::lock_guard lock(mutex_);
        return paths_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> paths_;  // guarded by mutex_
};

// --- favicon -----------------------------------------------------------------------------

TEST(Favicon, TriesTouchIconThenSizedIconThenFaviconIco) {
    LoggingServer server;
    server.serve("/", R"(<html><head>
        <link rel="icon" sizes="16x16 32x32" href="/i32.png">
        <link rel="apple-touch-icon" href="/touch.png">
        <link rel="icon" type="image/svg+xml" href="/vector">
        </head></html>)");
    // Neither the icons nor /favicon.ico are registered, so each attempt ends in a 404 and the log
    // shows the full order. The touch icon goes first although it is linked second, and /vector is
    // missing because its type is SVG.
    auto result = favicon(server.url("/"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "HTTP 404 Not Found");
    EXPECT_EQ(server.paths(),
              (std::vector<std::string>{"/", "/touch.png", "/i32.png", "/favicon.ico"}));
}

TEST(Favicon, CandidateRules) {
    // The address asked for below is not requested itself: favicon goes to the root of the site,
    // follows the redirect and resolves relative links against where it ended up, so icons/r.png
    // becomes /home/icons/r.png.
    LoggingServer server;
    server.redirect("/", "/home/");
    // Left out are e.png (mask-icon among its rel words), f.SVG and g (SVG by extension, despite
    // case and query, or by trimmed type), the blank href, and h.png, i.css and l.png, whose rel
    // is missing or names no icon. The upper-case link to /a.png repeats an earlier address and is
    // asked for once.
    server.serve("/home/", R"(
        <link rel="icon" href="/a.png">
        <link rel="shortcut icon" sizes="any" href="/b.png">
        <link rel="icon" sizes="+64X64" href="/c.png">
        <link rel="apple-touch-icon-precomposed" href="/d.png">
        <link rel="mask-icon icon" href="/e.png">
        <link rel="icon" href="/f.SVG?v=2">
        <link rel="icon" type=" image/svg+xml " href="/g">
        <link rel="icon" href="  ">
        <link href="/h.png">
        <link rel="stylesheet" href="/i.css">
        <link rel="icon" sizes="junk 48x48 16x16" href="/j.png">
        <LINK REL=" ICON " HREF=" /a.png ">
        <link rel="icon" sizes="4294967296x1" href="/k.png">
        <link rel="icon" href="/favicon.ico">
        <link rel="icon" sizes="16x16" href="icons/r.png">
        <link rel="iconic" href="/l.png">)");
    auto result = favicon(server.url("/somewhere/else?x"));
    ASSERT_FALSE(result.has_value());
    // After the touch icon come the declared sizes by their largest entry: c.png with 64, j.png
    // with 48. Icons without a usable size (none, "any", or 4294967296, which does not fit in 32
    // bits) rank between 48 and 16 and keep document order. The linked /favicon.ico takes its
    // place among them and is not tried again at the end.
    EXPECT_EQ(server.paths(),
              (std::vector<std::string>{"/", "/home/", "/d.png", "/c.png", "/j.png", "/a.png",
                                        "/b.png", "/k.png", "/favicon.ico", "/home/icons/r.png"}));
}

TEST(Favicon, LargeIconIsScaledToFitAndSmallOneIsKept) {
    struct Case {
        int width, height, expected_width, expected_height;
    };

    // Icons must fit in 64 × 64 with their proportions kept: 100 × 300 shrinks by 64/300, so the
    // width comes to 21.3 and ends up as 21. Icons that already fit keep their size.
    const Case cases[] = {
        {512, 256, 64, 32}, {16, 16, 16, 16}, {100, 300, 21, 64}, {64, 64, 64, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        HttpServer server;
        server.serve("/", "<link rel=icon href=/icon.png>");
        server.serve("/icon.png", png(c.width, c.height, QColor(10, 150, 200)), "image/png");
        auto result = favicon(server.url("/"));
        ASSERT_TRUE(result.has_value()) << result.error().message;
        QImage icon = decode(*result);
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.size(), QSize(c.expected_width, c.expected_height));
        // Opposite corners are compared because a filter that mishandles the border would change
        // the colour there, while a picture of one colour must keep it exactly.
        EXPECT_EQ(icon.pixel(0, 0), qRgb(10, 150, 200));
        EXPECT_EQ(icon.pixel(icon.width() - 1, icon.height() - 1), qRgb(10, 150, 200));
    }
}

TEST(Favicon, FirstCandidateThatDecodesWins) {
    LoggingServer server;
    server.serve("/", R"(<link rel="apple-touch-icon" href="/touch.png">
                         <link rel="icon" href="/small.png">)");
    // The status says success, so only the failed decoding can send favicon on to the next
    // candidate.
    server.serve("/touch.png", "<html>not found, but said 200</html>");
    server.serve("/small.png", png(24, 24), "image/png");
    auto result = favicon(server.url("/"));
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(decode(*result).size(), QSize(24, 24));
    // The log ends at the icon that worked: /favicon.ico is not asked for once a candidate
    // decodes.
    EXPECT_EQ(server.paths(), (std::vector<std::string>{"/", "/touch.png", "/small.png"}));
}

TEST(Favicon, IcoGivesItsLargestImage) {
    HttpServer server;  // no home page: 404
    // The largest picture is in the middle, so taking the first or the last entry would give the
    // wrong size.
    server.serve("/favicon.ico", ico({16, 48, 32}), "image/x-icon");
    auto result = favicon(server.url("/"));
    ASSERT_TRUE(result.has_value()) << result.error().message;
    QImage icon = decode(*result);
    EXPECT_EQ(icon.size(), QSize(48, 48));
    EXPECT_EQ(icon.pixel(0, 0), QColor(Qt::green).rgb());

    // An entry that does not decode is passed over for the largest one that does.
    HttpServer broken;
    // Index 1 is the 48-pixel picture, which leaves 32 as the largest side that decodes.
    broken.serve("/favicon.ico", ico({16, 48, 32}, 1), "image/x-icon");
    auto second = favicon(broken.url("/"));
    ASSERT_TRUE(second.has_value()) << second.error().message;
    EXPECT_EQ(decode(*second).size(), QSize(32, 32));

    // Only the first 32 entries are looked at: a directory may list 65,535 entries, each as
    // slow to decode as the file's largest image.
    std::vector<int> many(32, 16);
    // This picture is entry 33. If it were considered, the result would be 48 × 48 instead of 16 ×
    // 16.
    many.push_back(48);
    auto capped = icon_png(ico(many));
    ASSERT_TRUE(capped.has_value()) << capped.error().message;
    EXPECT_EQ(decode(*capped).size(), QSize(16, 16));
}

TEST(Favicon, Failures) {
    {
        HttpServer server;  // nothing at all: the home page and /favicon.ico answer 404
        auto result = favicon(server.url("/"));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, "HTTP 404 Not Found");
    }
    {
        HttpServer server;
        // The missing home page does not end the search: /favicon.ico is still fetched, and the
        // failure to decode its text, with the reason in brackets, becomes the result.
        server.serve("/favicon.ico", "this is text");
        auto result = favicon(server.url("/"));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, "not an image (Unsupported image format)");
    }
    {
        // An SVG is never decoded as an icon, even when served as /favicon.ico.
        HttpServer server;
        server.serve("/favicon.ico", R"(<svg xmlns="http://www.w3.org/2000/svg" width="16"
            height="16"><rect width="16" height="16"/></svg>)");
        auto result = favicon(server.url("/"));
        ASSERT_FALSE(result.has_value());
        // Searching backwards from position 0 can only match at the very start, which makes this a
        // starts-with test. The bracketed reason is left open here.
        EXPECT_EQ(result.error().message.rfind("not an image (", 0), 0u);
    }
    // Both addresses fail while the home page address is being worked out: the first has no
    // scheme, and the second has no path hierarchy in which to find a root.
    auto relative = favicon("example.com");
    ASSERT_FALSE(relative.has_value());
    EXPECT_EQ(relative.error().message, "relative URL without a base");
    auto opaque = favicon("mailto:someone@example.com");
    ASSERT_FALSE(opaque.has_value());
    EXPECT_EQ(opaque.error().message, "relative URL with a cannot-be-a-base base");
}

TEST(Favicon, ItsSiteIsTheHomePageItStartsFrom) {
    struct Case {
        std::string address;
        std::string site;
    };

    // Path, query and fragment go, while user info and a port other than the scheme's default
    // stay. Scheme and host come out in lower case, and :80 vanishes for http. The two addresses
    // without a home page come back unchanged.
    const Case cases[] = {
        {"http://h.example/blog/post?x=1#top", "http://h.example/"},
        {"HTTP://H.example:80/", "http://h.example/"},
        {"https://h.example/a/b", "https://h.example/"},
        {"https://h.example:8443/a/b", "https://h.example:8443/"},
        {"http://user:pw@h.example/a", "http://user:pw@h.example/"},
        {"mailto:someone@h.example", "mailto:someone@h.example"},
        {"h.example", "h.example"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(icon_site(c.address), c.site) << c.address;

    // The icon of a page deep in the site is the icon of its site: the same requests, the same
    // outcome.
    LoggingServer server;
    // The link is relative to the root, so the expected request is /icons/i.png; resolving it
    // against the deep page would ask for /deep/icons/i.png.
    server.serve("/", R"(<link rel="icon" href="icons/i.png">)");
    server.serve("/favicon.ico", "this is text");
    const std::string address = server.url("/deep/page.html?x=1");
    const auto direct = favicon(address);
    const std::vector<std::string> asked = server.paths();
    EXPECT_EQ(asked, (std::vector<std::string>{"/", "/icons/i.png", "/favicon.ico"}));
    const auto through_site = favicon(icon_site(address));
    const std::vector<std::string> both = server.paths();
    // The log only grows, so what follows the first asked.size() entries belongs to the second
    // call.
    EXPECT_EQ(std::vector<std::string>(both.begin() + static_cast<std::ptrdiff_t>(asked.size()),
                                       both.end()),
              asked);
    // Both calls must fail, as i.png is missing and /favicon.ico is text; equal messages then show
    // the same outcome.
    ASSERT_FALSE(direct.has_value());
    ASSERT_FALSE(through_site.has_value());
    EXPECT_EQ(through_site.error().message, direct.error().message);
}

TEST(Favicon, DecodingKeepsTheAllocationLimit) {
    // ~35 KiB that would decode to 12,000 × 12,000 bytes (137 MiB), above Qt's default limit of
    // 128 MiB: refused rather than expanded.
    const std::string bytes = tiny_huge_png(12000, 12000);
    // Guards the premise of the test: the file itself is small, so a refusal has to come from its
    // decoded size.
    ASSERT_LT(bytes.size(), 100u * 1024);
    auto result = icon_png(bytes);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message.rfind("not an image (", 0), 0u) << result.error().message;
    // The same kind of file at a sane size decodes and shrinks.
    auto small = icon_png(tiny_huge_png(640, 640));
    // Shrinking 640 × 640 by ten gives 64 × 64, which shows that the refusal above is not caused
    // by the kind of fixture.
    ASSERT_TRUE(small.has_value()) << small.error().message;
    EXPECT_EQ(decode(*small).size(), QSize(64, 64));
}

TEST(Favicon, IconsTooLongForTheScalerAreRefused) {
    // A few KiB each, within Qt's allocation limit, but the scaler's buffers grow with each
    // side: a strip of millions of pixels would take gigabytes.
    struct Case {
        const char* name;
        std::string bytes;
        bool refused;
    };

    // At one byte per pixel these strips decode to 100,000 bytes at most, so the length of a side
    // has to be the reason for refusal. 100,000 is refused in either direction, while a width of
    // 65,535 still passes.
    const Case cases[] = {
        {"100000 x 1", tiny_huge_png(100000, 1), true},
        {"1 x 100000", tiny_huge_png(1, 100000), true},
        {"65535 x 1", tiny_huge_png(65535, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = icon_png(c.bytes);
        if (c.refused) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, "not an image (Image is too large)");
        } else {
            ASSERT_TRUE(result.has_value()) << result.error().message;
            // The height would scale to 64/65,535 of a pixel; it is held at 1 instead of
            // vanishing.
            EXPECT_EQ(decode(*result).size(), QSize(64, 1));
        }
    }
}

// --- image -------------------------------------------------------------------------------

Result<FetchedImage> serve_and_fetch(const std::string& body) {
    // The neutral content type forces image to tell the format from the bytes. The server lives
    // for this one call only.
    HttpServer server;
    server.serve("/image", body, "application/octet-stream");
    return image(server.url("/image"));
}

TEST(Image, ReadsFormatAndSizeOfEachRasterFormat) {
    // Sides 7 and 3 differ so that a swapped width and height would show. The translucent picture
    // makes the WebP writer store alpha, which is what brings out a VP8X chunk.
    const QImage opaque = solid(7, 3, QColor(200, 30, 30), QImage::Format_RGB32);
    const QImage translucent = solid(7, 3, QColor(200, 30, 30, 100));
    std::string tiff_be("MM\0*", 4);  // big-endian, width SHORT 9, height LONG 4
    // Offset 8 puts the directory right behind the header. It gets two 12-byte entries and no
    // pixel data, as only the sizes are to be read.
    put_be(tiff_be, 8, 4);
    put_be(tiff_be, 2, 2);
    for (auto [tag, type, value] : {std::tuple{256u, 3u, 9u}, std::tuple{257u, 4u, 4u}}) {
        put_be(tiff_be, tag, 2);
        put_be(tiff_be, type, 2);
        put_be(tiff_be, 1, 4);
        // A SHORT occupies the first two of the four value bytes, which in big-endian order is the
        // upper half: 9 << 16 is written as 00 09 00 00, while the LONG 4 is written as 00 00 00
        // 04.
        put_be(tiff_be, type == 3 ? value << 16 : value, 4);
    }
    std::string bmp_core = "BM";        // OS/2 header: 16-bit sides
    bmp_core += std::string(12, '\0');  // file size, reserved, pixel offset
    // The header size of 12 marks the old layout, in which width and height follow as 16-bit
    // numbers at offsets 18 and 20.
    put_le(bmp_core, 12, 4);
    put_le(bmp_core, 11, 2);
    put_le(bmp_core, 6, 2);
    // Stray bytes after the first segment (APP0), which libjpeg passes over.
    std::string jpeg_stray = encode(opaque, "jpeg");
    // Bytes 4 and 5 hold the length of the first segment, counted from byte 4 itself, so 4 +
    // length is the first byte after it; a length of 16 gives offset 20. The casts keep bytes
    // above 0x7F from turning negative. The stray bytes contain no 0xFF, which could start a
    // marker.
    jpeg_stray.insert(4 + (std::uint8_t(jpeg_stray[4]) << 8 | std::uint8_t(jpeg_stray[5])),
                      std::string("\0\x12\x34", 3));
    // Shows that a full decoder still accepts the altered file, so the header reader has to accept
    // it as well.
    ASSERT_EQ(decode(jpeg_stray).size(), QSize(7, 3));
    std::string bmp_top_down = encode(opaque, "bmp");
    // The height is a signed 32-bit number at offset 22, and -3 in little-endian order is fd ff ff
    // ff. The sign only says that rows are stored from the top, so the expected height is still 3.
    bmp_top_down.replace(22, 4, std::string("\xfd\xff\xff\xff", 4));  // height -3

    struct Case {
        const char* name;
        std::string bytes;
        ImageFormat format;
        float width, height;
    };

    const Case cases[] = {
        {"png", encode(opaque, "png"), ImageFormat::Png, 7, 3},
        {"jpeg", encode(opaque, "jpeg"), ImageFormat::Jpeg, 7, 3},
        {"progressive jpeg", encode(opaque, "jpeg", 80, true), ImageFormat::Jpeg, 7, 3},
        {"jpeg with stray bytes", jpeg_stray, ImageFormat::Jpeg, 7, 3},
        {"gif", gif_5x3(), ImageFormat::Gif, 5, 3},
        {"webp lossy", encode(opaque, "webp", 50), ImageFormat::Webp, 7, 3},
        {"webp lossless", encode(opaque, "webp", 100), ImageFormat::Webp, 7, 3},
        {"webp with alpha", encode(translucent, "webp", 50), ImageFormat::Webp, 7, 3},
        {"tiff", encode(opaque, "tiff"), ImageFormat::Tiff, 7, 3},
        {"big-endian tiff", tiff_be, ImageFormat::Tiff, 9, 4},
        {"bmp", encode(opaque, "bmp"), ImageFormat::Bmp, 7, 3},
        {"top-down bmp", bmp_top_down, ImageFormat::Bmp, 7, 3},
        {"os/2 bmp", bmp_core, ImageFormat::Bmp, 11, 6},
    };
    std::vector<std::string> webp_chunks;
    HttpServer server;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        server.serve("/image" + std::to_string(i), cases[i].bytes, "application/octet-stream");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // The type of the first chunk follows the 12-byte RIFF header. Collecting the types in
        // case order lets the last check prove that the encoder settings really gave three
        // different layouts.
        if (c.format == ImageFormat::Webp)
            webp_chunks.push_back(c.bytes.substr(12, 4));
        auto result = image(server.url("/image" + std::to_string(i)));
        ASSERT_TRUE(result.has_value()) << result.error().message;
        EXPECT_EQ(result->format, c.format);
        EXPECT_EQ(result->width, c.width);
        EXPECT_EQ(result->height, c.height);
        EXPECT_EQ(result->bytes, c.bytes);
    }
    // The three WebP fixtures cover the three kinds of first chunk.
    EXPECT_EQ(webp_chunks, (std::vector<std::string>{"VP8 ", "VP8L", "VP8X"}));
}

TEST(Image, SvgIsReturnedWholeWithItsSize) {
    // The XML declaration ahead of the tag must not hide it, and must still be in the returned
    // bytes.
    const std::string svg = R"(<?xml version="1.0"?>
<svg xmlns="http://www.w3.org/2000/svg" width="100px" height="50"><rect/></svg>)";
    auto result = serve_and_fetch(svg);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->format, ImageFormat::Svg);
    EXPECT_EQ(result->width, 100.0f);
    EXPECT_EQ(result->height, 50.0f);
    EXPECT_EQ(result->bytes, svg);
}

TEST(Image, SvgSizes) {
    struct Case {
        const char* tag;
        float width, height;
    };

    // Width and height count only as a pair, both above 0 and at most 100,000; otherwise the
    // viewBox is tried, and failing that the size is 0 × 0. A viewBox needs exactly four numbers,
    // separated by spaces or commas; the word x is passed over, so "0 0 x 30 20" gives 30 × 20.
    const Case cases[] = {
        {R"(<svg width="100px" height="50">)", 100, 50},
        {R"(<SVG WIDTH='10PX' HEIGHT=" 20.5 ">)", 10, 20.5f},
        {R"(<svg width="+5" height="5e1pxpx">)", 5, 50},
        {R"(<svg viewBox="0 0 300 150">)", 300, 150},
        {R"(<svg viewBox=" 0, 0,  30 ,20 ">)", 30, 20},
        {R"(<svg width="100%" height="50" viewBox="0 0 40 30">)", 40, 30},
        {R"(<svg width="10">)", 0, 0},
        {R"(<svg>)", 0, 0},
        {R"(<svg viewBox="0 0 30">)", 0, 0},
        {R"(<svg viewBox="0 0 30 20 10">)", 0, 0},
        {R"(<svg viewBox="0 0 -30 20">)", 0, 0},
        {R"(<svg width="0" height="10" viewBox="0 0 x 30 20">)", 30, 20},
        {"<svg\nwidth=\"12\"\theight=\"8\"/>", 12, 8},
        {R"(<svg width="100000" height="1">)", 100000, 1},
        // Not finite or absurdly large: as if not given.
        {R"(<svg width="inf" height="10" viewBox="0 0 40 30">)", 40, 30},
        {R"(<svg width="nan" height="nan">)", 0, 0},
        {R"(<svg width="1e9" height="10">)", 0, 0},
        {R"(<svg width="100001" height="10" viewBox="0 0 7 8">)", 7, 8},
        {R"(<svg width="1e39" height="1e39">)", 0, 0},
        {R"(<svg viewBox="0 0 infinity 20">)", 0, 0},
        {R"(<svg viewBox="nan 0 30 20">)", 0, 0},
        {R"(<svg viewBox="0 0 200000 20">)", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        auto size = svg_size(std::string("<!-- icon -->") + c.tag + "<path/></svg>");
        // The cases of 0 × 0 must have a value too: an SVG of unknown size is still an SVG.
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
    }
}

TEST(Image, OnlyTheFirstKibibyteIsSearchedForSvg) {
    const std::string tag = R"(<svg width="10" height="10"></svg>)";
    // "<svg" ending exactly at byte 1,024 is seen; one byte later it is not.
    std::string inside = "<!--" + std::string(1024 - 4 - 4 - 3, 'x') + "-->" + tag;
    // Checks the arithmetic: 4 bytes of opening, 1,013 of filling and 3 of closing make 1,020, so
    // the four bytes of the tag's start are numbers 1,020 to 1,023, counted from 0.
    ASSERT_EQ(inside.find("<svg") + 4, 1024u);
    auto seen = serve_and_fetch(inside);
    ASSERT_TRUE(seen.has_value()) << seen.error().message;
    EXPECT_EQ(seen->format, ImageFormat::Svg);
    EXPECT_EQ(seen->width, 0.0f);  // the attributes lie past the first 1,024 bytes

    auto late = serve_and_fetch("<!--" + std::string(1024 - 4 - 4 - 3 + 1, 'x') + "-->" + tag);
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().message, "unsupported image format");
}

TEST(Image, ARasterImageWhoseMetadataMentionsSvgIsRaster) {
    QImage picture = solid(7, 3, Qt::red);
    picture.setText("XML:com.adobe.xmp", "<svg/>");  // short: written uncompressed
    const std::string bytes = encode(picture, "png");
    // If the text were compressed or missing, find would return npos, which is far above 1,024, so
    // this also catches a fixture that no longer contains the tag.
    ASSERT_LT(bytes.find("<svg"), 1024u);
    auto result = serve_and_fetch(bytes);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->format, ImageFormat::Png);
    EXPECT_EQ(result->width, 7.0f);
    EXPECT_EQ(result->height, 3.0f);
}

TEST(Image, UnsupportedFormats) {
    // The literal is split after \x1c because the f that follows is a hex digit and would be read
    // as part of the escape. The 28 bytes are the whole box, as its size field 0x1c says.
    const std::string avif = std::string(
        "\0\0\0\x1c"
        "ftypavif\0\0\0\0avifmif1miaf",
        28);
    // An ICO serves as a favicon but is not a format that image accepts, and an empty body gets
    // the same answer as unknown content.
    const std::string cases[] = {
        ico({16}), avif, encode(solid(4, 4, Qt::red), "xpm"), "plain text", "",
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.substr(0, 16));
        auto result = serve_and_fetch(bytes);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, "unsupported image format");
    }
}

TEST(Image, UnreadableHeadersFail) {
    const std::string good_png = png(3, 3);
    const std::string jpeg = encode(solid(3, 3, Qt::red, QImage::Format_RGB32), "jpeg");
    std::string zero_gif = gif_5x3();
    zero_gif[6] = zero_gif[7] = '\0';
    std::string tiff_far("II*\0", 4);
    put_le(tiff_far, 0x7FFFFFF0, 4);
    // Each case starts with a known signature, so the failure has to come from reading the header.
    // The s suffix keeps the NUL bytes inside the literals, where a conversion from a C string
    // would cut them off.
    const std::string cases[] = {
        good_png.substr(0, 20),                      // IHDR cut short
        jpeg.substr(0, 20),                          // no frame header yet
        std::string("\xff\xd8\xff\xe0\x00\x01", 6),  // segment length below 2
        std::string("\xff\xd8\xff\xe0\x00\x10", 6) + "JFIF" + std::string(10, 'z') + "zz",
        "GIF89a\x05"s,                      // screen size cut short
        zero_gif,                           // 0 × 3
        "RIFF\x10\0\0\0WEBPVP8 "s,          // chunk cut short
        "RIFF\x10\0\0\0WEBPABCD12345678"s,  // unknown chunk
        tiff_far,                           // directory past the end
        "BM\0\0"s,                          // header cut short
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(::testing::PrintToString(bytes.substr(0, 24)));
        auto result = serve_and_fetch(bytes);
        ASSERT_FALSE(result.has_value());
        // The wording is left open, but it must differ from the message for unknown formats.
        EXPECT_NE(result.error().message, "unsupported image format");
        EXPECT_FALSE(result.error().message.empty());
    }
}

TEST(Image, DownloadFailureIsTheResult) {
    HttpServer server;
    auto result = image(server.url("/missing.png"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "HTTP 404 Not Found");
}

}  // namespace
}  // namespace vantrel::fetch
