#pragma once
#include "core/picture.h"

// Every byte becomes 255 minus itself: blue, green and red inverted alike.
void negativeEffect(const PictureBuffer& source, PictureBuffer& shown);

// The same at any size; `shown` has the size of `source`.
void negativeEffectAt(const PictureRef& source, const PictureRef& shown);
