#pragma once
#include "core/picture.h"

// Every byte becomes 255 minus itself: blue, green and red inverted alike.
void negativeEffect(const PictureBuffer& source, PictureBuffer& shown);
