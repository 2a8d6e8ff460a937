// Emboss: a grey relief from two fixed 3 x 3 kernels, combined around middle grey 128.
#pragma once
#include <cstdint>
#include "core/picture.h"

// Entries 0..8 weight the 3 x 3 neighbourhood row by row (0 up-left .. 4 centre .. 8 down-right,
// "up" being the row above); entry 9 is the divisor. All are signed.
struct Kernel3x3 {
    int8_t k[10];
};

extern const Kernel3x3 upperLeftKernel;
extern const Kernel3x3 lowerRightKernel;

// dst = src filtered by the kernel, each channel on its own: the weighted sum divided by the
// divisor (truncating toward zero), clamped to 0..255; the one-pixel border is copied.
void convolve3x3(const PictureBuffer& src, PictureBuffer& dst, const Kernel3x3& kernel);

// out = min(a + b, 255), byte by byte.
void addSaturated(const PictureBuffer& a, const PictureBuffer& b, PictureBuffer& out);

// out = max(a - b, 0), byte by byte.
void subtractSaturated(const PictureBuffer& a, const PictureBuffer& b, PictureBuffer& out);

// Writes every pixel of `shown` with the Emboss relief of `source`.
void embossEffect(const PictureBuffer& source, PictureBuffer& shown);

// The same at any size; `shown` has the size of `source`.
void embossEffectAt(const PictureRef& source, const PictureRef& shown);
