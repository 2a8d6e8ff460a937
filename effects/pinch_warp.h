// The Twichy pinch: the surroundings of a tapped point drawn in toward it.
#pragma once
#include <cstdint>
#include "core/picture.h"

constexpr int TILE_SIDE = 128;           // a tile is 128 x 128 pixels of the picture
constexpr int TILE_STORE_BYTES = 65536;  // its pixel store; rows of 384 bytes use the first 49152

// One tile of a picture: pixels points to the store, whose row r begins at byte
// r * tileWidth * bytesPerPixel.
struct PictureTile {
    uint8_t* pixels;
    int32_t bytesPerPixel;
    int32_t tileWidth;
    int32_t tileHeight;
};

// The tile a fetch reads through; null when no fetch or warp is running.
extern PictureTile* currentTile;

// Fills currentTile (and its store) with tile (tileRow, tileColumn) of src: picture rows
// 128 * tileRow onward, columns 128 * tileColumn onward, cut at the picture's edges. Nothing
// outside the picture is read; the rest of the store is left as it was. Returns currentTile.
PictureTile* loadTile(const PictureBuffer& src, int tileRow, int tileColumn);

// Copies the 3 bytes of src pixel (x, y), 0 <= x < 240, 0 <= y < 320, to out through the tile
// that holds it. During a warp the tiles it has loaded are kept and read again; otherwise a
// tile is allocated, loaded and freed for this one pixel.
void readTilePixel(const PictureBuffer& src, int x, int y, uint8_t out[3]);

// Writes every pixel of shown: inside the ellipse of half-size about 33.8 x 45 around the tap,
// each pixel shows the source point farther out on the same ray; everything else is copied.
// A source point outside the frame is taken from the nearest pixel of the frame, and the tap
// pixel itself shows its own colour.
void pinchWarp(const PictureBuffer& source, PictureBuffer& shown, int tapX, int tapY);

// The same pinch on a picture of any size W x H, the tap (tapX, tapY) given in frame
// coordinates. With sx = W / 240.0 and sy = H / 320.0 (doubles):
//   tap point      PX = floor(tapX * W / 240), PY = floor(tapY * H / 320)  (exact integers)
//   frame offsets  fdx = (x - PX) / sx, fdy = (y - PY) / sy
//   test           sdx = fdx * 1.33; d2 = sdx * sdx + fdy * fdy; warped when 0 < d2 < 2025.0
//   factor         pow(sin((sqrt(d2) * 0.022222222222222223) * 1.5707963267948966), -1.25)
//   source         column (int)(((factor * sdx) * 0.7518796992481203) * sx + PX),
//                  row    (int)((factor * fdy) * sy + PY), each clamped to the picture.
// Every other pixel, the tap pixel included, is copied. With sx = sy = 1 each step is the
// frame's own, so at 240 x 320 the result equals pinchWarp's to the bit. source and shown are
// distinct pictures of the same size.
void pinchWarpAt(const PictureRef& source, const PictureRef& shown, int tapX, int tapY);
