// Tawny: a warm, brown-toned monochrome (red raised and blue lowered in the shadows).
#pragma once
#include "core/picture.h"

// The six tone transfer tables, refilled by buildToneTransfers at the start of every run. The
// "Up" tables weight a positive shift of their tonal range, the "Down" tables a negative one.
extern double shadowsUp[256];
extern double shadowsDown[256];
extern double midsUp[256];
extern double midsDown[256];
extern double highsUp[256];
extern double highsDown[256];

void buildToneTransfers();

// Writes every pixel of `shown` from the lightness of `source` through the three tone curves.
void tawnyEffect(const PictureBuffer& source, PictureBuffer& shown);

// The same at any size; `shown` has the size of `source`.
void tawnyEffectAt(const PictureRef& source, const PictureRef& shown);
