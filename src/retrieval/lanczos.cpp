// Separable Lanczos-3 resampling. For an output pixel o of a side scaled from `in` to `out`
// pixels (out <= in), the centre in source coordinates is c = (o + 0.5) * in / out; the kernel
// is stretched by s = in / out so that it low-passes for the smaller grid, and source pixel i
// weighs L((i + 0.5 - c) / s) with L(x) = sinc(x) * sinc(x / 3) for |x| < 3, else 0. Weights of
// each output are normalised to sum to 1 over the source pixels that exist.
//
// The vertical pass runs first, over whole rows of bytes, so the horizontal pass only has the
// output's rows left to reduce. It works in fixed point (weights in 1/16384ths, sums in 32-bit
// integers), which lets the AVX2 version multiply and add two rows in one instruction and gives
// the same results on every processor; rounding a weight moves a result by at most 1/128 of a
// level per tap. The horizontal pass works in floats.
#include "retrieval/lanczos.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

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

// Vertical weights in 1/16384ths (kOne): a byte times a weight, and the sum of a whole column
// of them, fit easily in 32 bits, and a weight (at most a little over 1) in 16. The weights of
// each output are rounded so that they still sum to exactly kOne, which keeps flat areas exact.
constexpr int kShift = 14;
constexpr int kOne = 1 << kShift;

std::vector<std::int16_t> fixed_weights(const Taps& t) {
    std::vector<std::int16_t> out(t.weights.size(), 0);
    for (std::size_t o = 0; o < t.first.size(); ++o) {
        const std::size_t base = o * static_cast<std::size_t>(t.stride);
        int sum = 0;
        int centre = 0;
        for (int k = 0; k < t.count[o]; ++k) {
            const int q = static_cast<int>(std::lround(t.weights[base + k] * kOne));
            out[base + k] = static_cast<std::int16_t>(q);
            sum += q;
            if (std::abs(q) > std::abs(out[base + centre]))
                centre = k;
        }
        out[base + centre] = static_cast<std::int16_t>(out[base + centre] + (kOne - sum));
    }
    return out;
}

// out[i] = the sum over k of w[k] * rows[k][i], for i < n. The plain version; the compiler
// vectorises the inner loop.
void vertical_plain(const uchar* const* rows, const std::int16_t* w, int count, int n,
                    std::int32_t* __restrict out) {
    std::fill(out, out + n, 0);
    for (int k = 0; k < count; ++k) {
        const uchar* __restrict r = rows[k];
        const std::int32_t wk = w[k];
        for (int i = 0; i < n; ++i)
            out[i] += wk * r[i];
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same with AVX2, on 64 bytes of every row at a time: a whole cache line of each row is
// used as soon as it is loaded (rows a power of two apart compete for the same cache sets, so
// a line read in smaller pieces would be fetched again). Two rows go together: their bytes are
// interleaved and widened to 16 bits, and one multiply-add (vpmaddwd) gives
// r0[i] * w0 + r1[i] * w1 for eight i. The sums stay in registers across all rows. The results
// are identical to `vertical_plain`.
__attribute__((target("avx2"))) void vertical_avx2(const uchar* const* rows, const std::int16_t* w,
                                                   int count, int n, std::int32_t* __restrict out) {
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 64 <= n; i += 64) {
        __m256i sums[8];
        for (__m256i& sum : sums)
            sum = _mm256_setzero_si256();
        for (int k = 0; k < count; k += 2) {
            const bool pair = k + 1 < count;
            const auto w0 = static_cast<std::uint16_t>(w[k]);
            const auto w1 = static_cast<std::uint16_t>(pair ? w[k + 1] : 0);
            const __m256i weights =
                _mm256_set1_epi32(static_cast<int>(w0 | std::uint32_t{w1} << 16));
            const uchar* r0 = rows[k] + i;
            const uchar* r1 = pair ? rows[k + 1] + i : nullptr;
            for (int j = 0; j < 4; ++j) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 16 * j));
                const __m128i b =
                    pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 16 * j)) : zero;
                sums[2 * j] = _mm256_add_epi32(
                    sums[2 * j],
                    _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(a, b)), weights));
                sums[2 * j + 1] = _mm256_add_epi32(
                    sums[2 * j + 1],
                    _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpackhi_epi8(a, b)), weights));
            }
        }
        for (int j = 0; j < 8; ++j)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 8 * j), sums[j]);
    }
    for (; i < n; ++i) {
        std::int32_t sum = 0;
        for (int k = 0; k < count; ++k)
            sum += std::int32_t{w[k]} * rows[k][i];
        out[i] = sum;
    }
}

#endif

using Vertical = void (*)(const uchar* const*, const std::int16_t*, int, int, std::int32_t*);

// The fastest vertical pass this processor runs.
Vertical best_vertical() {
    static const Vertical chosen = [] {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2"))
            return &vertical_avx2;
#endif
        return &vertical_plain;
    }();
    return chosen;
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

QImage scale(const QImage& image, int width, int height, Vertical vertical) {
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
    const std::vector<std::int16_t> vertical_weights = fixed_weights(v);
    std::vector<const uchar*> rows(v.stride);
    std::vector<std::int32_t> sums(n);
    std::vector<float> mid(n);
    for (int o = 0; o < dh; ++o) {
        for (int k = 0; k < v.count[o]; ++k)
            rows[k] = src.constScanLine(v.first[o] + k);
        vertical(rows.data(), &vertical_weights[static_cast<std::size_t>(o) * v.stride], v.count[o],
                 n, sums.data());
        for (int i = 0; i < n; ++i)
            mid[i] = static_cast<float>(sums[i]) * (1.0f / kOne);
        horizontal(mid.data(), h, weights4.data(), dw, dst.scanLine(o));
    }
    return dst;
}

}  // namespace

QImage lanczos3(const QImage& image, int width, int height) {
    return scale(image, width, height, best_vertical());
}

namespace detail {
QImage lanczos3_portable(const QImage& image, int width, int height) {
    return scale(image, width, height, &vertical_plain);
}
}  // namespace detail

}  // namespace vantrel::fetch
