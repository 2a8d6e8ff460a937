// Canvas: the picture painted on woven cloth.
#include "effects/canvas.h"
#include "core/row_bands.h"

const CanvasSettingsRecord CanvasSettings = {0, 4};

namespace {

uint8_t addRelief(uint8_t value, float relief, float factor) {
    int r = int(float(value) + relief * factor);
    if (r > 255) return 255;
    if (r < 0) return 0;
    return uint8_t(r);
}

// Lays one picture row of `width` pixels on texture row `reliefRow`, starting at texture column
// `textureColumn`; returns the column the next pixel would use.
int reliefOneRow(const uint8_t* in, uint8_t* out, int width, const int8_t* reliefRow, int textureColumn, float factor) {
    for (int x = 0; x < width; x++) {
        float relief = float(reliefRow[textureColumn]);
        for (int c = 0; c < 3; c++) out[3 * x + c] = addRelief(in[3 * x + c], relief, factor);
        textureColumn = textureColumn == CANVAS_TEXTURE_SIDE - 1 ? 0 : textureColumn + 1;
    }
    return textureColumn;
}

}  // namespace

// The texture column counter runs on through the whole picture rather than restarting with
// each row, so pixel (x, y) uses texture row y mod 128 and column (y * width + x) mod 128: in the
// frame each row starts 240 mod 128 = 112 columns further on than the row before, and the weave
// lies sheared. A band of rows starts its counters where the rows above would have left them.
void canvasEffectAt(const PictureRef& source, const PictureRef& shown) {
    const float factor = float(CanvasSettings.depth * 0.25);
    const int width = source.width;
    forEachRowBand(width, source.height, [&](int firstRow, int endRow) {
        int textureRow = firstRow % CANVAS_TEXTURE_SIDE;
        int textureColumn = int((static_cast<long long>(firstRow) * width) % CANVAS_TEXTURE_SIDE);
        for (int y = firstRow; y < endRow; y++) {
            const int8_t* reliefRow = CanvasTexture + CANVAS_TEXTURE_SIDE * textureRow;
            textureColumn = reliefOneRow(pixelAt(source, 0, y), pixelAt(shown, 0, y), width, reliefRow, textureColumn, factor);
            textureRow = textureRow == CANVAS_TEXTURE_SIDE - 1 ? 0 : textureRow + 1;
        }
    });
}

void canvasEffect(const PictureBuffer& source, PictureBuffer& shown) {
    canvasEffectAt(frameRef(source), frameRef(shown));
}
