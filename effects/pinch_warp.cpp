// The pinch warp and the tiled reads it fetches its source pixels through.
//
// A warped pixel is fetched through the 128 x 128 tile that holds it. Allocating and loading a
// fresh 64 KB tile for each of the 4779 warped pixels would copy up to 230 MB for one warp, so
// while a warp runs every tile it has loaded is kept (the frame has six) and read again; all of
// them are freed when the warp ends. The pixels fetched are the same.
#include "effects/pinch_warp.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include "core/memory.h"
#include "core/row_bands.h"

PictureTile* currentTile = nullptr;

namespace {

constexpr double HORIZONTAL_SCALE = 1.33;
constexpr double INVERSE_SCALE = 0.7518796992481203;  // 1 / 1.33
constexpr double RADIUS_SQUARED = 2025.0;             // radius 45
constexpr double INVERSE_RADIUS = 0.022222222222222223;
constexpr double HALF_PI = 1.5707963267948966;
constexpr double PINCH_EXPONENT = -1.25;
constexpr int REACH_COLUMNS = 34;  // no pixel farther than this from the tap is warped
constexpr int REACH_ROWS = 45;

constexpr int TILE_ROWS = (FRAME_HEIGHT + TILE_SIDE - 1) / TILE_SIDE;
constexpr int TILE_COLUMNS = (FRAME_WIDTH + TILE_SIDE - 1) / TILE_SIDE;

// The tiles a running warp has loaded; warpHoldsTiles is 1 while it runs.
int warpHoldsTiles = 0;
PictureTile* heldTiles[TILE_ROWS][TILE_COLUMNS];

PictureTile* newTile() {
    auto* tile = static_cast<PictureTile*>(allocateOrExit(sizeof(PictureTile)));
    tile->pixels = static_cast<uint8_t*>(allocateOrExit(TILE_STORE_BYTES));
    return tile;
}

void freeTile(PictureTile* tile) {
    releaseBlock(tile->pixels);
    releaseBlock(tile);
}

void copyFromTile(const PictureTile& tile, int x, int y, uint8_t out[3]) {
    const int row = y % tile.tileHeight, column = x % tile.tileWidth;
    std::memcpy(out, tile.pixels + tile.bytesPerPixel * (row * tile.tileWidth + column), 3);
}

void startHoldingTiles() {
    for (auto& row : heldTiles)
        for (PictureTile*& tile : row) tile = nullptr;
    warpHoldsTiles = 1;
}

void releaseHeldTiles() {
    for (auto& row : heldTiles)
        for (PictureTile*& tile : row) {
            if (tile != nullptr) freeTile(tile);
            tile = nullptr;
        }
    warpHoldsTiles = 0;
    currentTile = nullptr;
}

// The source position of warped pixel (x, y), clamped to the frame. d2 is its scaled squared
// distance from the tap, above 0 and below RADIUS_SQUARED.
void pinchSource(int tapX, int tapY, double dy, double sdx, double d2, int& sx, int& sy) {
    double factor = std::pow(std::sin((std::sqrt(d2) * INVERSE_RADIUS) * HALF_PI), PINCH_EXPONENT);
    sy = int(factor * dy + tapY);
    sx = int((factor * sdx) * INVERSE_SCALE + tapX);
    sx = std::clamp(sx, 0, FRAME_WIDTH - 1);
    sy = std::clamp(sy, 0, FRAME_HEIGHT - 1);
}

}  // namespace

PictureTile* loadTile(const PictureBuffer& src, int tileRow, int tileColumn) {
    PictureTile& tile = *currentTile;
    tile.bytesPerPixel = 3;
    tile.tileWidth = TILE_SIDE;
    tile.tileHeight = TILE_SIDE;
    const int top = TILE_SIDE * tileRow, left = TILE_SIDE * tileColumn;
    const int bottom = std::min(top + TILE_SIDE, FRAME_HEIGHT);
    const int right = std::min(left + TILE_SIDE, FRAME_WIDTH);
    const int rowBytes = tile.bytesPerPixel * tile.tileWidth;
    for (int r = top; r < bottom; r++)
        std::memcpy(tile.pixels + rowBytes * (r - top), pixelAt(src, left, r), 3 * (right - left));
    return currentTile;
}

void readTilePixel(const PictureBuffer& src, int x, int y, uint8_t out[3]) {
    const int tileRow = y / TILE_SIDE, tileColumn = x / TILE_SIDE;
    if (warpHoldsTiles) {
        PictureTile*& held = heldTiles[tileRow][tileColumn];
        if (held == nullptr) {
            held = newTile();
            currentTile = held;
            loadTile(src, tileRow, tileColumn);
        }
        currentTile = held;
        copyFromTile(*held, x, y, out);
        return;
    }
    currentTile = newTile();
    loadTile(src, tileRow, tileColumn);
    copyFromTile(*currentTile, x, y, out);
    freeTile(currentTile);
    currentTile = nullptr;
}

void pinchWarp(const PictureBuffer& source, PictureBuffer& shown, int tapX, int tapY) {
    std::memcpy(shown.bytes, source.bytes, FRAME_BYTES);  // outside the ellipse every pixel is a copy
    startHoldingTiles();
    const int top = std::max(tapY - REACH_ROWS, 0), bottom = std::min(tapY + REACH_ROWS, FRAME_HEIGHT - 1);
    const int left = std::max(tapX - REACH_COLUMNS, 0), right = std::min(tapX + REACH_COLUMNS, FRAME_WIDTH - 1);
    for (int y = top; y <= bottom; y++) {
        const double dy = y - tapY;
        const double dySquared = dy * dy;
        for (int x = left; x <= right; x++) {
            const double sdx = (x - tapX) * HORIZONTAL_SCALE;
            const double d2 = sdx * sdx + dySquared;
            if (!(d2 < RADIUS_SQUARED) || d2 == 0.0) continue;  // copied, like the tap pixel itself
            int sx, sy;
            pinchSource(tapX, tapY, dy, sdx, d2, sx, sy);
            readTilePixel(source, sx, sy, pixelAt(shown, x, y));
        }
    }
    releaseHeldTiles();
}

namespace {

// floor(a * b / c) for c > 0, exact in integers.
int scaledDown(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    return static_cast<int>(product >= 0 ? product / c : -((-product + c - 1) / c));
}

// The pinch at another size, with the tap point and scales fixed for the whole picture.
struct SizedPinch {
    int tapX, tapY;              // the tap as a picture point
    double scaleX, scaleY;       // sx and sy
    int top, bottom;             // the rows that may hold warped pixels, inclusive
    int left, right;             // and the columns
    std::vector<double> scaledX; // sdx of each column from left to right
};

SizedPinch sizedPinchFor(const PictureRef& picture, int tapX, int tapY) {
    SizedPinch pinch;
    pinch.tapX = scaledDown(tapX, picture.width, FRAME_WIDTH);
    pinch.tapY = scaledDown(tapY, picture.height, FRAME_HEIGHT);
    pinch.scaleX = picture.width / double(FRAME_WIDTH);
    pinch.scaleY = picture.height / double(FRAME_HEIGHT);
    // A warped pixel lies within 45 frame rows and 45 / 1.33 < 34 frame columns of the tap; one
    // more picture pixel on each side leaves room for rounding. The distance test decides.
    const int reachRows = int(REACH_ROWS * pinch.scaleY) + 1, reachColumns = int(REACH_COLUMNS * pinch.scaleX) + 1;
    pinch.top = std::max(pinch.tapY - reachRows, 0);
    pinch.bottom = std::min(pinch.tapY + reachRows, picture.height - 1);
    pinch.left = std::max(pinch.tapX - reachColumns, 0);
    pinch.right = std::min(pinch.tapX + reachColumns, picture.width - 1);
    for (int x = pinch.left; x <= pinch.right; x++)
        pinch.scaledX.push_back(((x - pinch.tapX) / pinch.scaleX) * HORIZONTAL_SCALE);
    return pinch;
}

// Warps the pixels of row y that lie inside the ellipse; the row already holds its copy.
void pinchRowAt(const PictureRef& source, const PictureRef& shown, const SizedPinch& pinch, int y) {
    const double fdy = (y - pinch.tapY) / pinch.scaleY;
    const double fdySquared = fdy * fdy;
    if (!(fdySquared < RADIUS_SQUARED)) return;
    for (int x = pinch.left; x <= pinch.right; x++) {
        const double sdx = pinch.scaledX[x - pinch.left];
        const double d2 = sdx * sdx + fdySquared;
        if (!(d2 < RADIUS_SQUARED) || d2 == 0.0) continue;
        const double factor = std::pow(std::sin((std::sqrt(d2) * INVERSE_RADIUS) * HALF_PI), PINCH_EXPONENT);
        int sourceY = int((factor * fdy) * pinch.scaleY + pinch.tapY);
        int sourceX = int(((factor * sdx) * INVERSE_SCALE) * pinch.scaleX + pinch.tapX);
        sourceX = std::clamp(sourceX, 0, source.width - 1);
        sourceY = std::clamp(sourceY, 0, source.height - 1);
        std::memcpy(pixelAt(shown, x, y), pixelAt(source, sourceX, sourceY), 3);
    }
}

}  // namespace

void pinchWarpAt(const PictureRef& source, const PictureRef& shown, int tapX, int tapY) {
    const SizedPinch pinch = sizedPinchFor(source, tapX, tapY);
    const size_t rowBytes = rowBytesOf(source);
    // Each row is copied and then warped from the source alone, so any split of the rows gives
    // the same picture.
    forEachRowBand(source.width, source.height, [&](int firstRow, int endRow) {
        std::memcpy(pixelAt(shown, 0, firstRow), pixelAt(source, 0, firstRow), rowBytes * size_t(endRow - firstRow));
        for (int y = std::max(firstRow, pinch.top); y < std::min(endRow, pinch.bottom + 1); y++)
            pinchRowAt(source, shown, pinch, y);
    });
}
