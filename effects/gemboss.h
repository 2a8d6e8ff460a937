// Gemboss: the picture's blue channel shaded as a surface lit by one distant light.
#pragma once
#include <cstdint>
#include "core/picture.h"

struct EmbossLightRecord {
    double lightX;          // the light vector, of length 255.9
    double lightY;
    double lightZ;
    double normalZ;         // z component shared by every surface normal
    double normalZSquared;  // normalZ x normalZ
    double normalZLightZ;   // normalZ x lightZ
    double flatShade;       // shade of a flat area
};

// Filled by setEmbossLight at the start of every Gemboss run, read by embossRow.
extern EmbossLightRecord EmbossLight;

// Azimuth and elevation in radians; the filter width sets the normals' z component (1530 / width).
void setEmbossLight(double azimuth, double elevation, uint16_t filterWidth);

// The shade of each normal (nx[k], ny[k]), each in -765 .. 765, from EmbossLight; four at a
// time in the wide build.
void shadeNormals(const int32_t* nx, const int32_t* ny, int count, uint8_t* shades);

// Shades pixels 1 .. width - 2 of `out` (all three bytes grey) from the blue bytes of three
// consecutive source rows.
void embossRow(const uint8_t* top, const uint8_t* middle, const uint8_t* bottom, uint8_t* out, int width);

// Writes the shading of source rows i .. i + 2 into row i of `shown` for i = 0 .. FRAME_HEIGHT - 3,
// columns 1 .. FRAME_WIDTH - 2. Columns 0 and FRAME_WIDTH - 1 and the two bottom rows keep what
// `shown` held before.
void gembossEffect(const PictureBuffer& source, PictureBuffer& shown);

// The same at any size W x H: rows 0 .. H - 3, columns 1 .. W - 2 of `shown` are written, the rest
// keep what `shown` held. `shown` has the size of `source` and is another picture.
void gembossEffectAt(const PictureRef& source, const PictureRef& shown);
