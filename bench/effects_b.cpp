// Speed of Wriggly, Canvas, Olify, Rolly-Polly and the pinch warp on a photograph-like frame.
#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include "core/picture.h"
#include "effects/canvas.h"
#include "effects/olify.h"
#include "effects/pinch_warp.h"
#include "effects/rolly_polly.h"
#include "effects/wriggly.h"

namespace {

uint8_t clampByte(int v) {
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Smooth gradients, a sky-like band, hard-edged shapes and sensor noise, the same every run.
std::unique_ptr<PictureBuffer> photoLikeFrame() {
    auto picture = std::make_unique<PictureBuffer>();
    uint32_t state = 12345;
    for (int y = 0; y < FRAME_HEIGHT; y++)
        for (int x = 0; x < FRAME_WIDTH; x++) {
            int b = 60 + x * 150 / FRAME_WIDTH, g = 40 + y * 180 / FRAME_HEIGHT, r = 200 - (x + y) / 4;
            if (y < 90) b = 230 - y, g = 180 - y / 2, r = 120 + y / 3;  // sky
            int dx = x - 150, dy = y - 190;
            if (dx * dx + 2 * dy * dy < 55 * 55) b = 30, g = 90 + dx / 2, r = 210;  // a round object
            if (x > 20 && x < 70 && y > 120 && y < 300) b = 25, g = 60 + y / 8, r = 35;  // a dark post
            if ((x + 2 * y) % 37 < 2) b += 40, g += 40, r += 40;                      // fine texture lines
            state = state * 1664525u + 1013904223u;
            int noise = int((state >> 24) % 13) - 6;
            uint8_t* p = pixelAt(*picture, x, y);
            p[0] = clampByte(b + noise), p[1] = clampByte(g + noise / 2), p[2] = clampByte(r - noise);
        }
    return picture;
}

template <void (*Effect)(const PictureBuffer&, PictureBuffer&)>
void benchEffect(benchmark::State& state) {
    auto source = photoLikeFrame();
    auto shown = std::make_unique<PictureBuffer>();
    for (auto _ : state) {
        Effect(*source, *shown);
        benchmark::DoNotOptimize(shown->bytes);
        benchmark::ClobberMemory();
    }
}

void benchPinchWarp(benchmark::State& state) {
    auto source = photoLikeFrame();
    auto shown = std::make_unique<PictureBuffer>();
    const int tapX = int(state.range(0)), tapY = int(state.range(1));
    for (auto _ : state) {
        pinchWarp(*source, *shown, tapX, tapY);
        benchmark::DoNotOptimize(shown->bytes);
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(benchEffect<wrigglyEffect>)->Name("Wriggly")->Unit(benchmark::kMillisecond);
BENCHMARK(benchEffect<canvasEffect>)->Name("Canvas")->Unit(benchmark::kMillisecond);
BENCHMARK(benchEffect<olifyEffect>)->Name("Olify")->Unit(benchmark::kMillisecond);
BENCHMARK(benchEffect<rollyPollyEffect>)->Name("RollyPolly")->Unit(benchmark::kMillisecond);
// In the middle of the frame, and where the warp straddles four tiles.
BENCHMARK(benchPinchWarp)->Name("PinchWarp")->Args({120, 160})->Args({128, 128})->Unit(benchmark::kMillisecond);
