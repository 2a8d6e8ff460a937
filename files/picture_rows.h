// Decoded rows of any sample form made into the pixels the fitting reads fastest: blue, green,
// red and an unused byte. Transparency is flattened over white and 16-bit samples are rounded to
// 8 bits, the same for every reader.
#pragma once
#include <cstddef>
#include <cstdint>

// A sample of `bits` (9 to 16) bits as 8 bits, rounded: for 16 bits (v x 255 + 32767) / 65535.
inline uint8_t narrowSample(uint32_t value, int bits = 16) {
    uint32_t largest = (1u << bits) - 1;
    if (value > largest) value = largest;
    return uint8_t((value * 255 + largest / 2) / largest);
}

// An 8-bit channel `c` of alpha `a` laid over white: (c x a + 255 x (255 - a) + 127) / 255.
inline uint8_t overWhite(uint32_t c, uint32_t a) { return uint8_t((c * a + 255 * (255 - a) + 127) / 255); }

// How a decoded row stores its samples, each pixel's channels side by side.
struct SampleForm {
    int channels;    // 1 grey, 2 grey and alpha, 3 red green blue, 4 red green blue alpha
    int bits;        // 8, or 9 to 16 in samples of two bytes
    bool bigEndian;  // 16-bit samples with their high byte first; otherwise the machine's order
};

// Bytes of one pixel in `form`.
inline int sampleBytes(SampleForm form) { return form.channels * (form.bits > 8 ? 2 : 1); }

// Converts `width` pixels of `in` to 4-byte blue-green-red-unused pixels in `out`.
void convertSampleRow(const uint8_t* in, int width, SampleForm form, uint8_t* out);

// Rows of 4-byte pixels with the slack the resampler may read past their end, `count` at a
// time: the working strip of a reader that hands rows to the fitting.
struct PixelStrip {
    int width;
    int count;
    size_t rowBytes;
    uint8_t* bytes;
    uint8_t* rows[16];
};
constexpr int PIXEL_STRIP_ROWS = 16;
void beginPixelStrip(PixelStrip& strip, int width);
void endPixelStrip(PixelStrip& strip);
