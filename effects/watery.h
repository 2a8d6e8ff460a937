// Watery: a watercolour look (gamma brightening, three vector median passes, sharpening).
#pragma once
#include "core/picture.h"

// 3 x 3 vector median with the one-pixel border copied: each interior pixel becomes the window
// pixel whose summed colour distance (|blue| + |green| + |red| differences) to all nine window
// pixels is least; among equal sums the later candidate in the order centre, upper left, above,
// upper right, left, right, lower left, below, lower right wins. src and dst must differ.
void vectorMedian3x3(const PictureBuffer& src, PictureBuffer& dst);

// Writes every pixel of `shown` from `source`.
void wateryEffect(const PictureBuffer& source, PictureBuffer& shown);

// The same at any size; `shown` has the size of `source` and is another picture.
void wateryEffectAt(const PictureRef& source, const PictureRef& shown);

// Allows (the default) or forbids Watery's 512-bit build, so that the 256-bit build can be
// compared on a processor that has both.
void allowWidestWateryRoute(bool allowed);
