/*
 * Computes output bytes from a source picture by per-pixel arithmetic, 3 x 3 neighbourhoods or
 * 256-entry tables. The neighbourhood filters supply only a row's interior and leave copying the
 * border to the shared border rule. The one state kept between calls is the switch that, together
 * with a processor check, decides whether callers take the wide build.
 */
#include "effects/pixel_ops.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include "core/row_bands.h"

namespace {

// The interior bytes of a row of `rowBytes` bytes: channel bytes of pixels 1 .. width - 2.
inline void edgeRow(const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* out, int rowBytes) {
    // Neighbours of the same channel lie 3 bytes away, so the loop stays 3 bytes inside both ends;
    // a row of 6 bytes or fewer writes nothing.
    for (int i = 3; i < rowBytes - 3; ++i) {
        int gx = (above[i - 3] + row[i - 3] + below[i - 3]) - (above[i + 3] + row[i + 3] + below[i + 3]);
        int gy = (below[i - 3] + below[i] + below[i + 3]) - (above[i - 3] + above[i] + above[i + 3]);
        // With a left column of 200s, a right column of 0s and equal rows above and below, gx is
        // 600 and gy 0, stored as 600 - 512 = 88.
        out[i] = uint8_t(std::abs(gx) + std::abs(gy));  // low 8 bits: the sum is not clamped
    }
}

bool wideRouteAllowed = true;

}  // namespace

bool wideEffectRoute() {
#if defined(WIDE_EFFECT_ROUTE)
    // The processor is asked once, at the first call, while the permission is read at every call
    // and so can be switched between runs.
    static const bool processorHasIt = __builtin_cpu_supports("avx2");
    return wideRouteAllowed && processorHasIt;
#else
    return false;
#endif
}

void allowWideEffectRoute(bool allowed) {
    wideRouteAllowed = allowed;
}

void lightnessGrey(const PictureBuffer& src, PictureBuffer& dst) {
    for (int i = 0; i < FRAME_BYTES; i += 3) {
        int blue = src.bytes[i], green = src.bytes[i + 1], red = src.bytes[i + 2];
        uint8_t grey = uint8_t(lightness(blue, green, red));
        dst.bytes[i] = grey;
        dst.bytes[i + 1] = grey;
        dst.bytes[i + 2] = grey;
    }
}

void sharpen3x3(const PictureBuffer& src, PictureBuffer& dst) {
    apply3x3BorderRule(src, dst, sharpenInteriorBytes);
}

void edgeMagnitude(const PictureBuffer& src, PictureBuffer& dst) {
    apply3x3BorderRule(src, dst, [](const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* out) {
        edgeRow(above, row, below, out, FRAME_ROW_BYTES);
    });
}

void edgeMagnitudeAt(const PictureRef& src, const PictureRef& dst) {
    const int rowBytes = int(rowBytesOf(src));
    // A band's edge rows read source rows that belong to the neighbouring bands, so writing into
    // src would let one band see another's results.
    forEachRowBand(src.width, src.height, [&](int firstRow, int endRow) {
        apply3x3BorderRuleRows(src, dst, firstRow, endRow,
                               [rowBytes](const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* out) {
                                   edgeRow(above, row, below, out, rowBytes);
                               });
    });
}

void mapRowChannels(int pixelCount, const ChannelTable& red, const ChannelTable& green,
                    const ChannelTable& blue, uint8_t* row) {
    int end = 3 * pixelCount;
    // The three passes start at different offsets and step by 3, so each byte is mapped exactly
    // once even though the row is changed in place.
    for (int i = 0; i < end; i += 3) row[i] = blue.value[row[i]];
    for (int i = 1; i < end; i += 3) row[i] = green.value[row[i]];
    for (int i = 2; i < end; i += 3) row[i] = red.value[row[i]];
}

void applyChannelTables(const PictureBuffer& src, PictureBuffer& dst, const ChannelTable& red,
                        const ChannelTable& green, const ChannelTable& blue) {
    for (int y = 0; y < FRAME_HEIGHT; ++y) {
        uint8_t* row = pixelAt(dst, 0, y);
        std::memcpy(row, pixelAt(src, 0, y), FRAME_ROW_BYTES);
        mapRowChannels(FRAME_WIDTH, red, green, blue, row);
    }
}

// With one table for all three channels, the row copies and the three passes of
// applyChannelTables come to every byte mapped through that table: one pass does it.
void invertPicture(const PictureBuffer& src, PictureBuffer& dst) {
    for (int i = 0; i < FRAME_BYTES; ++i) dst.bytes[i] = uint8_t(255 - src.bytes[i]);
}

ChannelTable gammaCurve(double gamma) {
    const double step = 1.0 / 255.0;
    ChannelTable curve;
    // For gamma 2, entry 128 is 0.50196 squared x 255 = 64.25, cut to 64. A negative gamma would
    // push results beyond a byte.
    for (int v = 0; v < 256; ++v) curve.value[v] = uint8_t(std::pow(v * step, gamma) * 255.0);
    return curve;
}

void gammaPicture(const PictureBuffer& src, PictureBuffer& dst, double gamma) {
    const ChannelTable curve = gammaCurve(gamma);
    for (int i = 0; i < FRAME_BYTES; ++i) dst.bytes[i] = curve.value[src.bytes[i]];
}
