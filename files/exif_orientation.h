// The orientation a camera records in a JPEG's Exif block: how the stored picture must be
// turned or mirrored to stand the right way up.
#pragma once
#include <cstddef>
#include <cstdint>

// The Exif orientations: 1 as stored, 2 mirrored left to right, 3 turned half a turn, 4
// mirrored top to bottom, 5 mirrored across the main diagonal, 6 turned a quarter clockwise,
// 7 mirrored across the other diagonal, 8 turned a quarter anticlockwise.
constexpr int UPRIGHT_AS_STORED = 1;

// The orientation tag of IFD0 in the payload of an APP1 marker ("Exif" and two zeros, then a
// TIFF header in either byte order). Anything else, a malformed block, an entry that points
// outside the payload, a tag of the wrong type or count, or a value outside 1..8, gives
// UPRIGHT_AS_STORED: a block that lies is ignored. Never reads outside [data, data + length).
int exifOrientation(const uint8_t* data, size_t length);
// The same for an Exif block without the "Exif" and two zeros: the TIFF header comes first (a
// PNG's eXIf chunk, a WebP's EXIF chunk).
int tiffHeaderOrientation(const uint8_t* data, size_t length);

// Where the stored pixels of an upright picture lie. Upright pixel (x, y) is stored at byte
// origin + x * stepX + y * stepY of the stored block (rows of `stride` bytes, `pixelBytes` a
// pixel); the upright picture is uprightWidth x uprightHeight.
struct UprightWalk {
    int uprightWidth;
    int uprightHeight;
    int64_t origin;
    int64_t stepX;
    int64_t stepY;
};
UprightWalk uprightWalk(int orientation, int width, int height, int64_t stride, int pixelBytes);
