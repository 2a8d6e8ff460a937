#include "effects/sketch.h"
#include <cstdlib>
#include <vector>
#include "core/row_bands.h"
#include "effects/pixel_ops.h"

// The grey picture, its edge magnitude and the inversion, fused row by row: the grey picture has
// one value in all three channels, so the edges are worked on one value a pixel and the result
// spread to the three channels.

namespace {

void lightnessRow(const uint8_t* pixels, uint8_t* grey, int width) {
    for (int x = 0; x < width; ++x) grey[x] = uint8_t(lightness(pixels[3 * x], pixels[3 * x + 1], pixels[3 * x + 2]));
}

// 255 minus the low 8 bits of the edge strength inside the row, 255 minus the lightness on its
// first and last pixel.
void sketchRow(const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* out, int width) {
    out[0] = uint8_t(255 - row[0]);
    for (int x = 1; x < width - 1; ++x) {
        int gx = (above[x - 1] + row[x - 1] + below[x - 1]) - (above[x + 1] + row[x + 1] + below[x + 1]);
        int gy = (below[x - 1] + below[x] + below[x + 1]) - (above[x - 1] + above[x] + above[x + 1]);
        out[x] = uint8_t(255 - uint8_t(std::abs(gx) + std::abs(gy)));
    }
    out[width - 1] = uint8_t(255 - row[width - 1]);
}

void invertedRow(const uint8_t* row, uint8_t* out, int width) {
    for (int x = 0; x < width; ++x) out[x] = uint8_t(255 - row[x]);
}

// Rows firstRow .. endRow - 1; `rows` holds four rows of `width` bytes.
void sketchRows(const PictureRef& source, const PictureRef& shown, int firstRow, int endRow, uint8_t* rows) {
    greyRowsBy3x3(source, shown, firstRow, endRow, rows, rows + 3 * source.width, lightnessRow, invertedRow, sketchRow);
}

}  // namespace

void sketchEffect(const PictureBuffer& source, PictureBuffer& shown) {
    uint8_t rows[4 * FRAME_WIDTH];
    sketchRows(frameRef(source), frameRef(shown), 0, FRAME_HEIGHT, rows);
}

void sketchEffectAt(const PictureRef& source, const PictureRef& shown) {
    forEachRowBand(source.width, source.height, [&](int firstRow, int endRow) {
        std::vector<uint8_t> rows(4 * size_t(source.width));
        sketchRows(source, shown, firstRow, endRow, rows.data());
    });
}
