// Pictures of any size for the tests of the effects away from the frame.
#pragma once
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>
#include "core/picture.h"
#include "tests/effects/b_pictures.h"

inline SizedPicture blankPicture(int width, int height) {
    return SizedPicture(width, height);
}

// Pixel (x, y) holds x + 4096 y in its 24 bits (blue lowest): every pixel of a picture up to
// 4096 x 4096 differs, and a pixel tells where it came from.
inline SizedPicture positionPictureOf(int width, int height) {
    SizedPicture picture = blankPicture(width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint32_t v = uint32_t(x) + 4096u * uint32_t(y);
            uint8_t* p = pixelAt(picture.ref(), x, y);
            p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
        }
    return picture;
}

// Every byte from a small fixed generator, the same on every machine.
inline SizedPicture noisePictureOf(int width, int height, uint32_t seed) {
    SizedPicture picture = blankPicture(width, height);
    uint32_t state = seed;
    for (uint8_t& byte : picture.bytes) {
        state = state * 1664525u + 1013904223u;
        byte = uint8_t(state >> 24);
    }
    return picture;
}

// The frame as a picture of 240 x 320, copied.
inline SizedPicture sizedCopyOf(const PictureBuffer& frame) {
    SizedPicture picture(FRAME_WIDTH, FRAME_HEIGHT);
    std::memcpy(picture.bytes.data(), frame.bytes, FRAME_BYTES);
    return picture;
}
