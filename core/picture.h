// The picture frame: every picture the program holds is 240 x 320 pixels of 24-bit colour.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int FRAME_WIDTH = 240;
constexpr int FRAME_HEIGHT = 320;
constexpr int FRAME_ROW_BYTES = FRAME_WIDTH * 3;
constexpr int FRAME_BYTES = FRAME_ROW_BYTES * FRAME_HEIGHT;  // 230400

// Pixel (x, y) lies at byte 720*y + 3*x: blue, then green, then red. Top row first, no row gap.
// The same bytes are the bits of a 240 x 320 24-bit screen bitmap.
struct PictureBuffer {
    uint8_t bytes[FRAME_BYTES];
};

inline uint8_t* pixelAt(PictureBuffer& picture, int x, int y) {
    return picture.bytes + FRAME_ROW_BYTES * y + 3 * x;
}
inline const uint8_t* pixelAt(const PictureBuffer& picture, int x, int y) {
    return picture.bytes + FRAME_ROW_BYTES * y + 3 * x;
}
