#include "effects/emboss.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "core/row_bands.h"
#include "effects/pixel_ops.h"

// Both weight sums are 0, so a uniform area filters to 0.
const Kernel3x3 upperLeftKernel = {{-4, -4, 0, -4, 12, 0, 0, 0, 0, 1}};
const Kernel3x3 lowerRightKernel = {{0, 0, 0, 0, -6, 2, 0, 2, 2, 1}};

namespace {

constexpr int FIRST_INTERIOR_BYTE = 3;
constexpr int END_INTERIOR_BYTE = FRAME_ROW_BYTES - 3;

// Any kernel, any divisor: each byte's sum in full integers, divided, clamped.
void convolveRow(const int w[9], int divisor, const uint8_t* above, const uint8_t* row,
                 const uint8_t* below, uint8_t* out) {
    for (int i = FIRST_INTERIOR_BYTE; i < END_INTERIOR_BYTE; ++i) {
        int sum = w[0] * above[i - 3] + w[1] * above[i] + w[2] * above[i + 3] + w[3] * row[i - 3] +
                  w[4] * row[i] + w[5] * row[i + 3] + w[6] * below[i - 3] + w[7] * below[i] +
                  w[8] * below[i + 3];
        out[i] = uint8_t(std::clamp(sum / divisor, 0, 255));
    }
}

// Divisor 1 and weights small enough that no partial sum leaves -32768..32767: the same sums in
// 16-bit arithmetic, which the compiler turns into vector operations on many bytes at a time.
void convolveRowShort(const int16_t w[9], const uint8_t* above, const uint8_t* row,
                      const uint8_t* below, uint8_t* out) {
    for (int i = FIRST_INTERIOR_BYTE; i < END_INTERIOR_BYTE; ++i) {
        int16_t sum = int16_t(w[0] * above[i - 3] + w[1] * above[i] + w[2] * above[i + 3] +
                              w[3] * row[i - 3] + w[4] * row[i] + w[5] * row[i + 3] +
                              w[6] * below[i - 3] + w[7] * below[i] + w[8] * below[i + 3]);
        out[i] = uint8_t(std::clamp<int16_t>(sum, 0, 255));
    }
}

// Whether every partial sum of the kernel's products stays within 16 bits.
bool fitsShortSums(const Kernel3x3& kernel) {
    int largest = 0;
    for (int j = 0; j < 9; ++j) largest += std::abs(int(kernel.k[j])) * 255;
    return largest <= 32767;
}

}  // namespace

void convolve3x3(const PictureBuffer& src, PictureBuffer& dst, const Kernel3x3& kernel) {
    if (kernel.k[9] == 1 && fitsShortSums(kernel)) {
        // Dividing by 1 changes nothing; both kernels in use take this route.
        int16_t weights[9];
        for (int j = 0; j < 9; ++j) weights[j] = kernel.k[j];
        apply3x3BorderRule(src, dst, [&](const uint8_t* a, const uint8_t* r, const uint8_t* b, uint8_t* o) {
            convolveRowShort(weights, a, r, b, o);
        });
        return;
    }
    int weights[9];
    for (int j = 0; j < 9; ++j) weights[j] = kernel.k[j];
    int divisor = kernel.k[9];
    apply3x3BorderRule(src, dst, [&](const uint8_t* a, const uint8_t* r, const uint8_t* b, uint8_t* o) {
        convolveRow(weights, divisor, a, r, b, o);
    });
}

void addSaturated(const PictureBuffer& a, const PictureBuffer& b, PictureBuffer& out) {
    for (int i = 0; i < FRAME_BYTES; ++i) out.bytes[i] = uint8_t(std::min(a.bytes[i] + b.bytes[i], 255));
}

void subtractSaturated(const PictureBuffer& a, const PictureBuffer& b, PictureBuffer& out) {
    for (int i = 0; i < FRAME_BYTES; ++i) out.bytes[i] = uint8_t(std::max(a.bytes[i] - b.bytes[i], 0));
}

namespace {

// One row of the grey picture: the lightness of each pixel, one value a pixel (the grey picture
// holds the same value in all three channels, and both kernels treat channels alike).
void greyRow(const uint8_t* pixels, int16_t* grey, int width) {
    for (int x = 0; x < width; ++x) {
        const uint8_t* p = pixels + 3 * x;
        grey[x] = int16_t(lightness(p[0], p[1], p[2]));
    }
}

// 128 raised by a and lowered by b, each step saturated as the byte passes do it.
inline int16_t relief(int16_t a, int16_t b) {
    return std::max<int16_t>(int16_t(std::min<int16_t>(int16_t(128 + a), 255) - b), 0);
}

// A pixel of the one-pixel frame: both filters copy it, so a = b = g.
inline uint8_t frameRelief(int16_t g) {
    return uint8_t(relief(g, g));
}

// An interior row of the relief from three grey rows: a = upper-left kernel, b = lower-right
// kernel, both clamped to 0..255 as convolve3x3 stores them. Every sum stays within 16 bits
// (at most 12 x 255 = 3060 in size), so the loop runs on many pixels at a time.
void reliefRow(const int16_t* above, const int16_t* row, const int16_t* below, uint8_t* out, int width) {
    out[0] = frameRelief(row[0]);
    for (int x = 1; x < width - 1; ++x) {
        int16_t a = int16_t(12 * row[x] - 4 * (above[x - 1] + above[x] + row[x - 1]));
        int16_t b = int16_t(2 * (row[x + 1] + below[x] + below[x + 1]) - 6 * row[x]);
        a = std::clamp<int16_t>(a, 0, 255);
        b = std::clamp<int16_t>(b, 0, 255);
        out[x] = uint8_t(relief(a, b));
    }
    out[width - 1] = frameRelief(row[width - 1]);
}

void frameRow(const int16_t* row, uint8_t* out, int width) {
    for (int x = 0; x < width; ++x) out[x] = frameRelief(row[x]);
}

// Rows firstRow .. endRow - 1 of the relief. `greyRows` holds three rows of `width` values, `out`
// one row of `width` bytes.
void reliefRows(const PictureRef& source, const PictureRef& shown, int firstRow, int endRow, int16_t* greyRows,
                uint8_t* out) {
    greyRowsBy3x3(source, shown, firstRow, endRow, greyRows, out, greyRow, frameRow, reliefRow);
}

}  // namespace

// The grey picture, both filters, the 128 ground and the two saturated passes, fused row by row:
// byte for byte the result of running them whole picture after whole picture, without the three
// work pictures.
void embossEffect(const PictureBuffer& source, PictureBuffer& shown) {
    int16_t greyRows[3 * FRAME_WIDTH];
    uint8_t out[FRAME_WIDTH];
    reliefRows(frameRef(source), frameRef(shown), 0, FRAME_HEIGHT, greyRows, out);
}

void embossEffectAt(const PictureRef& source, const PictureRef& shown) {
    forEachRowBand(source.width, source.height, [&](int firstRow, int endRow) {
        std::vector<int16_t> greyRows(3 * size_t(source.width));
        std::vector<uint8_t> out(source.width);
        reliefRows(source, shown, firstRow, endRow, greyRows.data(), out.data());
    });
}
