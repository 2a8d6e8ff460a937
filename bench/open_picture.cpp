// Opening a 12-megapixel photograph: decode and fit (readJpegPicture) against the decode alone.
// The goal is at most 1.25 times the decode alone.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "core/state.h"
#include "files/jpeg_reader.h"
#include "platform/text.h"
#include "tools/picture_writers/picture_writers.h"

namespace {

const char* const BIG_PICTURE = "/tmp/zenvari-bench-4000x3000.jpg";

struct Decoded {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Decodes `path` with libjpeg alone, every setting left at its default: `start(width, height)`
// runs once the size is known, and `rowAt(y)` says where row y goes.
template <typename Start, typename RowAt>
void decodePlain(const char* path, Start start, RowAt rowAt) {
    FILE* in = std::fopen(path, "rb");
    if (in == nullptr) return;
    jpeg_decompress_struct decoder;
    jpeg_error_mgr errors;
    decoder.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decoder);
    jpeg_stdio_src(&decoder, in);
    jpeg_read_header(&decoder, TRUE);
    jpeg_start_decompress(&decoder);
    start(int(decoder.output_width), int(decoder.output_height));
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW row = rowAt(int(decoder.output_scanline));
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    std::fclose(in);
}

Decoded decodeFile(const char* path) {
    Decoded picture;
    decodePlain(
        path,
        [&](int width, int height) {
            picture.width = width;
            picture.height = height;
            picture.rgb.resize(size_t(width) * height * 3);
        },
        [&](int y) { return picture.rgb.data() + size_t(y) * picture.width * 3; });
    return picture;
}

// The benchmark picture: a real photograph stretched crudely (nearest neighbour) to 4000 x 3000
// and saved at quality 92, as a camera would.
void makeBigPicture() {
    static bool made = false;
    if (made) return;
    Decoded photo = decodeFile(ZENVARI_PHOTOS_DIR "/photo_wood_2560x1920_base422_exifonly.jpg");
    const int width = 4000, height = 3000;
    std::vector<uint8_t> big(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        int sy = int(int64_t(y) * photo.height / height);
        for (int x = 0; x < width; ++x) {
            int sx = int(int64_t(x) * photo.width / width);
            for (int c = 0; c < 3; ++c)
                big[(size_t(y) * width + x) * 3 + c] = photo.rgb[(size_t(sy) * photo.width + sx) * 3 + c];
        }
    }
    std::vector<uint8_t> file = encodeJpeg({.width = width, .height = height, .quality = 92}, [&](int y, uint8_t* row) {
        std::memcpy(row, big.data() + size_t(y) * width * 3, size_t(width) * 3);
    });
    FILE* out = std::fopen(BIG_PICTURE, "wb");
    if (out == nullptr) return;
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    made = true;
}

// What the user waits for: the file decoded whole and fitted to the frame.
void OpenPicture(benchmark::State& state) {
    makeBigPicture();
    std::wstring name = fromUtf8(BIG_PICTURE);
    for (auto _ : state) {
        HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        bool read = readJpegPicture(file);
        CloseHandle(file);
        if (!read) state.SkipWithError("the picture was not read");
        benchmark::DoNotOptimize(shownPicture->bytes[0]);
    }
}

// libjpeg-turbo alone: the same file decoded with default settings into one reused row.
void DecodeAlone(benchmark::State& state) {
    makeBigPicture();
    std::vector<uint8_t> row;
    for (auto _ : state) {
        decodePlain(
            BIG_PICTURE, [&](int width, int) { row.resize(size_t(width) * 3); },
            [&](int) { return row.data(); });
        benchmark::DoNotOptimize(row[0]);
    }
}

// On a shared machine compare the two over many repetitions in random order, for example
// --benchmark_repetitions=30 --benchmark_enable_random_interleaving=true; the fastest run is
// reported beside the mean.
double fastest(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

BENCHMARK(OpenPicture)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(DecodeAlone)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

}  // namespace
