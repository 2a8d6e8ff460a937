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

// A picture of any size in the frame's byte order: rows of 3 x width bytes (blue, green, red), top
// row first, no gap between rows. The effects run on these at the photo's own size or any other
// (full size); the frame is the one 240 x 320 case. `bytes` is written only through a picture the
// procedure names as its output.
struct PictureRef {
    uint8_t* bytes;
    int width;
    int height;
};

inline size_t rowBytesOf(const PictureRef& picture) { return size_t(3) * size_t(picture.width); }
inline size_t byteCountOf(const PictureRef& picture) { return rowBytesOf(picture) * size_t(picture.height); }
inline uint8_t* pixelAt(const PictureRef& picture, int x, int y) {
    return picture.bytes + rowBytesOf(picture) * size_t(y) + size_t(3) * size_t(x);
}
// The frame as a picture of 240 x 320.
inline PictureRef frameRef(const PictureBuffer& picture) {
    return {const_cast<uint8_t*>(picture.bytes), FRAME_WIDTH, FRAME_HEIGHT};
}
