// Down-scaling with a Lanczos filter of window 3, our own: site icons are reduced with it
// before they are stored.
//
// The filter is separable (a horizontal pass, then a vertical one) and works on premultiplied
// alpha, so transparent pixels lend no colour to their neighbours. Near the borders the taps
// that fall outside the image are dropped and the remaining weights renormalised, so an image
// of one colour stays exactly that colour up to its edges. Results are clamped to valid
// premultiplied pixels (the filter's negative lobes can overshoot).
#pragma once

#include <QImage>

namespace vantrel::fetch {

// The image scaled to width×height, never up: each side is clamped to [1, the image's side],
// so a request larger than the image leaves that side as it is. The result has the format
// QImage::Format_ARGB32_Premultiplied; a null image gives a null image.
QImage lanczos3(const QImage& image, int width, int height);

namespace detail {
// lanczos3 without processor-specific code; the results are the same. For tests.
QImage lanczos3_portable(const QImage& image, int width, int height);
}  // namespace detail

}  // namespace vantrel::fetch
