// Sample conversion: one loop per form, so the common 8-bit forms stay quick.
#include "files/picture_rows.h"
#include <cstring>
#include "core/memory.h"
#include "files/fit_to_frame.h"

namespace {

// `index` counts samples, not bytes, so a two-byte form doubles it to find the sample.
template <int BITS, bool BIG>
uint32_t sampleAt(const uint8_t* in, int index) {
    if constexpr (BITS == 8) {
        return in[index];
    } else {
        const uint8_t* p = in + 2 * index;
        if constexpr (BIG) return uint32_t(p[0]) << 8 | p[1];
        uint16_t value;
        // Copied rather than read through a cast pointer, because `in` need not be aligned for a
        // 16-bit load.
        std::memcpy(&value, p, 2);
        return value;
    }
}

template <int BITS>
uint8_t eightBits(uint32_t value, int bits) {
    if constexpr (BITS == 8) return uint8_t(value);
    else return narrowSample(value, bits);
}

template <int CHANNELS, int BITS, bool BIG>
void convertRow(const uint8_t* in, int width, int bits, uint8_t* out) {
    for (int x = 0; x < width; ++x, out += 4) {
        int at = x * CHANNELS;
        uint8_t red = eightBits<BITS>(sampleAt<BITS, BIG>(in, at), bits);
        // Grey forms have no second or third colour sample, so the one grey value fills all three
        // channels.
        uint8_t green = CHANNELS >= 3 ? eightBits<BITS>(sampleAt<BITS, BIG>(in, at + 1), bits) : red;
        uint8_t blue = CHANNELS >= 3 ? eightBits<BITS>(sampleAt<BITS, BIG>(in, at + 2), bits) : red;
        if constexpr (CHANNELS == 2 || CHANNELS == 4) {
            uint8_t alpha = eightBits<BITS>(sampleAt<BITS, BIG>(in, at + CHANNELS - 1), bits);
            // Full alpha leaves a channel as it is, (c x 255 + 127) / 255 = c, so opaque pixels
            // skip the divisions. With alpha 128, a channel of 100 becomes (12800 + 32385 + 127) /
            // 255 = 177.
            if (alpha != 255) {
                red = overWhite(red, alpha);
                green = overWhite(green, alpha);
                blue = overWhite(blue, alpha);
            }
        }
        out[0] = blue;
        out[1] = green;
        out[2] = red;
        out[3] = 0;
    }
}

template <int BITS, bool BIG>
void convertChannels(const uint8_t* in, int width, int channels, int bits, uint8_t* out) {
    switch (channels) {
    case 1: return convertRow<1, BITS, BIG>(in, width, bits, out);
    case 2: return convertRow<2, BITS, BIG>(in, width, bits, out);
    case 3: return convertRow<3, BITS, BIG>(in, width, bits, out);
    // Any count other than 1 to 3 is stepped as four samples a pixel, so `in` must hold that many.
    default: return convertRow<4, BITS, BIG>(in, width, bits, out);
    }
}

}  // namespace

void convertSampleRow(const uint8_t* in, int width, SampleForm form, uint8_t* out) {
    if (form.bits <= 8) convertChannels<8, false>(in, width, form.channels, 8, out);
    else if (form.bigEndian) convertChannels<16, true>(in, width, form.channels, form.bits, out);
    else convertChannels<16, false>(in, width, form.channels, form.bits, out);
}

// One block holds all the rows, and `rows` points into it; each begin needs its own endPixelStrip.
void beginPixelStrip(PixelStrip& strip, int width) {
    strip.width = width;
    strip.count = 0;
    strip.rowBytes = size_t(width) * 4 + ROW_SLACK_BYTES;
    strip.bytes = static_cast<uint8_t*>(allocateOrExit(strip.rowBytes * PIXEL_STRIP_ROWS));
    // Conversion writes only width x 4 bytes of a row, so this is what gives the slack after them
    // a defined value.
    std::memset(strip.bytes, 0, strip.rowBytes * PIXEL_STRIP_ROWS);
    for (int k = 0; k < PIXEL_STRIP_ROWS; ++k) strip.rows[k] = strip.bytes + k * strip.rowBytes;
}

// The `rows` pointers are left dangling until the next beginPixelStrip.
void endPixelStrip(PixelStrip& strip) {
    releaseBlock(strip.bytes);
    strip.bytes = nullptr;
}
