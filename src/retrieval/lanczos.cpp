// Separable Lanczos-3 resampling. For an output pixel o of a side scaled from `in` to `out`
// pixels (out <= in), the centre in source coordinates is c = (o + 0.5) * in / out; the kernel
// is stretched by s = in / out so that it low-passes for the smaller grid, and source pixel i
// weighs L((i + 0.5 - c) / s) with L(x) = sinc(x) * sinc(x / 3) for |x| < 3, else 0. Weights of
// each output are normalised to sum to 1 over the source pixels that exist.
//
// The vertical pass runs first, over whole rows of bytes (long contiguous loops the compiler
// vectorises), so the horizontal pass only has the output's rows left to reduce.
#include "retrieval/lanczos.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>
#include <vector>

namespace vantrel::fetch {
namespace {

constexpr int kWindow = 3;
constexpr int kSamples = 1024;  // kernel samples per unit of x

// L(x) for x in [0, 3], sampled kSamples times per unit, built once. Linear interpolation
// between samples is within 2e-6 of the exact kernel, far below what 8-bit output can show, and
// saves the two sines per tap that otherwise dominate the cost for small images.
const std::array<float, kWindow * kSamples + 2>& kernel() {
    static const auto table = [] {
        std::array<float, kWindow * kSamples + 2> t{};
        for (std::size_t i = 0; i < t.size(); ++i) {
            const double x = static_cast<double>(i) / kSamples;
            if (x == 0.0) {
                t[i] = 1.0f;
            } else if (x < kWindow) {
                const double px = std::numbers::pi * x;
                t[i] =
                    static_cast<float>(kWindow * std::sin(px) * std::sin(px / kWindow) / (px * px));
            }
        }
        return t;
    }();
    return table;
}

double lanczos(double x) {
    x = std::abs(x) * kSamples;
    if (x >= kWindow * kSamples)
        return 0.0;
    const auto i = static_cast<std::size_t>(x);
    const double f = x - static_cast<double>(i);
    const auto& t = kernel();
    return t[i] + f * (t[i + 1] - t[i]);
}

// The taps of every output pixel along one side: output o reads `count[o]` source pixels from
// `first[o]`, with the weights at `weights[o * stride]`.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;
    int stride = 0;
};

Taps taps(int in, int out) {
    Taps t;
    const double scale = static_cast<double>(in) / out;
    const double support = kWindow * scale;
    t.stride = static_cast<int>(std::ceil(2 * support)) + 3;
    t.first.resize(out);
    t.count.resize(out);
    t.weights.assign(static_cast<std::size_t>(out) * t.stride, 0.0f);
    std::vector<double> w(t.stride);
    for (int o = 0; o < out; ++o) {
        const double centre = (o + 0.5) * scale;
        int lo = std::max(0, static_cast<int>(std::floor(centre - support)));
        const int hi = std::min(in - 1, static_cast<int>(std::ceil(centre + support)));
        int n = 0;
        for (int i = lo; i <= hi && n < t.stride; ++i)
            w[n++] = lanczos((i + 0.5 - centre) / scale);
        // Pixels at exactly the window's edge weigh nothing: leave them out.
        int skip = 0;
        while (skip < n && w[skip] == 0.0)
            ++skip;
        while (n > skip && w[n - 1] == 0.0)
            --n;
        double sum = 0.0;
        for (int k = skip; k < n; ++k)
            sum += w[k];
        t.first[o] = lo + skip;
        t.count[o] = n - skip;
        float* dst = &t.weights[static_cast<std::size_t>(o) * t.stride];
        for (int k = skip; k < n; ++k)
            dst[k - skip] = static_cast<float>(w[k] / sum);
    }
    return t;
}

// Byte offset of alpha inside a 32-bit ARGB pixel in memory.
constexpr int kAlpha = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 3 : 0;

// out = the weighted sum of `count` rows of n bytes, as floats. Four rows per sweep keep `out`
// in registers for longer. On x86-64 an AVX2 copy is chosen at load time where the processor
// has it: this loop is nearly all of the work.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void vertical(const uchar* const* rows, const float* w, int count, int n, float* __restrict out) {
    std::fill(out, out + n, 0.0f);
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        const uchar* __restrict r0 = rows[k];
        const uchar* __restrict r1 = rows[k + 1];
        const uchar* __restrict r2 = rows[k + 2];
        const uchar* __restrict r3 = rows[k + 3];
        const float w0 = w[k], w1 = w[k + 1], w2 = w[k + 2], w3 = w[k + 3];
        for (int i = 0; i < n; ++i) {
            out[i] += w0 * static_cast<float>(r0[i]) + w1 * static_cast<float>(r1[i]) +
                      w2 * static_cast<float>(r2[i]) + w3 * static_cast<float>(r3[i]);
        }
    }
    for (; k < count; ++k) {
        const uchar* __restrict r = rows[k];
        const float wk = w[k];
        for (int i = 0; i < n; ++i)
            out[i] += wk * static_cast<float>(r[i]);
    }
}

// Four and eight floats in vector registers (GCC and Clang vector extensions; without AVX an
// eight-float operation becomes two four-float ones).
using Float4 = float __attribute__((vector_size(16)));
using Float8 = float __attribute__((vector_size(32)));

// One output row of the horizontal pass over a row of four-float pixels, rounded, clamped to
// a valid premultiplied pixel (no colour above alpha) and stored as bytes. `weights4` holds
// each weight four times, once per channel, so two taps are one eight-float multiply-add.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void horizontal(const float* row, const Taps& t, const float* weights4, int width, uchar* out) {
    for (int o = 0; o < width; ++o) {
        const float* w = weights4 + static_cast<std::size_t>(o) * t.stride * 4;
        const float* p = row + static_cast<std::size_t>(t.first[o]) * 4;
        const int m = t.count[o] * 4;
        Float8 acc8 = {};
        int j = 0;
        for (; j + 8 <= m; j += 8) {
            Float8 wj, pj;
            std::memcpy(&wj, w + j, sizeof wj);
            std::memcpy(&pj, p + j, sizeof pj);
            acc8 += wj * pj;
        }
        Float4 acc = {acc8[0] + acc8[4], acc8[1] + acc8[5], acc8[2] + acc8[6], acc8[3] + acc8[7]};
        if (j < m) {
            Float4 wj, pj;
            std::memcpy(&wj, w + j, sizeof wj);
            std::memcpy(&pj, p + j, sizeof pj);
            acc += wj * pj;
        }
        // Clamped first, so adding one half and truncating rounds to nearest.
        const float alpha = std::clamp(acc[kAlpha], 0.0f, 255.0f);
        for (int c = 0; c < 4; ++c)
            out[o * 4 + c] = static_cast<uchar>(std::clamp(acc[c], 0.0f, alpha) + 0.5f);
    }
}

}  // namespace

QImage lanczos3(const QImage& image, int width, int height) {
    if (image.isNull())
        return QImage();
    // RGB32 is laid out as ARGB32_Premultiplied with an opaque alpha, so it is read as is.
    const QImage src = image.format() == QImage::Format_RGB32
                           ? image
                           : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int sw = src.width();
    const int sh = src.height();
    const int dw = std::clamp(width, 1, sw);
    const int dh = std::clamp(height, 1, sh);
    if (dw == sw && dh == sh)
        return src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage dst(dw, dh, QImage::Format_ARGB32_Premultiplied);
    if (dst.isNull())
        return QImage();

    const Taps v = taps(sh, dh);
    const Taps h = taps(sw, dw);
    const int n = sw * 4;
    std::vector<float> weights4(h.weights.size() * 4);
    for (std::size_t i = 0; i < h.weights.size(); ++i)
        std::fill_n(&weights4[i * 4], 4, h.weights[i]);
    std::vector<const uchar*> rows(v.stride);
    std::vector<float> mid(n);
    for (int o = 0; o < dh; ++o) {
        for (int k = 0; k < v.count[o]; ++k)
            rows[k] = src.constScanLine(v.first[o] + k);
        vertical(rows.data(), &v.weights[static_cast<std::size_t>(o) * v.stride], v.count[o], n,
                 mid.data());
        horizontal(mid.data(), h, weights4.data(), dw, dst.scanLine(o));
    }
    return dst;
}

}  // namespace vantrel::fetch
