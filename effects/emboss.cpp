#include "effects/emboss.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "core/memory.h"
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

void embossEffect(const PictureBuffer& source, PictureBuffer& shown) {
    auto* upperLeft = static_cast<PictureBuffer*>(allocateOrExit(sizeof(PictureBuffer)));
    auto* lowerRight = static_cast<PictureBuffer*>(allocateOrExit(sizeof(PictureBuffer)));
    auto* raised = static_cast<PictureBuffer*>(allocateOrExit(sizeof(PictureBuffer)));

    lightnessGrey(source, shown);
    convolve3x3(shown, *upperLeft, upperLeftKernel);
    convolve3x3(shown, *lowerRight, lowerRightKernel);
    std::memset(shown.bytes, 128, FRAME_BYTES);
    addSaturated(shown, *upperLeft, *raised);
    subtractSaturated(*raised, *lowerRight, shown);

    releaseBlock(upperLeft);
    releaseBlock(lowerRight);
    releaseBlock(raised);
}
