// Site icons and article images.
//
// `favicon` finds a site's icon (from the home page's link tags, then /favicon.ico), decodes it
// with Qt's image readers and returns it as PNG, reduced with our Lanczos-3 filter to fit
// 64×64 when larger. `image` downloads an article image and reports its format and pixel size
// without decoding it: SVG sizes come from the root tag's attributes, raster sizes from the
// file's header, read here for the six formats the reading pane draws (PNG, JPEG, GIF, WebP,
// TIFF, BMP). Both are blocking and keep no state, so they run on any background thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vantrel/base/result.h"

namespace vantrel::fetch {

// How the bytes of an image must be read; the order is fixed (0 to 6).
enum class ImageFormat : std::uint8_t { Png, Jpeg, Webp, Gif, Svg, Bmp, Tiff };

// A downloaded image: the body unchanged, its size in pixels (0 × 0 for an SVG that states no
// usable size) and its format.
struct FetchedImage {
    std::string bytes;
    float width = 0;
    float height = 0;
    ImageFormat format = ImageFormat::Png;
};

// The PNG bytes of the site's icon, at most 64×64 pixels. Candidates, tried in turn until one
// decodes: the home page's icon links, largest declared size first (apple-touch-icon counts
// as 180, a plain icon as 32; SVG and mask icons are skipped), then /favicon.ico. Fails with
// the URL parser's description when the site address does not parse, else with the last
// candidate's failure: the download's error, "not an image ({reason})", or "no icon found".
[[nodiscard]] Result<std::string> favicon(std::string_view site);

// The site whose icon `favicon(site)` finds: the home page it starts from ("/" resolved against
// the address, serialised), which alone decides what it asks for. Site addresses with the same
// home page (scheme, host and port, and the user and password when the address names them)
// have the same icon, and `favicon` of this gives what `favicon(site)` gives. An address that
// does not parse, or has no home page, is its own site.
std::string icon_site(std::string_view site);

// Downloads an image and reads its format and size. A body that starts with the signature of
// one of the six raster formats is that format; else one whose first 1,024 bytes hold "<svg"
// (in any case) is an SVG; else "unsupported image format". Fails with the download's error, or
// with a description of what is wrong with a raster header.
[[nodiscard]] Result<FetchedImage> image(const std::string& address);

// The width and height an SVG states on its root tag, found in the first 1,024 bytes of the
// document: the width and height attributes (a trailing "px" allowed), else the viewBox's last
// two numbers, else 0 × 0. A value that is not a finite number in (0, 100000] counts as not
// given. Nothing when those bytes hold no "<svg".
struct SvgSize {
    float width = 0;
    float height = 0;
};

std::optional<SvgSize> svg_size(std::string_view document);

// Decodes an icon (an ICO gives its largest image) within Qt's allocation limit, shrinks it to
// fit 64×64 if larger and encodes it as PNG. Fails with "not an image ({reason})" or with the
// PNG writer's description.
[[nodiscard]] Result<std::string> icon_png(std::string_view bytes);

}  // namespace vantrel::fetch
