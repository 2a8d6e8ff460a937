// Sketch: the picture's edges as dark grey strokes on white paper.
#pragma once
#include "core/picture.h"

// Writes every pixel of `shown`: 255 minus the edge strength (modulo 256) of the lightness inside
// the one-pixel border, 255 minus the lightness on it.
void sketchEffect(const PictureBuffer& source, PictureBuffer& shown);

// The same at any size; `shown` has the size of `source`.
void sketchEffectAt(const PictureRef& source, const PictureRef& shown);
