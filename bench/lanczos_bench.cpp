// Down-scaling a 512×512 picture to 64×64, as a large site icon is reduced before it is stored:
// our Lanczos-3 filter beside Qt's own smooth scaling of the same image in the same run.
#include <cstdint>

#include <benchmark/benchmark.h>

#include <QImage>

#include "retrieval/lanczos.h"

namespace {

// A fixed picture with smooth areas, hard edges, noise and some transparency.
QImage picture() {
    QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
    std::uint32_t seed = 12345;
    for (int y = 0; y < 512; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < 512; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>(seed >> 27);
            const int alpha = ((x / 64 + y / 64) % 3 == 0) ? 128 : 255;
            line[x] = qPremultiply(
                qRgba((x + noise) & 0xFF, (y * 2) & 0xFF, ((x ^ y) & 0x40) ? 230 : 20, alpha));
        }
    }
    return image;
}

void BM_Lanczos3_512_to_64(benchmark::State& state) {
    const QImage image = picture();
    for (auto _ : state) {
        QImage out = vantrel::fetch::lanczos3(image, 64, 64);
        benchmark::DoNotOptimize(out.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}

// Wall-clock time for both: Qt spreads the smooth scaling of a large image over its global
// thread pool, so its CPU time on the calling thread would flatter it.
BENCHMARK(BM_Lanczos3_512_to_64)->UseRealTime();

void BM_QtSmooth_512_to_64(benchmark::State& state) {
    const QImage image = picture();
    for (auto _ : state) {
        QImage out = image.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(out.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_QtSmooth_512_to_64)->UseRealTime();

}  // namespace
