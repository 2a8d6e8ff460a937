// Wriggly: two side-by-side whirlpools turning in opposite directions.
#pragma once
#include <cstdint>
#include "core/picture.h"

// Whirls the left half of the picture by up to -160 degrees and then the right half by up to
// +140 degrees, through a temporary picture of 230400 bytes.
void wrigglyEffect(const PictureBuffer& source, PictureBuffer& shown);

// The same at any size; source and shown must be different pictures. The second whirl works in
// place on shown, through a copy of the box around its oval (a quarter of the picture).
void wrigglyEffectAt(const PictureRef& source, const PictureRef& shown);

// Turns the oval of half-size (width / 4, height / 4) centred on (width * centreFactor,
// height / 2) by `degrees` at its centre, fading to no turn at its rim; every pixel outside the
// oval is copied. Writes every pixel of dst; src and dst must differ.
void whirl(const PictureBuffer& src, PictureBuffer& dst, double centreFactor, double degrees);
// The same at any size.
void whirlAt(const PictureRef& src, const PictureRef& dst, double centreFactor, double degrees);

// Bilinear blend of the four samples around source position (u, v): p0 at (iu, iv), p1 to its
// right, p2 below it, p3 below right. Fraction dropped.
uint8_t bilinearSample(double u, double v, uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3);
