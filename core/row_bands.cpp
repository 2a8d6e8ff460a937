/*
 * Cuts the rows into consecutive bands, works the first on the calling thread and joins the others
 * before returning, so what `work` refers to need only outlive the call.
 */
#include "core/row_bands.h"
#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace {

int bandCount(int width, int height) {
    if (static_cast<long long>(width) * height < BAND_SPLIT_PIXELS) return 1;
#if defined(__EMSCRIPTEN__)
    return 1;
#else
    unsigned processors = std::thread::hardware_concurrency();
    // hardware_concurrency may report 0, which the outer max turns into one band; the cap at
    // height keeps split bands from being empty.
    return std::max(1, std::min(height, static_cast<int>(std::min(processors, 16u))));
#endif
}

}  // namespace

void forEachRowBand(int width, int height, const std::function<void(int firstRow, int endRow)>& work) {
    int bands = bandCount(width, height);
    if (bands <= 1) {
        work(0, height);
        return;
    }
    // 1000 rows in 3 bands start at 0, 333 and 666 and end at 1000.
    auto bandStart = [&](int band) { return static_cast<int>(static_cast<long long>(height) * band / bands); };
    std::vector<std::thread> threads;
    int band = 1;
    for (; band < bands; ++band) {
        try {
            threads.emplace_back(work, bandStart(band), bandStart(band + 1));
        } catch (const std::system_error&) {
            break;  // no more threads: the rest is done here
        }
    }
    work(0, bandStart(1));
    for (int rest = band; rest < bands; ++rest) work(bandStart(rest), bandStart(rest + 1));
    for (std::thread& thread : threads) thread.join();
}
