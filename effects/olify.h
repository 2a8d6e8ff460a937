// Olify: an oil-paint look from a 5 x 5 mode filter.
#pragma once
#include "core/picture.h"

// Each channel of each output pixel becomes the most frequent value of that channel in the
// pixel's 5 x 5 window (cut at the picture's edges). Among equally frequent values the one
// that reached that count first, visiting the window row by row from its top-left pixel, wins.
void olifyEffect(const PictureBuffer& source, PictureBuffer& shown);

// The same at any size; source and shown must be different pictures.
void olifyEffectAt(const PictureRef& source, const PictureRef& shown);
