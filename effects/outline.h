// Outline: the edges of each colour channel, light on black.
#pragma once
#include "core/picture.h"

// Writes every pixel of `shown`: the edge strength of each channel of `source` (modulo 256) inside
// the one-pixel border; the border keeps the source's own pixels.
void outlineEffect(const PictureBuffer& source, PictureBuffer& shown);

// The same at any size; `shown` has the size of `source` and is another picture.
void outlineEffectAt(const PictureRef& source, const PictureRef& shown);
