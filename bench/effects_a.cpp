// Time of each effect of group A on one real-looking 240 x 320 frame, and at any size on a
// real-looking 4000 x 3000 photo (12 megapixels; the figure per pixel is the counter).
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>
#include "core/picture.h"
#include "effects/emboss.h"
#include "effects/gemboss.h"
#include "effects/negative.h"
#include "effects/outline.h"
#include "effects/pixel_ops.h"
#include "effects/sketch.h"
#include "effects/tawny.h"
#include "effects/watery.h"

namespace {

uint8_t clampByte(int v) {
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// A stand-in for a photograph: a sky gradient, a sunlit disc, a striped wall and a dark doorway
// with hard edges, a textured ground, and sensor noise everywhere. The scene is laid out in frame
// coordinates (x, y) and stretched over the picture; the noise is per pixel.
void drawBenchPicture(const PictureRef& picture) {
    uint32_t state = 12345;
    for (int v = 0; v < picture.height; ++v)
        for (int u = 0; u < picture.width; ++u) {
            const int x = int(int64_t(u) * FRAME_WIDTH / picture.width), y = int(int64_t(v) * FRAME_HEIGHT / picture.height);
            int b = 230 - y / 2, g = 170 - y / 3, r = 120 - y / 4;  // sky
            int dx = x - 170, dy = y - 60;
            if (dx * dx + dy * dy < 30 * 30) { b = 200; g = 240; r = 250; }
            if (y > 120 && x > 20 && x < 200) {  // wall with stripes of shading
                int shade = int(40 * std::sin(x * 0.3) + 30 * std::sin(y * 0.11));
                b = 90 + shade; g = 110 + shade; r = 150 + shade;
            }
            if (y > 180 && y < 260 && x > 80 && x < 130) { b = 25; g = 20; r = 30; }  // doorway
            if (y >= 260) {  // ground
                int grain = int(25 * std::sin(x * 1.7 + y * 0.9) * std::cos(y * 0.5));
                b = 60 + grain; g = 95 + grain; r = 70 + grain / 2;
            }
            state = state * 1664525u + 1013904223u;
            int noise = int((state >> 8) % 17) - 8;
            uint8_t* p = pixelAt(picture, u, v);
            p[0] = clampByte(b + noise);
            p[1] = clampByte(g + noise);
            p[2] = clampByte(r - noise);
        }
}

const PictureBuffer& benchFrame() {
    static std::unique_ptr<PictureBuffer> frame = [] {
        auto picture = std::make_unique<PictureBuffer>();
        drawBenchPicture(frameRef(*picture));
        return picture;
    }();
    return *frame;
}

constexpr int PHOTO_WIDTH = 4000, PHOTO_HEIGHT = 3000;

const PictureRef& benchPhoto() {
    static std::vector<uint8_t> bytes(size_t(3) * PHOTO_WIDTH * PHOTO_HEIGHT);
    static const PictureRef photo = [] {
        PictureRef picture = {bytes.data(), PHOTO_WIDTH, PHOTO_HEIGHT};
        drawBenchPicture(picture);
        return picture;
    }();
    return photo;
}

// Wall-clock time, since the rows are split over the processors ("per_pixel" is that time over
// the photo's pixels); the CPU time is that of all the processors together.
template <void (*EffectAt)(const PictureRef&, const PictureRef&)>
void runEffectAt(benchmark::State& state) {
    const PictureRef& source = benchPhoto();
    std::vector<uint8_t> shownBytes(byteCountOf(source));
    const PictureRef shown = {shownBytes.data(), source.width, source.height};
    for (auto _ : state) {
        EffectAt(source, shown);
        benchmark::DoNotOptimize(shown.bytes);
        benchmark::ClobberMemory();
    }
    state.counters["per_pixel"] = benchmark::Counter(double(source.width) * source.height,
                                                     benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <void (*Effect)(const PictureBuffer&, PictureBuffer&)>
void runEffect(benchmark::State& state) {
    const PictureBuffer& source = benchFrame();
    auto shown = std::make_unique<PictureBuffer>();
    for (auto _ : state) {
        Effect(source, *shown);
        benchmark::DoNotOptimize(shown->bytes);
        benchmark::ClobberMemory();
    }
}

// Watery on a processor without the 512-bit instructions (the 256-bit build), or without either
// (the plain build); the machine's own best build is the plain "Watery".
void runWateryBuild(benchmark::State& state, bool wide) {
    allowWidestWateryRoute(false);
    allowWideEffectRoute(wide);
    runEffect<wateryEffect>(state);
    allowWideEffectRoute(true);
    allowWidestWateryRoute(true);
}

}  // namespace

BENCHMARK(runEffect<negativeEffect>)->Name("Negative")->Unit(benchmark::kMillisecond);
BENCHMARK(runEffect<tawnyEffect>)->Name("Tawny")->Unit(benchmark::kMillisecond);
BENCHMARK(runEffect<sketchEffect>)->Name("Sketch")->Unit(benchmark::kMillisecond);
BENCHMARK(runEffect<outlineEffect>)->Name("Outline")->Unit(benchmark::kMillisecond);
BENCHMARK(runEffect<wateryEffect>)->Name("Watery")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runWateryBuild, Build256, true)->Name("WateryBuild/256-bit")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runWateryBuild, BuildPlain, false)->Name("WateryBuild/plain")->Unit(benchmark::kMillisecond);
BENCHMARK(runEffect<embossEffect>)->Name("Emboss")->Unit(benchmark::kMillisecond);
BENCHMARK(runEffect<gembossEffect>)->Name("Gemboss")->Unit(benchmark::kMillisecond);

BENCHMARK(runEffectAt<negativeEffectAt>)->Name("NegativeAt/4000x3000")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(runEffectAt<tawnyEffectAt>)->Name("TawnyAt/4000x3000")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(runEffectAt<sketchEffectAt>)->Name("SketchAt/4000x3000")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(runEffectAt<outlineEffectAt>)->Name("OutlineAt/4000x3000")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(runEffectAt<embossEffectAt>)->Name("EmbossAt/4000x3000")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(runEffectAt<gembossEffectAt>)->Name("GembossAt/4000x3000")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(runEffectAt<wateryEffectAt>)->Name("WateryAt/4000x3000")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
