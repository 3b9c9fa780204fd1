// Site icons and article images: candidate search, header reading, decoding and PNG encoding.
//
// Raster headers are read by hand, field by field with bounds checks, so an article image is
// never decoded here. Icons are decoded by Qt's image readers within QImageReader's allocation
// limit (a small file that declares a huge image is refused rather than expanded) and never as
// SVG.
#include "retrieval/images.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>

#include "retrieval/http.h"
#include "retrieval/lanczos.h"
#include "vantrel/base/utf8.h"
#include "vantrel/url/url.h"

namespace vantrel::fetch {
namespace {

constexpr std::size_t kSniffBytes = 1024;
constexpr int kIconSide = 64;
constexpr double kMaxSvgSide = 100000.0;

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// --- SVG ---------------------------------------------------------------------------------

// A decimal floating-point number filling the whole text: optional sign, digits with an
// optional fraction, optional exponent ("inf" and "nan" parse too, and are refused later).
std::optional<double> parse_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-'))
            return std::nullopt;
    }
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

bool usable_side(double value) {
    return std::isfinite(value) && value > 0 && value <= kMaxSvgSide;
}

// A width or height attribute: trimmed, every trailing "px" removed, a usable number.
std::optional<double> svg_length(std::optional<std::string_view> attribute) {
    if (!attribute)
        return std::nullopt;
    std::string_view text = utf8::trim(*attribute);
    while (ends_with(text, "px"))
        text.remove_suffix(2);
    std::optional<double> value = parse_number(text);
    if (!value || !usable_side(*value))
        return std::nullopt;
    return value;
}

// --- Raster headers ----------------------------------------------------------------------

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Bounds-checked little- and big-endian reads; nothing when the bytes end first.
struct Bytes {
    std::string_view data;

    bool has(std::size_t offset, std::size_t n) const {
        return offset <= data.size() && n <= data.size() - offset;
    }

    std::uint8_t u8(std::size_t at) const { return static_cast<std::uint8_t>(data[at]); }

    std::uint32_t le(std::size_t at, int n) const {
        std::uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = v << 8 | u8(at + i);
        return v;
    }

    std::uint32_t be(std::size_t at, int n) const {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 8 | u8(at + i);
        return v;
    }
};

std::optional<ImageFormat> raster_format(std::string_view b) {
    auto starts = [&](std::string_view magic) {
        return b.substr(0, magic.size()) == magic;
    };
    if (starts("\x89PNG\r\n\x1a\n"))
        return ImageFormat::Png;
    if (starts("\xff\xd8\xff"))
        return ImageFormat::Jpeg;
    if (starts("GIF87a") || starts("GIF89a"))
        return ImageFormat::Gif;
    if (starts("RIFF") && b.size() >= 12 && b.substr(8, 4) == "WEBP")
        return ImageFormat::Webp;
    if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)))
        return ImageFormat::Tiff;
    if (starts("BM"))
        return ImageFormat::Bmp;
    return std::nullopt;
}

Result<Size> png_size(Bytes b) {
    // The IHDR chunk comes first: length, "IHDR", width and height (big-endian).
    if (!b.has(8, 16) || b.data.substr(12, 4) != "IHDR")
        return fail("PNG header is missing or truncated");
    return Size{b.be(16, 4), b.be(20, 4)};
}

Result<Size> jpeg_size(Bytes b) {
    // Walk the marker segments after SOI to the first start-of-frame: SOF0-SOF15 except DHT
    // (C4), JPG (C8) and DAC (CC). Its payload is precision, height, width (big-endian).
    std::size_t at = 2;
    while (b.has(at, 1)) {
        // Stray bytes between segments are passed over, as libjpeg (and so the renderer) does:
        // some cameras write them.
        while (b.has(at, 1) && b.u8(at) != 0xFF)
            ++at;
        while (b.has(at, 1) && b.u8(at) == 0xFF)  // a marker may be preceded by fill bytes
            ++at;
        if (!b.has(at, 1))
            break;
        const std::uint8_t marker = b.u8(at++);
        if (marker == 0xD9 || marker == 0xDA)  // end of image, start of scan
            break;
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;  // a stuffed zero (no marker at all), or a marker without a segment
        if (!b.has(at, 2))
            break;
        const std::uint32_t length = b.be(at, 2);  // counts itself, not the marker
        if (length < 2)
            return fail("JPEG segment length is invalid");
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            if (length < 7 || !b.has(at + 2, 5))
                return fail("JPEG frame header is truncated");
            return Size{b.be(at + 5, 2), b.be(at + 3, 2)};
        }
        at += length;
    }
    return fail("JPEG has no frame header");
}

Result<Size> gif_size(Bytes b) {
    // The logical screen descriptor follows the six-byte signature.
    if (!b.has(6, 4))
        return fail("GIF header is truncated");
    return Size{b.le(6, 2), b.le(8, 2)};
}

Result<Size> webp_size(Bytes b) {
    // RIFF container; the first chunk after "WEBP" is VP8 (lossy), VP8L (lossless) or VP8X
    // (extended, which states the canvas size).
    if (!b.has(12, 8))
        return fail("WebP header is truncated");
    const std::string_view chunk = b.data.substr(12, 4);
    if (chunk == "VP8 ") {
        // Frame tag (3 bytes), start code 9D 01 2A, then 14-bit width and height.
        if (!b.has(20, 10) || b.data.substr(23, 3) != "\x9d\x01\x2a")
            return fail("WebP (VP8) frame header is invalid");
        return Size{b.le(26, 2) & 0x3FFF, b.le(28, 2) & 0x3FFF};
    }
    if (chunk == "VP8L") {
        // Signature 0x2F, then width - 1 and height - 1 in 14 bits each.
        if (!b.has(20, 5) || b.u8(20) != 0x2F)
            return fail("WebP (VP8L) header is invalid");
        const std::uint32_t bits = b.le(21, 4);
        return Size{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    if (chunk == "VP8X") {
        // Flags and reserved (4 bytes), then canvas width - 1 and height - 1 in 24 bits each.
        if (!b.has(20, 10))
            return fail("WebP (VP8X) header is truncated");
        return Size{b.le(24, 3) + 1, b.le(27, 3) + 1};
    }
    return fail("WebP has no image chunk");
}

Result<Size> tiff_size(Bytes b) {
    // Byte order, 42, the offset of the first image file directory; its entries are tag,
    // type, count and value (12 bytes each). ImageWidth is tag 256, ImageLength 257, each a
    // SHORT (3) or LONG (4) held in the value field.
    const bool little = b.u8(0) == 'I';
    auto read = [&](std::size_t at, int n) {
        return little ? b.le(at, n) : b.be(at, n);
    };
    if (!b.has(4, 4))
        return fail("TIFF header is truncated");
    const std::size_t ifd = read(4, 4);
    if (!b.has(ifd, 2))
        return fail("TIFF directory is out of range");
    const std::uint32_t entries = read(ifd, 2);
    std::optional<std::uint32_t> width, height;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t at = ifd + 2 + static_cast<std::size_t>(i) * 12;
        if (!b.has(at, 12))
            return fail("TIFF directory is truncated");
        const std::uint32_t tag = read(at, 2);
        const std::uint32_t type = read(at + 2, 2);
        if (tag != 256 && tag != 257)
            continue;
        std::uint32_t value = 0;
        if (type == 3)
            value = read(at + 8, 2);
        else if (type == 4)
            value = read(at + 8, 4);
        else
            return fail("TIFF image size has an unexpected type");
        (tag == 256 ? width : height) = value;
    }
    if (!width || !height)
        return fail("TIFF directory has no image size");
    return Size{*width, *height};
}

Result<Size> bmp_size(Bytes b) {
    // File header (14 bytes), then the DIB header, whose first field is its own size. The
    // 12-byte OS/2 header has 16-bit sides; the others signed 32-bit ones, a negative height
    // meaning rows stored top-down.
    if (!b.has(14, 4))
        return fail("BMP header is truncated");
    const std::uint32_t header = b.le(14, 4);
    if (header == 12) {
        if (!b.has(18, 4))
            return fail("BMP header is truncated");
        return Size{b.le(18, 2), b.le(20, 2)};
    }
    if (header < 40 || !b.has(18, 8))
        return fail("BMP header is invalid");
    const auto width = static_cast<std::int32_t>(b.le(18, 4));
    const auto height = static_cast<std::int32_t>(b.le(22, 4));
    if (width < 0 || height == INT32_MIN)
        return fail("BMP image size is invalid");
    return Size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(std::abs(height))};
}

Result<Size> raster_size(std::string_view bytes, ImageFormat format) {
    const Bytes b{bytes};
    Result<Size> size = [&]() -> Result<Size> {
        switch (format) {
            case ImageFormat::Png:
                return png_size(b);
            case ImageFormat::Jpeg:
                return jpeg_size(b);
            case ImageFormat::Gif:
                return gif_size(b);
            case ImageFormat::Webp:
                return webp_size(b);
            case ImageFormat::Tiff:
                return tiff_size(b);
            case ImageFormat::Bmp:
                return bmp_size(b);
            case ImageFormat::Svg:
                break;
        }
        return fail("unsupported image format");
    }();
    if (size && (size->width == 0 || size->height == 0))
        return fail("image has no pixels");
    return size;
}

// --- Icons -------------------------------------------------------------------------------

struct Candidate {
    std::uint32_t size = 0;
    std::string address;
};

// An unsigned 32-bit decimal number filling the text, with an optional "+".
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The icon candidate one link tag offers, if any.
std::optional<Candidate> candidate(const Attributes& attrs, std::string_view page_url) {
    std::optional<std::string_view> rel = attribute(attrs, "rel");
    std::optional<std::string_view> href = attribute(attrs, "href");
    if (!rel || !href)
        return std::nullopt;
    const std::string_view link = utf8::trim(*href);
    if (link.empty())
        return std::nullopt;
    const std::string rel_text = ascii_lower(utf8::trim(*rel));
    const std::vector<std::string_view> words = utf8::split_white_space(rel_text);
    std::uint32_t size = 0;
    if (std::any_of(words.begin(), words.end(),
                    [](std::string_view w) { return w.substr(0, 16) == "apple-touch-icon"; }))
        size = 180;
    else if (std::find(words.begin(), words.end(), "icon") != words.end())
        size = 32;
    else
        return std::nullopt;
    if (std::find(words.begin(), words.end(), "mask-icon") != words.end())
        return std::nullopt;

    if (std::optional<std::string_view> type = attribute(attrs, "type")) {
        if (utf8::trim(*type).find("svg") != std::string_view::npos)
            return std::nullopt;
    }
    const std::string lower = ascii_lower(link);
    if (ends_with(std::string_view(lower).substr(0, lower.find('?')), ".svg"))
        return std::nullopt;

    if (std::optional<std::string_view> sizes = attribute(attrs, "sizes")) {
        std::optional<std::uint32_t> largest;
        for (std::string_view entry : utf8::split_white_space(utf8::trim(*sizes))) {
            const std::string e = ascii_lower(entry);
            std::optional<std::uint32_t> n = parse_u32(std::string_view(e).substr(0, e.find('x')));
            if (n && (!largest || *n > *largest))
                largest = n;
        }
        if (largest)
            size = *largest;
    }

    std::optional<std::string> address = resolve(page_url, link);
    if (!address)
        return std::nullopt;
    return Candidate{size, std::move(*address)};
}

// The icon links of the site's home page, largest first (document order among equals). A
// home page that cannot be had gives none.
std::vector<Candidate> page_candidates(const url::Url& site) {
    std::vector<Candidate> found;
    auto home = url::parse("/", &site);
    if (!home)
        return found;
    Result<Download> page = get(std::string(home->href()));
    if (!page)
        return found;
    const std::string html = utf8::decode_lossy(page->body);
    for (const Attributes& attrs : link_tags(html)) {
        std::optional<Candidate> c = candidate(attrs, page->url);
        if (!c)
            continue;
        const bool known = std::any_of(found.begin(), found.end(),
                                       [&](const Candidate& f) { return f.address == c->address; });
        if (!known)
            found.push_back(std::move(*c));
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate& a, const Candidate& b) { return a.size > b.size; });
    return found;
}

// The reader's allocation limit bounds an icon's pixels (counted at 32 bits each, the form the
// scaler works in), but the scaler's buffers grow with each side, by about 150 bytes per source
// column: a strip of 10,000,000 × 1 pixels, a few KiB as a file and within the limit, would
// take gigabytes. No icon is that long; sides are kept within 65,535 pixels.
constexpr int kMaxIconSide = 65535;
constexpr int kMaxIconEntries = 32;

bool too_large(QSize size) {
    return size.width() > kMaxIconSide || size.height() > kMaxIconSide;
}

Result<QImage> decode_icon(std::string_view bytes) {
    // Qt reads the bytes in place; `data` does not own them and dies before they do.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Vector images would be rendered at whatever size they claim; icons are raster only.
    const QByteArray format = reader.format();
    if (format.isEmpty() || format.startsWith("svg"))
        return fail("not an image (Unsupported image format)");

    // Only icon files hold alternatives worth comparing (other frames of an animation are the
    // size of the first): take the largest image that decodes. Real icon files hold a handful;
    // the directory may list 65,535, all pointing at one slow image, so only the first
    // kMaxIconEntries are looked at.
    const bool alternatives = format == "ico" || format == "cur";
    const int count = alternatives ? std::clamp(reader.imageCount(), 1, kMaxIconEntries) : 1;
    QImage best;
    QString error;  // the first failure, reported when nothing decodes
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        // The declared size spares decoding what would be refused; the decoded one decides.
        QImage image;
        QString why = QStringLiteral("Image is too large");
        if (const QSize declared = reader.size(); !declared.isValid() || !too_large(declared)) {
            image = reader.read();
            if (image.isNull())
                why = reader.errorString();
            else if (too_large(image.size()))
                image = QImage();
        }
        if (image.isNull()) {
            if (error.isEmpty())
                error = why;
            continue;
        }
        if (best.isNull() ||
            qint64(image.width()) * image.height() > qint64(best.width()) * best.height())
            best = std::move(image);
    }
    if (best.isNull())
        return fail("not an image (" + error.toStdString() + ")");
    return best;
}

}  // namespace

std::optional<SvgSize> svg_size(std::string_view document) {
    const std::string head =
        ascii_lower(utf8::decode_lossy(document.substr(0, std::min(document.size(), kSniffBytes))));
    const std::size_t svg = head.find("<svg");
    if (svg == std::string::npos)
        return std::nullopt;
    const std::size_t start = svg + 4;
    std::size_t end = head.find('>', start);
    if (end == std::string::npos)
        end = head.size();
    const Attributes attrs = attributes(std::string_view(head).substr(start, end - start));

    std::optional<double> width = svg_length(attribute(attrs, "width"));
    std::optional<double> height = svg_length(attribute(attrs, "height"));
    if (width && height)
        return SvgSize{static_cast<float>(*width), static_cast<float>(*height)};

    if (std::optional<std::string_view> view_box = attribute(attrs, "viewbox")) {
        std::vector<double> numbers;
        bool finite = true;
        std::size_t pos = 0;
        while (pos <= view_box->size()) {
            std::size_t next = view_box->find_first_of(" ,", pos);
            if (next == std::string_view::npos)
                next = view_box->size();
            if (std::optional<double> n =
                    parse_number(utf8::trim(view_box->substr(pos, next - pos)))) {
                numbers.push_back(*n);
                finite = finite && std::isfinite(*n);
            }
            pos = next + 1;
        }
        if (finite && numbers.size() == 4 && usable_side(numbers[2]) && usable_side(numbers[3]))
            return SvgSize{static_cast<float>(numbers[2]), static_cast<float>(numbers[3])};
    }
    return SvgSize{};
}

Result<std::string> icon_png(std::string_view bytes) {
    Result<QImage> decoded = decode_icon(bytes);
    if (!decoded)
        return tl::unexpected(decoded.error());
    QImage icon = std::move(*decoded);
    if (icon.width() > kIconSide || icon.height() > kIconSide) {
        // Fit within 64×64, keeping the aspect ratio; a side never rounds down to nothing.
        const double ratio = std::min(static_cast<double>(kIconSide) / icon.width(),
                                      static_cast<double>(kIconSide) / icon.height());
        const int width = std::max(1, static_cast<int>(std::lround(icon.width() * ratio)));
        const int height = std::max(1, static_cast<int>(std::lround(icon.height() * ratio)));
        icon = lanczos3(icon, width, height);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(icon))
        return fail(writer.errorString().toStdString());
    return std::string(png.constData(), static_cast<std::size_t>(png.size()));
}

Result<std::string> favicon(std::string_view site) {
    auto site_url = url::parse(site);
    if (!site_url)
        return fail(std::string(url::describe(site_url.error())));

    std::vector<Candidate> candidates = page_candidates(*site_url);
    auto fallback = url::parse("/favicon.ico", &*site_url);
    if (!fallback)
        return fail(std::string(url::describe(fallback.error())));
    const std::string_view ico = fallback->href();
    if (std::none_of(candidates.begin(), candidates.end(),
                     [&](const Candidate& c) { return c.address == ico; }))
        candidates.push_back(Candidate{0, std::string(ico)});

    Error last{"no icon found"};
    for (const Candidate& c : candidates) {
        Result<Download> download = get(c.address);
        if (!download) {
            last = download.error();
            continue;
        }
        Result<std::string> png = icon_png(download->body);
        if (png)
            return png;
        last = png.error();
    }
    return tl::unexpected(last);
}

std::string icon_site(std::string_view site) {
    auto site_url = url::parse(site);
    if (!site_url)
        return std::string(site);
    auto home = url::parse("/", &*site_url);
    return std::string(home ? home->href() : site_url->href());
}

Result<FetchedImage> image(const std::string& address) {
    Result<Download> download = get(address);
    if (!download)
        return tl::unexpected(download.error());
    std::string& body = download->body;
    // A raster signature first: a PNG or JPEG may carry "<svg" in its metadata (XMP).
    std::optional<ImageFormat> format = raster_format(body);
    if (!format) {
        if (std::optional<SvgSize> size = svg_size(body))
            return FetchedImage{std::move(body), size->width, size->height, ImageFormat::Svg};
        return fail("unsupported image format");
    }
    Result<Size> size = raster_size(body, *format);
    if (!size)
        return tl::unexpected(size.error());
    return FetchedImage{std::move(body), static_cast<float>(size->width),
                        static_cast<float>(size->height), *format};
}

}  // namespace vantrel::fetch
