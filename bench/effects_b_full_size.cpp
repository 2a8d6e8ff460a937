// Speed of Canvas, Olify, Rolly-Polly and Wriggly on a photograph-like picture of 4000 x 3000
// (12 megapixels), the size of a phone photo, with the rows split over the processors.
#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>
#include "core/picture.h"
#include "effects/canvas.h"
#include "effects/olify.h"
#include "effects/rolly_polly.h"
#include "effects/wriggly.h"

namespace {

constexpr int WIDTH = 4000;
constexpr int HEIGHT = 3000;

uint8_t clampByte(int v) {
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Smooth gradients, a sky-like band, a round object, fine texture lines and sensor noise.
std::vector<uint8_t> photoLikeBytes() {
    std::vector<uint8_t> bytes(size_t(3) * WIDTH * HEIGHT);
    uint32_t state = 12345;
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++) {
            int b = 60 + x * 150 / WIDTH, g = 40 + y * 180 / HEIGHT, r = 200 - (x + y) / 60;
            if (y < HEIGHT / 4) b = 230 - y / 16, g = 180 - y / 32, r = 120 + y / 48;  // sky
            int dx = x - WIDTH * 5 / 8, dy = y - HEIGHT * 3 / 5;
            if (dx * dx + 2 * dy * dy < (WIDTH / 4) * (WIDTH / 4)) b = 30, g = 90 + dx / 32, r = 210;  // a round object
            if ((x + 2 * y) % 37 < 2) b += 40, g += 40, r += 40;                                         // fine texture lines
            state = state * 1664525u + 1013904223u;
            int noise = int((state >> 24) % 13) - 6;
            uint8_t* p = bytes.data() + 3 * (size_t(y) * WIDTH + x);
            p[0] = clampByte(b + noise), p[1] = clampByte(g + noise / 2), p[2] = clampByte(r - noise);
        }
    return bytes;
}

template <void (*Effect)(const PictureRef&, const PictureRef&)>
void benchFullSize(benchmark::State& state) {
    std::vector<uint8_t> source = photoLikeBytes(), shown(source.size());
    const PictureRef from = {source.data(), WIDTH, HEIGHT}, to = {shown.data(), WIDTH, HEIGHT};
    for (auto _ : state) {
        Effect(from, to);
        benchmark::DoNotOptimize(shown.data());
        benchmark::ClobberMemory();
    }
    // Seconds a pixel, printed with its prefix: 20.5n is 20.5 ns a pixel.
    state.counters["seconds_per_pixel"] = benchmark::Counter(double(WIDTH) * HEIGHT,
                                                             benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

// Wall-clock time: the work is spread over threads the benchmark's own clock does not see.
BENCHMARK(benchFullSize<canvasEffectAt>)->Name("Canvas12MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(benchFullSize<olifyEffectAt>)->Name("Olify12MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(benchFullSize<rollyPollyEffectAt>)->Name("RollyPolly12MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(benchFullSize<wrigglyEffectAt>)->Name("Wriggly12MP")->Unit(benchmark::kMillisecond)->UseRealTime();
