// Whole-picture operations that several effects are built from. Each reads one picture and writes
// another; none keeps state, allocates memory or can fail. Apart from lightnessGrey, every channel
// is computed only from bytes of the same channel.
#pragma once
#include <cstdint>
#include <cstring>
#include "core/picture.h"

// The effects' integer loops have a second build for processors with 256-bit integer vector
// instructions, chosen when a run starts: integer arithmetic gives the same bits at any vector
// width. WIDE_EFFECT_ROUTE marks that build (every call inside it is inlined, so it is all
// compiled for the wide instructions); it exists only on x86-64.
#if defined(__x86_64__)
#define WIDE_EFFECT_ROUTE __attribute__((target("avx2"), flatten))
#endif

// Whether the wide build runs: the processor has the instructions and they are allowed.
bool wideEffectRoute();

// Allows (the default) or forbids the wide build, so that both builds can be compared.
void allowWideEffectRoute(bool allowed);

// Entry v is the new value of a channel whose old value is v.
struct ChannelTable {
    uint8_t value[256];
};

// A pixel's lightness: (largest + smallest of its three channels) / 2, the fraction dropped.
inline int lightness(int blue, int green, int red) {
    int hi = blue > green ? blue : green;
    int lo = blue < green ? blue : green;
    hi = red > hi ? red : hi;
    lo = red < lo ? red : lo;
    return (hi + lo) / 2;
}

// Writes one grey value a pixel into all three channels of a row of `width` pixels.
inline void spreadGreyRow(const uint8_t* grey, uint8_t* pixels, int width) {
    for (int x = 0; x < width; ++x) pixels[3 * x] = pixels[3 * x + 1] = pixels[3 * x + 2] = grey[x];
}

// Rows firstRow .. endRow - 1 of a grey picture made by a 3 x 3 operation on one value a pixel
// (the lightness, say). Three rows of values are kept, each made from its source row by
// valueRow(pixels, values, width); the picture's first and last rows go through
// borderRow(values, out, width), the others through interiorRow(above, row, below, out, width),
// and `out` is spread to the three channels of the row of `shown`. Row y of `shown` is written
// after source row y + 1 is read, so within one band `shown` may be `source`. `rows` holds three
// rows of `width` values, `out` one row of `width` bytes.
template <typename Value, typename ValueRow, typename BorderRow, typename InteriorRow>
void greyRowsBy3x3(const PictureRef& source, const PictureRef& shown, int firstRow, int endRow, Value* rows,
                   uint8_t* out, ValueRow valueRow, BorderRow borderRow, InteriorRow interiorRow) {
    const int width = source.width, last = source.height - 1;
    Value* above = rows;
    Value* row = rows + width;
    Value* below = rows + 2 * width;
    if (firstRow > 0) valueRow(pixelAt(source, 0, firstRow - 1), above, width);
    valueRow(pixelAt(source, 0, firstRow), row, width);
    for (int y = firstRow; y < endRow; ++y) {
        if (y < last) valueRow(pixelAt(source, 0, y + 1), below, width);
        if (y == 0 || y == last)
            borderRow(row, out, width);
        else
            interiorRow(above, row, below, out, width);
        spreadGreyRow(out, pixelAt(shown, 0, y), width);
        Value* free = above;  // the rows move up by one
        above = row;
        row = below;
        below = free;
    }
}

// Every pixel becomes grey: (largest + smallest of its three channels) / 2, in all three channels.
// Reads each pixel whole before writing it, so src and dst may be the same picture.
void lightnessGrey(const PictureBuffer& src, PictureBuffer& dst);

// 9 x centre minus the eight neighbours, clamped to 0..255; the one-pixel border is copied.
void sharpen3x3(const PictureBuffer& src, PictureBuffer& dst);

// The interior bytes (pixels 1 .. FRAME_WIDTH - 2) of one row of sharpen3x3, from the source
// rows above, at and below; the row's first and last pixel are not written. The value lies
// within -2040 .. 2295, so 16-bit lanes hold it exactly.
inline void sharpenInteriorBytes(const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* out) {
    for (int i = 3; i < FRAME_ROW_BYTES - 3; ++i) {
        int16_t neighbours = int16_t(above[i - 3] + above[i] + above[i + 3] + row[i - 3] + row[i + 3] +
                                     below[i - 3] + below[i] + below[i + 3]);
        int16_t value = int16_t(9 * row[i] - neighbours);
        out[i] = uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
    }
}

// (|left column - right column| + |row below - row above|) of each channel, kept modulo 256
// (not clamped); the one-pixel border is copied.
void edgeMagnitude(const PictureBuffer& src, PictureBuffer& dst);

// The same at any size, the rows split over the processors for a large picture. src and dst must
// differ.
void edgeMagnitudeAt(const PictureRef& src, const PictureRef& dst);

// Every channel v becomes 255 - v.
void invertPicture(const PictureBuffer& src, PictureBuffer& dst);

// Row by row: copy the row from src to dst, then map it through the tables. The tables come red,
// green, blue: the reverse of the byte order.
void applyChannelTables(const PictureBuffer& src, PictureBuffer& dst, const ChannelTable& red,
                        const ChannelTable& green, const ChannelTable& blue);

// Maps one row of `pixelCount` pixels in place: all blue bytes, then all green, then all red.
void mapRowChannels(int pixelCount, const ChannelTable& red, const ChannelTable& green,
                    const ChannelTable& blue, uint8_t* row);

// Entry v: the integer part of pow(v / 255, gamma) x 255, in double precision.
ChannelTable gammaCurve(double gamma);

// Every channel v becomes the integer part of pow(v / 255, gamma) x 255, in double precision.
void gammaPicture(const PictureBuffer& src, PictureBuffer& dst, double gamma);

// The 3 x 3 border rule: dst starts as a copy of src, so the top and bottom rows and the first and
// last pixel of every row keep the source values; then computeRow fills the interior bytes
// (pixels 1 .. FRAME_WIDTH - 2) of every row 1 .. FRAME_HEIGHT - 2. computeRow gets pointers to
// pixel 0 of the source rows above, at and below, and of the destination row; it reads only source
// bytes, so nothing already written is ever read back.
template <typename RowFilter>
void apply3x3BorderRule(const PictureBuffer& src, PictureBuffer& dst, RowFilter computeRow) {
    std::memcpy(dst.bytes, src.bytes, FRAME_BYTES);
    for (int y = 1; y < FRAME_HEIGHT - 1; ++y) {
        const uint8_t* row = pixelAt(src, 0, y);
        computeRow(row - FRAME_ROW_BYTES, row, row + FRAME_ROW_BYTES, pixelAt(dst, 0, y));
    }
}

// Rows firstRow .. endRow - 1 of the 3 x 3 border rule at any size: each row is copied from src,
// and computeRow then fills the interior bytes of every row but the first and last of the picture
// (none where the picture is narrower than 3 pixels). computeRow gets pointers to pixel 0 of the
// source rows above, at and below, and of the destination row. Rows depend on the source alone,
// so bands of rows can be worked apart.
template <typename RowFilter>
void apply3x3BorderRuleRows(const PictureRef& src, const PictureRef& dst, int firstRow, int endRow,
                            RowFilter computeRow) {
    const size_t rowBytes = rowBytesOf(src);
    for (int y = firstRow; y < endRow; ++y) {
        const uint8_t* row = pixelAt(src, 0, y);
        uint8_t* out = pixelAt(dst, 0, y);
        std::memcpy(out, row, rowBytes);
        if (y > 0 && y < src.height - 1) computeRow(row - rowBytes, row, row + rowBytes, out);
    }
}
