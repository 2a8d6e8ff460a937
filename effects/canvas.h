// Canvas: a woven relief added to every pixel.
#pragma once
#include <cstdint>
#include "core/picture.h"

constexpr int CANVAS_TEXTURE_SIDE = 128;

// The relief: 128 rows of 128 signed values in -75..75, row after row; entry (row r, column k)
// is element 128 * r + k. Drawn once by tools/make_canvas_texture.cpp.
extern const int8_t CanvasTexture[CANVAS_TEXTURE_SIDE * CANVAS_TEXTURE_SIDE];

// How the relief is laid on: direction 0 reads the texture as stored; depth 4 makes the
// texture factor depth * 0.25 = 1.0.
struct CanvasSettingsRecord {
    int32_t direction;
    int32_t depth;
};
extern const CanvasSettingsRecord CanvasSettings;

// Adds one texture value to all three channels of each pixel, clamped to 0..255.
void canvasEffect(const PictureBuffer& source, PictureBuffer& shown);

// The same at any size: pixel (x, y) takes texture row y mod 128 and column
// (y * width + x) mod 128. shown may be source.
void canvasEffectAt(const PictureRef& source, const PictureRef& shown);
