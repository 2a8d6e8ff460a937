// The fitting's cost for every shape: the same number of pixels as one row, one column, a
// square and the longest shapes the readers accept should cost about the same. Rows of 4-byte
// pixels (as both readers hand them over) go straight to the resampler, so only the fitting is
// timed. The pixels a second (items_per_second) are the figure to compare.
#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>
#include "files/fit_to_frame.h"

namespace {

// Fits a width x height picture whose rows repeat a textured pattern, 16 rows at a time.
void fitShape(benchmark::State& state) {
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const int STRIP = height < 16 ? height : 16;
    std::vector<uint8_t> rows(size_t(STRIP) * (size_t(width) * 4 + ROW_SLACK_BYTES), 0);
    const uint8_t* strip[16];
    for (int r = 0; r < STRIP; ++r) {
        uint8_t* row = rows.data() + size_t(r) * (size_t(width) * 4 + ROW_SLACK_BYTES);
        strip[r] = row;
        for (int x = 0; x < width; ++x) {
            row[4 * size_t(x)] = uint8_t(x * 7 + r * 13);
            row[4 * size_t(x) + 1] = uint8_t(x / 3 + r);
            row[4 * size_t(x) + 2] = uint8_t((x ^ r) * 5);
        }
    }
    PictureBuffer frame;
    for (auto _ : state) {
        FrameResampler* resampler = beginResample(width, height, 4, frame);
        for (int done = 0; done < height; done += STRIP)
            resampleRows(resampler, strip, height - done < STRIP ? height - done : STRIP);
        endResample(resampler);
        benchmark::DoNotOptimize(frame.bytes[0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * width * height);
}

// 16,777,216 pixels in five shapes, then the longest shapes at the readers' limits, then the
// largest picture the fitting takes, as one column and as one row.
BENCHMARK(fitShape)
    ->Args({4096, 4096})
    ->Args({1, 16777216})
    ->Args({16777216, 1})
    ->Args({2, 8388608})
    ->Args({8388608, 2})
    ->Args({65535, 2730})
    ->Args({2730, 65535})
    ->Args({1, 65535})
    ->Args({65535, 1})
    ->Args({1, int(LARGEST_PICTURE_PIXELS)})
    ->Args({int(LARGEST_PICTURE_PIXELS), 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
