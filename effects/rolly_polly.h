// Rolly-Polly: the picture seen through a glass lens lying on it.
#pragma once
#include "core/picture.h"

// Inside the ellipse inscribed in the frame each pixel takes the colour of the source point a
// refracted ray reaches; outside it the picture is copied.
void rollyPollyEffect(const PictureBuffer& source, PictureBuffer& shown);

// The same at any size, the lens inscribed in the picture; source and shown must be different
// pictures.
void rollyPollyEffectAt(const PictureRef& source, const PictureRef& shown);

// The offsets (px, py) from the lens centre of the source point seen at offset (dx, dy)
// (y pointing up) through the ellipsoidal glass of semi-axes a, b and height min(a, b).
void lensProject(double a, double b, float dx, float dy, float& px, float& py);
