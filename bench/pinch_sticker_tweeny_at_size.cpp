// Speed of Twichy, Facetoy and Tweeny's last frame on a 4000 x 3000 picture (12 megapixels).
// Real time is measured, since the rows may be split over the processors; items are pixels, so
// the figure in nanoseconds a pixel is 1e9 / items_per_second.
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <vector>
#include "core/picture.h"
#include "core/state.h"
#include "effects/pinch_warp.h"
#include "effects/tweeny.h"
#include "resources/resources.h"
#include "shell/facetoy.h"

namespace {

constexpr int WIDTH = 4000;
constexpr int HEIGHT = 3000;

struct Picture {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(3) * WIDTH * HEIGHT);
    PictureRef ref() { return {bytes.data(), WIDTH, HEIGHT}; }
};

// Gradients with a little noise, the same every run.
Picture photoLikePicture(uint32_t seed) {
    Picture picture;
    uint32_t state = seed;
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++) {
            state = state * 1664525u + 1013904223u;
            const int noise = int((state >> 24) % 13) - 6;
            uint8_t* p = pixelAt(picture.ref(), x, y);
            p[0] = uint8_t(60 + x * 150 / WIDTH + noise);
            p[1] = uint8_t(40 + y * 180 / HEIGHT + noise / 2);
            p[2] = uint8_t(200 - (x + y) / 60 - noise);
        }
    return picture;
}

void finish(benchmark::State& state, Picture& shown) {
    benchmark::DoNotOptimize(shown.bytes.data());
    benchmark::ClobberMemory();
    state.SetItemsProcessed(state.iterations() * int64_t(WIDTH) * HEIGHT);
}

void benchPinchWarpAt(benchmark::State& state) {
    Picture source = photoLikePicture(1), shown;
    for (auto _ : state) pinchWarpAt(source.ref(), shown.ref(), int(state.range(0)), int(state.range(1)));
    finish(state, shown);
}

// The whole effect as a caller runs it: the picture copied, then the sticker burnt in.
void benchBurnInStickerAt(benchmark::State& state) {
    appInstance = &programResources;
    Picture source = photoLikePicture(2), shown;
    for (auto _ : state) {
        std::memcpy(shown.bytes.data(), source.bytes.data(), source.bytes.size());
        burnInStickerAt(shown.ref(), Sticker::Teeth, StickerSize::Big, int(state.range(0)), int(state.range(1)));
    }
    finish(state, shown);
}

void benchTweenyLastFrameAt(benchmark::State& state) {
    Picture first = photoLikePicture(3), second = photoLikePicture(4), shown;
    for (auto _ : state) tweenyLastFrameAt(first.ref(), second.ref(), shown.ref());
    finish(state, shown);
}

}  // namespace

BENCHMARK(benchPinchWarpAt)->Args({120, 160})->Args({2, 317})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(benchBurnInStickerAt)->Args({100, 100})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(benchTweenyLastFrameAt)->Unit(benchmark::kMillisecond)->UseRealTime();
