// Canvas: the picture painted on woven cloth.
#include "effects/canvas.h"

const CanvasSettingsRecord CanvasSettings = {0, 4};

namespace {

uint8_t addRelief(uint8_t value, float relief, float factor) {
    int r = int(float(value) + relief * factor);
    if (r > 255) return 255;
    if (r < 0) return 0;
    return uint8_t(r);
}

}  // namespace

// The texture column counter runs on through the whole picture rather than restarting with
// each row, so each picture row starts 240 mod 128 = 112 texture columns further on than the
// row before: the weave lies sheared and repeats every 128 picture rows.
void canvasEffect(const PictureBuffer& source, PictureBuffer& shown) {
    const float factor = float(CanvasSettings.depth * 0.25);
    int textureRow = 0;
    int textureColumn = 0;
    for (int y = 0; y < FRAME_HEIGHT; y++) {
        const int8_t* reliefRow = CanvasTexture + CANVAS_TEXTURE_SIDE * textureRow;
        const uint8_t* in = pixelAt(source, 0, y);
        uint8_t* out = pixelAt(shown, 0, y);
        for (int x = 0; x < FRAME_WIDTH; x++) {
            float relief = float(reliefRow[textureColumn]);
            for (int c = 0; c < 3; c++) out[3 * x + c] = addRelief(in[3 * x + c], relief, factor);
            textureColumn = textureColumn == CANVAS_TEXTURE_SIDE - 1 ? 0 : textureColumn + 1;
        }
        textureRow = textureRow == CANVAS_TEXTURE_SIDE - 1 ? 0 : textureRow + 1;
    }
}
